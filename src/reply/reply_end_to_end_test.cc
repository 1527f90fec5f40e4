// Runs of the real program: the replies it appends, compared byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/bbs_fixture.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::BbsSettings;
using testing::crlfLines;
using testing::kBanner;
using testing::kToLocal;
using testing::kToRemote;
using testing::localRequest;
using testing::remoteRequest;

// The split size of 2000 holds unless a test writes a CARVELL.CFG whose #REG line gives the
// requester another one.
const BbsSettings kStation = {.splitSize = "2000"};

TEST(ReplyEndToEnd, InformationFileChainAndNotFoundInOneRun) {
  Bbs bbs(kStation);
  bbs.dir.write("HOME/KESTRAIL.REP",
                crlfLines({"Kestrail answers requests by mail.", "", "Send H for this text."}));
  bbs.dir.write("HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"}));
  // Without a count line, rotation starts at the first text. The run's four trailers then
  // alternate between the two texts.
  bbs.dir.write("HOME/ROTATE.TRL", crlfLines({"Net tonight at 8", "Field day in June"}));
  // The continuation marker makes the program send PART2.TXT too, though no request names it. Only
  // the last part of the chain carries the trailers.
  bbs.dir.write("FILES/part1.txt",
                crlfLines({"Antennas, part one.", "*** CONTINUED IN PART2.TXT ***"}));
  bbs.dir.write("FILES/PART2.TXT", crlfLines({"Antennas, part two."}));
  // The outbound file already holds a message, which must stay in front, unchanged, since replies
  // are appended.
  bbs.dir.write("MSGXCH.OUT", crlfLines({"SP OLD < N0SRV", "left from before", "/EX"}));

  bbs.run(remoteRequest("info") + remoteRequest("part1.txt nosuch.txt") + localRequest(""));

  EXPECT_EQ(
      bbs.dir.read("MSGXCH.OUT"),
      crlfLines({"SP OLD < N0SRV", "left from before", "/EX",
                 // information
                 kToRemote, "RE: MSGXCH > Information", "Kestrail answers requests by mail.", "",
                 "Send H for this text.", "73 de N0BBS", "", "Net tonight at 8", kBanner, "", "/EX",
                 // the chain
                 kToRemote, "Located > PART1.TXT", "Here is the file you requested",
                 "Antennas, part one.", "*** CONTINUED IN PART2.TXT *** ", kBanner, "/EX",
                 kToRemote, "Located > PART2.TXT", "This file is continued from PART1.TXT",
                 "Antennas, part two.", "73 de N0BBS", "Field day in June", "", kBanner, "/EX",
                 // the missing name, last of its request; the flag of the chain holds
                 kToRemote, "File not found > NOSUCH.TXT", "NOSUCH.TXT is not available", "",
                 "73 de N0BBS", "Net tonight at 8", "", kBanner, "/EX",
                 // empty subject
                 kToLocal, "No request > Sent Information", "Kestrail answers requests by mail.",
                 "", "Send H for this text.", "73 de N0BBS", "", "Field day in June", kBanner, "",
                 "/EX"}));
  EXPECT_EQ(bbs.dir.read("HOME/ROTATE.TRL"),
            crlfLines({" 2     Rotate count", "Net tonight at 8", "Field day in June"}));
  const std::string log = bbs.dir.read("HOME/KESTRAIL.LOG");
  EXPECT_NE(log.find("N2LOC  ** Blank Subject **"), std::string::npos) << log;
}

