// Line reading: TextReader over a file in the page cache, for short and long lines (MB/s).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "bench/bench_files.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace kestrail {
namespace {

constexpr std::size_t kFileBytes = 16 * 1000 * 1000;

// Keeps one file per line length, because the library may call the benchmark function several
// times while it settles the iteration count. Later insertions into a std::map leave the returned
// reference valid.
const std::string& linesFile(std::size_t lineLength) {
  static std::map<std::size_t, std::string> files;
  auto found = files.find(lineLength);
  if (found == files.end()) {
    std::string name = "LINES" + std::to_string(lineLength) + ".TXT";
    std::string path = bench::writeBenchFile(name, bench::textLines(lineLength, kFileBytes));
    found = files.emplace(lineLength, std::move(path)).first;
  }
  return found->second;
}

void BM_TextReaderReadLine(benchmark::State& state) {
  // Fetched before the timed loop, so generating and writing the file is not measured.
  const std::string& path = linesFile(static_cast<std::size_t>(state.range(0)));
  RealDisk disk;
  SystemClock clock;
  FileSystem files(disk, clock);
  std::size_t bytes = 0;
  for (auto _ : state) {
    TextReader reader(files, path);
    // Counts the two line-end bytes back in: at length 55, 290909 lines of 53 + 2 bytes give
    // 15999995.
    std::size_t read = 0;
    while (!reader.atEnd()) read += reader.readLine().size() + 2;
    benchmark::DoNotOptimize(read);
    bytes += read;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TextReaderReadLine)->Arg(55)->Arg(250)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrail
