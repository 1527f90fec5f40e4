/*
 * Holds the preview against the real batch: the same request is previewed in one station and run
 * in another laid out alike, and the appended bytes must be equal. Snapshots of the directory
 * before and after show that the preview wrote nothing there. The preview runs inside the test
 * process, so the helpers move the process's working directory, and one test its environment, and
 * put them back afterwards. The last test drives the kestrail-check program itself, with good and
 * bad arguments.
 */
#include "check/reply_preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "callsign/multiplex_call.h"
#include "testing/bbs_fixture.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::check {
namespace {

using testing::Bbs;
using testing::crlfLines;
using testing::TestDir;

// Every file under `top` with its bytes (and every directory), to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& top) {
  // Keys are paths relative to `top`; a directory gets a trailing "/" and no bytes, so that a new
  // empty directory shows up in the comparison as well.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string name = entry.path().lexically_relative(top).string();
    if (entry.is_directory()) {
      files[name + "/"] = "";
    } else {
      // Binary mode keeps the bytes as they are, with no translation of line ends.
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// A station with a reply of every kind to give: an information text, a file with a
// continuation, an index, files to list, a rotating trailer and a static one, a held rule, a
// rule with a split size that cuts, and replies already waiting in the outbound file.
void layOut(const Bbs& bbs) {
  // The line beginning with "/EX" is there on purpose: the information text then holds a line the
  // BBS would take for the end of the message.
  bbs.dir.write("HOME/KESTRAIL.REP", crlfLines({"Welcome to the N0BBS file server.",
                                                "/EX is how a message ends.", "Send H for help."}));
  bbs.dir.write("HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"}));
  bbs.dir.write("HOME/ROTATE.TRL", crlfLines({" 3     Rotate count", "First saying",
                                              "Second saying", "Third saying"}));
  bbs.put("PART1.TXT", crlfLines({"Antenna notes, part one.", "*** CONTINUED IN PART2.TXT ***"}));
  bbs.put("PART2.TXT", crlfLines({"Antenna notes, part two.", "/ex and more"}));
  std::string longText;
  for (int line = 1; line <= 40; ++line) {
    longText += "Line " + std::to_string(line) + " of a long text about antennas.\r\n";
  }
  bbs.put("LONG.TXT", longText);
  bbs.put("CATALOG.IDX", crlfLines({"MODEM.ZIP     Terminal program for a 1200 baud modem",
                                    "PACKET.TXT    Introduction to packet radio",
                                    "BAYCOM.ZIP    Baycom modem driver"}));
  bbs.dir.write("CARVELL.CFG", crlfLines({"N1BBS. 300", "LOCAL 2000 HOLD"}));
  // With a reply already waiting, the preview has to tell the bytes the batch appends from those
  // that were there.
  bbs.dir.write("MSGXCH.OUT", crlfLines({"SP N9OLD < N0SRV", "An earlier reply", "/EX"}));
}

// Both sides of a comparison are built from these settings; a difference in them would show up as
// a difference in the replies.
const testing::BbsSettings kStation = {.sizeLimit = "32000", .splitSize = "5000"};

// What a real run of the batch appended for the same message: every reply file's bytes past
// its length before the run.
std::map<std::string, std::string> appendedByRun(const PreviewRequest& request) {
  // A station of its own, so the run leaves the directory that was previewed alone.
  Bbs bbs(kStation);
  layOut(bbs);
  std::map<std::string, std::size_t> before;
  // The lengths are taken before the launch, as the run appends to files that may already hold
  // replies.
  for (const std::string& name : bbs.dir.list()) before[name] = bbs.dir.read(name).size();
  bbs.dir.write("MSGXCH.IN", previewMessage(request, testing::kTestTime));
  EXPECT_EQ(bbs.launch().exitStatus, 0);
  std::map<std::string, std::string> appended;
  for (const std::string& name : bbs.dir.list()) {
    if (!name.ends_with(".OUT")) continue;
    const std::string bytes = bbs.dir.read(name);
    // A file the run created counts from byte 0, one that was there from its old length. The
    // earlier reply in MSGXCH.OUT is thus left out, and a file that did not grow gets no entry.
    const std::size_t from = before.contains(name) ? before[name] : 0;
    if (bytes.size() > from) appended[name] = bytes.substr(from);
  }
  return appended;
}

