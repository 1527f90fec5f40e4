#pragma once
// The resident callsign service: loads the callbooks, serves the multiplex socket of its
// identifier to many clients at once, reloads on SIGHUP without refusing a lookup, and ends on
// SIGTERM or SIGINT. Logs go to standard error.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "mux/multiplex.h"
#include "platform/disk.h"

namespace kestrail::samd {

// What the command line asks for: the service, or one of the texts that end at once.
enum class SamdRequest { serve, help, version };

struct SamdOptions {
  SamdRequest request = SamdRequest::serve;
  std::uint8_t identifier = kDefaultIdentifier;
  std::string directory;  // the multiplex directory; "" means the default one
  std::vector<std::string> databases;
  // A client must deliver its whole call and take its answer within this time; a slow or stuck
  // client holds only its own connection, and only this long. Tests set it short with
  // "--client-deadline-ms N", an option for tests only that neither --help nor the usage line
  // shows.
  std::chrono::milliseconds clientDeadline{1000};
  // Told the service's state for its service manager: "READY=1" once it listens,
  // "RELOADING=1" and "READY=1" around a reload, "STOPPING=1" at the end. The program passes
  // sd_notify's; null tells nobody.
  void (*notify)(const char* state) = nullptr;
};

// Reads "[--id N] [--dir DIR] [--] DATABASE..." (N decimal, 1 to 255), and the tests'
// "--client-deadline-ms N" (1 to 3600000); "-h", "--help" or "--version" before any error asks
// for that text instead. Any other word starting with "-" before "--" is an unknown option.
// Returns the error text, or "" when the arguments are usable.
std::string parseSamdArguments(const std::vector<std::string>& arguments, SamdOptions& options);

// Runs the service until SIGTERM or SIGINT. Returns the exit status (0 after a clean end).
int runSamd(const SamdOptions& options, Disk& disk);

}  // namespace kestrail::samd
