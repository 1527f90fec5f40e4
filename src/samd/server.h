#pragma once
// The resident callsign service: loads the callbooks, serves the multiplex socket of its
// identifier, reloads on SIGHUP and ends on SIGTERM or SIGINT. Logs go to standard error.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "mux/multiplex.h"
#include "samd/callbook.h"
#include "samd/service.h"

namespace kestrail::samd {

// Larger request or reply buffers than this are refused (the lookup sends 507 + L and 600).
inline constexpr std::uint32_t kMaxBufferLength = 65536;

// What the command line asks for: the service, or one of the texts that end at once.
enum class SamdRequest { serve, help, version };

struct SamdOptions {
  SamdRequest request = SamdRequest::serve;
  std::uint8_t identifier = kDefaultIdentifier;
  std::string directory;  // the multiplex directory; "" means the default one
  std::vector<std::string> databases;
  // A client must deliver its whole call within this time; one stuck client cannot hold the
  // service for longer.
  std::chrono::milliseconds clientDeadline{1000};
};

// Reads "[--id N] [--dir DIR] [--] DATABASE..." (N decimal, 1 to 255); "-h", "--help" or
// "--version" before any error asks for that text instead. Any other word starting with "-"
// before "--" is an unknown option. Returns the error text, or "" when the arguments are
// usable.
std::string parseSamdArguments(const std::vector<std::string>& arguments, SamdOptions& options);

// Loads every database into `callbook`, logging one line per file. Returns false, after
// logging the failure, when a file cannot be read.
bool loadCallbooks(const std::vector<std::string>& databases, Callbook& callbook);

// Runs the service until SIGTERM or SIGINT. Returns the exit status (0 after a clean end).
int runSamd(const SamdOptions& options);

}  // namespace kestrail::samd
