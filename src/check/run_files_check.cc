/*
 * Finds set-ups in which a run would fail, or send what the sysop did not mean, before a batch
 * meets them. Three independent checks look at the places written, the files directory and the
 * lines sent; they take names and decisions from the batch's own functions, so both judge alike.
 * Findings are appended to the caller's `warnings`, each with a place, a line number (0 when no
 * line applies), the trouble and a remedy. Nothing is written to the disk here.
 */
#include "check/run_files_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "errors/error_handler.h"
#include "errors/error_log.h"
#include "platform/directory_check.h"
#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/text.h"
#include "reply/file_reply.h"
#include "reply/reply_writer.h"
#include "reply/rotating_trailer.h"
#include "run/activity_log.h"
#include "run/batch_journal.h"
#include "run/route_table.h"
#include "run/run_lock.h"
#include "run/startup.h"

namespace kestrail::check {

namespace {

constexpr std::string_view kSetupFile = kSetupFileName;
// A sent file is read this far for its lines; text files on the air are small.
constexpr std::int64_t kSentBytesTested = 1 << 20;

std::string quoted(std::string_view text) { return "\"" + visibleText(text) + "\""; }

// The real path of a directory prefix ("" is the working directory); "" when it cannot be
// resolved.
std::string realDirectory(FileSystem& files, std::string_view prefix) {
  // "" stands for failure, so two places that cannot be resolved would compare equal; a caller
  // that compares results must make sure one of them is not empty.
  std::string real;
  if (files.disk().resolvePath(directoryPrefixHostPath(files, prefix), real) != 0) return "";
  return real;
}

// The attributes of the file `name` names, links followed; false when nothing is there.
bool statName(FileSystem& files, std::string_view name, struct stat& attributes) {
  return files.disk().stat(files.hostPath(name), attributes) == 0;
}

// Looks at the working directory and then, when it is another place, at the home directory. The
// two are reported separately because a run suffers differently from each.
void checkDirectoryWritable(FileSystem& files, const RunConfig& config, long long homeLine,
                            std::vector<Warning>& warnings) {
  struct stat working;
  if (files.disk().stat(".", working) == 0 && !files.permitsWritingIn(working)) {
    warnings.push_back(
        {realDirectory(files, ""), 0,
         "this user may not create, rename or delete files in the working directory: every "
         "run fails with error 75 (Path/File access error) and " +
             config.inboundName + " stays, since the batch can neither create " +
             config.outboundName +
             " nor delete the batch it answered (a run that answers it answers it again the "
             "next time)",
         "let the user that runs kestrail write in the working directory (chmod u+w, or chown "
         "it to that user)"});
  }
  // A home directory that is the working directory, under whatever spelling, was covered above and
  // would be reported twice.
  if (config.homeDir.empty() || realDirectory(files, config.homeDir) == realDirectory(files, "")) {
    return;
  }
  struct stat home;
  // A home that is missing or is no directory is left out here: this check is about permission
  // alone.
  if (files.disk().stat(files.hostPath(config.homeDir), home) != 0 || !S_ISDIR(home.st_mode) ||
      files.permitsWritingIn(home)) {
    return;
  }
  // Writing a file that exists needs no permission on its directory; creating one does. So the log
  // and the static trailer decide how bad it is: with both present only the rotating trailer
  // suffers, with one missing the run fails. If just the trailer is absent, the warning names
  // HOME\KESTRAIL.TRL alone.
  std::string missing;
  for (const std::string& name : {activityLogName(config), staticTrailerName(config)}) {
    if (!files.fileExists(name)) missing += (missing.empty() ? "" : " and ") + visibleText(name);
  }
  const std::string what =
      missing.empty()
          ? "ROTATE.TRL cannot be rewritten, so every reply carries the same rotating line"
          : "the batch must create " + missing +
                " there, so every run fails with error 75 (Path/File access error)";
  warnings.push_back({std::string(kSetupFile), homeLine,
                      "this user may not create files in the home directory " +
                          quoted(config.homeDir) + ": " + what,
                      "let the user that runs kestrail write in " + visibleText(config.homeDir)});
}

}  // namespace

void checkWrittenPlaces(FileSystem& files, const RunConfig& config, const SettingLines& lines,
                        const std::vector<std::string>& heldFiles, std::vector<Warning>& warnings) {
  checkDirectoryWritable(files, config, lines.homeDir, warnings);
  struct Written {
    std::string name;
    std::string what;
  };
  // Pairs each name with the words the warnings use for it. A file the batch starts to write under
  // another name has to be added here, or a directory in its place goes unreported.
  std::vector<Written> written = {
      {config.outboundName, "the outbound file"},
      {std::string(kErrorLogName), "the error log"},
      {std::string(kRunLockName), "the run lock"},
      {journalFileName(config), "the run's journal"},
      {claimedBatchName(config), "the batch being answered"},
      {badBatchName(config.inboundName), "a batch kept after a failed run"},
      {activityLogName(config), "the activity log"},
      {activityLogWorkName(config), "the activity log's work file"},
      {staticTrailerName(config), "the static trailer"},
      {rotatingTrailerWorkName(config), "the rotating trailer's work file"},
  };
  for (const std::string& held : heldFiles) written.push_back({held, "a held reply file"});
  for (const Written& file : written) {
    struct stat attributes;
    // A name with nothing behind it is no trouble in itself: whether the batch may create it was
    // settled by the directory check above.
    if (!statName(files, file.name, attributes)) continue;
    if (S_ISDIR(attributes.st_mode)) {
      warnings.push_back({visibleText(file.name), 0,
                          "a directory stands where the batch writes " + file.what +
                              ": every run that writes it fails with error 75 (Path/File "
                              "access error)",
                          "remove or rename the directory " + visibleText(file.name)});
    } else if (S_ISREG(attributes.st_mode) && (attributes.st_mode & S_IWUSR) == 0) {
      // The test is the owner's write bit on a regular file: mode 0444 is reported, 0644 is not.
      // Anything that is neither a directory nor a regular file gets no warning.
      warnings.push_back({visibleText(file.name), 0,
                          "the file is read-only, and the batch writes " + file.what +
                              " there: every run that writes it fails with error 75 (Path/File "
                              "access error)",
                          "make it writable (chmod u+w " + visibleText(file.name) + ")"});
    }
  }
}

namespace {

// The files of the working or home directory that a files directory in the same place hands
// out.
std::string exposedFiles(FileSystem& files, const RunConfig& config,
                         const std::vector<std::string>& names) {
  // Asks the same function that decides on a request, so a name is listed only if a requester
  // would get it now. The result is empty when none of them is available.
  std::string list;
  for (const std::string& name : names) {
    if (requestedFileAvailable(files, config, name)) list += (list.empty() ? "" : ", ") + name;
  }
  return list;
}

void checkFilesDirectoryPlace(FileSystem& files, const RunConfig& config, long long filesLine,
                              std::vector<Warning>& warnings) {
  // Real paths are compared, so ".\", a link or another spelling of the same directory is
  // recognised too.
  const std::string filesReal = realDirectory(files, config.filesDir);
  // Past this point filesReal is not empty, so a home directory that cannot be resolved cannot
  // match it by accident.
  if (filesReal.empty()) return;
  struct Place {
    bool same;
    std::string what;
    std::vector<std::string> names;
  };
  // Both places can match at once, when home and files are both the working directory; two
  // warnings are then given. The names are the ones tried for the text "now ...".
  const Place places[] = {
      {filesReal == realDirectory(files, ""),
       "the working directory",
       {std::string(kSetupFileName), std::string(kRouteTableName), std::string(kErrorLogName),
        config.outboundName}},
      {filesReal == realDirectory(files, config.homeDir),
       "the home directory",
       {"KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL", "ROTATE.TRL"}},
  };
  for (const Place& place : places) {
    if (!place.same) continue;
    // Can be empty, for instance before a first run has written anything; the warning then speaks
    // of the files as the batch writes them.
    std::string exposed = exposedFiles(files, config, place.names);
    warnings.push_back(
        {std::string(kSetupFile), filesLine,
         "the files directory is " + place.what + ": any requester can fetch and list its files" +
             (exposed.empty() ? std::string(" as the batch writes them")
                              : " (now " + exposed + ")"),
         "give the published files a directory of their own, such as FILES\\, and name it on "
         "this line"});
  }
}

}  // namespace

void checkPublishedFiles(FileSystem& files, const RunConfig& config, const SettingLines& lines,
                         std::vector<Warning>& warnings) {
  checkFilesDirectoryPlace(files, config, lines.filesDir, warnings);
  // Searched without Yield::publishedFiles, unlike in checkSentLines(), because the files the
  // batch holds back are the ones to report. An empty name ends the search.
  for (FileSearch search(files, config.filesDir + "*.*");;) {
    const std::string name = search.next();
    if (name.empty()) break;
    const std::string shown = visibleText(config.filesDir + name);
    // There is no default case, so a compiler that checks switches can point here when Publication
    // gains a value.
    switch (publicationOf(files, config.filesDir, name)) {
      case Publication::published:
        break;
      case Publication::outside: {
        std::string target;
        files.disk().resolvePath(files.hostPath(config.filesDir + name), target);
        warnings.push_back(
            {shown, 0,
             "a symbolic link leading out of the files directory (to " + visibleText(target) +
                 "): the batch neither sends nor lists it, a request for it is answered "
                 "\"not available\"",
             "remove the link; to publish the file, copy it into the files directory"});
        break;
      }
      case Publication::unreadable:
        warnings.push_back({shown, 0,
                            "this user may not read the file: the batch neither sends nor "
                            "lists it, a request for it is answered \"not available\"",
                            "make it readable (chmod a+r " + shown + "), or remove it"});
        break;
    }
  }
}

namespace {

// The first line of the text file `name` that begins with a BBS command, and how many do.
void checkLinesOf(FileSystem& files, const std::string& name, std::vector<Warning>& warnings) {
  // Gives at most one warning for a file, however many lines it concerns: the first one's number
  // and beginning, and a count of the rest.
  TextReader text(files, name);
  long long line = 0;
  long long first = 0;
  std::string firstText;
  long long count = 0;
  // The limit is tested before a line is read, so a line that starts below it is still read to its
  // end. Commands further on are not counted.
  while (!text.atEnd() && text.position() < kSentBytesTested) {
    const std::string read = text.readLine();
    ++line;
    if (!beginsBbsCommand(read)) continue;
    if (count++ == 0) {
      first = line;
      // Three characters show the command without the rest of the line: "/abort drops it" is
      // quoted as "/ab".
      firstText = read.substr(0, 3);
    }
  }
  text.close();
  if (count == 0) return;
  warnings.push_back(
      {visibleText(name), first,
       "the line begins with " + quoted(firstText) +
           ", which the BBS reads as a command (\"/EX\" ends the message, \"/AB\" drops it): "
           "the batch sends " +
           (count == 1 ? std::string("it") : "it and " + std::to_string(count - 1) + " more") +
           " with a blank in front",
       "indent the line yourself, or reword it, so the reply reads as you meant"});
}

}  // namespace

void checkSentLines(FileSystem& files, const RunConfig& config, std::vector<Warning>& warnings) {
  if (directoryExists(files, config.filesDir)) {
    // Only what the batch would send is read; a file it may not open, or a link leading out, is
    // left to checkPublishedFiles().
    for (FileSearch search(files, config.filesDir + "*.*", Yield::publishedFiles);;) {
      const std::string name = search.next();
      if (name.empty()) break;
      checkLinesOf(files, config.filesDir + name, warnings);
    }
  }
  for (const std::string& name :
       {config.homeDir + "KESTRAIL.REP", staticTrailerName(config), rotatingTrailerName(config)}) {
    // These names begin with homeDir, so cutting its length off leaves the bare file name, such as
    // KESTRAIL.REP. findFirstFile() has to give just that back before the file is opened;
    // otherwise it is passed over.
    const std::string bare = name.substr(config.homeDir.size());
    if (findFirstFile(files, name) == bare) checkLinesOf(files, name, warnings);
  }
}

}  // namespace kestrail::check
