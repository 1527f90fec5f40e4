/*
 * Turns the bytes of a configuration file into numbered lines, then the lines into settings.
 * readFbbFile keeps blank and comment lines so that the count stays true to the file; fbbSettings
 * drops them but carries the numbers over, and findSetting searches its result.
 */
#include "check/fbb_files.h"

#include "platform/environment.h"
#include "platform/text.h"

namespace kestrail::check {

std::optional<FbbFile> readFbbFile(Disk& disk, const std::string& path) {
  std::optional<std::string> read = readHostFile(disk, path);
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  FbbFile result{path, {}, bytes.empty() || bytes.back() == '\n'};
  std::string_view rest = bytes;
  long long number = 0;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a final LF the remainder is the last line; with one, nothing is left, so "a\n" gives
    // one line and no empty second.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.lines.push_back({++number, std::string(line)});
  }
  return result;
}

namespace {

std::string_view trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::vector<FbbSetting> fbbSettings(const FbbFile& conf) {
  std::vector<FbbSetting> settings;
  for (const FbbLine& line : conf.lines) {
    std::string_view text = trimmed(line.text);
    if (text.empty() || text.front() == '#') continue;
    // The first "=" splits, so "A = b=c" gives key "a" and value "b=c".
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key = lowerCase(trimmed(text.substr(0, equals)));
    settings.push_back({line.number, key, std::string(trimmed(text.substr(equals + 1)))});
  }
  return settings;
}

const FbbSetting* findSetting(const std::vector<FbbSetting>& settings, std::string_view key) {
  // Duplicate keys stay in the list in file order, so the first wins; the pointer holds only while
  // the vector is unchanged.
  for (const FbbSetting& setting : settings) {
    if (setting.key == key) return &setting;
  }
  return nullptr;
}

std::string fbbConfPath(const std::string& given) {
  if (!given.empty()) return given;
  std::string fromEnvironment = environmentValue("FBBCONF");
  return fromEnvironment.empty() ? "/etc/ax25/fbb/fbb.conf" : fromEnvironment;
}

}  // namespace kestrail::check
