/*
 * Turns a failed run into one line of plain words for the sysop. failedRunDiagnostic joins the
 * error and its file, a remedy and the advice on the batch. The remedy comes from the error's own
 * detail or, failing that, from a table searched by number; the advice follows from the fate that
 * the handler reached.
 */
#include "errors/error_remedy.h"

#include <array>

#include "core/request_message.h"
#include "errors/error_handler.h"
#include "errors/error_text_table.h"
#include "platform/numbers.h"

namespace kestrail {

namespace {

struct Remedy {
  int number;
  std::string_view text;
};

// Shared by the four errors that no change to the set-up or the system is offered for.
constexpr std::string_view kInternal =
    "an internal error: keep ERROR.LOG and the batch and report them";

// The size must match the rows. One row too many does not compile; one too few leaves an entry of
// number 0 with an empty text, which remedyFor(0) would return instead of kNoRemedy. The texts
// have no full stop because the batch advice follows in the same sentence.
constexpr std::array<Remedy, 17> kRemedyTable = {{
    {kIllegalFunctionCall, kInternal},
    {kOutOfMemory,
     "the program ran out of memory: give it more (free memory, raise ulimit -v or ulimit -d)"},
    {kInternalError, kInternal},
    {kBadFileNumber, kInternal},
    {kFileNotFound,
     "the file is missing: put it in place, or correct its name or directory in KESTRAIL.CFG"},
    {kFileAlreadyOpen,
     "the file is in use twice: two names of the set-up lead to the same file, give each file "
     "its own name"},
    {kDeviceIoError, "the disk reported an I/O error: check the disk and the file system"},
    {kFileAlreadyExists, "a file is in the way of a new name: move it away"},
    {kDiskFull, "the disk is full: free space"},
    {kInputPastEnd, "the file ends in the middle of what was being read: complete it"},
    {kBadRecordNumber, kInternal},
    {kBadFileName, "the path is too long for the system: use shorter directory settings"},
    {kTooManyFiles,
     "too many files are open on this system: raise the limit of open files (ulimit -n)"},
    {kPermissionDenied, "the file is busy: wait until the program that holds it lets it go"},
    {kRenameAcrossDisks,
     "a file was to be moved to another file system: keep the directory "
     "on one file system"},
    {kPathFileAccessError,
     "this user may not read or write the file or its directory, or the file is read-only: give "
     "the user the rights (read and search on directories, owner write bit on the files the run "
     "writes)"},
    {kPathNotFound,
     "a directory of its path is missing: create it or correct the directory settings in "
     "KESTRAIL.CFG"},
}};

constexpr std::string_view kNoRemedy = "see ERROR.LOG for the request that failed";

// Continues the sentence that the remedy began. For MSGXCH.IN kept as bad it gives "then rename
// MSGXCH.BAD to MSGXCH.IN to answer the batch".
std::string batchAdvice(std::string_view inboundName, BatchFate fate) {
  switch (fate) {
    case BatchFate::keptAsBad:
      return "then rename " + outputSafe(badBatchName(inboundName)) + " to " +
             outputSafe(inboundName) + " to answer the batch";
    case BatchFate::leftInPlace:
      return "then run kestrail again to answer the batch (" + outputSafe(inboundName) + " stays)";
    case BatchFate::deleted:
      return "the unanswered batch could not be kept and is lost";
    case BatchFate::answered:
      return "every request of the batch was answered";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new fate has no case.
  return "";
}

}  // namespace

// The first matching row wins. The view points into constant text, so it stays valid for the
// caller.
std::string_view remedyFor(int errorNumber) {
  for (const Remedy& entry : kRemedyTable) {
    if (entry.number == errorNumber) return entry.text;
  }
  return kNoRemedy;
}

// Error 61 on MSGXCH.OUT with the batch kept gives "the run failed with error 61 (Disk full) on
// MSGXCH.OUT: the disk is full: free space, then rename MSGXCH.BAD to MSGXCH.IN to answer the
// batch".
std::string failedRunDiagnostic(const DosError& error, std::string_view inboundName,
                                BatchFate fate) {
  std::string line = "the run failed with error" + wholeNumberText(error.number());
  const std::string text = errorTextFor(error.number());
  // Numbers such as 15 have no text; the check avoids an empty pair of brackets.
  if (!text.empty()) line += " (" + text + ")";
  // A requested file's name holds a word of a stranger's subject.
  if (!error.fileName().empty()) line += " on " + outputSafe(error.fileName());
  line += ": ";
  // A detail replaces the remedy from the table, it is not added to it.
  line += error.detail().empty() ? std::string(remedyFor(error.number())) : error.detail();
  line += fate == BatchFate::deleted ? "; " : ", ";
  line += batchAdvice(inboundName, fate);
  return line;
}

}  // namespace kestrail
