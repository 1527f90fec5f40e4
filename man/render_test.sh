#!/usr/bin/env bash
# Renders every man page with warnings switched on; any warning fails the test.
# Usage: render_test.sh MAN_DIR
set -euo pipefail
dir=$1
pages=(kestrail.1 kestrail-check.1 kestrail-report.1 kestrail-fbb.1 kestrail-files.5 samd.8)
status=0
for page in "${pages[@]}"; do
  file=$dir/$page
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null) || status=1
  elif command -v groff >/dev/null; then
    out=$(groff -man -ww -b -z -Tutf8 "$file" 2>&1) || status=1
  else
    echo "neither man nor groff available"
    exit 1
  fi
  if [ -n "$out" ]; then
    echo "$page:"
    echo "$out"
    status=1
  fi
done
[ $status -eq 0 ] && echo "${#pages[@]} man pages render without warnings"
exit $status
