// The real-number rendering of sizes and limits ("Note, ... filesize limit of  1500", the
// held reply file's name): values of every form it has (numbers per second).

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "platform/numbers.h"

namespace kestrail {
namespace {

void BM_RealNumberText(benchmark::State& state) {
  static constexpr std::array<double, 10> kValues = {
      1500.0, 0.5, 12345678.0, 0.00000001, 2000.0, -5.0, 1500.5, 32000.0, 3.0e-3, 123456.7};
  for (auto _ : state) {
    for (double value : kValues) {
      std::string text = realNumberText(value);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues.size()));
}
BENCHMARK(BM_RealNumberText);

}  // namespace
}  // namespace kestrail
