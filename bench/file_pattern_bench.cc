// The 8.3 rules of the file-name search, applied to every directory entry it meets: the
// short-name test and the 11-position pattern match (names per second).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_search.h"

namespace kestrail {
namespace {

// Names of a large files directory: F0000000.DAT upward, a few catalogue and text files and a
// few long names the search must pass over.
const std::vector<std::string>& directoryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int i = 0; i < 10000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07d.DAT", i);
      all.emplace_back(name);
      if (i % 100 == 0) all.emplace_back("CAT" + std::to_string(i / 100) + ".IDX");
      if (i % 250 == 0) all.emplace_back("long file name " + std::to_string(i) + ".text");
    }
    return all;
  }();
  return names;
}

void BM_IsShortFileName(benchmark::State& state) {
  const std::vector<std::string>& names = directoryNames();
  for (auto _ : state) {
    std::size_t kept = 0;
    for (const std::string& name : names) {
      if (isShortFileName(name)) ++kept;
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_IsShortFileName);

void BM_MatchesFilePattern(benchmark::State& state, const char* pattern) {
  const std::vector<std::string>& names = directoryNames();
  for (auto _ : state) {
    std::size_t matched = 0;
    for (const std::string& name : names) {
      if (matchesFilePattern(name, pattern)) ++matched;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK_CAPTURE(BM_MatchesFilePattern, listing, "F00012*.*");
BENCHMARK_CAPTURE(BM_MatchesFilePattern, indexes, "*.IDX");
BENCHMARK_CAPTURE(BM_MatchesFilePattern, exact, "F0001234.DAT");

}  // namespace
}  // namespace kestrail
