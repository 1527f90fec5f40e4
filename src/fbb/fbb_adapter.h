#pragma once
// kestrail-fbb's work for one request that LinFBB hands its per-message server: FBB's server
// file turned into the exchange form, the batch run through the library in the current
// directory (Kestrail's working directory), the replies moved into FBB's import file.
//
// Exactly once and never lost: the request is spooled (fbb_spool.h) before anything else, and
// leaves the spool only once its replies are whole in FBB's import file. The spooled requests
// of earlier runs are answered first. A killed run leaves its claimed batch (<base>.WRK) and
// the batch's journal (<base>.JNL): the next batch cuts the replies back to whole messages and
// goes on with it. The work record (fbb_work_record.h) tells which spooled request the replies
// in <base>.OUT belong to and how far their import came, so no reply is imported twice or in
// part; whatever an unknown earlier run left in <base>.OUT is moved, cut back by the journal to
// whole messages, to <base>.OLD for the sysop, never imported.

#include <chrono>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "run/main_loop.h"

namespace kestrail::fbb {

inline constexpr int kExitAnswered = 0;  // FBB marks the request done
inline constexpr int kExitKept = 10;     // FBB keeps the request in its message base

// FBB holds its lock for milliseconds and never while a server runs (it waits for the server),
// and the whole BBS waits while kestrail-fbb does: so the wait is short, and a lock that stays
// longer leaves the replies for the next run.
inline constexpr std::chrono::milliseconds kDefaultLockPatience{2000};

struct AdapterSettings {
  std::string serverFile;  // FBB's data/l_servNN.in
  std::string importFile;  // FBB's import file, the `import =` setting of fbb.conf
  std::string bbsAddress;  // FBB's own address, the `callsign` of fbb.conf ("" when unknown)
  std::chrono::milliseconds lockPatience = kDefaultLockPatience;
};

struct AdapterOutcome {
  int exitStatus = kExitKept;
  std::string reason;  // one line for the sysop, without a line end
  // One line each for the requests of the spool answered (or found answered) before it.
  std::vector<std::string> earlier;
};

// Answers the request of one server file, after the requests waiting in the spool. The
// exchange base name is the server's name when it is a short name (see exchangeBaseName): the
// inbound file is the bare base name, so that it never meets a batch's <base>.IN, and no batch
// runs while such a batch (not empty) waits, nor while a batch of kestrail's own claimed under
// <base>.WRK waits to be gone on with. Never throws: every failure comes back as kExitKept with
// its reason.
AdapterOutcome answerServerFile(FileSystem& files, Diagnostics& diagnostics,
                                const AdapterSettings& settings, const BatchOptions& options = {});

}  // namespace kestrail::fbb
