/*
 * Gathers warnings about the hook-up in one Hookup, which each check reads its settings from and
 * adds its findings to. checkFbbHookup reads fbb.conf, writes the description, and looks for a
 * server line that runs the program; only when there is one are sdir and the import directory
 * checked. The file-forward check comes next, since it needs to know whether that server line
 * exists, and the routes of CARVELL.CFG come last. Warnings therefore stand in the order of the
 * checks, not sorted by file or line.
 */
#include "check/fbb_hookup_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "check/fbb_files.h"
#include "platform/directory_check.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrail::check {

namespace {

constexpr std::size_t kLongestFbbName = 6;  // server names and BBS parts of addresses
constexpr std::string_view kProgram = "kestrail-fbb";

// The state shared by the checks of one run. It refers to the caller's FileSystem, which must
// outlive it, and owns the settings and the report.
struct Hookup {
  FileSystem& files;
  std::string confPath;
  std::vector<FbbSetting> settings;
  CheckReport report;

  void warn(const std::string& file, long long line, std::string text, std::string remedy) {
    report.warnings.push_back({file, line, std::move(text), std::move(remedy)});
  }
  // A missing key and a key with an empty value both give "", so callers treat the two alike.
  std::string value(std::string_view key) const {
    const FbbSetting* setting = findSetting(settings, key);
    return setting ? setting->value : "";
  }
  long long lineOf(std::string_view key) const {
    const FbbSetting* setting = findSetting(settings, key);
    return setting ? setting->line : 0;
  }
};

std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
    // The last word has no blank after it, so npos is cut to the text's size; the next search then
    // starts at the end, finds nothing and stops the loop.
    std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

bool directoryExists(FileSystem& files, const std::string& path) {
  // The slash at the end makes the whole path count as the directory prefix, its last part
  // included. A directory that exists but cannot be read still counts as existing.
  DirectoryProblem problem = directoryPrefixProblem(files, path.ends_with("/") ? path : path + "/");
  return problem == DirectoryProblem::none || problem == DirectoryProblem::unreadable;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // The slash is kept, so "/data/mail/mail.in" gives "/data/mail/", and a file directly under the
  // root gives "/". A bare name gives the current directory.
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The server lines that run kestrail-fbb; the first one found, or std::nullopt.
std::optional<FbbSetting> checkServerLines(Hookup& hookup) {
  // fbb.conf may hold several server lines, so this goes through them all instead of using
  // findSetting, which stops at the first. Every line that runs the program has its name checked,
  // but the directory check later uses the first one only.
  std::optional<FbbSetting> ours;
  for (const FbbSetting& setting : hookup.settings) {
    if (setting.key != "server") continue;
    std::vector<std::string> words = wordsOf(setting.value);
    // The value reads as name, program, description. The program is matched as a part of the
    // second word, so a path or a longer file name holding kestrail-fbb counts too. The returned
    // setting thus has at least two words, which checkFbbHookup relies on.
    if (words.size() < 2 || words[1].find(kProgram) == std::string::npos) continue;
    if (!ours) ours = setting;
    if (words[0].size() > kLongestFbbName) {
      hookup.warn(hookup.confPath, setting.line,
                  "the server name " + words[0] +
                      " has more than 6 characters: FBB does not "
                      "hand its messages to the server",
                  "name it with at most 6 characters, e.g. server = MSGXCH " + words[1]);
    }
  }
  return ours;
}

// Each step rests on the one before, so the first problem found ends the check: a program is not
// looked for in a directory that is missing or spelt otherwise.
void checkServerDirectory(Hookup& hookup, const std::string& program) {
  const std::string sdir = hookup.value("sdir");
  const long long line = hookup.lineOf("sdir");
  if (sdir.empty()) {
    hookup.warn(hookup.confPath, 0, "no sdir: FBB does not know where the server program is",
                "add sdir = <Kestrail's working directory>");
    return;
  }
  if (!directoryExists(hookup.files, sdir)) {
    hookup.warn(hookup.confPath, line, "sdir " + sdir + " does not exist",
                "create it, or point sdir at Kestrail's working directory");
    return;
  }
  // hostPath gives the spelling on the disk, which may differ in letter case: for sdir "/x/work"
  // and a directory "/x/Work" it gives "/x/Work". The comparison lets a slash at the end of either
  // one pass, as that is no difference in spelling.
  std::string found = hookup.files.hostPath(sdir);
  if (found != sdir && found + "/" != sdir && found != sdir + "/") {
    hookup.warn(hookup.confPath, line,
                "sdir " + sdir + " exists only as " + found +
                    ": FBB uses sdir exactly as "
                    "written and finds no program there",
                "write sdir = " + found);
    return;
  }
  const std::string path = sdir + (sdir.ends_with("/") ? "" : "/") + program;
  // FBB runs the program by this very path.
  struct stat attributes {};
  // The Disk is asked directly, without hostPath, so a program whose name differs in letter case
  // is not taken for the right one.
  if (hookup.files.disk().stat(path, attributes) != 0) {
    hookup.warn(hookup.confPath, line,
                "FBB runs \"cd " + sdir + " ; ./" + program + "\" but " + path + " does not exist",
                "ln -s /usr/bin/kestrail-fbb " + path + " (or a wrapper script, see docs/fbb.md)");
  }
}

void checkImportFile(Hookup& hookup) {
  const std::string import = hookup.value("import");
  if (import.empty()) {
    hookup.warn(hookup.confPath, 0,
                "no import setting: kestrail-fbb does not know where to put "
                "the replies",
                "add import = <FBB's data>/mail/mail.in");
    return;
  }
  // Only the directory has to exist; the import file itself may be absent without a warning.
  if (!directoryExists(hookup.files, directoryOf(import))) {
    hookup.warn(hookup.confPath, hookup.lineOf("import"),
                "the directory of the import file " + import +
                    " does not exist: no reply can "
                    "be handed to FBB (nor its lock mail.lck taken)",
                "create " + directoryOf(import) + " or correct the import setting");
  }
}

// The lines of a file of FBB's config directory, or std::nullopt (no warning: FBB has its
// own defaults for missing ones).
std::optional<FbbFile> configFile(const Hookup& hookup, std::string_view name) {
  std::string config = hookup.value("config");
  if (config.empty()) config = "/etc/ax25/fbb";
  return readFbbFile(hookup.files.disk(),
                     config + (config.ends_with("/") ? "" : "/") + std::string(name));
}

// forward.sys: the line of the block "A MSGXCH", or 0.
long long forwardBlock(const FbbFile& forward, Hookup& hookup, std::string& batchFile) {
  long long block = 0;
  for (const FbbLine& line : forward.lines) {
    std::vector<std::string> words = wordsOf(line.text);
    if (words.size() >= 2 && words[0] == "A") {
      if (block != 0) break;
      if (upperCase(words[1]) == "MSGXCH") block = line.number;
    } else if (block != 0 && words.size() >= 2 && words[0] == "C") {
      batchFile = words[1];
      if (lowerCase(batchFile) != batchFile) {
        hookup.warn(forward.path, line.number,
                    "FBB lower-cases the paths of forward.sys: it writes " + lowerCase(batchFile) +
                        ", not " + batchFile,
                    "keep Kestrail's working directory in lower case");
      }
    }
  }
  return block;
}

// Compares whole words in upper case, so `word` must be given in upper case. Both "MSGXCH" and
// "@MSGXCH" match, while "MSGXCH2" does not.
bool anyLineHolds(const FbbFile& file, std::string_view word) {
  for (const FbbLine& line : file.lines) {
    std::vector<std::string> words = wordsOf(line.text);
    if (words.size() > 3) continue;  // two rules glued together route nothing
    for (const std::string& each : words) {
      if (upperCase(each) == word || upperCase(each) == "@" + std::string(word)) return true;
    }
  }
  return false;
}

void checkSwapp(Hookup& hookup, const std::optional<FbbFile>& swapp, bool needed) {
  if (!swapp) return;
  // An empty file counts as ended, and the test for lines guards the call of back().
  if (!swapp->lastLineEnded && !swapp->lines.empty()) {
    hookup.warn(swapp->path, swapp->lines.back().number,
                "the last line has no line end: a line appended to the file (echo ... >>) is "
                "glued onto this rule, and FBB routes nothing to MSGXCH without a word",
                "end the line (echo >> " + swapp->path + ") before adding rules");
  }
  for (const FbbLine& line : swapp->lines) {
    // A rule has three words at most. "@ F1RVP @F5KAT9> MSGXCH @MSGXCH" has five, so it is
    // reported here, and anyLineHolds skips it, so that the missing rule is reported as well when
    // a block needs it.
    if (wordsOf(line.text).size() > 3 && upperCase(line.text).find("MSGXCH") != std::string::npos) {
      hookup.warn(swapp->path, line.number,
                  "two rules are glued into one line (the line before the MSGXCH rule had no "
                  "line end): FBB routes nothing to MSGXCH without a word",
                  "put the MSGXCH rule on a line of its own");
    }
  }
  if (needed && !anyLineHolds(*swapp, "MSGXCH")) {
    hookup.warn(swapp->path, 0,
                "no rule routes messages to MSGXCH: the file-forward block gets "
                "nothing",
                "add the line \">\tMSGXCH\t@MSGXCH\" (tabs)");
  }
}

void checkFileForward(Hookup& hookup, bool serverLine) {
  std::optional<FbbFile> forward = configFile(hookup, "forward.sys");
  std::string batchFile;
  long long block = forward ? forwardBlock(*forward, hookup, batchFile) : 0;
  // This comes before the early return below, so that an unended or glued line is reported even
  // without a block; only the search for a MSGXCH rule depends on one.
  checkSwapp(hookup, configFile(hookup, "swapp.sys"), block != 0);
  if (block == 0) {
    if (!serverLine) {
      hookup.warn(hookup.confPath, 0,
                  "no server line runs kestrail-fbb and forward.sys has no "
                  "file-forward block A MSGXCH: FBB hands Kestrail nothing",
                  "add server = MSGXCH kestrail-fbb Kestrail request server (docs/fbb.md)");
    }
    return;
  }
  // From here on block is not 0, which means forward.sys was read, so `forward` holds a value.
  if (serverLine) {
    hookup.warn(forward->path, block,
                "both the server line and this file-forward block take "
                "MSGXCH's messages: a request goes one way or the other, and kestrail-fbb keeps "
                "its requests while the block's batch waits",
                "use one of the two: remove the block, or the server line of " + hookup.confPath);
  }
  std::optional<FbbFile> bbs = configFile(hookup, "bbs.sys");
  if (bbs && !anyLineHolds(*bbs, "MSGXCH")) {
    hookup.warn(bbs->path, 0, "MSGXCH is not among the BBSs: FBB forwards nothing to the block",
                "put MSGXCH on a free line, e.g. \"02 MSGXCH\"");
  }
}

// CARVELL.CFG of the working directory: FBB silently drops a message whose BBS part (the
// first part of the address after "@") has more than 6 characters.
void checkRoutes(Hookup& hookup) {
  std::optional<FbbFile> carvell =
      readFbbFile(hookup.files.disk(), hookup.files.hostPath("CARVELL.CFG"));
  if (!carvell) return;
  for (const FbbLine& line : carvell->lines) {
    std::string_view text = line.text;
    if (text.empty() || text.front() == ' ' || text.front() == ';') continue;
    // The pattern is the line up to its first blank, and the BBS is what lies between "@", or the
    // start, and the first dot. "HOMEBBS1.#REG 1000" gives "HOMEBBS1", which has 8 characters and
    // is reported; "N0BBS. 3000" gives "N0BBS", which has 5 and passes.
    std::string pattern = upperCase(text.substr(0, text.find(' ')));
    std::size_t at = pattern.find('@');
    std::string bbs = pattern.substr(at == std::string::npos ? 0 : at + 1);
    bbs = bbs.substr(0, bbs.find('.'));
    if (bbs.empty() || bbs.front() == '#' || bbs == "LOCAL" || bbs.size() <= kLongestFbbName) {
      continue;
    }
    hookup.warn("CARVELL.CFG", line.number,
                "the BBS " + bbs +
                    " has more than 6 characters: FBB drops replies to it without "
                    "a word, so this rule never sees a reply arrive",
                "route such requesters through a BBS with a name of at most 6 characters");
  }
}

}  // namespace

CheckReport checkFbbHookup(FileSystem& files, const std::string& fbbConf) {
  std::optional<FbbFile> conf = readFbbFile(files.disk(), fbbConf);
  // The error number is taken from errno as the failed read left it, so no other call may come
  // between the two.
  if (!conf) throw UnreadableFile{fbbConf, errorNumberFromErrno(errno)};
  Hookup hookup{files, fbbConf, fbbSettings(*conf), {}};
  std::string& text = hookup.report.description;
  text += "FBB configuration " + fbbConf + "\n";
  for (std::string_view key : {"callsign", "sdir", "import", "config", "server"}) {
    // Settings that are missing show as blank. For "server" this is the first such line, even if a
    // later one runs kestrail-fbb.
    text += "  " + std::string(key) + " = " + hookup.value(key) + "\n";
  }
  const std::string callsign = hookup.value("callsign");
  if (callsign.find('.') == std::string::npos) {
    hookup.warn(fbbConf, hookup.lineOf("callsign"),
                "callsign " + callsign +
                    " has no hierarchical address: a message written on "
                    "the BBS itself is answered to the bare callsign (CARVELL.CFG's LOCAL rule)",
                "callsign = " + (callsign.empty() ? "N0BBS" : callsign) + ".#REG.ST.USA.NA");
  }
  std::optional<FbbSetting> server = checkServerLines(hookup);
  if (server) {
    checkServerDirectory(hookup, wordsOf(server->value)[1]);
    checkImportFile(hookup);
  }
  checkFileForward(hookup, server.has_value());
  checkRoutes(hookup);
  return hookup.report;
}

}  // namespace kestrail::check
