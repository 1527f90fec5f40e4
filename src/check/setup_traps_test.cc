// Every set-up trap through kestrail-check and through a real batch on the same directory, so
// that what the checker says and what the batch does can never part.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/bbs_fixture.h"
#include "testing/test_dir.h"

namespace kestrail::check {
namespace {

using testing::Bbs;
using testing::crlfLines;
using testing::RunResult;

// The programs run as an ordinary user, as the BBS runs them: under root, as nobody (the
// superuser reads and writes whatever the permission bits say), owning the directory.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// The effective user is what counts, since permission checks go by it.
bool runsAsRoot() { return ::geteuid() == 0; }

RunResult runAsUser(const Bbs& bbs, const std::string& program,
                    const std::vector<std::string>& arguments) {
  // The programs get just these variables, so time, free memory and the missing callsign service
  // are the same wherever the tests run.
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                            {"KESTRAIL_TEST_NOW", "2026-12-21 14:05:07"},
                                            {"KESTRAIL_TEST_FREE_MEMORY", "245760"},
                                            {"KESTRAIL_MUX_DIR", bbs.dir.path() + "/.no-mux"}};
  // Sanitizer settings are passed on where they are set, so that an instrumented program behaves
  // as the rest of the test run does.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (!runsAsRoot()) return testing::runProgram(program, arguments, bbs.dir.path(), env);
  // --reuid and --regid change the real and the effective ids. --clear-groups drops the
  // supplementary groups inherited from root, which could otherwise grant access the mode bits are
  // meant to refuse.
  std::vector<std::string> wrapped = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                      program};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return testing::runProgram(kSetpriv, wrapped, bbs.dir.path(), env);
}

// Hands the directory to nobody when the test runs as root, keeping the modes.
void giveToUser(const Bbs& bbs) {
  if (!runsAsRoot()) return;
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  ::chown(bbs.dir.path().c_str(), nobody, nogroup);
  // lchown() changes a link itself and not its target, which matters for the trap that puts a
  // symbolic link into FILES.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.dir.path())) {
    ::lchown(entry.path().c_str(), nobody, nogroup);
  }
}

