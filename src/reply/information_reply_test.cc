/*
 * Runs sendInformationReply in the test's own process on files placed under HOME, then checks the
 * outbound text, the status text and what is left in the request, the journal and the static
 * trailer. The helper send() sets the status, makes the reply and reads MSGXCH.OUT back. Replies
 * add to that file and put the rotating line in front of request.trailerLine. A test that replies
 * more than once therefore removes the file or expects both replies, and resets the trailer line
 * when a rotation is in use.
 */
#include "reply/information_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_journal.h"
#include "testing/bbs_fixture.h"
#include "testing/reply_test_support.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::kBanner;

constexpr const char* kCommand = "SP N1REQ@N1BBS.#REG < N0SRV";

class ReplyInformationTest : public testing::ReplyTestBase {
 protected:
  std::string send(LogStatus status = LogStatus::ok) {
    request.status = status;
    status_ = std::string(logStatusText(sendInformationReply(files, config, request, journal)));
    return dir.read("MSGXCH.OUT");
  }
  std::string status_;
};

TEST_F(ReplyInformationTest, SendsTheTextWithGreetingAndTrailerBlock) {
  dir.write("HOME/KESTRAIL.REP", "Welcome to the server.\r\n\r\nSend H for help.\r\n");
  dir.write("HOME/KESTRAIL.TRL", "73 de N0BBS\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating A"}));
  request.senderName = "John";
  EXPECT_EQ(send(), crlfLines({kCommand, "RE: MSGXCH > Information",
                               "Hello John, here is the information you requested", "",
                               "Welcome to the server.", "", "Send H for help.", "73 de N0BBS", "",
                               "Rotating A", kBanner, "", "/EX"}));
  EXPECT_EQ(status_, "OK");
  EXPECT_EQ(request.trailerLine, std::string("Rotating A\r\n") + kBanner);
  // The static trailer is copied after the text has been read, so it is the file recorded last.
  EXPECT_EQ(journal.lastFileOpened(), "HOME\\KESTRAIL.TRL");
}

TEST_F(ReplyInformationTest, BlankSubjectIsAnsweredAndLoggedAsBlankSubject) {
  dir.write("HOME/KESTRAIL.REP", "Info\r\n");
  EXPECT_EQ(send(LogStatus::noSubject),
            crlfLines({kCommand, "No request > Sent Information", "Info", "", kBanner, "", "/EX"}));
  EXPECT_EQ(status_, "Blank Subject");
  EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), "");
}

TEST_F(ReplyInformationTest, NamesThatAreNotPresentGetNoGreeting) {
  // A text of zero bytes is still found, so the reply has the normal subject and an empty body,
  // not the notice.
  dir.write("HOME/KESTRAIL.REP", "");
  for (const char* name : {"", " ", "  "}) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    request.senderName = name;
    EXPECT_EQ(send(), crlfLines({kCommand, "RE: MSGXCH > Information", "", kBanner, "", "/EX"}))
        << "'" << name << "'";
  }
}

TEST_F(ReplyInformationTest, MissingTextGetsTheNotice) {
  struct Case {
    const char* name;
    std::string status;
    std::vector<std::string> want;
  } cases[] = {
      {"",
       "NS",
       {kCommand, "File not found > Information",
        "The information file has not been provided by the sysop at this time", "", "Rotating A",
        kBanner, "", "/EX"}},
      {"John",
       "OK",
       {kCommand, "File not found > Information", "Sorry, John", "",
        "The information file has not been provided by the sysop at this time", "", "Rotating B",
        kBanner, "", "/EX"}},
  };
  dir.write("HOME/KESTRAIL.TRL", "never copied here\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating A", "Rotating B"}));
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    request.senderName = c.name;
    // The reply before left its rotating line in front of the banner; without this reset the
    // second notice would show "Rotating B" and "Rotating A".
    request.trailerLine = kBanner;
    EXPECT_EQ(send(c.status == "NS" ? LogStatus::noSubject : LogStatus::ok), crlfLines(c.want));
    // The change to blankSubject belongs to the path that sends the text, so a missing text leaves
    // an empty subject logged as NS.
    EXPECT_EQ(status_, c.status);
    EXPECT_EQ(journal.lastFileOpened(), "HOME\\KESTRAIL.REP");
  }
}

TEST_F(ReplyInformationTest, MissingTextStillCreatesTheStaticTrailer) {
  send();
  // Reading an absent file also gives an empty string here, so the next check alone could not tell
  // a created trailer from none.
  EXPECT_TRUE(dir.exists("HOME/KESTRAIL.TRL"));
  EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), "");
}

TEST_F(ReplyInformationTest, CutsIntoSplitParts) {
  // The worked example: greeting counts 60, lines of 30, split size 100.
  std::vector<std::string> lines;
  // Each line is 29 digits and a bar, 30 characters in all.
  for (char c = '1'; c <= '6'; ++c) lines.push_back(std::string(29, c) + "|");
  dir.write("HOME/KESTRAIL.REP", crlfLines(lines));
  request.senderName = "John";
  request.splitSize = 100;
  auto frame = [](int n) {
    std::vector<std::string> f = {"",
                                  "Continued in Split # " + std::to_string(n),
                                  "/EX",
                                  kCommand,
                                  "Split # " + std::to_string(n) + " > Information",
                                  "Continued from Split # " + std::to_string(n - 1),
                                  ""};
    return f;
  };
  std::vector<std::string> want = {kCommand, "RE: MSGXCH > Information",
                                   "Hello John, here is the information you requested", "",
                                   lines[0]};
  for (const auto& l : frame(2)) want.push_back(l);
  want.insert(want.end(), {lines[1], lines[2], lines[3], lines[4]});
  for (const auto& l : frame(3)) want.push_back(l);
  want.insert(want.end(), {lines[5], "", kBanner, "", "/EX"});
  EXPECT_EQ(send(), crlfLines(want));
}

