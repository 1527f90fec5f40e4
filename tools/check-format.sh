#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format not found, skipped" >&2
  exit 0
fi
status=0
while IFS= read -r file; do
  if ! clang-format "$file" | cmp -s - "$file"; then
    echo "format: $file is not clang-format clean (make format)" >&2
    status=1
  fi
done < <(git ls-files '*.cc' '*.h')
[ $status -eq 0 ] && echo "format: clean"
exit $status
