#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in build-fuzz/ and runs each for a bounded time
# (FUZZ_SECONDS, default 30) on a copy of its seed corpus. Fails on any finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
build=$top/build-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRAIL_FUZZ=ON -DKESTRAIL_SANITIZE=ON ${CMAKE_FLAGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target numbers_fuzzer text_reader_fuzzer batch_fuzzer \
  request_rules_fuzzer sysop_files_fuzzer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for entry in numbers_fuzzer:numbers text_reader_fuzzer:reader batch_fuzzer:batch \
  request_rules_fuzzer:rules sysop_files_fuzzer:sysop; do
  fuzzer=${entry%%:*}
  seeds=${entry##*:}
  mkdir -p "$work/$fuzzer"
  cp "$top/fuzz/seeds/$seeds/"* "$work/$fuzzer/"
  echo "fuzz: $fuzzer for ${seconds}s"
  if ! (cd "$work" && "$build/fuzz/$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=0 -artifact_prefix="$work/$fuzzer-" "$work/$fuzzer" \
    >"$work/$fuzzer.log" 2>&1); then
    tail -40 "$work/$fuzzer.log" >&2
    echo "fuzz: $fuzzer found a failing input" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "fuzz: no findings"
exit $status
