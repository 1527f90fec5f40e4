#!/usr/bin/env bash
# Checks a built Debian package (make package): its contents (the programs, the man pages, the
# documentation, the example and the units), the control fields, the maintainer scripts
# debhelper made, and the programs: stripped, linked with BIND_NOW and built with fortified
# calls.
# Usage: package_test.sh KESTRAIL.DEB
set -euo pipefail
deb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | sort >"$tmp/contents"
for f in /usr/bin/kestrail /usr/bin/kestrail-check /usr/bin/kestrail-fbb /usr/bin/kestrail-report /usr/sbin/samd \
  /usr/libexec/kestrail/kestrail-settle \
  /usr/share/man/man1/kestrail.1.gz /usr/share/man/man1/kestrail-check.1.gz /usr/share/man/man1/kestrail-report.1.gz \
  /usr/share/man/man1/kestrail-fbb.1.gz /usr/share/man/man5/kestrail-files.5.gz \
  /usr/share/man/man8/samd.8.gz \
  /usr/share/doc/kestrail/copyright /usr/share/doc/kestrail/changelog.gz \
  /usr/share/doc/kestrail/README.md.gz /usr/share/doc/kestrail/fbb.md.gz \
  /usr/share/doc/kestrail/examples/callbook.txt \
  /usr/share/kestrail/example/KESTRAIL.CFG /usr/share/kestrail/samd.default \
  /usr/lib/sysusers.d/kestrail.conf /var/lib/kestrail \
  /lib/systemd/system/samd.service /lib/systemd/system/kestrail@.path \
  /lib/systemd/system/kestrail@.service; do
  grep -qx "$f" "$tmp/contents" || fail "not in the package: $f"
done
if grep -q '^/usr/lib/systemd' "$tmp/contents"; then fail "units under /usr/lib/systemd"; fi

[ "$(dpkg-deb -f "$deb" Package)" = kestrail ] || fail "Package"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Depends | grep -q 'libsystemd0' || fail "Depends lacks libsystemd0"
# The changelog's newest entry is this version.
dpkg-deb -x "$deb" "$tmp/root"
changelog=$(gzip -dc "$tmp/root/usr/share/doc/kestrail/changelog.gz")
[ "${changelog%%$'\n'*}" = "kestrail ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first line is not for version $version"
# The description: every line under 80 characters, and none shown verbatim (two leading blanks).
dpkg-deb -f "$deb" Description >"$tmp/description"
if awk 'length($0) > 79 || /^  /' "$tmp/description" | grep -q .; then
  cat "$tmp/description" >&2
  fail "a description line is too long or starts with two blanks"
fi
grep -q kestrail-fbb "$tmp/description" || fail "the description does not name kestrail-fbb"

# The units name the programs where the package puts them; samd's defaults agree.
units=$tmp/root/lib/systemd/system
grep -qx 'ExecStart=/usr/bin/kestrail' "$units/kestrail@.service" || fail "kestrail@.service ExecStart"
grep -q '^ExecStartPre=/usr/libexec/kestrail/kestrail-settle ' "$units/kestrail@.service" ||
  fail "kestrail@.service ExecStartPre"
grep -qx 'Type=notify' "$units/samd.service" || fail "samd.service is not Type=notify"
unit_default=$(sed -n 's/^Environment=SAMD_DATABASES=//p' "$units/samd.service")
file_default=$(sed -n 's/^SAMD_DATABASES="\(.*\)"$/\1/p' "$tmp/root/usr/share/kestrail/samd.default")
[ -n "$unit_default" ] && [ "$unit_default" = "$file_default" ] ||
  fail "samd.service's SAMD_DATABASES ($unit_default) is not samd.default's ($file_default)"

# The maintainer scripts: the user before samd starts, samd stopped on removal, the sysop's
# instances stopped on removal and their links removed on purge.
dpkg-deb -e "$deb" "$tmp/control"
postinst=$tmp/control/postinst
grep -q 'systemd-sysusers' "$postinst" || fail "postinst does not create the user"
[ "$(grep -n 'systemd-sysusers' "$postinst" | head -1 | cut -d: -f1)" -lt \
  "$(grep -n "deb-systemd-invoke .*samd.service" "$postinst" | head -1 | cut -d: -f1)" ] ||
  fail "postinst starts samd before it creates the user"
grep -q "deb-systemd-helper enable 'samd.service'" "$postinst" || fail "postinst does not enable samd"
grep -q "deb-systemd-invoke stop 'samd.service'" "$tmp/control/prerm" || fail "prerm does not stop samd"
grep -q "deb-systemd-invoke stop 'kestrail@\*.path'" "$tmp/control/prerm" ||
  fail "prerm does not stop the path units"
grep -q "deb-systemd-helper purge 'samd.service'" "$tmp/control/postrm" || fail "postrm purge"
grep -q -- "-lname '\*/kestrail@.path'" "$tmp/control/postrm" || fail "postrm keeps instance links"

# The programs: stripped, BIND_NOW, fortified. (readelf's output is kept first: grep -q would
# end the pipe early.)
for program in usr/bin/kestrail usr/bin/kestrail-check usr/bin/kestrail-fbb usr/sbin/samd; do
  elf=$tmp/root/$program
  readelf -S -W "$elf" >"$tmp/sections"
  readelf -d -W "$elf" >"$tmp/dynamic"
  readelf --dyn-syms -W "$elf" >"$tmp/symbols"
  if grep -qE '\.(debug_info|symtab) ' "$tmp/sections"; then fail "$program is not stripped"; fi
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' "$tmp/dynamic" || fail "$program is not linked with BIND_NOW"
  grep -q '__[a-z_]*_chk' "$tmp/symbols" || fail "$program has no fortified calls"
  if [ "$program" = usr/sbin/samd ]; then
    grep -q 'libsystemd' "$tmp/dynamic" || fail "samd is not linked with libsystemd"
  elif grep -q 'libsystemd' "$tmp/dynamic"; then
    fail "$program is linked with libsystemd"
  fi
done
echo "package: ok"
