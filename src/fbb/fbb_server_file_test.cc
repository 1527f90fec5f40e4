#include "fbb/fbb_server_file.h"

#include <gtest/gtest.h>

namespace kestrail::fbb {
namespace {

// A server file as FBB 7.0.11 writes it: its own lines end in LF, the stored body in CR LF,
// and an empty line stands before "/EX".
const std::string kHelpFromFbb =
    "SP MSGXCH < N0CALL\n"
    "HELP\n"
    "R:261223/1200Z @:HOMEBB.#REG.ST.USA.NA #:1 [Town] $:5001_N0CALL\r\n"
    "\r\n"
    "please send help\r\n"
    "\n"
    "/EX\n";

const std::string kHelpExchange =
    "SP MSGXCH < N0CALL $5001_N0CALL\r\n"
    "HELP\r\n"
    "R:261223/1200Z @:HOMEBB.#REG.ST.USA.NA #:1 [Town] $:5001_N0CALL\r\n"
    "\r\n"
    "please send help\r\n"
    "\r\n"
    "/EX\r\n";

std::string convert(std::string_view serverFile) {
  std::optional<ServerFileMessage> message = convertServerFile(serverFile);
  EXPECT_TRUE(message.has_value()) << serverFile;
  return message ? message->exchangeText : "";
}

TEST(FbbServerFile, GetsTheBidAfterTheCallsignAndCrLfLineEnds) {
  std::optional<ServerFileMessage> message = convertServerFile(kHelpFromFbb);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->exchangeText, kHelpExchange);
  EXPECT_EQ(message->serverName, "MSGXCH");
  EXPECT_EQ(message->senderCall, "N0CALL");
  EXPECT_EQ(message->bid, "5001_N0CALL");
}

TEST(FbbServerFile, CrLfLineEndsGiveTheSameExchangeForm) {
  std::string allCrLf;
  for (char c : kHelpFromFbb) {
    if (c == '\n' && (allCrLf.empty() || allCrLf.back() != '\r')) allCrLf += '\r';
    allCrLf += c;
  }
  EXPECT_EQ(convert(allCrLf), kHelpExchange);
}

TEST(FbbServerFile, WithoutARoutingLineTheBidIsADollarAlone) {
  std::optional<ServerFileMessage> message =
      convertServerFile("SP MSGXCH < K1ABC\nreadme.txt\nBody without routing\r\n\n/EX\n");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->exchangeText,
            "SP MSGXCH < K1ABC $\r\nreadme.txt\r\nBody without routing\r\n\r\n/EX\r\n");
  EXPECT_EQ(message->bid, "");
}

TEST(FbbServerFile, BodyLinesHoldingAngleBracketsStayAsTheyAre) {
  const std::string body =
      "R:261223/1200Z @:HOMEBB.#REG.ST.USA.NA $:77_N0CALL\r\n"
      "SP K1ABC < N0CALL\r\n"
      "mail me at <n0call@homebb>\r\n"
      "a < b\r\n";
  EXPECT_EQ(convert("SP MSGXCH < N0CALL\nW *.TXT\n" + body + "\n/EX\n"),
            "SP MSGXCH < N0CALL $77_N0CALL\r\nW *.TXT\r\n" + body + "\r\n/EX\r\n");
}

TEST(FbbServerFile, TheBidComesFromTheFirstRoutingLineThatHasOne) {
  struct Case {
    std::string routing;
    std::string bid;
  };
  const Case cases[] = {
      {"R:261223/1201Z @:N0BBS.#REG.ST.USA.NA\r\nR:261223/1200Z @:HOMEBB $:12_HOMEBB\r\n",
       "12_HOMEBB"},
      {"R:261223/1201Z @:N0BBS $:1_A\r\nR:261223/1200Z @:HOMEBB $:2_B\r\n", "1_A"},
      {"R:261223/1200Z @:HOMEBB $:9_HOMEBB [Town]\r\n", "9_HOMEBB"},
      {"R:261223/1200Z @:HOMEBB $:\r\n", ""},
      // Only the routing lines right after the subject count, not one quoted in the body.
      {"\r\nR:261223/1200Z @:HOMEBB $:5_QUOTED\r\n", ""},
      {"text\r\nR:261223/1200Z @:HOMEBB $:6_QUOTED\r\n", ""},
  };
  for (const Case& c : cases) {
    std::optional<ServerFileMessage> message =
        convertServerFile("SP MSGXCH < N0CALL\nHELP\n" + c.routing + "\n/EX\n");
    ASSERT_TRUE(message.has_value()) << c.routing;
    EXPECT_EQ(message->bid, c.bid) << c.routing;
    EXPECT_EQ(message->exchangeText.substr(0, message->exchangeText.find('\r')),
              "SP MSGXCH < N0CALL $" + c.bid)
        << c.routing;
  }
}

