#!/usr/bin/env bash
# make test-systemd: the Debian package under a booted systemd.
#
# Boots a Debian container (debootstrap of this machine's suite, cached in BUILD/systemd-root and
# copied afresh to BUILD/systemd-run for each run) with systemd-nspawn, installs BUILD's
# kestrail_*.deb, and runs the scenarios against the installed units, as a sysop would set them
# up (README, "Running beside the BBS"): the working directory /srv/bbs/kestrail owned by bbs,
# samd with a callbook, kestrail@srv-bbs-kestrail.path enabled. Every request carries a tag of
# its own as its subject (a file that does not exist), so each is counted in KESTRAIL.LOG and in
# MSGXCH.OUT: every one must be there exactly once. Then removal and purge.
#
# Usage: tools/systemd/test-systemd.sh [BUILD]   (default build; run as root)
# Skipped, with one line, where no container can be booted. Logs: BUILD/systemd-test/.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$top/${1:-build}
root=$build/systemd-root
run=$build/systemd-run
logs=$build/systemd-test
instance=srv-bbs-kestrail
work=/srv/bbs/kestrail
path_unit=kestrail@$instance.path
batch_unit=kestrail@$instance.service
started=$SECONDS
# Every wait ends by this time, so that the whole run stays well under 15 minutes.
deadline=$((SECONDS + 720))
# The end of a wait of `limit` seconds from now, no later than the deadline.
until_in() {
  local end=$((SECONDS + $1))
  [ $end -le $deadline ] || end=$deadline
  echo $end
}

say() { printf 'test-systemd: %s\n' "$*"; }
skip() {
  say "skipped: $*"
  exit 0
}

# ---- what the machine needs ----------------------------------------------------------------
[ "$(id -u)" = 0 ] || skip "booting a container needs root"
deb=$(ls "$build"/kestrail_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { say "no package in $build: run make package first"; exit 1; }
if ! command -v debootstrap >/dev/null || ! command -v systemd-nspawn >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq debootstrap systemd-container; } >/dev/null 2>&1
fi
command -v debootstrap >/dev/null || skip "debootstrap is missing and could not be installed"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing and could not be installed"
mkdir -p "$logs"
rm -f "$logs"/*

# The suite of this machine and the mirror its apt sources name.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || skip "this machine's Debian suite is unknown (/etc/os-release)"
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources \
  2>/dev/null | grep -v security | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' \
  /etc/apt/sources.list 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}

# ---- the root file system, made once ---------------------------------------------------------
if [ ! -e "$root/.kestrail-root-ready" ]; then
  deadline=$((deadline + 300))
  say "debootstrap $suite from $mirror into $root (once; about a minute)"
  rm -rf "$root" "$root.tmp"
  timeout 600 debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$suite" \
    "$root.tmp" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { rm -rf "$root.tmp"; skip "debootstrap failed (log: $logs/debootstrap.log)"; }
  touch "$root.tmp/.kestrail-root-ready"
  mv "$root.tmp" "$root"
fi
rm -rf "$run"
cp -a --reflink=auto "$root" "$run" || { say "cannot copy $root"; exit 1; }
cp "$deb" "$run/root/kestrail.deb"

# ---- the container ---------------------------------------------------------------------------
nspawn=""
leader=""
boots=0
# Boots the container in the background; sets nspawn (its pid) and leader (the container's
# pid 1). False when it does not come up within 60 s.
boot() {
  boots=$((boots + 1))
  setsid systemd-nspawn -D "$run" --boot --machine="kestrail-test-$$-$boots" --register=no \
    --keep-unit --console=passive --private-network </dev/null >"$logs/nspawn-$boots.log" 2>&1 &
  nspawn=$!
  leader=""
  local i
  for i in $(seq 100); do
    # nspawn's child becomes the container's systemd once it has set the container up.
    leader=$(cat /proc/"$nspawn"/task/*/children 2>/dev/null | awk '{print $1; exit}')
    [ -n "$leader" ] && [ "$(cat /proc/"$leader"/comm 2>/dev/null)" = systemd ] && break
    leader=""
    kill -0 "$nspawn" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$leader" ] || return 1
  # Until its systemd has made its socket, systemctl cannot reach it.
  local state="" end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ] && [ -z "$state" ]; do
    state=$(inside_t 60 systemctl is-system-running --wait 2>/dev/null)
    [ -n "$state" ] || sleep 0.2
  done
  echo "boot $boots: $state after $((SECONDS + 60 - end)) s" >>"$logs/boot.txt"
  [ "$state" = running ] || [ "$state" = degraded ]
}
# Stops the container: poweroff inside, then SIGTERM and SIGKILL to nspawn by its pid.
halt() {
  [ -n "$nspawn" ] || return 0
  if kill -0 "$nspawn" 2>/dev/null && [ -n "$leader" ]; then
    inside_t 10 systemctl poweroff >/dev/null 2>&1
  fi
  local i
  for signal in "" TERM KILL; do
    [ -n "$signal" ] && kill -"$signal" "$nspawn" 2>/dev/null
    for i in $(seq 100); do
      kill -0 "$nspawn" 2>/dev/null || break
      sleep 0.2
    done
    kill -0 "$nspawn" 2>/dev/null || break
  done
  wait "$nspawn" 2>/dev/null
  nspawn=""
  leader=""
}
trap 'halt' EXIT
trap 'exit 130' INT TERM

