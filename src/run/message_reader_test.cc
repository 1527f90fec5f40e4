/*
 * Checks how command lines, routing lines and whole inbound files turn into the header fields of a
 * request. Two table tests call the line parsers directly. The others go through a fixture that
 * writes a small inbound file, opens a reader on it and lets readNextMessage fill a request. The
 * reader keeps its position between calls, so one test reads several messages in a row from the
 * same file. Each new file replaces the fixture's reader.
 */
#include "run/message_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/dos_error.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(RunMessageReader, CommandLineShapeGivesTheCallsign) {
  struct Case {
    std::string line;
    std::optional<std::string> want;
  };
  // Only a blank ends the callsign: a tab stays inside it, and the case is kept as written.
  const Case cases[] = {
      {"SP MSGXCH < N0CALL $BID", "N0CALL"},
      {"SP MSGXCH < n0call x", "n0call"},
      {"SP MSGXCH < N0CALL", std::nullopt},     // no blank after the callsign
      {"SP MSGXCH <  N0CALL X", std::nullopt},  // the blank stands right after the skipped one
      {"SP MSGXCH <N0CALL X", "0CALL"},         // the character after "<" is always skipped
      {"SP MSGXCH <", std::nullopt},
      {"SP MSGXCH < ", std::nullopt},
      {"no angle here at all", std::nullopt},
      {"a <xb c < d e", "b"},  // the first "<" counts
      {"<<X Y", "X"},
      {"SP X < N\tCALL Y", "N\tCALL"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandLineCallsign(c.line), c.want) << c.line;
}

TEST(RunMessageReader, HomeAddressIsTakenAfterTheFirstAt) {
  struct Case {
    std::string line;
    std::string want;
  };
  // The cut at the blank comes before the stripping: "@N0BBS\t\x01 more" first gives
  // "N0BBS\t\x01", then "N0BBS". A blank right after "@" therefore leaves nothing, and only the
  // first of two colons goes.
  const Case cases[] = {
      {"R:931221/1405Z @:N0BBS.#REG.ST.USA.NA #:123 Z:12345", "N0BBS.#REG.ST.USA.NA"},
      {"R:931221/1405Z @:N0BBS.#REG.ST.USA.NA", "N0BBS.#REG.ST.USA.NA"},
      {"Please reply to N0CALL@N0BBS.#REG", "N0BBS.#REG"},
      {"R:1 @::X", ":X"},
      {"R:1 @ N0BBS", ""},
      {"R:1 @:", ""},
      {"R:1 @N0BBS\t\x01 more", "N0BBS"},
      {"R:1 @n0bbs.#reg", "n0bbs.#reg"},  // used unchanged
      {"a@b@c", "b@c"},
      {"no at sign", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(homeAddressFromLine(c.line), c.want) << c.line;
}

class RunMessageReaderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // No callsign service answers these tests.
    setenv("KESTRAIL_MUX_DIR", dir_.file(".no-mux").c_str(), 1);
    // Every expected reply command line in these tests ends in " < KSTRL" because of this value.
    config_.replyFromCall = "KSTRL";
  }

  // The reference is good only until the next call or a reset of reader_.
  TextReader& open(std::string_view bytes) {
    dir_.write("MSGXCH.IN", bytes);
    // The new reader is built before the assignment destroys the old one, so the loops below close
    // or reset theirs before they open the next file.
    reader_ = std::make_unique<TextReader>(host_.files, dir_.file("MSGXCH.IN"));
    return *reader_;
  }

  // Order matters: callsign_ is built from host_, and reader_, declared last, is destroyed before
  // the host and directory it works on.
  testing::TestDir dir_;
  testing::TestHost host_;
  RunConfig config_;
  CallsignClient callsign_{host_.diagnostics};
  std::unique_ptr<TextReader> reader_;
};