// The preview of `request` in `bbs`'s directory.
ReplyPreview previewIn(const Bbs& bbs, const PreviewRequest& request) {
  // previewReply() works in the current directory, which belongs to the whole process: it is
  // changed for the call and set back for the tests that follow.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(bbs.dir.path());
  testing::TestHost host;
  BatchOptions options;
  options.lockWait = std::chrono::milliseconds(0);
  ReplyPreview preview = previewReply(host.disk, host.clock, request, options);
  std::filesystem::current_path(saved);
  return preview;
}

// Joins the changes of one path in their order, giving one string per file as appendedByRun()
// does, so that the two maps can be compared directly.
std::map<std::string, std::string> asMap(const ReplyPreview& preview) {
  std::map<std::string, std::string> replies;
  for (const OverlayDisk::Change& change : preview.replies) replies[change.path] += change.bytes;
  return replies;
}

TEST(ReplyPreview, EveryKindOfRequestIsPreviewedAsARealRunAppendsIt) {
  struct Case {
    std::string subject;
    std::string from;  // CALL or CALL@HOME
  };
  const Case cases[] = {
      {"HELP", "N1REQ@N1BBS.#REG"},          // information, cut at a split size of 300
      {"", "N1REQ@N1BBS.#REG"},              // no subject: information
      {"INFO", "N2LOC"},                     // information, held in 2000.OUT
      {"PART1.TXT", "N1REQ@N1BBS.#REG"},     // a file and its continuation, cut
      {"long.txt nope.txt", "K9ABC@K9BBS"},  // a file, then one that is not there
      {"LONG.TXT", "N2LOC"},                 // a file reply is never held
      {"INDEX MODEM", "K9ABC@K9BBS"},        // an index search
      {"INDEX ZZZZ", "K9ABC@K9BBS"},         // an index search that finds nothing
      {"W *.TXT", "K9ABC@K9BBS"},            // a listing
      {"W *.TXT ANTENNA", "K9ABC@K9BBS"},    // a listing narrowed by content
      {"W", "K9ABC@K9BBS"},                  // a listing too broad
      {"L *.ZIP", "N2LOC"},                  // a listing that finds nothing, held
  };
  for (const Case& c : cases) {
    PreviewRequest request;
    request.subject = c.subject;
    ASSERT_TRUE(readPreviewAddress(c.from, request)) << c.from;
    // A fresh station for each case keeps rotating trailers and waiting replies of one case out of
    // the next.
    Bbs bbs(kStation);
    layOut(bbs);
    const std::map<std::string, std::string> before = snapshot(bbs.dir.path());
    const ReplyPreview preview = previewIn(bbs, request);
    EXPECT_EQ(snapshot(bbs.dir.path()), before) << c.subject << ": the preview changed a file";
    EXPECT_FALSE(preview.result.failure) << c.subject;
    const std::map<std::string, std::string> want = appendedByRun(request);
    // Two empty maps would compare equal, so the real run must have appended something for the
    // comparison to mean anything.
    EXPECT_FALSE(want.empty()) << c.subject;
    EXPECT_EQ(asMap(preview), want) << c.subject;
  }
}

// The real run gets the service's directory through its launch environment. The preview runs in
// this process, so the variable has to be set here around the call.
TEST(ReplyPreview, TheRequesterIsGreetedAsTheCallsignServiceNamesThem) {
  TestDir service;
  service.write("calls.txt", "K9ABC   John\n");
  const std::string muxDir = service.file("mux");
  testing::SamdProcess samd({"--dir", muxDir, service.file("calls.txt")}, service.file("samd.log"),
                            multiplexSocketPath(muxDir, 0x99));
  PreviewRequest request;
  request.subject = "README.TXT";
  ASSERT_TRUE(readPreviewAddress("K9ABC@K9BBS", request));

  Bbs real(kStation);
  real.put("README.TXT", crlfLines({"Read me first."}));
  real.dir.write("MSGXCH.IN", previewMessage(request, testing::kTestTime));
  ASSERT_EQ(real.launch({}, {{"KESTRAIL_MUX_DIR", muxDir}}).exitStatus, 0);
  // layOut() is not used here, so no reply was waiting and the whole outbound file is what the run
  // appended.
  const std::string want = real.dir.read("MSGXCH.OUT");
  // Shows that the real run did reach the service; otherwise two replies without the name could
  // agree and the test would pass.
  EXPECT_NE(want.find("Hello John,Here is the file you requested\r\n"), std::string::npos) << want;

  Bbs bbs(kStation);
  bbs.put("README.TXT", crlfLines({"Read me first."}));
  const char* saved = std::getenv("KESTRAIL_MUX_DIR");
  // The value is copied because the setenv() below may invalidate the pointer getenv() returned.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("KESTRAIL_MUX_DIR", muxDir.c_str(), 1);
  const ReplyPreview preview = previewIn(bbs, request);
  // A variable that was not set is removed again rather than left empty, so later tests in this
  // process find the environment as it was.
  if (previous) {
    ::setenv("KESTRAIL_MUX_DIR", previous->c_str(), 1);
  } else {
    ::unsetenv("KESTRAIL_MUX_DIR");
  }
  EXPECT_EQ(asMap(preview), (std::map<std::string, std::string>{{"MSGXCH.OUT", want}}));
}

