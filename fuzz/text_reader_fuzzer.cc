// The text line reader on arbitrary file contents, compared with a direct model of the line
// rules. The first input byte can place the rest across the reader's 64 KiB buffer boundary.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "testing/test_host.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A line ends at CR LF, at a lone CR or at a lone LF; NUL bytes are dropped; Ctrl-Z ends the
// file.
std::vector<std::string> modelLines(std::string_view content) {
  std::string bytes;
  for (char c : content) {
    if (c == 0x1A) break;
    if (c != '\0') bytes += c;
  }
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    bool ended = false;
    while (i < bytes.size() && !ended) {
      char c = bytes[i++];
      if (c == '\r') {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        ended = true;
      } else if (c == '\n') {
        ended = true;
      } else {
        line += c;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (gPath.empty()) {
    char pattern[] = "/tmp/kestrail-fuzz-reader-XXXXXX";
    char* dir = ::mkdtemp(pattern);
    check(dir != nullptr);
    gPath = std::string(dir) + "/LINES.TXT";
  }
  std::string content;
  if (size > 0 && (data[0] & 1) != 0) {
    // Padding so that the fuzzed bytes straddle the end of the first buffer.
    content.assign(64 * 1024 - data[0], 'x');
  }
  if (size > 0) content.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::FILE* file = std::fopen(gPath.c_str(), "wb");
  check(file != nullptr);
  check(std::fwrite(content.data(), 1, content.size(), file) == content.size());
  std::fclose(file);

  std::vector<std::string> lines;
  std::size_t total = 0;
  {
    kestrail::testing::TestHost host;
    kestrail::TextReader reader(host.files, gPath);
    while (!reader.atEnd()) {
      lines.push_back(reader.readLine());
      total += lines.back().size();
      check(total <= content.size());
      check(lines.size() <= content.size());
    }
    bool raised = false;
    try {
      reader.readLine();
    } catch (const kestrail::DosError& error) {
      raised = error.number() == 62;
    }
    check(raised);
  }
  check(lines == modelLines(content));
  return 0;
}
