#pragma once
// kestrail-fbb's work for one request that LinFBB hands its per-message server: FBB's server
// file turned into the exchange form, the batch run through the library in the current
// directory (Kestrail's working directory), the replies moved into FBB's import file.
//
// Exactly once: the batch appends its replies to <base>.OUT; only a run that imported them
// whole removes that file, and anything found in it at the start (left by an interrupted run,
// which may or may not have imported it) is moved to <base>.OLD for the sysop, never imported.
// A request that is not answered in full imports nothing: its replies go to <base>.OLD.

#include <chrono>
#include <string>

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "run/main_loop.h"

namespace kestrail::fbb {

inline constexpr int kExitAnswered = 0;  // FBB marks the request done
inline constexpr int kExitKept = 10;     // FBB keeps the request in its message base

inline constexpr std::chrono::milliseconds kDefaultLockPatience{30000};

struct AdapterSettings {
  std::string serverFile;  // FBB's data/l_servNN.in
  std::string importFile;  // FBB's import file, the `import =` setting of fbb.conf
  std::chrono::milliseconds lockPatience = kDefaultLockPatience;
};

struct AdapterOutcome {
  int exitStatus = kExitKept;
  std::string reason;  // one line for the sysop, without a line end
};

// Answers the request of one server file. The exchange base name is the server's name when it
// is a short name (see exchangeBaseName): the inbound file is the bare base name, so that it
// never meets a batch's <base>.IN, and the run is refused while such a batch waits. Never
// throws: every failure comes back as kExitKept with its reason.
AdapterOutcome answerServerFile(FileSystem& files, Diagnostics& diagnostics,
                                const AdapterSettings& settings, const BatchOptions& options = {});

}  // namespace kestrail::fbb
