// The whole batch in-process: the fuzz input is the inbound exchange file of one run, answered
// against a fixed set of sysop files in a private working directory.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "run/main_loop.h"
#include "testing/recording_console.h"

namespace {

using fuzz_support::check;
using fuzz_support::writeFile;

const std::map<std::string, std::string>& sysopFiles() {
  static const std::map<std::string, std::string> files = {
      {"KESTRAIL.CFG", "N0BBS\r\nN0SRV\r\n \r\n \r\n1500\r\n200\r\n"},
      {"KESTRAIL.REP", "Kestrail answers requests.\r\nSend H for help.\r\n\r\nThe end.\r\n"},
      {"KESTRAIL.TRL", "73 de N0BBS\r\n"},
      {"ROTATE.TRL", " 2     Rotate count\r\nFirst saying\r\n\r\nSecond saying\r\nThird\r\n"},
      {"CARVELL.CFG",
       "; routes\r\nLOCAL 1000\r\nN0BBS. 300 HOLD *2\r\n#REG.ST.USA.NA 2000 *0.5\r\n"},
      {"README.TXT", "Welcome to the server.\r\nRequest files by name.\r\n"},
      {"PART1.TXT", "Part one.\r\n*** CONTINUED IN PART2.TXT ***\r\n"},
      {"PART2.TXT", "Part two.\r\nsee PART3.TXT, continued\r\n"},
      {"LOOP.TXT", "Loops.\r\nCONTINUED IN LOOP.TXT\r\n"},
      {"PING.TXT", "CONTINUED PONG.TXT\r\n"},
      {"PONG.TXT", "CONTINUED PING.TXT\r\n"},
      {"CATALOG.IDX",
       "README.TXT  the welcome text\r\nPART1.TXT  a long story\r\n"
       "MODEM.TXT  modem notes\r\n"},
      {"RADIO.IDX", "ANTENNA.TXT  antennas\r\nMODEM2.TXT  more on modems\r\n"},
  };
  return files;
}

// Removes everything the run left behind and puts the sysop files back as they were.
void resetDirectory() {
  DIR* dir = ::opendir(".");
  check(dir != nullptr);
  std::vector<std::string> leftovers;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (sysopFiles().count(name) == 0) leftovers.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : leftovers) check(::remove(name.c_str()) == 0);
  for (const auto& [name, content] : sysopFiles()) writeFile(name, content);
}

std::int64_t fileSize(const char* name) {
  struct stat info;
  return ::stat(name, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enterPrivateBatchDirectory("/tmp/kestrail-fuzz-batch-XXXXXX");
  resetDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeFile("MSGXCH.IN", std::string_view(reinterpret_cast<const char*>(data), size));
  kestrail::testing::RecordingConsole console;
  check(kestrail::runBatch("", console) == 0);
  // KESTRAIL_FUZZ_SHOW set: shows what one input produced, for reading a reproducer.
  if (std::getenv("KESTRAIL_FUZZ_SHOW") != nullptr) {
    std::fprintf(stderr, "%s\n", console.record().c_str());
    std::system("cat MSGXCH.OUT ERROR.LOG KESTRAIL.LOG >&2");
  }
  // Every request yields at most seven replies of bounded size; a runaway would grow past this.
  std::int64_t requests = 1;
  for (std::size_t i = 0; i < size; ++i) requests += data[i] == '<' ? 1 : 0;
  std::int64_t output = fileSize("MSGXCH.OUT") + fileSize("ERROR.LOG") + fileSize("KESTRAIL.LOG");
  check(output <= requests * 64 * 1024 + static_cast<std::int64_t>(size) * 8);
  kestrail::closeAllFiles();
  resetDirectory();
  return 0;
}