TEST_F(RunMessageReaderFile, HeaderFieldsFromEachShapeOfMessage) {
  struct Case {
    const char* name;
    std::string inbound;
    std::string senderCall, subject, homeBbs, senderAddress;
  };
  // The first text line after the subject decides whether there is an address at all. Later
  // routing lines replace it, but one that the file ends on does not: R:1 @:N1BBS, R:2 @:N0BBS and
  // then the end gives N1BBS. The "@" in senderAddress follows from the line having one, not from
  // homeBbs being filled, hence "N0CALL@" beside an empty homeBbs.
  const Case cases[] = {
      {"three routing lines then text",
       "SP MSGXCH < N0CALL $B1\r\nw *.zip\r\nR:1 @:N2BBS.#A\r\nR:2 @:N1BBS.#B\r\nR:3 "
       "@:N0BBS.#REG.ST.USA.NA\r\nHello\r\n/EX\r\n",
       "N0CALL", "W *.ZIP", "N0BBS.#REG.ST.USA.NA", "N0CALL@N0BBS.#REG.ST.USA.NA"},
      {"routing lines ended by a lower-case /ex",
       "SP MSGXCH < N0CALL X\r\nI\r\nR:1 @:N1BBS.#B\r\nR:2 @:N0BBS.#REG\r\n  /ex\r\n", "N0CALL",
       "I", "N0BBS.#REG", "N0CALL@N0BBS.#REG"},
      {"blank and tab lines before the first text line",
       "SP MSGXCH < N0CALL X\r\nI\r\n\r\n   \r\n \tR:0 @:SKIPPED\r\nR:1 @:N0BBS\r\n/EX\r\n",
       "N0CALL", "I", "N0BBS", "N0CALL@N0BBS"},
      {"first text line without @, routing lines later",
       "SP MSGXCH < N0CALL X\r\nI\r\nHi there\r\nR:1 @:N0BBS\r\n/EX\r\n", "N0CALL", "I", "",
       "N0CALL"},
      {"text line with @ followed by text",
       "SP MSGXCH < N0CALL X\r\nI\r\nPlease reply to N0CALL@N0BBS.#REG\r\nthanks\r\n", "N0CALL",
       "I", "N0BBS.#REG", "N0CALL@N0BBS.#REG"},
      {"file ends during the walk", "SP MSGXCH < N0CALL X\r\nI\r\nR:1 @:N1BBS\r\nR:2 @:N0BBS\r\n",
       "N0CALL", "I", "N1BBS", "N0CALL@N1BBS"},
      {"file ends at the first text line", "SP MSGXCH < N0CALL X\r\nI\r\nR:1 @:N0BBS\r\n", "N0CALL",
       "I", "N0BBS", "N0CALL@N0BBS"},
      {"at sign followed by a blank", "SP MSGXCH < N0CALL X\r\nI\r\nR:1 @ N0BBS\r\nText\r\n",
       "N0CALL", "I", "", "N0CALL@"},
      {"lines before the command line and a mixed-case subject",
       "junk\r\nmore < junk\r\nSP MSGXCH < k1abc @N\r\n  Help Me  \r\n\r\n", "k1abc", "  HELP ME  ",
       "", "k1abc"},
      {"routing line containing r: in lower case ends the walk",
       "SP MSGXCH < N0CALL X\r\nI\r\nR:1 @:N1BBS\r\nr:2 @:N0BBS\r\n", "N0CALL", "I", "N1BBS",
       "N0CALL@N1BBS"},
  };
  for (const Case& c : cases) {
    TextReader& inbound = open(c.inbound);
    RequestMessage request;
    // With no service answering, the name must be cleared, or a reused request would carry the
    // previous sender's name.
    request.senderName = "left over";
    ASSERT_EQ(readNextMessage(inbound, config_, request, callsign_), MessageFound::yes) << c.name;
    EXPECT_EQ(request.senderCall, c.senderCall) << c.name;
    EXPECT_EQ(request.senderName, "") << c.name;
    EXPECT_EQ(request.subject, c.subject) << c.name;
    EXPECT_EQ(request.homeBbs, c.homeBbs) << c.name;
    EXPECT_EQ(request.senderAddress, c.senderAddress) << c.name;
    EXPECT_EQ(request.replyCommandLine, "SP " + c.senderAddress + " < KSTRL") << c.name;
    inbound.close();
  }
}

// "text" has no "@", so nothing after it is read for K1ABC and "see A < B C" is still there for
// the next call, which takes "B" as the callsign.
TEST_F(RunMessageReaderFile, ConsumedLinesAreNotSeenAgain) {
  // The "/EX" that ends the walk is consumed; a body line with a command-line shape starts
  // the next request.
  TextReader& inbound = open(
      "SP MSGXCH < N0CALL X\r\nI\r\nR:1 @:N0BBS\r\n/EX\r\nSP MSGXCH < K1ABC X\r\nREADME\r\n"
      "text\r\nsee A < B C\r\nHELP\r\nx\r\n");
  RequestMessage request;
  std::vector<std::string> senders;
  while (!inbound.atEnd() &&
         readNextMessage(inbound, config_, request, callsign_) == MessageFound::yes) {
    senders.push_back(request.senderCall + "/" + request.subject);
  }
  EXPECT_EQ(senders, (std::vector<std::string>{"N0CALL/I", "K1ABC/README", "B/HELP"}));
}

TEST_F(RunMessageReaderFile, NoCommandLineMeansNoMoreMessages) {
  for (std::string inbound : {"", "just text\r\nno request\r\n", "SP MSGXCH < N0CALL\r\n"}) {
    RequestMessage request;
    EXPECT_EQ(readNextMessage(open(inbound), config_, request, callsign_), MessageFound::no);
    reader_.reset();
  }
}

TEST_F(RunMessageReaderFile, FileEndingInsideTheHeaderRaises62) {
  // The Ctrl-Z in the third input hides "body" from the reader, so it ends like the second, right
  // after the subject. One further line, even an empty one, is enough to avoid the error, as the
  // mixed-case subject case above shows.
  for (std::string inbound : {"SP MSGXCH < N0CALL X\r\n", "SP MSGXCH < N0CALL X\r\nHELP\r\n",
                              "SP MSGXCH < N0CALL X\r\nHELP\x1a\r\nbody\r\n"}) {
    RequestMessage request;
    try {
      readNextMessage(open(inbound), config_, request, callsign_);
      ADD_FAILURE() << "no error for " << inbound;
    } catch (const DosError& error) {
      EXPECT_EQ(error.number(), 62);
    }
    reader_.reset();
  }
}

TEST_F(RunMessageReaderFile, ControlBytesNeverReachTheReplyCommandLine) {
  // The literal is split after \x0b because a hex escape takes in every hex digit that follows,
  // and the C and A of "CALL" are such digits.
  TextReader& inbound = open(
      "SP MSGXCH < N0\x0b"
      "CALL X\r\nI\r\nR:1 @:N0BBS\x0c\x01Z.#REG\r\n");
  RequestMessage request;
  ASSERT_EQ(readNextMessage(inbound, config_, request, callsign_), MessageFound::yes);
  // The raw texts stay for matching; only the output form is made safe.
  EXPECT_EQ(request.senderAddress,
            "N0\x0b"
            "CALL@N0BBS\x0c\x01Z.#REG");
  EXPECT_EQ(request.replyCommandLine, "SP N0?CALL@N0BBS??Z.#REG < KSTRL");
}

}  // namespace
}  // namespace kestrail
