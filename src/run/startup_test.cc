#include "run/startup.h"

#include <gtest/gtest.h>

#include "platform/console.h"

namespace kestrail {
namespace {

TEST(RunStartup, CommandTailJoinsArgumentsDropsLeadingBlanksAndUpperCases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"/xmsg"}, "/XMSG"},
      {{"  /x", "a b"}, "/X A B"},
      {{"", "/xq"}, "/XQ"},
      {{"/x\xe9t"}, "/X\xe9T"},  // bytes above 7Fh stay
  };
  for (const Case& c : cases) EXPECT_EQ(commandTail(c.arguments), c.want);
}

TEST(RunStartup, ExchangeNamesFollowTheSlashRule) {
  struct Case {
    std::string tail;
    std::string baseName;
  };
  const Case cases[] = {
      {"/XMSGXCH", "MSGXCH"}, {"/MSGXCH", "SGXCH"}, {"ABC/XMSG", "MSG"}, {"/", ""}, {"/X", ""},
      {"/XA B", "A B"},       {"/X/YZ", "/YZ"},
  };
  for (const Case& c : cases) {
    ExchangeNames names = exchangeNamesFrom(c.tail);
    EXPECT_EQ(names.baseName, c.baseName) << c.tail;
    EXPECT_EQ(names.inboundName, c.baseName + ".IN") << c.tail;
    EXPECT_EQ(names.outboundName, c.baseName + ".OUT") << c.tail;
  }
  for (std::string tail : {"", "MSG", "XMSGXCH"}) {
    ExchangeNames names = exchangeNamesFrom(tail);
    EXPECT_EQ(names.baseName, "MSGXCH");
    EXPECT_EQ(names.inboundName, "MSGXCH.IN");
    EXPECT_EQ(names.outboundName, "MSGXCH.OUT");
  }
}

TEST(RunStartup, SettingsAreConvertedByTheirPosition) {
  EXPECT_EQ(textSetting("  c:\\bbs\\files\\  "), "C:\\BBS\\FILES\\");
  EXPECT_EQ(textSetting("   "), "");
  EXPECT_EQ(textSetting("\tn0bbs"), "\tN0BBS");  // only blanks are trimmed

  struct Case {
    std::string line;
    Real fileSizeLimit;
    Real splitSize;
  };
  const Case cases[] = {
      {"0", 1500, 0},          {"   ", 1500, 0},
      {"ABC", 1500, 0},        {"300", 500, 300},
      {"40000", 40000, 40000}, {"1 500", 1500, 1500},
      {"-5", 500, -5},         {"2000.5", 2000.5f, 2000.5f},
      {"&H10", 500, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileSizeLimitSetting(c.line), c.fileSizeLimit) << c.line;
    EXPECT_EQ(splitSizeSetting(c.line), c.splitSize) << c.line;
  }
}

TEST(RunStartup, CursorOnRow24IsSavedAsRow25) {
  struct Case {
    int row, column;
    int wantRow;
  };
  const Case cases[] = {{24, 7, 25}, {23, 1, 23}, {25, 80, 25}, {1, 1, 1}};
  for (const Case& c : cases) {
    RecordingConsole console;
    console.setCursor(c.row, c.column);
    RunConfig config;
    saveCursor(config, console);
    EXPECT_EQ(config.savedCursorRow, c.wantRow);
    EXPECT_EQ(config.savedCursorColumn, c.column);
  }
}

}  // namespace
}  // namespace kestrail
