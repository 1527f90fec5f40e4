#include "run/batch_journal.h"

#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/text.h"
#include "reply/reply_writer.h"
#include "run/activity_log.h"
#include "run/startup.h"

namespace kestrail {

namespace {

// Diagnostics that go nowhere: KESTRAIL.CFG is read early here only to know the home
// directory, and its warnings come when the run reads it.
class QuietDiagnostics final : public Diagnostics {
 public:
  void writeLine(std::string_view /*line*/) override {}
};

// The activity log of this directory's settings; "" when KESTRAIL.CFG cannot tell it.
std::string activityLogOf(FileSystem& files, const RunConfig& config) {
  if (findFirstFile(files, kSetupFileName) != kSetupFileName) return "";
  RunConfig settings = config;
  QuietDiagnostics quiet;
  try {
    readSettings(files, quiet, settings);
  } catch (const DosError&) {
    return "";
  }
  return activityLogName(settings);
}

[[noreturn]] void refuse(const std::string& journal, const std::string& why) {
  throw DosError(kJournalRefused, journal,
                 why +
                     "; nothing was touched: if no run was killed, or its replies were "
                     "imported, remove " +
                     journal + " and run again");
}

void checkNames(const Checkpoint& checkpoint, const std::string& journal, const RunConfig& config,
                const std::string& logPath) {
  for (const CheckpointFile& file : checkpoint.files) {
    const bool own =
        isReplyFileName(config, file.name) || (!logPath.empty() && file.name == logPath);
    if (!own) refuse(journal, "it names \"" + outputSafe(file.name) + "\", which no run writes");
  }
}

}  // namespace

bool isReplyFileName(const RunConfig& config, std::string_view name) {
  if (name == config.outboundName) return true;
  // A held reply file's name: the split size, digits only, and ".OUT".
  if (!name.ends_with(".OUT") || name.size() <= 4) return false;
  const std::string_view digits = name.substr(0, name.size() - 4);
  return digits.find_first_not_of("0123456789") == std::string_view::npos && digits.size() <= 8;
}

std::string journalFileName(const RunConfig& config) { return config.baseName + ".JNL"; }

std::string claimedBatchName(const RunConfig& config) { return config.baseName + ".WRK"; }

std::optional<Checkpoint> readEarlierJournal(FileSystem& files, Diagnostics& /*diagnostics*/,
                                             const RunConfig& config) {
  const std::string name = journalFileName(config);
  struct stat st;
  if (files.disk().linkStat(files.hostPath(name), st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    raiseErrno(errno, name);
  }
  if (!S_ISREG(st.st_mode)) refuse(name, "it is not a regular file");
  std::string bytes;
  {
    ByteReader file(files, name);
    bytes = file.read(1, static_cast<std::size_t>(file.length()));
    file.close();
  }
  std::optional<Checkpoint> earlier = newestCheckpoint(bytes);
  // A journal is put in place only with a whole record, so one without any was not written
  // by a run, or was damaged since.
  if (!earlier) refuse(name, "neither of its records reads whole");
  if (!earlier->done) checkNames(*earlier, name, config, activityLogOf(files, config));
  return earlier;
}

void claimBatch(FileSystem& files, RunConfig& config) {
  const std::string claimed = claimedBatchName(config);
  config.batchName.clear();
  if (files.fileExists(claimed)) {
    config.batchName = claimed;
    return;
  }
  if (!files.fileExists(config.inboundName)) return;
  config.batchName = config.inboundName;
  // The search yields bare names, so an inbound file named with a directory part stays.
  if (findFirstFile(files, config.inboundName) != config.inboundName) return;
  try {
    files.renameFile(config.inboundName, claimed);
  } catch (const DosError& error) {
    // Moved, but the move is not known to be on the disk: the batch is the claimed one.
    if (files.fileExists(claimed)) {
      config.batchName = claimed;
      throw;
    }
    // A read-only inbound file cannot be moved: it is answered where it lies, as before.
    if (error.number() != kPathFileAccessError) throw;
    return;
  }
  config.batchName = claimed;
}

void takeUpInterruptedRun(const Checkpoint& earlier, RunJournal& journal) {
  if (earlier.done) {
    // Its run ended: its files are whole. Only the batch it answered goes on from where it
    // ended; any other batch starts afresh, and nothing is cut back.
    journal.adopt(earlier);
    if (journal.checkpoint().nextMessage == 0) journal.forgetCheckpoint();
    return;
  }
  journal.adopt(earlier);
  journal.cutBackToCheckpoint();
}

}  // namespace kestrail
