#!/usr/bin/env bash
# Installs the build tree into a temporary DESTDIR and runs the installed programs from there:
# the layout, --version, a batch on a copy of the example working directory, and the units
# (checked by systemd-analyze verify where it is available).
# Usage: install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$tmp/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install"; }

want=(
  usr/bin/kestrail usr/sbin/samd
  usr/share/doc/kestrail/copyright usr/share/doc/kestrail/changelog.gz
  usr/share/kestrail/example/KESTRAIL.CFG usr/share/kestrail/example/CARVELL.CFG
  usr/share/kestrail/example/home/KESTRAIL.REP usr/share/kestrail/samd.default
  usr/lib/systemd/system/samd.service usr/lib/systemd/system/kestrail@.path
  usr/lib/systemd/system/kestrail@.service usr/libexec/kestrail/kestrail-settle
  usr/share/doc/kestrail/README.md usr/share/doc/kestrail/fbb.md
  usr/share/doc/kestrail/examples/callbook.txt
)
[ -x "$build/kestrail-check" ] && want+=(usr/bin/kestrail-check)
[ -x "$build/kestrail-report" ] && want+=(usr/bin/kestrail-report)
[ -x "$build/kestrail-fbb" ] && want+=(usr/bin/kestrail-fbb)
for f in "${want[@]}"; do [ -e "$root/$f" ] || fail "not installed: $f"; done

# The man pages, gzipped without a time stamp (bytes 4 to 7 of the header), are the sources.
for page in man1/kestrail.1 man1/kestrail-check.1 man1/kestrail-report.1 man1/kestrail-fbb.1 \
  man5/kestrail-files.5 man8/samd.8; do
  gz=$root/usr/share/man/$page.gz
  [ -e "$gz" ] || fail "not installed: usr/share/man/$page.gz"
  gzip -dc "$gz" | cmp -s - "$top/man/${page#*/}" || fail "$page.gz is not man/${page#*/}"
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || fail "$page.gz has a time stamp"
done
gzip -dc "$root/usr/share/doc/kestrail/changelog.gz" | cmp -s - "$top/debian/changelog" ||
  fail "changelog.gz is not debian/changelog"
for f in usr/bin/kestrail usr/sbin/samd usr/libexec/kestrail/kestrail-settle; do [ -x "$root/$f" ] || fail "not executable: $f"; done
if find "$root" -name '*.IN.txt' | grep -q .; then fail "the demo's batches were installed"; fi

# The units name the programs where the package puts them.
units=$root/usr/lib/systemd/system
grep -qx 'ExecStart=/usr/bin/kestrail' "$units/kestrail@.service" || fail "kestrail@.service ExecStart"
grep -qx 'ExecStart=/usr/sbin/samd --dir /run/kestrail-mux $SAMD_DATABASES' "$units/samd.service" ||
  fail "samd.service ExecStart"
grep -qx 'ExecStartPre=/usr/libexec/kestrail/kestrail-settle ${KESTRAIL_SETTLE_SECONDS} MSGXCH.IN msgxch.in' \
  "$units/kestrail@.service" || fail "kestrail@.service ExecStartPre"
for name in MSGXCH.IN msgxch.in; do
  grep -qx "PathExists=/%I/$name" "$units/kestrail@.path" || fail "kestrail@.path PathExists $name"
done
if grep -q '@[A-Z_]*@' "$units"/*; then fail "unreplaced @VARIABLE@ in a unit"; fi

# The installed programs run from the temporary root.
[ "$("$root/usr/bin/kestrail" --version)" = "Kestrail V2.13A" ] || fail "kestrail --version"
[ "$("$root/usr/sbin/samd" --version)" = "samd (Kestrail V2.13A)" ] || fail "samd --version"

work=$tmp/work
cp -r "$root/usr/share/kestrail/example" "$work"
if [ -x "$root/usr/bin/kestrail-check" ]; then
  (cd "$work" && "$root/usr/bin/kestrail-check" >"$tmp/check.out") ||
    { cat "$tmp/check.out" >&2; fail "kestrail-check on the example is not clean"; }
  "$root/usr/bin/kestrail-check" -C "$work" --route N1DEMO@N0BBS.#NOCAL.CA.USA.NA >"$tmp/route.out" ||
    fail "kestrail-check --route"
  grep -q 'split size *3000' "$tmp/route.out" || { cat "$tmp/route.out" >&2; fail "--route result"; }
fi
printf 'SP MSGXCH < N1DEMO $T1\r\nreadme.txt\r\nR:261222/1600Z @:N0BBS.#NOCAL.CA.USA.NA\r\n\r\n/EX\r\n' \
  >"$work/MSGXCH.IN"
(cd "$work" && KESTRAIL_MUX_DIR="$work/.no-mux" "$root/usr/bin/kestrail" >"$tmp/batch.out")
[ ! -e "$work/MSGXCH.IN" ] || fail "the batch was not deleted"
grep -q $'^Located > README.TXT\r$' "$work/MSGXCH.OUT" || fail "the batch's reply"
grep -q 'N1DEMO@N0BBS.#NOCAL.CA.USA.NA README.TXT \*\* OK \*\*' "$work/home/KESTRAIL.LOG" ||
  fail "the batch's log entry"
if [ -x "$root/usr/bin/kestrail-report" ]; then
  "$root/usr/bin/kestrail-report" -C "$work" >"$tmp/report.out" || fail "kestrail-report"
  grep -q '^       1  README.TXT$' "$tmp/report.out" || { cat "$tmp/report.out" >&2; fail "the report"; }
fi

# systemd-analyze checks the programs named by the units, so the units are verified from an
# install whose prefix is a real directory; the templates are checked as instances.
if command -v systemd-analyze >/dev/null; then
  prefix=$tmp/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install2.log"
  instances=$tmp/instances
  mkdir "$instances"
  cp "$prefix/lib/systemd/system/kestrail@.path" "$instances/kestrail@srv-bbs-kestrail.path"
  cp "$prefix/lib/systemd/system/kestrail@.service" "$instances/kestrail@srv-bbs-kestrail.service"
  systemd-analyze verify --man=no "$prefix/lib/systemd/system/samd.service" \
    "$instances/kestrail@srv-bbs-kestrail.path" "$instances/kestrail@srv-bbs-kestrail.service" \
    >"$tmp/verify.out" 2>&1 || { cat "$tmp/verify.out" >&2; fail "systemd-analyze verify"; }
  [ ! -s "$tmp/verify.out" ] || { cat "$tmp/verify.out" >&2; fail "systemd-analyze verify warned"; }
else
  echo "systemd-analyze not available: units not verified"
fi
echo "installed layout and programs: ok"