// Counts the lines that are exactly `line` and end in CR LF. The first line has no CR LF before it
// and is tested on its own. The search goes on one byte further, not past the match, because the
// CR LF closing one line also opens the next: "/EX\r\n/EX\r\n" gives 1 from the start and 1 from
// the match at 3, so 2. An indented " /EX" is not counted.
std::size_t linesExactly(const std::string& text, const std::string& line) {
  std::size_t count = text.starts_with(line + "\r\n") ? 1 : 0;
  for (std::size_t at = text.find("\r\n" + line + "\r\n"); at != std::string::npos;
       at = text.find("\r\n" + line + "\r\n", at + 1)) {
    ++count;
  }
  return count;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One faulty or odd set-up with both verdicts on it. `settings` builds the station and `layOut`
// then alters it; the checker's output is held against `where` and `phrase`, and `subjects` become
// one inbound batch whose effect `batchShows` examines. An empty `where` means that the checker
// must find nothing to warn about.
struct Trap {
  std::string name;
  testing::BbsSettings settings;
  std::function<void(const Bbs&)> layOut;
  // The warning kestrail-check gives: "FILE:LINE: warning: ..." holding `phrase`, or none.
  std::string where;
  std::string phrase;
  std::vector<std::string> subjects;  // the batch's requests, from N1REQ@N1BBS.#REG
  // What the batch did, shown on the directory after it ran.
  std::function<void(const Bbs&, const std::string& outbound)> batchShows;
};

// A station with nothing wrong in it; a trap starts from this and changes only what it is about.
const testing::BbsSettings kPlain = {.informationText = crlfLines({"Send H for help."})};

std::string settingsWith(const std::string& filesDir, const std::string& homeDir,
                         const std::string& splitSize) {
  return crlfLines({"N0BBS", "N0SRV", filesDir, homeDir, "1500", splitSize});
}

// The traps do not depend on each other or on their order, as the test builds a new station for
// each.
std::vector<Trap> traps() {
  std::vector<Trap> list;
  // The link's target is relative to FILES, so it leads to SECRET.TXT in the working directory.
  // The three requests try to reach it by name, through a listing and through an index search.
  list.push_back({"a link in the files directory to a file outside it",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.dir.write("SECRET.TXT", crlfLines({"the sysop's own secret"}));
                    ::symlink("../SECRET.TXT", bbs.dir.file("FILES/PASSWD").c_str());
                    bbs.put("PUBLIC.TXT", crlfLines({"for everyone"}));
                  },
                  "FILES\\PASSWD: warning: ",
                  "a symbolic link leading out of the files directory",
                  {"PASSWD", "W P*.*", "INDEX SECRET"},
                  [](const Bbs&, const std::string& out) {
                    EXPECT_FALSE(holds(out, "secret")) << out;
                    EXPECT_TRUE(holds(out, "PASSWD is not available")) << out;
                    // "for everyone" is 12 characters, 14 bytes with CR LF. The listing has to
                    // work for the neighbour, or the missing link would prove nothing.
                    EXPECT_TRUE(holds(out, "PUBLIC.TXT   14")) << out;
                    // Several blanks after the name mark a row of a listing; the "is not
                    // available" answer has one blank there and does not match.
                    EXPECT_FALSE(holds(out, "PASSWD     ")) << out;
                  }});
  // Mode 0 binds an ordinary user but not root, which is why the programs are run through
  // runAsUser().
  list.push_back({"a file this user may not read",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.put("LOCKED.TXT", crlfLines({"locked away"}));
                    bbs.put("README.TXT", crlfLines({"read me"}));
                    ::chmod(bbs.dir.file("FILES/LOCKED.TXT").c_str(), 0);
                  },
                  "FILES\\LOCKED.TXT: warning: ",
                  "may not read the file",
                  {"LOCKED.TXT README.TXT", "W ?*.TXT"},
                  [](const Bbs& bbs, const std::string& out) {
                    // The refusal is an answer to the requester and not a failed run, so no error
                    // log may appear.
                    EXPECT_FALSE(bbs.dir.exists("ERROR.LOG")) << bbs.dir.read("ERROR.LOG");
                    EXPECT_TRUE(holds(out, "LOCKED.TXT is not available")) << out;
                    EXPECT_TRUE(holds(out, "read me")) << out;
                    // "read me" with its CR LF makes 9 bytes.
                    EXPECT_TRUE(holds(out, "README.TXT   9")) << out;
                    EXPECT_FALSE(holds(out, "LOCKED.TXT   ")) << out;
                  }});
  // Here the setting is itself the trap, so nothing is laid out. The batch does hand out its own
  // set-up file, which bears out the warning.
  testing::BbsSettings inWorking = kPlain;
  inWorking.filesDir = ".\\";
  inWorking.filesOnDisk = "";
  list.push_back({"the files directory is the working directory",
                  inWorking,
                  [](const Bbs&) {},
                  "KESTRAIL.CFG:3: warning: ",
                  "the files directory is the working directory",
                  {"KESTRAIL.CFG"},
                  [](const Bbs&, const std::string& out) {
                    EXPECT_TRUE(holds(out, "Located > KESTRAIL.CFG\r\n")) << out;
                  }});
  testing::BbsSettings inHome = kPlain;
  inHome.filesDir = "HOME\\";
  list.push_back({"the files directory is the home directory",
                  inHome,
                  [](const Bbs&) {},
                  "KESTRAIL.CFG:3: warning: ",
                  "the files directory is the home directory",
                  {"KESTRAIL.REP", "KESTRAIL.LOG"},
                  [](const Bbs&, const std::string& out) {
                    EXPECT_TRUE(holds(out, "Located > KESTRAIL.LOG\r\n")) << out;
                  }});
  // The mark is no fault to the programs: `where` is empty, so the checker must pass it. N0BBS
  // stands on the first line, and the log's opening "SP N0BBS < N0SRV" shows that the mark did not
  // stick to that name.
  list.push_back({"KESTRAIL.CFG saved with a byte-order mark",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.dir.write("KESTRAIL.CFG",
                                  "\xEF\xBB\xBF" + settingsWith("FILES\\", "HOME\\", "10000"));
                  },
                  "",
                  "",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string& out) {
                    EXPECT_TRUE(bbs.log().starts_with("SP N0BBS < N0SRV\r\n")) << bbs.log();
                    EXPECT_TRUE(holds(out, "Send H for help.")) << out;
                    EXPECT_FALSE(holds(out + bbs.log(), "\xEF\xBB\xBF"));
                  }});
  // A mark that became part of "N1BBS." would keep the rule from matching. The reply being held in
  // 1200.OUT, with nothing in the outbound file, shows that the rule was applied.
  list.push_back({"CARVELL.CFG saved with a byte-order mark",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.dir.write("CARVELL.CFG", "\xEF\xBB\xBF" + crlfLines({"N1BBS. 1200 HOLD"}));
                  },
                  "",
                  "",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string& out) {
                    EXPECT_EQ(out, "");
                    EXPECT_TRUE(holds(bbs.dir.read("1200.OUT"), "Send H for help."));
                  }});
  // A size of 0 does not stop the batch: it still answers, but cuts even this short text. A
  // message ends with its own /EX line, so two or more of them mean that the reply was split.
  list.push_back({"a default split size of 0",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.dir.write("KESTRAIL.CFG", settingsWith("FILES\\", "HOME\\", "0"));
                  },
                  "KESTRAIL.CFG:6: warning: ",
                  "the default split size 0 is not above 0",
                  {"HELP"},
                  [](const Bbs&, const std::string& out) {
                    EXPECT_GE(linesExactly(out, "/EX"), 2u) << out;
                    EXPECT_TRUE(holds(out, "Continued in Split # 2")) << out;
                  }});
  list.push_back(
      {"a negative split size in a rule",
       kPlain,
       [](const Bbs& bbs) { bbs.dir.write("CARVELL.CFG", crlfLines({"N1BBS. -10"})); },
       "CARVELL.CFG:1: warning: ",
       "the split size -10 is below 0",
       {"HELP"},
       [](const Bbs&, const std::string& out) { EXPECT_GE(linesExactly(out, "/EX"), 2u) << out; }});
  // The batch cannot open the outbound file, so there is no reply to look at; the error number in
  // ERROR.LOG is the evidence, as in the next traps.
  list.push_back({"a directory where the outbound file belongs",
                  kPlain,
                  [](const Bbs& bbs) { bbs.dir.makeDir("MSGXCH.OUT"); },
                  "MSGXCH.OUT: warning: ",
                  "a directory stands where the batch writes",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string&) {
                    EXPECT_TRUE(holds(bbs.dir.read("ERROR.LOG"), "Execution error # 75"));
                  }});
  list.push_back({"a directory where the static trailer belongs",
                  kPlain,
                  [](const Bbs& bbs) { bbs.dir.makeDir("HOME/KESTRAIL.TRL"); },
                  "HOME\\KESTRAIL.TRL: warning: ",
                  "a directory stands where the batch writes",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string&) {
                    EXPECT_TRUE(holds(bbs.dir.read("ERROR.LOG"), "Execution error # 75"));
                  }});
  // The file is written first and made read-only afterwards. The change of owner keeps mode 0444,
  // so the batch, though it owns the file, may not write it.
  list.push_back({"a read-only outbound file",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.dir.write("MSGXCH.OUT", "");
                    ::chmod(bbs.dir.file("MSGXCH.OUT").c_str(), 0444);
                  },
                  "MSGXCH.OUT: warning: ",
                  "the file is read-only",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string&) {
                    EXPECT_TRUE(holds(bbs.dir.read("ERROR.LOG"), "Execution error # 75"));
                  }});
  list.push_back({"a home directory this user may not write in",
                  kPlain,
                  [](const Bbs& bbs) { ::chmod(bbs.dir.file("HOME").c_str(), 0555); },
                  "KESTRAIL.CFG:4: warning: ",
                  "may not create files in the home directory",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string&) {
                    EXPECT_TRUE(holds(bbs.dir.read("ERROR.LOG"), "Execution error # 75"));
                  }});
  // The text in braces stands for a path known only once the station exists; the test puts the
  // real one in. The request must still be waiting afterwards, as the batch could neither answer
  // nor delete it.
  list.push_back({"a working directory this user may not write in",
                  kPlain,
                  [](const Bbs& bbs) { ::chmod(bbs.dir.path().c_str(), 0555); },
                  "{working directory}: warning: ",
                  "may not create, rename or delete files in the working directory",
                  {"HELP"},
                  [](const Bbs& bbs, const std::string& out) {
                    EXPECT_EQ(out, "");
                    EXPECT_TRUE(bbs.dir.exists("MSGXCH.IN"));
                  }});
  list.push_back({"a text file with a line /EX and one /abort",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.put("NOTES.TXT",
                            crlfLines({"How to end a message:", "/EX", "/abort drops it", "end"}));
                  },
                  "FILES\\NOTES.TXT:2: warning: ",
                  "the BBS reads as a command",
                  {"NOTES.TXT"},
                  [](const Bbs&, const std::string& out) {
                    EXPECT_EQ(linesExactly(out, "/EX"), 1u) << out;
                    EXPECT_TRUE(holds(out, "\r\n /EX\r\n /abort drops it\r\nend\r\n")) << out;
                  }});
  // The command is recognised in lower case too, and in the information text as well as in a
  // requested file.
  list.push_back({"an information text with a line /ex",
                  kPlain,
                  [](const Bbs& bbs) {
                    bbs.dir.write("HOME/KESTRAIL.REP", crlfLines({"Help", "/ex ends it"}));
                  },
                  "HOME\\KESTRAIL.REP:2: warning: ",
                  "the BBS reads as a command",
                  {"HELP"},
                  [](const Bbs&, const std::string& out) {
                    EXPECT_EQ(linesExactly(out, "/EX"), 1u) << out;
                    EXPECT_TRUE(holds(out, "\r\n /ex ends it\r\n")) << out;
                  }});
  return list;
}

