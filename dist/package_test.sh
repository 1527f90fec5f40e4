#!/usr/bin/env bash
# Builds the Debian package from this build tree into a temporary directory and lists its
# contents: the programs, the man pages, the copyright and changelog, the example and the units,
# all under /usr.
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
for f in /usr/bin/kestrail /usr/sbin/samd /usr/share/man/man1/kestrail.1.gz \
  /usr/share/man/man1/kestrail-check.1.gz /usr/share/man/man1/kestrail-report.1.gz \
  /usr/share/man/man1/kestrail-fbb.1.gz \
  /usr/share/man/man5/kestrail-files.5.gz /usr/share/man/man8/samd.8.gz \
  /usr/share/doc/kestrail/copyright /usr/share/doc/kestrail/changelog.gz \
  /usr/share/kestrail/example/KESTRAIL.CFG \
  /usr/lib/systemd/system/samd.service /usr/lib/systemd/system/kestrail@.path \
  /usr/lib/systemd/system/kestrail@.service; do
  grep -qx "$f" "$tmp/contents" || fail "not in the package: $f"
done
[ -x "$build/kestrail-check" ] && { grep -qx /usr/bin/kestrail-check "$tmp/contents" || fail "kestrail-check"; }
[ -x "$build/kestrail-report" ] && { grep -qx /usr/bin/kestrail-report "$tmp/contents" || fail "kestrail-report"; }
[ -x "$build/kestrail-fbb" ] && { grep -qx /usr/bin/kestrail-fbb "$tmp/contents" || fail "kestrail-fbb"; }
dpkg-deb -f "$deb" Package Version Architecture
# The changelog's newest entry is this version.
version=$(dpkg-deb -f "$deb" Version)
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kestrail/changelog.gz | gzip -dc)
[ "${changelog%%$'\n'*}" = "kestrail ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first line is not for version $version"
# The description: every line under 80 characters, and none shown verbatim (two leading blanks).
dpkg-deb -f "$deb" Description >"$tmp/description"
if awk 'length($0) > 79 || /^  /' "$tmp/description" | grep -q .; then
  cat "$tmp/description" >&2
  fail "a description line is too long or starts with two blanks"
fi
grep -q kestrail-fbb "$tmp/description" || fail "the description does not name kestrail-fbb"
grep -qx 'ExecStart=/usr/bin/kestrail' <(dpkg-deb --fsys-tarfile "$deb" |
  tar -xO ./usr/lib/systemd/system/kestrail@.service) || fail "the packaged unit's ExecStart"
echo "package: ok"