TEST(ReplyPreview, AWaitingBatchIsNeitherAnsweredNorTouched) {
  Bbs bbs(kStation);
  layOut(bbs);
  bbs.dir.write("MSGXCH.IN", testing::requestMessage("N7WAIT", "PART1.TXT"));
  const std::map<std::string, std::string> before = snapshot(bbs.dir.path());
  PreviewRequest request;
  // Only the subject is set: the requester stays N0CALL with no home BBS, so the message has no
  // routing line and falls under the LOCAL rule, whose replies are held in 2000.OUT.
  request.subject = "HELP";
  const ReplyPreview preview = previewIn(bbs, request);
  EXPECT_EQ(snapshot(bbs.dir.path()), before);
  ASSERT_EQ(preview.replies.size(), 1u);
  EXPECT_EQ(preview.replies[0].path, "2000.OUT");  // N0CALL is a user of this BBS: held
  EXPECT_EQ(preview.replies[0].bytes.find("N7WAIT"), std::string::npos);
}

TEST(ReplyPreview, TheProgramPrintsTheRepliesAndWhereTheyGo) {
  Bbs bbs(kStation);
  layOut(bbs);
  const std::map<std::string, std::string> before = snapshot(bbs.dir.path());
  testing::RunResult result = testing::runProgram(
      testing::kestrailCheckBinary(), {"--request", "part2.txt", "--from", "N1REQ@N1BBS.#REG"},
      bbs.dir.path(), {{"KESTRAIL_MUX_DIR", bbs.dir.file(".no-mux")}});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(snapshot(bbs.dir.path()), before);
  // The line "/ex and more" of PART2.TXT arrives with a blank in front, so it does not end the
  // message early.
  EXPECT_EQ(result.out, crlfLines({"SP N1REQ@N1BBS.#REG < N0SRV", "Located > PART2.TXT",
                                   "Here is the file you requested", "Antenna notes, part two.",
                                   " /ex and more", "73 de N0BBS", "Second saying", "",
                                   "Kestrail V2.13A", "/EX"}));
  // The 175 bytes are the ten lines above with their CR LF: 29 + 21 + 32 + 26 + 15 + 13 + 15 + 2 +
  // 17 + 5. That is below the split size of 300, hence one message.
  EXPECT_EQ(result.err,
            "kestrail-check: the batch would append 1 message (175 bytes) to the outbound file "
            "MSGXCH.OUT\n");
  EXPECT_EQ(result.summary, "kestrail: answered 1 request (1 file)\n");

  // In order: an option without its value, --from without a request, a blank in the call, an
  // unknown option, and a subject with a line break. previewMessage() copies the subject as it
  // stands, so the text after such a break would become a line of its own in the inbound message.
  const std::vector<std::vector<std::string>> misuses = {{"--request"},
                                                         {"--from", "N1X"},
                                                         {"--request", "H", "--from", "N1 X"},
                                                         {"--request", "H", "--route", "N1X"},
                                                         {"--request", "H\r\nSP X < Y"}};
  for (const std::vector<std::string>& arguments : misuses) {
    testing::RunResult misuse =
        testing::runProgram(testing::kestrailCheckBinary(), arguments, bbs.dir.path(), {});
    EXPECT_EQ(misuse.exitStatus, 2) << arguments.front();
    // A misuse leaves standard output empty, so a caller reading the replies from there does not
    // take an error text for one.
    EXPECT_EQ(misuse.out, "");
    EXPECT_TRUE(misuse.err.starts_with("kestrail-check: ")) << misuse.err;
  }
}

}  // namespace
}  // namespace kestrail::check