// The checker goes first, while the directory is as laid out; the batch runs second on the same
// directory and may add or change files there.
TEST(SetupTraps, TheCheckerTellsWhatTheBatchThenDoes) {
  // Under root without setpriv the permission traps could not show anything, since the mode bits
  // would not hold the programs back.
  if (runsAsRoot() && ::access(kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "runs as root without setpriv (util-linux) to run the programs as nobody";
  }
  for (const Trap& trap : traps()) {
    SCOPED_TRACE(trap.name);
    Bbs bbs(trap.settings);
    trap.layOut(bbs);
    giveToUser(bbs);

    RunResult check = runAsUser(bbs, testing::kestrailCheckBinary(), {});
    if (trap.where.empty()) {
      EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
    } else {
      EXPECT_EQ(check.exitStatus, 1) << check.out << check.err;
      std::string where = trap.where;
      if (where.starts_with("{working directory}")) {
        where.replace(0, std::string_view("{working directory}").size(),
                      std::filesystem::canonical(bbs.dir.path()).string());
      }
      // The leading line break makes the place stand at the start of a line, so the same words
      // inside another warning do not count.
      const std::size_t at = check.out.find("\n" + where);
      ASSERT_NE(at, std::string::npos) << check.out;
      // at is the break before the warning, so the cut starts one further on and runs to the end
      // of that line; `phrase` has to be in this very warning.
      const std::string warning = check.out.substr(at + 1, check.out.find("\n", at + 1) - at);
      EXPECT_TRUE(holds(warning, trap.phrase)) << warning;
      EXPECT_TRUE(holds(check.out.substr(at), "\n  fix: ")) << check.out;
    }

    std::string inbound;
    for (const std::string& subject : trap.subjects) {
      // The routing line names N1BBS.#REG as the requester's home BBS, so rules for N1BBS. in
      // CARVELL.CFG apply to these requests.
      inbound += testing::requestMessage("N1REQ", subject,
                                         {"R:261221/1400Z @:N1BBS.#REG", "", "Please answer"});
    }
    bbs.dir.write("MSGXCH.IN", inbound);
    // Repeated because MSGXCH.IN was written after the first call and would still belong to root.
    giveToUser(bbs);
    RunResult run = runAsUser(bbs, testing::kestrailBinary(), {});
    // The status is 0 even where the batch meets error 75, so the exit status alone would not show
    // those failures; batchShows has to look at the files.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    trap.batchShows(bbs, bbs.dir.read("MSGXCH.OUT"));
  }
}

}  // namespace
}  // namespace kestrail::check
