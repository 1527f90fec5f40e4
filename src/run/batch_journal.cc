#include "run/batch_journal.h"

#include "platform/files.h"

namespace kestrail {

std::string journalFileName(const RunConfig& config) { return config.baseName + ".JNL"; }

void takeUpInterruptedRun(FileSystem& files, const RunConfig& config, RunJournal& journal) {
  const std::string name = journalFileName(config);
  journal.startSaving(name);
  if (!files.fileExists(name)) return;
  std::string text;
  {
    ByteReader file(files, name);
    text = file.read(1, static_cast<std::size_t>(file.length()));
    file.close();
  }
  // A journal is replaced in one step, so one that does not read whole was not written by a
  // run; it is overwritten by this run's first checkpoint.
  std::optional<Checkpoint> earlier = decodeCheckpoint(text);
  if (!earlier) return;
  journal.adopt(*earlier);
  journal.rollBack();
}

}  // namespace kestrail