TEST_F(ReplyInformationTest, CutsOnlyWhenTheCountOfLineCharactersExceedsTheSplitSize) {
  struct Case {
    const char* what;
    const char* name;
    Real splitSize;
    std::vector<std::string> lines;
    std::vector<std::size_t> cutBefore;  // indexes of the lines that open a new part
  } cases[] = {
      {"sum equal to the split size, line ends not counted", "", 15, {"12345", "1234567890"}, {}},
      {"one more character cuts before the last line", "", 15, {"12345", "12345678901"}, {1}},
      {"the greeting counts 60", "John", 75, {"12345", "1234567890"}, {}},
      {"the greeting and one over", "John", 74, {"12345", "1234567890"}, {1}},
      {"empty lines add nothing", "", 5, {"12345", "", "", "1"}, {3}},
      {"a long first line, then the count starts afresh", "", 5, {"123456", "12345", "1"}, {0, 2}},
  };
  // For example, 5 + 10 = 15 fits a size of 15 and 5 + 11 = 16 does not; with the greeting, 60 +
  // 15 = 75 fits 75 but not 74. In the last case "123456" is cut at once, "12345" then counts 5
  // from zero and stays, and "1" makes 6 and is cut.
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    dir.write("HOME/KESTRAIL.REP", crlfLines(c.lines));
    request.senderName = c.name;
    request.splitSize = c.splitSize;
    std::vector<std::string> want = {kCommand, "RE: MSGXCH > Information"};
    if (*c.name != '\0') {
      want.insert(want.end(),
                  {std::string("Hello ") + c.name + ", here is the information you requested", ""});
    }
    int part = 1;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (std::find(c.cutBefore.begin(), c.cutBefore.end(), i) != c.cutBefore.end()) {
        ++part;
        const std::string n = " " + std::to_string(part);
        const std::string previous = " " + std::to_string(part - 1);
        want.insert(want.end(),
                    {"", "Continued in Split #" + n, "/EX", kCommand,
                     "Split #" + n + " > Information", "Continued from Split #" + previous, ""});
      }
      want.push_back(c.lines[i]);
    }
    want.insert(want.end(), {"", kBanner, "", "/EX"});
    EXPECT_EQ(send(), crlfLines(want)) << c.what;
  }
}

TEST_F(ReplyInformationTest, EmptyRotatingLineStillStandsInFrontOfTheIdentification) {
  // The first trailer line is empty: the rotating line is CR LF alone, an empty line.
  dir.write("HOME/KESTRAIL.REP", "Info\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "", "B"}));
  EXPECT_EQ(send(),
            crlfLines({kCommand, "RE: MSGXCH > Information", "Info", "", "", kBanner, "", "/EX"}));
  EXPECT_EQ(request.trailerLine, std::string("\r\n") + kBanner);
}

TEST_F(ReplyInformationTest, LineLongerThanTheSplitSizeOpensAPartOfItsOwn) {
  dir.write("HOME/KESTRAIL.REP", crlfLines({std::string(20, 'x'), "short"}));
  request.splitSize = 10;
  // Twenty characters pass the size of 10 before anything is written, so part 1 holds its subject
  // alone. "short" then counts 5 from zero and stays with the long line.
  EXPECT_EQ(send(),
            crlfLines({kCommand, "RE: MSGXCH > Information", "", "Continued in Split # 2", "/EX",
                       kCommand, "Split # 2 > Information", "Continued from Split # 1", "",
                       std::string(20, 'x'), "short", "", kBanner, "", "/EX"}));
}

TEST_F(ReplyInformationTest, HeldRepliesGoToTheFileNamedAfterTheSplitSize) {
  dir.write("HOME/KESTRAIL.REP", crlfLines({std::string(1000, 'a'), std::string(1000, 'b')}));
  request.holdReplies = true;
  request.splitSize = 1500;
  EXPECT_EQ(send(), "");
  // The empty result of send() fits an absent file and an empty one alike; this shows that no
  // outbound file was made.
  EXPECT_FALSE(dir.exists("MSGXCH.OUT"));
  // The two lines count 2000 against 1500, so the held file must contain a second part as well.
  const std::string held = dir.read("1500.OUT");
  EXPECT_NE(held.find("Split # 2 > Information"), std::string::npos);
  EXPECT_TRUE(held.ends_with("/EX\r\n"));
}

TEST_F(ReplyInformationTest, EachReplyTakesTheNextRotatingLine) {
  dir.write("HOME/KESTRAIL.REP", "Info\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating A", "Rotating B"}));
  send();
  request.trailerLine = kBanner;  // as run control does between requests
  const std::string both = send();
  const std::string second = crlfLines(
      {kCommand, "RE: MSGXCH > Information", "Info", "", "Rotating B", kBanner, "", "/EX"});
  EXPECT_TRUE(both.ends_with(second)) << both;
  // The first and last place being the same means that the line of the first reply does not come
  // back in the second.
  EXPECT_EQ(both.find("Rotating A"), both.rfind("Rotating A"));
}

}  // namespace
}  // namespace kestrail
