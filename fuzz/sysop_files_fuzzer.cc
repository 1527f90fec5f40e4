// The whole batch with the sysop's files fuzzed as well. The input holds up to six parts
// separated by 1Fh bytes: the inbound exchange file, settings 1, 2, 5 and 6 of KESTRAIL.CFG
// (one per line), CARVELL.CFG, ROTATE.TRL, the requested file FILE.TXT and NOTES.IDX. The
// directory settings stay empty so that every file of the run lies in the private directory.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "run/main_loop.h"
#include "testing/test_host.h"

namespace {

using fuzz_support::check;
using fuzz_support::writeFile;

void emptyDirectory() {
  DIR* dir = ::opendir(".");
  check(dir != nullptr);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) check(::remove(name.c_str()) == 0);
}

std::vector<std::string_view> parts(std::string_view input) {
  std::vector<std::string_view> result;
  while (result.size() < 5) {
    std::size_t separator = input.find('\x1F');
    if (separator == std::string_view::npos) break;
    result.push_back(input.substr(0, separator));
    input.remove_prefix(separator + 1);
  }
  result.push_back(input);
  return result;
}

// Settings 1, 2, 5 and 6 from the part's lines (CR ended); 3 and 4 are lines of one blank.
std::string setupFile(std::string_view part) {
  std::vector<std::string> lines;
  while (lines.size() < 3) {
    std::size_t end = part.find('\r');
    if (end == std::string_view::npos) break;
    lines.emplace_back(part.substr(0, end));
    part.remove_prefix(end + 1);
  }
  lines.emplace_back(part);
  while (lines.size() < 4) lines.emplace_back("0");
  for (std::string& line : lines) {
    // Empty lines would be skipped and shift a fuzzed setting into a directory slot.
    if (line.empty()) line.push_back('0');  // not = "0": GCC 12 warns falsely (-Wrestrict)
    for (char& c : line) {
      if (c == '\n' || c == '\0' || c == '\x1A') c = ' ';
    }
  }
  return lines[0] + "\r\n" + lines[1] + "\r\n \r\n \r\n" + lines[2] + "\r\n" + lines[3] + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enterPrivateBatchDirectory("/tmp/kestrail-fuzz-sysop-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> part =
      parts(std::string_view(reinterpret_cast<const char*>(data), size));
  part.resize(6);
  writeFile("MSGXCH.IN", part[0]);
  writeFile("KESTRAIL.CFG", setupFile(part[1]));
  writeFile("KESTRAIL.REP", "Information.\r\n");
  if (!part[2].empty()) writeFile("CARVELL.CFG", part[2]);
  if (!part[3].empty()) writeFile("ROTATE.TRL", part[3]);
  writeFile("FILE.TXT", part[4]);
  writeFile("NOTES.IDX", part[5]);
  kestrail::testing::TestHost host;
  // The inbound file is always there, so the run is made, whatever the files say.
  const kestrail::BatchOutcome outcome = fuzz_support::runBatchHere(host);
  check(outcome != kestrail::BatchOutcome::nothingToDo &&
        outcome != kestrail::BatchOutcome::untouched &&
        outcome != kestrail::BatchOutcome::noSetupFile);
  emptyDirectory();
  return 0;
}
