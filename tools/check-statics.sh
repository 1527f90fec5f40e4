#!/usr/bin/env bash
# Fails when product code holds mutable static or global state: every object in a writable
# data section (.data, .bss) of the product libraries, compiler bookkeeping aside, must be
# named in tools/allowed-statics.txt with its reason. All state a run touches lives in objects
# it owns and passes.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
allowed=$(grep -v '^#' "$here/allowed-statics.txt" | awk '{print $1}' | grep -v '^$' || true)
status=0
for lib in platform mux core callsign reply search errors run check samd fbb; do
  archive="$build/libkestrail_$lib.a"
  [ -f "$archive" ] || { echo "check-statics: $archive missing (build first)" >&2; exit 2; }
  while read -r symbol; do
    [ -n "$symbol" ] || continue
    if ! grep -qxF "$symbol" <<<"$allowed"; then
      echo "check-statics: mutable static in $lib: $symbol" >&2
      status=1
    fi
  done < <(objdump -t "$archive" | awk '
      / O / && ($4 ~ /^\.bss/ || $4 ~ /^\.data/) && $4 !~ /^\.data\.rel\.ro/ &&
      $NF !~ /^DW\.ref\./ && $NF !~ /^_ZStL8__ioinit/ && $NF !~ /^__dso_handle/ { print $NF }' |
    sort -u)
done
[ "$status" -eq 0 ] && echo "check-statics: no mutable static in product code"
exit "$status"