# Runs a command in the container, bounded by `limit` seconds.
inside_t() {
  local limit=$1
  shift
  timeout "$limit" nsenter -t "$leader" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 SYSTEMD_PAGER=cat "$@"
}
inside() { inside_t 60 "$@"; }
# The values of properties of a unit, in the order asked, separated by blanks.
props() {
  local unit=$1 key
  shift
  for key in "$@"; do printf '%s ' "$(inside systemctl show -p "$key" --value "$unit")"; done
}
# Runs a shell command as the BBS user bbs in the working directory.
as_bbs() { inside_t "${LIMIT:-60}" runuser -u bbs -- sh -c "cd $work && $1"; }

# ---- results ---------------------------------------------------------------------------------
passed=()
failed=()
mark=$SECONDS
pass() {
  passed+=("$1")
  say "PASS $1${2:+: $2} ($((SECONDS - mark)) s)"
  mark=$SECONDS
}
fail() {
  failed+=("$1")
  say "FAIL $1${2:+: $2} ($((SECONDS - mark)) s)"
  mark=$SECONDS
}

# ---- batches and counting --------------------------------------------------------------------
stage=/srv/stage
mkdir -p "$run$stage"
# Writes the batch PREFIX with N requests (tags PREFIX000000.TXT on) from CALL to
# /srv/stage/NAME in the container.
make_batch() {
  local prefix=$1 count=$2 name=$3 call=${4:-N1DEMO} first=${5:-0}
  awk -v p="$prefix" -v n="$count" -v c="$call" -v f="$first" 'BEGIN {
    for (i = f; i < f + n; i++)
      printf "SP MSGXCH < %s $%s%06d\r\n%s%06d.TXT\r\nR:261222/1600Z @:N0BBS.#NOCAL.CA.USA.NA\r\n\r\n/EX\r\n", c, p, i, p, i
  }' >"$run$stage/$name"
  chmod 644 "$run$stage/$name"
}
log_file=$run$work/home/KESTRAIL.LOG
out_file=$run$work/MSGXCH.OUT
# How the requests PREFIX000000 to PREFIX(N-1) are answered, in KESTRAIL.LOG and MSGXCH.OUT:
# "ONCE MISSING TWICE" for each of the two files.
tally() {
  local prefix=$1 count=$2 file
  for file in "$log_file" "$out_file"; do
    if [ ! -e "$file" ]; then
      printf '0 %s 0 ' "$count"
      continue
    fi
    tr -d '\r' <"$file" | awk -v p="$prefix" -v n="$count" -v log_form="$([ "$file" = "$log_file" ] && echo 1)" '
      {
        if (log_form) {
          if (!match($0, " " p "[0-9][0-9][0-9][0-9][0-9][0-9]\\.TXT ")) next
          tag = substr($0, RSTART + 1, RLENGTH - 2)
        } else {
          if ($0 !~ "^File not found > " p "[0-9][0-9][0-9][0-9][0-9][0-9]\\.TXT$") next
          tag = substr($0, 18)
        }
        seen[tag]++
      }
      END {
        once = 0; twice = 0
        for (t in seen) { if (seen[t] == 1) once++; else twice++ }
        printf "%d %d %d ", once, n - once - twice, twice
      }'
  done
}
# Says how the batch was answered, e.g. "log 20 once, out 20 once".
tally_text() {
  read -r lo lm lt oo om ot <<<"$(tally "$1" "$2")"
  printf 'log %s once, %s missing, %s twice; out %s once, %s missing, %s twice' \
    "$lo" "$lm" "$lt" "$oo" "$om" "$ot"
}
# True when every request of the batch is answered exactly once in both files.
answered_once() {
  local counts
  counts=$(tally "$1" "$2")
  [ "$counts" = "$2 0 0 $2 0 0 " ]
}
# True when the batch service is not running and no export waits.
idle() {
  local state
  state=$(inside systemctl is-active "$batch_unit" 2>/dev/null)
  [ "$state" != active ] && [ "$state" != activating ] && [ "$state" != deactivating ] &&
    [ ! -e "$run$work/MSGXCH.IN" ] && [ ! -e "$run$work/msgxch.in" ]
}
# Waits up to LIMIT seconds until every request of each batch (PREFIX COUNT pairs) has been
# answered and the units are idle, then a moment more, so that an answer given twice shows.
wait_answered() {
  local limit=$1
  shift
  local end all quiet=0
  end=$(until_in "$limit")
  while [ $SECONDS -lt $end ]; do
    all=1
    local args=("$@")
    local i
    for ((i = 0; i < ${#args[@]}; i += 2)); do
      read -r lo _ lt oo _ ot <<<"$(tally "${args[i]}" "${args[i + 1]}")"
      [ $((lo + lt)) -ge "${args[i + 1]}" ] && [ $((oo + ot)) -ge "${args[i + 1]}" ] || all=0
    done
    # Idle for 3 s with requests unanswered: nothing is going to answer them.
    if idle; then
      [ $all = 1 ] && break
      quiet=$((quiet + 1))
      [ $quiet -ge 6 ] && break
    else
      quiet=0
    fi
    sleep 0.5
  done
  sleep 1
}
# Records the scenario NAME as passed when each batch (PREFIX COUNT pairs) is answered once.
judge() {
  local name=$1
  shift
  local ok=1 text="" i args=("$@")
  for ((i = 0; i < ${#args[@]}; i += 2)); do
    answered_once "${args[i]}" "${args[i + 1]}" || ok=0
    text+="${text:+; }${args[i]}x${args[i + 1]}: $(tally_text "${args[i]}" "${args[i + 1]}")"
  done
  if [ $ok = 1 ]; then pass "$name" "$text"; else fail "$name" "$text"; fi
}
# Clears what a failed scenario left, so that the next starts from an idle directory.
tidy() {
  local end
  end=$(until_in 90)
  while [ $SECONDS -lt $end ] && ! idle; do sleep 0.5; done
  as_bbs 'rm -f MSGXCH.IN msgxch.in MSGXCH.BAD MSGXCH.JNL .export.tmp' >/dev/null 2>&1
}
# Waits until the batch service runs and has answered at least N requests of the batch PREFIX
# (COUNT of them), up to 60 s. False when it does not.
wait_running() {
  local prefix=$1 count=$2 least=$3 end lo lt
  end=$(until_in 60)
  while [ $SECONDS -lt $end ]; do
    read -r lo _ lt _ <<<"$(tally "$prefix" "$count")"
    [ $((lo + lt)) -ge "$least" ] && [ "$(inside systemctl is-active "$batch_unit")" = activating ] &&
      return 0
    sleep 0.2
  done
  return 1
}

# ---- the scenarios ---------------------------------------------------------------------------
say "booting $suite with systemd-nspawn"
boot || skip "the container did not boot (log: $logs/nspawn-1.log)"
say "container up after $((SECONDS - started)) s"

# Installation: the user, samd enabled; without a callbook samd says so once and stays stopped.
if inside dpkg -i /root/kestrail.deb >"$logs/install.log" 2>&1; then
  pass "install" "dpkg -i"
else
  fail "install" "dpkg -i failed (log: $logs/install.log)"
  exit 1
fi
sleep 3
uid=$(inside getent passwd bbs | cut -d: -f3)
if [ -n "$uid" ] && [ "$uid" -lt 1000 ]; then pass "system user" "bbs has uid $uid"; else
  fail "system user" "bbs: '${uid}'"
fi
samd_state=$(props samd.service ActiveState Result NRestarts ExecMainStatus)
samd_lines=$(inside journalctl -u samd.service -o cat --no-pager | grep -c 'callbook.txt: ')
if [ "$(inside systemctl is-enabled samd.service)" = enabled ] &&
  [ "$samd_state" = "failed exit-code 0 1 " ] && [ "$samd_lines" = 1 ]; then
  pass "samd without a callbook" "enabled, said so once, not restarted ($samd_state)"
else
  fail "samd without a callbook" "state $samd_state, $samd_lines lines about the callbook"
fi

# The sysop's set-up: a callbook (the example's calls among two million invented ones, so that
# samd takes a while to load it), the working directory, the path unit.
{
  cat "$run/usr/share/doc/kestrail/examples/callbook.txt"
  awk 'BEGIN { for (i = 0; i < 2000000; i++) printf "X%07dQ Name%d\n", i, i % 1000 }'
} >"$run/var/lib/kestrail/callbook.txt"
inside sh -c "mkdir -p /srv/bbs && cp -r /usr/share/kestrail/example $work && chown -R bbs:bbs /srv/bbs"
inside systemctl restart samd.service
if [ "$(props samd.service Type ActiveState)" = "notify active " ] &&
  inside journalctl -u samd.service -o cat --no-pager | grep -q 'serving identifier 99h'; then
  pass "samd with a callbook" "Type=notify, active"
else
  fail "samd with a callbook" "$(inside systemctl status samd.service --no-pager 2>&1 | head -5 | tr '\n' ' ')"
fi
inside systemd-analyze security samd.service --no-pager >"$logs/security.txt" 2>&1
exposure=$(sed -n 's/.*Overall exposure level for samd.service: \([0-9.]*\).*/\1/p' "$logs/security.txt")
if [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }'; then
  pass "samd hardening" "systemd-analyze security: exposure $exposure"
else
  fail "samd hardening" "exposure '${exposure}' (log: $logs/security.txt)"
fi
inside systemctl reload samd.service
sleep 2
if [ "$(inside systemctl is-active samd.service)" = active ] &&
  inside journalctl -u samd.service -o cat --no-pager | grep -q 'reloaded; the new callbook is in service'; then
  pass "samd reload" "systemctl reload: reloaded, still active"
else
  fail "samd reload" "$(inside systemctl is-active samd.service)"
fi
inside systemctl enable --now "$path_unit" >/dev/null 2>&1
if [ "$(inside systemctl is-active "$path_unit")" = active ]; then pass "path unit enabled"; else
  fail "path unit enabled" "$(inside systemctl is-active "$path_unit")"
fi

# An export written at once.
make_batch AA 20 aa.in
as_bbs "cp $stage/aa.in MSGXCH.IN"
wait_answered 60 AA 20
judge "written at once" AA 20
tidy

# Written slowly: a pause of 1.5 s with the file closed between the parts (the settle time, 2 s
# on the monotonic clock, outlasts it), and pauses of 1.5 s and 3 s with the file held open.
make_batch AB 10 ab.in
size=$(($(stat -c %s "$run$stage/ab.in") / 2))
as_bbs "head -c $size $stage/ab.in >MSGXCH.IN; sleep 1.5; tail -c +$((size + 1)) $stage/ab.in >>MSGXCH.IN"
wait_answered 60 AB 10
judge "written slowly, a 1.5 s pause, closed between" AB 10
tidy
for pause in 1.5 3; do
  prefix=AC
  [ "$pause" = 3 ] && prefix=AD
  count=$([ "$pause" = 3 ] && echo 50 || echo 10)
  make_batch $prefix "$count" slow.in
  size=$(($(stat -c %s "$run$stage/slow.in") / 2 + 7))
  as_bbs "exec 3>MSGXCH.IN; head -c $size $stage/slow.in >&3; sleep $pause; tail -c +$((size + 1)) $stage/slow.in >&3; exec 3>&-"
  wait_answered 60 $prefix "$count"
  judge "written slowly, a $pause s pause, held open" $prefix "$count"
  tidy
done

# Renamed into place, as the README recommends.
make_batch AE 20 ae.in
as_bbs "cp $stage/ae.in .export.tmp && mv .export.tmp MSGXCH.IN"
wait_answered 60 AE 20
judge "renamed into place" AE 20
tidy

# LinFBB's lower-case name.
make_batch AF 5 af.in
as_bbs "cp $stage/af.in msgxch.in"
wait_answered 60 AF 5
judge "lower-case msgxch.in" AF 5
tidy

# A new export renamed onto MSGXCH.IN while a batch of 2,000 runs.
make_batch BA 2000 ba.in
make_batch BB 100 bb.in
as_bbs "cp $stage/ba.in MSGXCH.IN"
if wait_running BA 2000 50; then
  as_bbs "cp $stage/bb.in .export.tmp && mv .export.tmp MSGXCH.IN"
  wait_answered 300 BA 2000 BB 100
  judge "renamed into place while a batch runs" BA 2000 BB 100
else
  fail "renamed into place while a batch runs" "the first batch did not start: $(tally_text BA 2000)"
fi
tidy

# MSGXCH.IN rewritten in place (">") while a batch of 2,000 runs.
make_batch BC 2000 bc.in
make_batch BD 100 bd.in
as_bbs "cp $stage/bc.in MSGXCH.IN"
if wait_running BC 2000 50; then
  as_bbs "cat $stage/bd.in >MSGXCH.IN"
  wait_answered 300 BC 2000 BD 100
  judge "rewritten while a batch runs" BC 2000 BD 100
else
  fail "rewritten while a batch runs" "the first batch did not start: $(tally_text BC 2000)"
fi
tidy

# An export every second for 12 s with KESTRAIL_SETTLE_SECONDS=0: no start limit stops the units.
dropin=/run/systemd/system/$batch_unit.d
inside sh -c "mkdir -p $dropin && printf '[Service]\nEnvironment=KESTRAIL_SETTLE_SECONDS=0\n' >$dropin/settle.conf && systemctl daemon-reload"
for i in $(seq 0 11); do
  make_batch CA 1 "ca$i.in" N1DEMO "$i"
  as_bbs "cp $stage/ca$i.in .export.tmp && mv .export.tmp MSGXCH.IN"
  sleep 1
done
wait_answered 60 CA 12
path_state=$(props "$path_unit" ActiveState Result)
if answered_once CA 12 && [ "$path_state" = "active success " ]; then
  pass "an export each second, settle 0" "$(tally_text CA 12); path unit $path_state"
else
  fail "an export each second, settle 0" "$(tally_text CA 12); path unit $path_state"
fi
inside sh -c "rm -r $dropin && systemctl daemon-reload"
tidy

# A failed run: the activity log is read-only. It is kept as MSGXCH.BAD, systemctl status shows
# the failure, journalctl -p err the failure line; mended, the batch is answered once.
make_batch DA 5 da.in
as_bbs "chmod 444 home/KESTRAIL.LOG && cp $stage/da.in MSGXCH.IN"
end=$(until_in 60)
while [ $SECONDS -lt $end ] && [ "$(inside systemctl is-failed "$batch_unit")" != failed ]; do sleep 0.5; done
status=$(inside systemctl status "$batch_unit" --no-pager 2>&1)
errors=$(inside journalctl -u "$batch_unit" -p err -o cat --no-pager 2>&1)
echo "$status" >"$logs/failed-status.txt"
echo "$errors" >"$logs/failed-journal.txt"
if [ -e "$run$work/MSGXCH.BAD" ] && grep -q 'Active: failed' <<<"$status" &&
  grep -q 'status=75' <<<"$status" && grep -q '^kestrail: the run failed with error 75' <<<"$errors"; then
  pass "a failed run" "kept as MSGXCH.BAD, 'Active: failed', status=75, in journalctl -p err"
else
  fail "a failed run" "see $logs/failed-status.txt and failed-journal.txt"
fi
as_bbs "chmod 644 home/KESTRAIL.LOG && mv MSGXCH.BAD MSGXCH.IN"
wait_answered 60 DA 5
judge "a failed run, answered after it is mended" DA 5
tidy

# An upgrade (the same package again): samd restarted, the path unit still watching.
samd_pid=$(inside systemctl show -p MainPID --value samd.service)
inside dpkg -i /root/kestrail.deb >"$logs/upgrade.log" 2>&1
sleep 1
new_pid=$(inside systemctl show -p MainPID --value samd.service)
make_batch EA 5 ea.in
as_bbs "cp $stage/ea.in MSGXCH.IN"
wait_answered 60 EA 5
if [ "$new_pid" != 0 ] && [ "$new_pid" != "$samd_pid" ] && answered_once EA 5 &&
  [ "$(inside systemctl is-active samd.service)" = active ]; then
  pass "upgrade" "samd restarted (pid $samd_pid, then $new_pid); $(tally_text EA 5)"
else
  fail "upgrade" "samd pid $samd_pid, then $new_pid; $(tally_text EA 5)"
fi
tidy

# Boot with a batch waiting: answered after boot, with names (samd was ready before it ran).
inside systemctl stop "$path_unit"
make_batch FA 30 fa.in N1DEMO
as_bbs "cp $stage/fa.in MSGXCH.IN"
halt
if boot; then
  wait_answered 120 FA 30
  named=$(tr -d '\r' <"$out_file" | grep -c '^Sorry, Dana FA[0-9]\{6\}\.TXT is not available$')
  if answered_once FA 30 && [ "$named" = 30 ]; then
    pass "boot with a batch waiting" "$(tally_text FA 30); $named of 30 replies greet Dana"
  else
    fail "boot with a batch waiting" "$(tally_text FA 30); $named of 30 replies greet Dana"
  fi
else
  fail "boot with a batch waiting" "the container did not boot again"
  exit 1
fi
tidy

# Removal: nothing runs, and an export left afterwards starts nothing.
inside dpkg -r kestrail >"$logs/remove.log" 2>&1
sleep 1
make_batch GA 3 ga.in
inside sh -c "cp $stage/ga.in $work/MSGXCH.IN"
sleep 4
programs=$(inside sh -c 'cat /proc/[0-9]*/comm' 2>/dev/null | grep -cE '^(samd|kestrail)$')
units=$(inside systemctl list-units --all --plain --no-legend \
  --state=active,activating,deactivating,reloading,failed 'kestrail@*' 'samd*' | grep -c .)
failed_units=$(inside systemctl list-units --failed --plain --no-legend | grep -c kestrail)
if [ "$programs" = 0 ] && [ "$units" = 0 ] && [ "$failed_units" = 0 ] && [ -e "$run$work/MSGXCH.IN" ]; then
  pass "remove" "no samd or kestrail running, no unit active or failed, the export left alone"
else
  fail "remove" "$programs programs, $units units, $failed_units failed units"
  inside systemctl list-units --all --no-pager 'kestrail@*' 'samd*' >"$logs/remove-units.txt" 2>&1
fi

# Purge: no unit files, no enable links.
inside dpkg -P kestrail >"$logs/purge.log" 2>&1
left=$(inside find /etc/systemd /lib/systemd/system /usr/lib/systemd/system \
  \( -name 'kestrail@*' -o -name 'samd.service' \) 2>/dev/null)
files=$(inside systemctl list-unit-files --no-legend 'kestrail@*' 'samd*' | grep -c .)
if [ -z "$left" ] && [ "$files" = 0 ]; then
  pass "purge" "no unit files, no enable links"
else
  fail "purge" "left: $(echo "$left" | tr '\n' ' ') ($files unit files)"
fi

halt
say "${#passed[@]} passed, ${#failed[@]} failed, in $((SECONDS - started)) s"
for name in "${failed[@]}"; do say "failed: $name"; done
[ ${#failed[@]} = 0 ]
