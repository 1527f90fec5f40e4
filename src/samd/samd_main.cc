// samd: the resident callsign service beside the BBS.
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "samd/server.h"

namespace {

// Follows the error text on standard error; the full text below goes to standard output when asked
// for.
constexpr std::string_view kUsageLine = "usage: samd [--id N] [--dir DIR] DATABASE...\n";
// The range and default of --id are also held by the parser and SamdOptions, so they must change
// together. The default 153 is 99 in hexadecimal, which gives mux-99.sock.
constexpr std::string_view kUsage =
    "Usage: samd [--id N] [--dir DIR] DATABASE...\n"
    "       samd --help | -h | --version\n"
    "\n"
    "The callsign service beside the BBS: loads the callbook files and answers\n"
    "kestrail's name look-ups on the multiplex socket DIR/mux-HH.sock (HH the\n"
    "identifier in hexadecimal). Run it as the user that runs kestrail.\n"
    "\n"
    "  --id N      the multiplex identifier, 1 to 255, default 153; it must match\n"
    "              kestrail's SAMAPI variable\n"
    "  --dir DIR   the socket directory, default $KESTRAIL_MUX_DIR, else\n"
    "              /tmp/kestrail-mux-UID; created with mode 0700 when missing, and\n"
    "              refused when others can write it\n"
    "  --          every word after it is a callbook file\n"
    "  DATABASE    a callbook file: the FCC ULS EN.dat, or a plain list of\n"
    "              \"CALLSIGN NAME\" lines (\"#\" starts a comment)\n"
    "  -h, --help  show this text and end\n"
    "  --version   show the version and end\n"
    "\n"
    "SIGHUP reloads the files, SIGTERM and SIGINT end the service. It logs to\n"
    "standard error. See samd(8).\n";
// A test compares this with RunConfig's bannerText, so the two must agree.
constexpr std::string_view kVersion = "samd (Kestrail V2.13A)\n";

// Writes by length, since a string_view need not end in a null byte.
void write(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

// Tells systemd (Type=notify) the service's state; outside systemd NOTIFY_SOCKET is unset and
// sd_notify does nothing.
void notifySystemd(const char* state) { sd_notify(0, state); }

}  // namespace

// The exit status is 2 for unusable arguments, 0 after the help or version text, otherwise what
// runSamd returns.
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrail::samd::SamdOptions options;
  // The parser stops at the first word that settles the matter: "--version --id 0" shows the
  // version, "--id 0 --version" is an error.
  std::string error = kestrail::samd::parseSamdArguments(arguments, options);
  if (!error.empty()) {
    std::fprintf(stderr, "samd: %s\n", error.c_str());
    write(stderr, kUsageLine);
    write(stderr, "Try \"samd --help\".\n");
    return 2;
  }
  switch (options.request) {
    case kestrail::samd::SamdRequest::help:
      write(stdout, kUsage);
      return 0;
    case kestrail::samd::SamdRequest::version:
      write(stdout, kVersion);
      return 0;
    case kestrail::samd::SamdRequest::serve:
      break;
  }
  options.notify = notifySystemd;
  kestrail::RealDisk disk;
  // The service refers to options and disk for as long as it runs, so both must outlive this call.
  return kestrail::samd::runSamd(options, disk);
}
