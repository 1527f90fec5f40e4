#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the product code of the build tree given, default
# build/. Fails on any finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$tidy" ]; then
  echo "tidy: run-clang-tidy not found, skipped" >&2
  exit 0
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$tidy" -p "$build" -quiet "$top/src/[a-z]+/(?![a-z_]*_test\\.cc)[a-z_]*\\.cc\$" >"$out" 2>&1 || true
if grep -E '(warning|error): ' "$out" | grep -v '_test\.cc' | grep -q .; then
  grep -E -A3 '(warning|error): ' "$out" | grep -v '^--$' >&2
  echo "tidy: findings above" >&2
  exit 1
fi
echo "tidy: clean"
