#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage (debhelper, debian/) from a copy of the
# sources in BUILD/package, so that the source tree stays clean, puts kestrail_*.deb into BUILD,
# and checks it: lintian (no error, no warning) and dist/package_test.sh (its contents).
# Usage: tools/package.sh [BUILD] (default build). JOBS sets the build's parallel jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/${1:-build}
jobs=${JOBS:-6}
work=$build/package
rm -rf "$work"
mkdir -p "$work/kestrail"
# The sources as they are in the tree, committed or not, without the build trees.
(cd "$top" && tar --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - .) |
  tar -xf - -C "$work/kestrail"
# The test suite runs in `make test`; the package build only builds.
(cd "$work/kestrail" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) ||
  { tail -40 "$work/build.log" >&2; echo "make package: dpkg-buildpackage failed (log: $work/build.log)" >&2; exit 1; }
deb=$(ls "$work"/kestrail_*.deb)
rm -f "$build"/kestrail_*.deb
cp "$deb" "$build/"
deb=$build/$(basename "$deb")
echo "built $deb"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" "$work"/kestrail_*.changes ||
    { echo "make package: lintian found errors or warnings" >&2; exit 1; }
  echo "lintian: no errors, no warnings"
else
  echo "lintian not installed: the package is not linted"
fi
bash "$top/dist/package_test.sh" "$deb"
