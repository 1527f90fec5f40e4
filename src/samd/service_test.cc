/*
 * Calls the service in-process on a callbook of three entries and compares its registers and bytes
 * with exact expected values. query builds padded requests, while the parsing checks also pass
 * short or unpadded ones straight to queriedCallsign.
 */
#include "samd/service.h"

#include <gtest/gtest.h>

namespace kestrail::samd {
namespace {

// The length 6 is needed because the literal holds 00h bytes and would otherwise end after 04h. A
// five-letter callsign gives 6 + 5 + 500 + 1 = 512 bytes.
std::string query(std::string_view callsign) {
  return std::string("\x04\0\0\0\0\x3F", 6) + std::string(callsign) + std::string(500, ' ') + '\0';
}

Callbook sampleCallbook() {
  Callbook callbook;
  callbook.add("K9ABC", "John");
  callbook.add("N0XYZ", "Mary Ann");
  // An empty name is still an entry: its query returns the callsign and 12 bytes of 00h, not the
  // 82 blanks of an unknown callsign.
  callbook.add("W7QRS", "");
  return callbook;
}

TEST(SamdService, AnswersTheInstallationCheckOfItsOwnIdentifierOnly) {
  Callbook callbook = sampleCallbook();
  struct Case {
    std::uint8_t identifier;
    std::uint16_t ax, wantAx;
  };
  const Case cases[] = {{0x99, 0x9900, 0x9901},
                        {0x64, 0x6400, 0x6401},
                        {0x99, 0x6400, 0x6400},
                        {0x99, 0x9902, 0x9902}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ax);
    Registers in{c.ax, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Answer answer = answerCall(callbook, c.identifier, in, "", 0);
    EXPECT_EQ(answer.registers.ax, c.wantAx);
    EXPECT_EQ(answer.registers.es, 9);
    EXPECT_EQ(answer.bytes, "");
  }
}

TEST(SamdService, IdentifiesItselfWithinTheBuffer) {
  Callbook callbook = sampleCallbook();
  Registers in{0x9901, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(answerCall(callbook, 0x99, in, "\x03", 100).bytes,
            "SAMD Kestrail callsign service, 3 calls");
  EXPECT_EQ(answerCall(callbook, 0x99, in, "\x03", 4).bytes, "SAMD");
}

TEST(SamdService, AnswersAQueryWithTheRecord) {
  Callbook callbook = sampleCallbook();
  struct Case {
    std::string callsign;
    std::string want;
  };
  auto record = [](std::string_view call, std::string_view name) {
    std::string r(call);
    r.resize(70, ' ');
    r += name;
    r.resize(82, '\0');
    return r;
  };
  const Case cases[] = {
      {"K9ABC", record("K9ABC", "JOHN")}, {"n0xyz", record("N0XYZ", "MARY ANN")},
      {"W7QRS", record("W7QRS", "")},     {"K9AB", std::string(82, ' ')},
      {"", std::string(82, ' ')},
  };
  Registers in{0x9901, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callsign);
    Answer answer = answerCall(callbook, 0x99, in, query(c.callsign), 600);
    EXPECT_EQ(answer.bytes, c.want);
    EXPECT_EQ(answer.registers.ax, 0x9901);
  }
  // A reply length of 10 cuts inside the padding: five letters and five blanks remain.
  EXPECT_EQ(answerCall(callbook, 0x99, in, query("K9ABC"), 10).bytes, "K9ABC     ");
  EXPECT_EQ(answerCall(callbook, 0x99, in, "\x05", 600).bytes, "");
}

TEST(SamdService, TakesTheCallsignUpToABlankOrNul) {
  EXPECT_EQ(queriedCallsign(query("K9ABC")), "K9ABC");
  // The 13 bytes are 6 leading ones, 5 of callsign, the 00h and an X that must not be taken.
  EXPECT_EQ(queriedCallsign(std::string("\x04\0\0\0\0\x3FK9ABC\0X", 13)), "K9ABC");
  EXPECT_EQ(queriedCallsign(std::string("\x04\0\0\0\0\x3FK9ABC", 11)), "K9ABC");
  EXPECT_EQ(queriedCallsign("\x04"), "");
}

}  // namespace
}  // namespace kestrail::samd
