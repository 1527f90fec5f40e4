#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "callsign/multiplex_call.h"
#include "testing/callsign_test_support.h"
#include "testing/fake_mux_service.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::FakeMuxService;
using testing::muxAnswer;
using testing::MuxCall;

TEST(CallsignMultiplexWire, NamesTheSocketAndEncodesLittleEndian) {
  EXPECT_EQ(multiplexSocketPath("/run/mux", 0x99), "/run/mux/mux-99.sock");
  EXPECT_EQ(multiplexSocketPath("d", 0x05), "d/mux-05.sock");
  EXPECT_EQ(multiplexSocketPath("d", 0xC8), "d/mux-C8.sock");

  Registers r{0x9901, 2, 3, 4, 5, 0x1234, 7, 8, 9, 0xABCD};
  std::string bytes = encodeRegisters(r);
  ASSERT_EQ(bytes.size(), kRegistersWireSize);
  EXPECT_EQ(bytes.substr(0, 2), "\x01\x99");
  EXPECT_EQ(bytes.substr(10, 2), "\x34\x12");
  EXPECT_EQ(bytes.substr(18, 2), "\xCD\xAB");
  Registers back = decodeRegisters(bytes);
  EXPECT_EQ(encodeRegisters(back), bytes);

  EXPECT_EQ(encodeLength(600), std::string("\x58\x02\x00\x00", 4));
  EXPECT_EQ(decodeLength(std::string("\x58\x02\x00\x01", 4)), 0x01000258u);
}

using CallsignMultiplexTest = testing::PrivateMuxDirTest;

TEST_F(CallsignMultiplexTest, AWellFormedAnswerReplacesRegistersAndTheStartOfTheBuffer) {
  Registers back{0x1111, 0x2222, 0, 0, 0, 0x3333, 0x4444, 0, 0x5555, 0x6666};
  FakeMuxService service(muxDir, 0x99, [&](const MuxCall&) { return muxAnswer(back, "abc"); });
  Registers registers{0x9901, 0, 0, 0, 0, 7, 8, 0, 9, 10};
  std::string buffer = "------";
  multiplexInterrupt(registers, "request", buffer, lookupClient.deadline);
  EXPECT_EQ(encodeRegisters(registers), encodeRegisters(back));
  EXPECT_EQ(buffer, "abc---");

  std::vector<MuxCall> calls = service.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].registers.si, 7);
  EXPECT_EQ(calls[0].registers.es, 10);
  EXPECT_EQ(calls[0].request, "request");
  EXPECT_EQ(calls[0].replyBuffer, "------");
}

TEST_F(CallsignMultiplexTest, AnyFaultyAnswerLeavesRegistersAndBufferAsTheyWere) {
  Registers changed{0x9901, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::string whole = muxAnswer(changed, "abcdef");
  struct Case {
    const char* what;
    std::string answer;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"wrong magic", "KMX2" + whole.substr(4)},
      {"registers cut short", whole.substr(0, 10)},
      {"length missing", whole.substr(0, 24)},
      {"bytes cut short", whole.substr(0, whole.size() - 1)},
      {"more than the buffer holds", muxAnswer(changed, "abcdefg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMuxService service(muxDir, 0x99,
                           [&](const MuxCall&) { return std::optional<std::string>(c.answer); });
    Registers registers{0x9900, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string buffer = "      ";
    multiplexInterrupt(registers, "", buffer, lookupClient.deadline);
    EXPECT_EQ(registers.ax, 0x9900);
    EXPECT_EQ(registers.bx, 0);
    EXPECT_EQ(buffer, "      ");
  }
}

TEST_F(CallsignMultiplexTest, OnlyTheSocketOfTheIdentifierInAhIsCalled) {
  FakeMuxService service(muxDir, 0x64, [](const MuxCall& call) {
    Registers r = call.registers;
    r.ax = 0x6401;
    return std::optional<std::string>(muxAnswer(r, ""));
  });
  Registers other{0x9900, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string none;
  multiplexInterrupt(other, "", none, lookupClient.deadline);
  EXPECT_EQ(other.ax, 0x9900);
  Registers own{0x6400, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  multiplexInterrupt(own, "", none, lookupClient.deadline);
  EXPECT_EQ(own.ax, 0x6401);
}

TEST_F(CallsignMultiplexTest, ASocketPathLongerThanASocketAddressMeansNoService) {
  std::string deep = dir.file(std::string(120, 'd'));
  ::mkdir(deep.c_str(), 0700);
  ::setenv("KESTRAIL_MUX_DIR", deep.c_str(), 1);
  Registers registers{0x9900, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string none;
  multiplexInterrupt(registers, "", none, lookupClient.deadline);
  EXPECT_EQ(registers.ax, 0x9900);
}

TEST_F(CallsignMultiplexTest, TheDefaultDirectoryBelongsToTheEffectiveUser) {
  ::unsetenv("KESTRAIL_MUX_DIR");
  EXPECT_EQ(multiplexDirectory(), "/tmp/kestrail-mux-" + std::to_string(::geteuid()));
  ::setenv("KESTRAIL_MUX_DIR", "", 1);
  EXPECT_EQ(multiplexDirectory(), "/tmp/kestrail-mux-" + std::to_string(::geteuid()));
  ::setenv("KESTRAIL_MUX_DIR", "/srv/mux", 1);
  EXPECT_EQ(multiplexDirectory(), "/srv/mux");
}

}  // namespace
}  // namespace kestrail
