#!/usr/bin/env bash
# Builds the Debian package from this build tree into a temporary directory and lists its
# contents: the programs, the man pages, the example and the units, all under /usr.
# Usage: package_test.sh BUILD_DIR [CPACK]
set -euo pipefail
build=$1
cpack=${2:-cpack}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not available: package not built"; exit 0; }

(cd "$build" && "$cpack" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$tmp"/kestrail_*.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | sort >"$tmp/contents"
cat "$tmp/contents"
for f in /usr/bin/kestrail /usr/sbin/samd /usr/share/man/man1/kestrail.1 \
  /usr/share/man/man1/kestrail-check.1 /usr/share/man/man5/kestrail-files.5 \
  /usr/share/man/man8/samd.8 /usr/share/kestrail/example/KESTRAIL.CFG \
  /usr/lib/systemd/system/samd.service /usr/lib/systemd/system/kestrail@.path \
  /usr/lib/systemd/system/kestrail@.service; do
  grep -qx "$f" "$tmp/contents" || fail "not in the package: $f"
done
[ -x "$build/kestrail-check" ] && { grep -qx /usr/bin/kestrail-check "$tmp/contents" || fail "kestrail-check"; }
dpkg-deb -f "$deb" Package Version Architecture
grep -qx 'ExecStart=/usr/bin/kestrail' <(dpkg-deb --fsys-tarfile "$deb" |
  tar -xO ./usr/lib/systemd/system/kestrail@.service) || fail "the packaged unit's ExecStart"
echo "package: ok"
