#include "fbb/fbb_spool.h"

#include <algorithm>

#include "platform/file_search.h"
#include "platform/files.h"

namespace kestrail::fbb {

namespace {

constexpr std::string_view kPattern = "FBB?????.REQ";
constexpr std::size_t kNumberDigits = 5;

// "FBB00042.REQ" for 42.
std::string spoolName(long number) {
  std::string digits = std::to_string(number);
  if (digits.size() < kNumberDigits) digits.insert(0, kNumberDigits - digits.size(), '0');
  return "FBB" + digits + ".REQ";
}

long spoolNumber(const std::string& name) {
  long number = 0;
  for (char c : name.substr(3, kNumberDigits)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::vector<std::string> spooledRequests() {
  std::vector<std::string> names;
  FileSearch search(kPattern);
  for (std::string name = search.next(); !name.empty(); name = search.next()) {
    if (spoolNumber(name) > 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string spooledText(const std::string& name) {
  ByteReader file(name);
  std::string text = file.read(1, static_cast<std::size_t>(file.length()));
  file.close();
  return text;
}

std::string spooledNameOf(std::string_view exchangeText) {
  for (const std::string& name : spooledRequests()) {
    if (spooledText(name) == exchangeText) return name;
  }
  return "";
}

std::string spoolRequest(std::string_view exchangeText) {
  std::vector<std::string> names = spooledRequests();
  for (const std::string& name : names) {
    if (spooledText(name) == exchangeText) return name;
  }
  std::string name = spoolName(names.empty() ? 1 : spoolNumber(names.back()) + 1);
  writeFileAtomically(name, exchangeText);
  return name;
}

void unspool(const std::string& name) {
  if (fileExists(name)) deleteFile(name);
}

}  // namespace kestrail::fbb