TEST(ReplyEndToEnd, MissingNamesWithInstructionsAndMissingInformation) {
  Bbs bbs(kStation);
  // No KESTRAIL.REP is written, so HELP takes the path for a missing information file. That reply
  // carries no request instructions, unlike those for the two missing names.
  bbs.run(remoteRequest("A.TXT ../KESTRAIL.CFG") + remoteRequest("HELP"));
  const std::vector<std::string> instructions = {"Did you request it properly ?",
                                                 "Send a (P) message to MSGXCH @ N0BBS Subject H ",
                                                 "for complete operating instructions."};
  std::vector<std::string> want = {kToRemote, "File not found > A.TXT", "A.TXT is not available"};
  want.insert(want.end(), instructions.begin(), instructions.end());
  want.insert(want.end(), {kBanner, "/EX", kToRemote, "File not found > ../KESTRAIL.CFG",
                           "../KESTRAIL.CFG is not available"});
  want.insert(want.end(), instructions.begin(), instructions.end());
  want.insert(want.end(), {kBanner, "/EX", kToRemote, "File not found > Information",
                           "The information file has not been provided by the sysop at this time",
                           "", kBanner, "", "/EX"});
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), crlfLines(want));
  // ensureStaticTrailer opens the trailer for writing, so a missing one is left behind as an empty
  // file and adds no text to replies.
  EXPECT_EQ(bbs.dir.read("HOME/KESTRAIL.TRL"), "");
}

TEST(ReplyEndToEnd, HeldRequesterGetsInformationInTheHeldFileAndFilesInTheOutbound) {
  Bbs bbs(kStation);
  // The one number does two jobs: 60 is the size at which information is split, and it names the
  // held file 60.OUT.
  bbs.dir.write("CARVELL.CFG", crlfLines({"; held for the region", "#REG 60 hold"}));
  bbs.dir.write("HOME/KESTRAIL.REP",
                crlfLines({std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c')}));
  bbs.dir.write("FILES/NOTE.TXT", crlfLines({"note"}));
  bbs.run(remoteRequest("I") + remoteRequest("NOTE.TXT"));
  // cutPart ends the first message with /EX and repeats the command line, so each part is a
  // complete message. Part two keeps both remaining lines, 80 characters, so the split size is not
  // a strict ceiling.
  EXPECT_EQ(bbs.dir.read("60.OUT"),
            crlfLines({kToRemote, "RE: MSGXCH > Information", std::string(40, 'a'), "",
                       "Continued in Split # 2", "/EX", kToRemote, "Split # 2 > Information",
                       "Continued from Split # 1", "", std::string(40, 'b'), std::string(40, 'c'),
                       "", kBanner, "", "/EX"}));
  // A hold diverts a reply only when it is opened with HonourHold::yes; the requested file still
  // goes to the outbound file.
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"),
            crlfLines({kToRemote, "Located > NOTE.TXT", "Here is the file you requested", "note",
                       kBanner, "/EX"}));
}

TEST(ReplyEndToEnd, FractionalSplitSizeHoldsUnderItsWholePart) {
  Bbs bbs(kStation);
  // "1500.5" is not plain digits, so heldReplyFileName truncates the value to 1500 and drops the
  // leading space of its text, giving 1500.OUT.
  bbs.dir.write("CARVELL.CFG", crlfLines({"#REG 1500.5 HOLD"}));
  bbs.dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
  bbs.run(remoteRequest("?"));
  EXPECT_EQ(bbs.dir.read("1500.OUT"),
            crlfLines({kToRemote, "RE: MSGXCH > Information", "Info", "", kBanner, "", "/EX"}));
  // Opening a reply file creates it, so its absence shows that nothing was opened under the
  // outbound name.
  EXPECT_FALSE(bbs.dir.exists("MSGXCH.OUT"));
}

TEST(ReplyEndToEnd, RotationContinuesAcrossRuns) {
  Bbs bbs(kStation);
  bbs.dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
  // Count 2 points at "First", the second line of the file.
  bbs.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "First", "Second", "Third"}));
  const char* want[] = {"First", "Second", "Third", "First"};
  for (const char* line : want) {
    // Replies are appended, so the previous one must go for the comparison to see a single
    // message. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove(bbs.dir.file("MSGXCH.OUT"));
    bbs.run(localRequest("INFO"));
    EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), crlfLines({kToLocal, "RE: MSGXCH > Information", "Info",
                                                     "", line, kBanner, "", "/EX"}));
  }
  // The stored count goes from 2 to 3, 4, back to 2 after "Third", then 3, so a fifth run would
  // send "Second".
  EXPECT_EQ(bbs.dir.read("HOME/ROTATE.TRL"),
            crlfLines({" 3     Rotate count", "First", "Second", "Third"}));
}

}  // namespace
}  // namespace kestrail
