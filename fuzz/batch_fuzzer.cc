// The whole batch in-process: the fuzz input is the inbound exchange file of one run, answered
// against a fixed set of sysop files in a private working directory.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "run/main_loop.h"
#include "testing/test_host.h"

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

namespace {

// Reads the fuzz input as a recipe of whole messages, so that most inputs reach the replies.
class Recipe {
 public:
  Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::string bytes(std::size_t most) {
    std::size_t count = std::min<std::size_t>(byte() % (most + 1), size_ - position_);
    std::string text(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return text;
  }
  template <std::size_t N>
  const char* pick(const char* const (&choices)[N]) {
    return choices[byte() % N];
  }
  bool done() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

constexpr const char* kSenders[] = {"N0CALL", "K1ABC", "W1AW-5", "<X", "", "N5HLD"};
constexpr const char* kRequests[] = {"I",
                                     "HELP",
                                     "",
                                     "README.TXT",
                                     "PART1.TXT",
                                     "LOOP.TXT X.TXT",
                                     "INDEX MODEM",
                                     "INDEX ",
                                     "W *.TXT",
                                     "W ?*.TXT MODEM",
                                     "L PART*",
                                     "PING.TXT",
                                     "W ../*",
                                     "NOPE.TXT A B C D E F G"};
constexpr const char* kRouting[] = {"R:261221/1400Z @:N1BBS.#REG.ST.USA.NA",
                                    "R:1 @:N0BBS.#REG",
                                    "Hello there",
                                    "/EX",
                                    "",
                                    " @K9ZZZ",
                                    "R:2 @:LOCALBBS"};
constexpr const char* kLineEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\x1a\r\n"};

// An inbound file of up to eight messages: sender, request, extra subject bytes, body lines.
std::string buildBatch(Recipe& recipe) {
  std::string batch;
  const int messages = 1 + recipe.byte() % 8;
  for (int i = 0; i < messages && !recipe.done(); ++i) {
    const char* end = recipe.pick(kLineEnds);
    batch += std::string("SP MSGXCH < ") + recipe.pick(kSenders) + " $BID" + end;
    batch += std::string(recipe.pick(kRequests)) + recipe.bytes(12) + end;
    for (int line = recipe.byte() % 4; line > 0; --line) {
      batch += std::string(recipe.pick(kRouting)) + recipe.bytes(6) + end;
    }
    if (recipe.byte() % 4 != 0) batch += std::string("/EX") + end;
  }
  return batch;
}

using kestrail::testing::DiskCall;
constexpr DiskCall kCalls[] = {DiskCall::open,   DiskCall::read, DiskCall::write, DiskCall::close,
                               DiskCall::rename, DiskCall::stat, DiskCall::list,  DiskCall::remove,
                               DiskCall::sync,   DiskCall::lock};
constexpr std::size_t kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

// One run over a fresh host, as each start of the program is; a structured input may plan one
// failing disk call for it.
void runOnce(Recipe* recipe) {
  kestrail::testing::TestHost host;
  if (recipe != nullptr && recipe->byte() % 2 == 0) {
    const DiskCall call = kCalls[recipe->byte() % kCallCount];
    host.disk.planFault(call, 1 + recipe->byte() % 64, recipe->byte() % 2 ? EIO : ENOSPC);
  }
  const kestrail::BatchOutcome outcome = fuzz_support::runBatchHere(host);
  if (std::getenv("KESTRAIL_FUZZ_SHOW") != nullptr) {
    std::fputs(host.diagnostics.text().c_str(), stderr);
  }
  check(outcome != kestrail::BatchOutcome::nothingToDo &&
        outcome != kestrail::BatchOutcome::noSetupFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A first byte of F0h or more asks for a built batch (and perhaps a failing operation);
  // any other input is the inbound file as it stands.
  const bool structured = size > 0 && data[0] >= 0xF0;
  Recipe recipe(data + (structured ? 1 : 0), size - (structured ? 1 : 0));
  writeFile("MSGXCH.IN", structured ? buildBatch(recipe)
                                    : std::string(reinterpret_cast<const char*>(data), size));
  runOnce(structured ? &recipe : nullptr);
  // What a failed run leaves is answered by the next one, and nothing is left to take up.
  if (::access("MSGXCH.BAD", F_OK) == 0) {
    check(::access("MSGXCH.IN", F_OK) != 0);
    check(::rename("MSGXCH.BAD", "MSGXCH.IN") == 0);
  }
  if (::access("MSGXCH.IN", F_OK) == 0) runOnce(nullptr);
  check(::access("MSGXCH.IN", F_OK) != 0 || ::access("ERROR.LOG", F_OK) == 0);
  check(::access("MSGXCH.JNL", F_OK) != 0 || ::access("ERROR.LOG", F_OK) == 0);
  // KESTRAIL_FUZZ_SHOW set: shows what one input produced, for reading a reproducer.
  if (std::getenv("KESTRAIL_FUZZ_SHOW") != nullptr) {
    std::system("cat MSGXCH.OUT ERROR.LOG KESTRAIL.LOG >&2");
  }
  // Every request yields at most seven replies of bounded size; a runaway would grow past this.
  std::int64_t requests = 1;
  for (std::size_t i = 0; i < size; ++i) requests += data[i] == '<' ? 1 : 0;
  std::int64_t output = fileSize("MSGXCH.OUT") + fileSize("ERROR.LOG") + fileSize("KESTRAIL.LOG");
  check(output <= requests * 64 * 1024 + static_cast<std::int64_t>(size) * 8);
  resetDirectory();
  return 0;
}
