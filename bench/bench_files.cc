/*
 * Generates repeatable text and writes it into a per-process directory under the system's
 * temporary path. The first write creates that directory through a function-local static, whose
 * destructor removes the whole tree at normal exit, so returned paths are good only until then.
 * Generating text touches no disk.
 */
#include "bench/bench_files.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace kestrail::bench {

namespace {

class BenchDir {
 public:
  BenchDir()
      : path_(std::filesystem::temp_directory_path() /
              ("kestrail-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~BenchDir() {
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program from inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const BenchDir& benchDir() {
  static const BenchDir dir;
  return dir;
}

}  // namespace

std::string writeBenchFile(std::string_view name, std::string_view bytes) {
  std::filesystem::path path = benchDir().path() / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

std::string textLines(std::size_t lineLength, std::size_t totalBytes) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "ANTENNA", "beam",   "Dipole", "FILTER", "low",  "PASS",
      "modem",   "PACKET", "baud",   "QSL",    "card", "TERMINAL"};
  std::string text;
  text.reserve(totalBytes + lineLength);
  std::uint32_t state = 12345;
  while (text.size() + lineLength <= totalBytes) {
    std::string line;
    // Needs lineLength of at least 2. For 55, words are added up to 53 bytes or more, cut to 53,
    // then CR LF makes 55.
    while (line.size() < lineLength - 2) {
      state = state * 1103515245u + 12345u;
      line += kWords[(state >> 16) % kWords.size()];
      line += ' ';
    }
    line.resize(lineLength - 2);
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace kestrail::bench
