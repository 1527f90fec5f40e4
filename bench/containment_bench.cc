// The index search's line test: does the line, upper-cased (a to z only), contain the search
// word? Catalogue lines of about 55 bytes, a word found nowhere and a frequent one (MB/s).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "platform/text.h"

namespace kestrail {
namespace {

const std::vector<std::string>& catalogueLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    std::string text = bench::textLines(55, 4 * 1000 * 1000);
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\r\n", start);
      all.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return all;
  }();
  return lines;
}

void BM_LineContainsWord(benchmark::State& state, const char* word) {
  const std::vector<std::string>& lines = catalogueLines();
  const std::string wanted = upperCase(word);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t matched = 0;
    for (const std::string& line : lines) {
      if (containsText(upperCase(line), wanted)) ++matched;
      bytes += line.size();
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_LineContainsWord, nowhere, "xyzzy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineContainsWord, frequent, "modem")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrail
