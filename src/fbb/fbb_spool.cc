/*
 * Keeps requests as numbered files whose order is their age. spoolRequest compares the new text
 * with each file already there and otherwise writes it under the next number; the file stays until
 * unspool deletes it.
 */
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
    // The pattern also matches names such as FBB12A45.REQ; they give 0 here, and spooledRequests
    // drops them.
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::vector<std::string> spooledRequests(FileSystem& files) {
  std::vector<std::string> names;
  FileSearch search(files, kPattern);
  for (std::string name = search.next(); !name.empty(); name = search.next()) {
    if (spoolNumber(name) > 0) names.push_back(name);
  }
  // Leading zeros make name order number order: FBB00009.REQ comes before FBB00010.REQ.
  std::sort(names.begin(), names.end());
  return names;
}

std::string spooledText(FileSystem& files, const std::string& name) {
  ByteReader file(files, name);
  std::string text = file.read(1, static_cast<std::size_t>(file.length()));
  file.close();
  return text;
}

std::string spoolRequest(FileSystem& files, std::string_view exchangeText) {
  std::vector<std::string> names = spooledRequests(files);
  for (const std::string& name : names) {
    if (spooledText(files, name) == exchangeText) return name;
  }
  // Counts on from the highest number, not into gaps: with 3 and 7 spooled, the new request gets
  // 8.
  std::string name = spoolName(names.empty() ? 1 : spoolNumber(names.back()) + 1);
  files.writeFileAtomically(name, exchangeText);
  files.syncDirectoryOf(name);
  return name;
}

void unspool(FileSystem& files, const std::string& name) {
  if (files.fileExists(name)) files.deleteFile(name);
}

}  // namespace kestrail::fbb
