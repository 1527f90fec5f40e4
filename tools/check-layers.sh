#!/usr/bin/env bash
# Fails when a product file includes a folder above its own layer, or any product file
# includes test support. Layers, lowest first: platform mux core callsign reply search errors
# run; check (kestrail-check) and report (kestrail-report) each on run and the layers below;
# samd builds on mux and platform only; fbb (kestrail-fbb) on run and the layers below;
# testing is for tests.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
  [platform]="platform"
  [mux]="platform mux"
  [core]="platform core"
  [callsign]="platform mux callsign"
  [reply]="platform core reply"
  [search]="platform core reply search"
  [errors]="platform core errors"
  [run]="platform mux core callsign reply search errors run"
  [check]="platform mux core callsign reply search errors run check"
  [report]="platform mux core callsign reply search errors run report"
  [samd]="platform mux samd"
  [fbb]="platform mux core callsign reply search errors run fbb"
)

status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  for file in "$layer"/*.cc "$layer"/*.h; do
    [ -e "$file" ] || continue
    case "$file" in *_test.cc) continue ;; esac
    while IFS= read -r included; do
      folder=${included%%/*}
      if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
        echo "$file includes \"$included\": $folder is not below $layer" >&2
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
  done
done
[ $status -eq 0 ] && echo "layers: no product file includes a layer above its own"
exit $status