TEST(FbbServerFile, ACommandLineWithTextAfterTheCallsignIsKept) {
  struct Case {
    std::string commandLine;
    std::string want;
  };
  const Case cases[] = {
      {"SP MSGXCH @ MSGXCH < N0CALL $5001_N0CALL", "SP MSGXCH @ MSGXCH < N0CALL $5001_N0CALL"},
      {"SP MSGXCH < N0CALL x", "SP MSGXCH < N0CALL x"},
      // Trailing blanks are not text: the BID takes their place.
      {"SP MSGXCH < N0CALL  ", "SP MSGXCH < N0CALL $3_N0CALL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.commandLine + "\nHELP\nR:261223/1200Z $:3_N0CALL\r\n\n/EX\n"),
              c.want + "\r\nHELP\r\nR:261223/1200Z $:3_N0CALL\r\n\r\n/EX\r\n");
  }
}

TEST(FbbServerFile, ALastLineWithoutLineEndStaysWithout) {
  EXPECT_EQ(convert("SP MSGXCH < N0CALL\nHELP\n/EX"), "SP MSGXCH < N0CALL $\r\nHELP\r\n/EX");
  EXPECT_EQ(convert("SP MSGXCH < N0CALL"), "SP MSGXCH < N0CALL $");
}

// Subjects as FBB 7.0.11 wrote them into its server files for imported messages: 60
// characters kept, characters 80 on moved into a first text line, 61 to 79 lost.
TEST(FbbServerFile, TheMovedEndOfALongSubjectJoinsItAgain) {
  const std::string sixty(60, 'C');
  const std::string routing = "R:261223/0900Z @:HOMEBB.#REG.ST.USA.NA #:2 [Town] $:8002_N0CALL\r\n";
  struct Case {
    std::string subject, firstLine;  // the server file's subject line and the line after it
    std::string wantSubject;         // "" when the line after stays in the body
  };
  const Case cases[] = {
      {sixty, "INDEX MODEM PART1.TXT\r\n", sixty + " INDEX MODEM PART1.TXT"},
      {sixty, "B\r\n", sixty + " B"},
      {sixty, "  .TXT  \r\n", sixty + " .TXT"},
      // exactly 79 characters: FBB leaves an empty line
      {sixty, "\r\n", sixty},
      // a shorter subject was never cut: its first text line stays text, and as in FBB's
      // export the BBS's own routing line comes before it
      {sixty.substr(1), "text\r\n", ""},
  };
  for (const Case& c : cases) {
    std::optional<ServerFileMessage> message = convertServerFile(
        "SP MSGXCH < N0CALL\n" + c.subject + "\n" + c.firstLine + routing + "\r\nbody\r\n\n/EX\n",
        "N0BBS.#REG.ST.USA.NA");
    ASSERT_TRUE(message.has_value()) << c.firstLine;
    std::string body = routing + "\r\nbody\r\n\r\n/EX\r\n";
    if (c.wantSubject.empty()) {
      EXPECT_FALSE(message->subjectRejoined);
      EXPECT_EQ(message->exchangeText, "SP MSGXCH < N0CALL $\r\n" + c.subject +
                                           "\r\nR:@:N0BBS.#REG.ST.USA.NA\r\n" + c.firstLine + body);
    } else {
      EXPECT_FALSE(message->routingAdded) << c.firstLine;
      EXPECT_TRUE(message->subjectRejoined);
      EXPECT_EQ(message->bid, "8002_N0CALL");
      EXPECT_EQ(message->exchangeText,
                "SP MSGXCH < N0CALL $8002_N0CALL\r\n" + c.wantSubject + "\r\n" + body);
    }
  }
}

