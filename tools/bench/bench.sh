#!/usr/bin/env bash
# `make bench`: the micro-benchmarks of the hot units, then the whole-process table.
#   tools/bench/bench.sh [BUILD_DIR]      (default build; kestrail must be built there)
# KESTRAIL_BENCH_SCALE=small for a quick check, KESTRAIL_BENCH_RUNS=N pairs per case (5).
# Every output is checked (tools/bench/check_output.py); a wrong one fails the bench (status 1).
# Peers: grep, find, cat, dd, sort; strace for the system call row and eatmydata for the
# durable-batch row (apt-get install strace eatmydata), each row marked n/a without its tool.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
data="$build/bench"
mkdir -p "$data"

cmake --build "$build" --target kestrail_peak_memory
if cmake --build "$build" --target help | grep -q '^kestrail_micro_bench:'; then
  cmake --build "$build" --target kestrail_micro_bench
  echo "==================== micro-benchmarks"
  "$build/bench-bin/kestrail_micro_bench" | tee "$data/micro.txt"
else
  echo "==================== no micro-benchmarks: Google Benchmark (libbenchmark-dev) is missing"
fi

echo "==================== whole-process benchmark data"
python3 tools/bench/make_data.py "$data"
echo "==================== whole-process runs"
python3 tools/bench/run_bench.py "$build/kestrail" "$data" "$build/bench-bin/kestrail_peak_memory"
