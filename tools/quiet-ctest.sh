#!/usr/bin/env bash
# Runs ctest in a build directory and prints only what a reader needs: one summary line, the
# output of each failing test, and each test that did not run with its reason. ctest's whole
# output goes to BUILD_DIR/ctest.log, every test's output to BUILD_DIR/Testing/Temporary/LastTest.log.
# Usage: quiet-ctest.sh BUILD_DIR [ctest options...]
set -uo pipefail
build=$1
shift
log=$build/ctest.log
(cd "$build" && ctest --output-on-failure "$@") >"$log" 2>&1
status=$?

# "100% tests passed, 0 tests failed out of 407" and "Total Test time (real) =  12.21 sec".
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
seconds=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log" | tail -n 1)
if [ -z "$summary" ]; then
  cat "$log"
  echo "$build: ctest did not finish (status $status); its output is above"
  exit $((status == 0 ? 1 : status))
fi

# The result line of each failing test and the output that follows it, up to the next test.
awk '
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { showing = ($0 !~ / Passed +[0-9.]+ sec$/ && $0 !~ /\*\*\*Skipped|Not Run/) }
  /^ *Start +[0-9]+: / { showing = 0 }
  /^[0-9]+% tests passed/ { showing = 0 }
  showing { print }
' "$log"

# The tests that did not run ("\t399 - name (Skipped)"), each with the reason its output gives.
sed -n '/^The following tests did not run:/,/^$/p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1\t\2/p' \
  >"$build/ctest-not-run.txt"
not_run=$(wc -l <"$build/ctest-not-run.txt")
echo "$build: $summary${not_run:+, $not_run did not run}, ${seconds:-?} s (log: $log)" |
  sed 's/, 0 did not run//'
if [ "$not_run" -gt 0 ]; then
  awk -F '\t' '
    FNR == NR { why[$1] = $2; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); output = 0; next }
    $0 == "Output:" { output = 1; getline; reason = ""; last = ""; after = 0; next }
    output && $0 == "<end of output>" {
      output = 0
      if (name in why) {
        if (reason == "") reason = last
        printf "  did not run (%s): %s: %s\n", why[name], name, reason == "" ? "no reason given" : reason
      }
      next
    }
    output {
      if ($0 ~ /: Skipped$/) { after = 1; next }
      if (after && $0 ~ /^\[  SKIPPED \]/) { after = 0; next }
      if (after && $0 != "") { reason = reason == "" ? $0 : reason " " $0; next }
      if (reason == "" && tolower($0) ~ /skip/) reason = $0
      if ($0 != "") last = $0
    }
  ' "$build/ctest-not-run.txt" "$build/Testing/Temporary/LastTest.log"
fi
sed -n '/^The following tests FAILED:/,/^$/p' "$log"
exit $status
