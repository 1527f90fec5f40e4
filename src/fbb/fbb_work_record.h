#pragma once
// The work record of kestrail-fbb (FBBWORK.REC in the working directory): which spooled request
// a run is answering and, while it appends the replies to FBB's import file, that file's length
// before. A run that was killed leaves it, and the next run goes on from there:
// - nothing imported yet: the batch ran or runs; its batch file, if still there (the bare base
//   name, or claimed as <base>.WRK), is answered on (the batch takes up its journal), and the
//   replies are imported then;
// - appending: the replies were being appended under the lock. When the killed run's lock
//   still stands beside the import file, FBB has not read the file since, so it is cut back to
//   the recorded length; otherwise the append failed and was cut back by the run itself. Either
//   way nothing was imported and the replies are imported again;
// - appended: the append was whole (recorded before the lock went), the request is answered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrail::fbb {

inline constexpr std::string_view kWorkRecordName = "FBBWORK.REC";

enum class ImportState { notYet, appending, appended };

struct WorkRecord {
  std::string spoolName;  // "FBB00001.REQ"
  std::string baseName;   // the exchange base name of the request, "MSGXCH"
  ImportState import = ImportState::notYet;
  std::int64_t importLengthBefore = 0;  // with appending and appended
  std::string importFile;               // with appending and appended
  bool operator==(const WorkRecord&) const = default;
};

// Lines "ENTRY <spool name> <base name>", for appending "APPENDING <length> <import file>" and
// for appended "APPENDED <length> <import file>", then "END", each ending in CR LF.
std::string encodeWorkRecord(const WorkRecord& record);
// std::nullopt for a text that is not a whole record.
std::optional<WorkRecord> decodeWorkRecord(std::string_view text);

// The record in the working directory, std::nullopt when there is none (or none whole).
std::optional<WorkRecord> readWorkRecord(FileSystem& files);
// Writes it in one step, durably.
void writeWorkRecord(FileSystem& files, const WorkRecord& record);
void removeWorkRecord(FileSystem& files);

}  // namespace kestrail::fbb
