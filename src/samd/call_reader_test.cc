/*
 * Feeds encoded calls to CallReader as a connection would, whole or in pieces, and checks both its
 * progress and the parts it hands back. Complete calls are compared with what went into
 * encodeCall, and damaged or oversized ones must be refused from their header or length fields,
 * before the buffer itself arrives.
 */
#include "samd/call_reader.h"

#include <gtest/gtest.h>

namespace kestrail::samd {
namespace {

using Progress = CallReader::Progress;

const Registers kRegisters{0x9901, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Feeds `stream` in pieces of `piece` bytes; the progress after each piece.
std::vector<Progress> feed(CallReader& reader, std::string_view stream, std::size_t piece) {
  std::vector<Progress> seen;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    seen.push_back(reader.take(stream.substr(at, piece)));
  }
  return seen;
}

TEST(SamdCallReader, AssemblesACallFromPiecesOfAnySize) {
  const std::string call = encodeCall(kRegisters, "\x04request", std::string(600, ' '));
  // Besides the whole call and single bytes, 7 makes pieces straddle the fields, and
  // kFrameHeaderSize ends the first piece exactly where the fixed header ends.
  for (std::size_t piece : {call.size(), std::size_t{1}, std::size_t{7}, kFrameHeaderSize}) {
    SCOPED_TRACE(piece);
    CallReader reader;
    std::vector<Progress> seen = feed(reader, call, piece);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), Progress::complete);
    // The stream holds nothing after the call, so completion may come with the last piece and no
    // sooner.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], Progress::incomplete);
    EXPECT_EQ(encodeRegisters(reader.registers()), encodeRegisters(kRegisters));
    EXPECT_EQ(reader.request(), "\x04request");
    EXPECT_EQ(reader.replyLength(), 600u);
  }
}

TEST(SamdCallReader, IsCompleteWithoutAReplyBufferAndIgnoresWhatFollows) {
  CallReader reader;
  EXPECT_EQ(reader.take(""), Progress::incomplete);
  EXPECT_EQ(reader.take(encodeCall(kRegisters, "", "") + "more"), Progress::complete);
  EXPECT_EQ(reader.take("and more"), Progress::complete);
  EXPECT_EQ(reader.request(), "");
  EXPECT_EQ(reader.replyLength(), 0u);
}

TEST(SamdCallReader, RefusesAWrongMagicOrAnOversizedBufferAsSoonAsItsLengthArrives) {
  const std::string good = encodeCall(kRegisters, "\x03", std::string(100, ' '));
  // The fixed header without its closing length field, so that each case can append a request
  // length of its own.
  const std::string head = good.substr(0, kFrameHeaderSize - kLengthWireSize);
  struct Case {
    const char* what;
    std::string bytes;
    Progress want;
  };
  // 65536 is the largest length allowed: it leaves the reader waiting for the buffer, while 65537
  // is refused at once. The reply cases first supply a one-byte request, because the reply's
  // length follows it.
  const Case cases[] = {
      {"wrong magic", "KMX2" + good.substr(4, kFrameHeaderSize - 4), Progress::malformed},
      {"request of 65537", head + encodeLength(65537), Progress::malformed},
      {"request of 65536", head + encodeLength(65536), Progress::incomplete},
      {"reply of 65537", head + encodeLength(1) + "\x03" + encodeLength(65537),
       Progress::malformed},
      {"reply of 65536", head + encodeLength(1) + "\x03" + encodeLength(65536),
       Progress::incomplete},
      {"cut short", good.substr(0, good.size() - 1), Progress::incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallReader reader;
    EXPECT_EQ(reader.take(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace kestrail::samd
