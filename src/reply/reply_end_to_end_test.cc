// Runs of the real program: the replies it appends, compared byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::runKestrail;
using testing::TestDir;

constexpr const char* kBanner = "Kestrail V2.13A";
constexpr const char* kToJohn = "SP N1REQ@N1BBS.#REG < N0SRV";
constexpr const char* kToLocal = "SP N2LOC < N0SRV";

// One inbound message from N1REQ at N1BBS.#REG.
std::string remoteRequest(const std::string& subject) {
  return crlfLines(
      {"SP MSGXCH < N1REQ $1", subject, "R:261221/1400 @:N1BBS.#REG", "", "hello", "/EX"});
}

// One inbound message from N2LOC, who has no home address.
std::string localRequest(const std::string& subject) {
  return crlfLines({"SP MSGXCH < N2LOC $2", subject, "", "hello", "/EX"});
}

class ReplyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("KESTRAIL.CFG", crlfLines({"n0bbs", "n0srv", "files\\", "home\\", "1500", "2000"}));
    dir.makeDir("FILES");
    dir.makeDir("HOME");
  }
  void run(const std::string& inbound) {
    dir.write("MSGXCH.IN", inbound);
    testing::RunResult result = runKestrail(dir);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_FALSE(dir.exists("MSGXCH.IN"));
  }
  TestDir dir;
};

TEST_F(ReplyEndToEnd, InformationFileChainAndNotFoundInOneRun) {
  dir.write("HOME/KESTRAIL.REP",
            crlfLines({"Kestrail answers requests by mail.", "", "Send H for this text."}));
  dir.write("HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"}));
  dir.write("HOME/ROTATE.TRL", crlfLines({"Net tonight at 8", "Field day in June"}));
  dir.write("FILES/part1.txt",
            crlfLines({"Antennas, part one.", "*** CONTINUED IN PART2.TXT ***"}));
  dir.write("FILES/PART2.TXT", crlfLines({"Antennas, part two."}));
  dir.write("MSGXCH.OUT", crlfLines({"SP OLD < N0SRV", "left from before", "/EX"}));

  run(remoteRequest("info") + remoteRequest("part1.txt nosuch.txt") + localRequest(""));

  EXPECT_EQ(
      dir.read("MSGXCH.OUT"),
      crlfLines({"SP OLD < N0SRV", "left from before", "/EX",
                 // information
                 kToJohn, "RE: MSGXCH > Information", "Kestrail answers requests by mail.", "",
                 "Send H for this text.", "73 de N0BBS", "", "Net tonight at 8", kBanner, "", "/EX",
                 // the chain
                 kToJohn, "Located > PART1.TXT", "Here is the file you requested",
                 "Antennas, part one.", "*** CONTINUED IN PART2.TXT *** ", kBanner, "/EX", kToJohn,
                 "Located > PART2.TXT", "This file is continued from PART1.TXT",
                 "Antennas, part two.", "73 de N0BBS", "Field day in June", "", kBanner, "/EX",
                 // the missing name, last of its request; the flag of the chain holds
                 kToJohn, "File not found > NOSUCH.TXT", "NOSUCH.TXT is not available", "",
                 "73 de N0BBS", "Net tonight at 8", "", kBanner, "/EX",
                 // empty subject
                 kToLocal, "No request > Sent Information", "Kestrail answers requests by mail.",
                 "", "Send H for this text.", "73 de N0BBS", "", "Field day in June", kBanner, "",
                 "/EX"}));
  EXPECT_EQ(dir.read("HOME/ROTATE.TRL"),
            crlfLines({" 2     Rotate count", "Net tonight at 8", "Field day in June"}));
  const std::string log = dir.read("HOME/KESTRAIL.LOG");
  EXPECT_NE(log.find("N2LOC  ** Blank Subject **"), std::string::npos) << log;
}

TEST_F(ReplyEndToEnd, MissingNamesWithInstructionsAndMissingInformation) {
  run(remoteRequest("A.TXT ../KESTRAIL.CFG") + remoteRequest("HELP"));
  const std::vector<std::string> instructions = {"Did you request it properly ?",
                                                 "Send a (P) message to MSGXCH @ N0BBS Subject H ",
                                                 "for complete operating instructions."};
  std::vector<std::string> want = {kToJohn, "File not found > A.TXT", "A.TXT is not available"};
  want.insert(want.end(), instructions.begin(), instructions.end());
  want.insert(want.end(), {kBanner, "/EX", kToJohn, "File not found > ../KESTRAIL.CFG",
                           "../KESTRAIL.CFG is not available"});
  want.insert(want.end(), instructions.begin(), instructions.end());
  want.insert(want.end(), {kBanner, "/EX", kToJohn, "File not found > Information",
                           "The information file has not been provided by the sysop at this time",
                           "", kBanner, "", "/EX"});
  EXPECT_EQ(dir.read("MSGXCH.OUT"), crlfLines(want));
  EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), "");
}

TEST_F(ReplyEndToEnd, HeldRequesterGetsInformationInTheHeldFileAndFilesInTheOutbound) {
  dir.write("CARVELL.CFG", crlfLines({"; held for the region", "#REG 60 hold"}));
  dir.write("HOME/KESTRAIL.REP",
            crlfLines({std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c')}));
  dir.write("FILES/NOTE.TXT", crlfLines({"note"}));
  run(remoteRequest("I") + remoteRequest("NOTE.TXT"));
  EXPECT_EQ(dir.read("60.OUT"),
            crlfLines({kToJohn, "RE: MSGXCH > Information", std::string(40, 'a'), "",
                       "Continued in Split # 2", "/EX", kToJohn, "Split # 2 > Information",
                       "Continued from Split # 1", "", std::string(40, 'b'), std::string(40, 'c'),
                       "", kBanner, "", "/EX"}));
  EXPECT_EQ(dir.read("MSGXCH.OUT"),
            crlfLines({kToJohn, "Located > NOTE.TXT", "Here is the file you requested", "note",
                       kBanner, "/EX"}));
}

TEST_F(ReplyEndToEnd, FractionalSplitSizeHoldsUnderItsWholePart) {
  dir.write("CARVELL.CFG", crlfLines({"#REG 1500.5 HOLD"}));
  dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
  run(remoteRequest("?"));
  EXPECT_EQ(dir.read("1500.OUT"),
            crlfLines({kToJohn, "RE: MSGXCH > Information", "Info", "", kBanner, "", "/EX"}));
  EXPECT_FALSE(dir.exists("MSGXCH.OUT"));
}

TEST_F(ReplyEndToEnd, RotationContinuesAcrossRuns) {
  dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "First", "Second", "Third"}));
  const char* want[] = {"First", "Second", "Third", "First"};
  for (const char* line : want) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    run(localRequest("INFO"));
    EXPECT_EQ(dir.read("MSGXCH.OUT"), crlfLines({kToLocal, "RE: MSGXCH > Information", "Info", "",
                                                 line, kBanner, "", "/EX"}));
  }
  EXPECT_EQ(dir.read("HOME/ROTATE.TRL"),
            crlfLines({" 3     Rotate count", "First", "Second", "Third"}));
}

}  // namespace
}  // namespace kestrail