// A message entered on the BBS itself, as FBB 7.0.11 wrote its server file: no routing line,
// no BID. FBB's export puts a routing line with its own address first; so does the conversion.
TEST(FbbServerFile, AMessageWithoutRoutingLinesGetsTheBbsOwnAddress) {
  const std::string local = "SP MSGXCH < N0CALL\nW *.TXT\nplease\r\n\n/EX\n";
  struct Case {
    std::string serverFile, bbsAddress, want;
  };
  const Case cases[] = {
      {local, "N0BBS.#REG.ST.USA.NA",
       "SP MSGXCH < N0CALL $\r\nW *.TXT\r\nR:@:N0BBS.#REG.ST.USA.NA\r\nplease\r\n\r\n/EX\r\n"},
      {local, "", "SP MSGXCH < N0CALL $\r\nW *.TXT\r\nplease\r\n\r\n/EX\r\n"},
      // routing lines of its own: nothing is added
      {kHelpFromFbb, "N0BBS.#REG.ST.USA.NA", kHelpExchange},
      // no line after the subject line: nothing to put it before
      {"SP MSGXCH < N0CALL\nHELP", "N0BBS", "SP MSGXCH < N0CALL $\r\nHELP"},
  };
  for (const Case& c : cases) {
    std::optional<ServerFileMessage> message = convertServerFile(c.serverFile, c.bbsAddress);
    ASSERT_TRUE(message.has_value()) << c.serverFile;
    EXPECT_EQ(message->exchangeText, c.want) << c.serverFile;
    EXPECT_EQ(message->routingAdded, c.want.find("R:@:") != std::string::npos);
  }
}

TEST(FbbServerFile, ANonCommandLineIsNoServerFile) {
  for (const char* file : {"", "HELP\n", "SP MSGXCH N0CALL\nHELP\n", "SP MSGXCH <\nHELP\n",
                           "SP MSGXCH < \nHELP\n", "SP MSGXCH <N0CALL\nHELP\n",
                           "SP MSGXCH <  N0CALL\nHELP\n", "\nSP MSGXCH < N0CALL\nHELP\n"}) {
    EXPECT_FALSE(convertServerFile(file).has_value()) << file;
  }
}

TEST(FbbServerFile, TheServerNameIsTheAddressee) {
  struct Case {
    std::string commandLine;
    std::string serverName;
  };
  const Case cases[] = {
      {"SP MSGXCH < N0CALL", "MSGXCH"},
      {"SP reqsrv < N0CALL", "reqsrv"},
      {"SP  MSGXCH  < N0CALL", "MSGXCH"},
      {"SP MSGXCH@N0BBS < N0CALL", "MSGXCH"},
      {"SP < N0CALL", ""},
  };
  for (const Case& c : cases) {
    std::optional<ServerFileMessage> message = convertServerFile(c.commandLine + "\nHELP\n");
    ASSERT_TRUE(message.has_value()) << c.commandLine;
    EXPECT_EQ(message->serverName, c.serverName) << c.commandLine;
  }
}

TEST(FbbServerFile, TheExchangeBaseNameIsAShortUpperCaseServerName) {
  struct Case {
    std::string serverName;
    std::string baseName;
  };
  const Case cases[] = {
      {"MSGXCH", "MSGXCH"}, {"reqsrv", "REQSRV"},    {"REQ-1_A", "REQ-1_A"},
      {"", "MSGXCH"},       {"TOOLONGXX", "MSGXCH"}, {"A.B", "MSGXCH"},
      {"A/B", "MSGXCH"},    {"A\\B", "MSGXCH"},      {"X\x01", "MSGXCH"},
  };
  for (const Case& c : cases) EXPECT_EQ(exchangeBaseName(c.serverName), c.baseName);
}

}  // namespace
}  // namespace kestrail::fbb
