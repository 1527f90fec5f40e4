#!/usr/bin/env bash
# Lays out a sample BBS working directory under <build>/demo, checks it with kestrail-check,
# shows the batch, runs kestrail there with the callsign service beside it, prints everything
# the run wrote and why each held reply was held, runs a second batch that fails, and reports
# both with kestrail-report.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"
bin="$top/$build"

show() {
  echo "==================== $1"
  # Show CR LF files as plain lines.
  tr -d '\r' < "$2"
  echo
}

# The addresses a reply file's messages go to, each once.
addresses_of() { tr -d '\r' < "$1" | sed -n 's/^SP \([^ ]*\) < .*/\1/p' | sort -u; }

run_demo() {
  rm -rf "$demo"
  mkdir -p "$demo"
  cp -r "$top/demo/bbs/." "$demo/"
  # The inbound exchange file as the BBS exports it: CR LF line ends.
  sed 's/$/\r/' "$demo/MSGXCH.IN.txt" > "$demo/MSGXCH.IN"
  sed 's/$/\r/' "$demo/SECOND.IN.txt" > "$demo/second-batch.in"
  rm "$demo/MSGXCH.IN.txt" "$demo/SECOND.IN.txt"

  export KESTRAIL_MUX_DIR="$demo/mux"
  samd_pid=""
  if [ -x "$bin/samd" ]; then
    "$bin/samd" --dir "$KESTRAIL_MUX_DIR" "$top/demo/callbook.txt" 2>"$demo/samd.log" &
    samd_pid=$!
    for _ in $(seq 50); do [ -S "$KESTRAIL_MUX_DIR/mux-99.sock" ] && break; sleep 0.1; done
  fi
  stop_samd() { [ -n "$samd_pid" ] && kill "$samd_pid" 2>/dev/null && wait "$samd_pid" 2>/dev/null; true; }
  trap stop_samd EXIT

  cd "$demo"
  echo "==================== the sysop checks the set-up before the first batch"
  echo "\$ kestrail-check"
  # Status 1 (warnings) must not stop the demo; 2 (a file cannot be read) does.
  "$bin/kestrail-check" || [ $? -eq 1 ]
  echo
  show "the batch the BBS exported for the server: MSGXCH.IN" MSGXCH.IN
  echo "==================== the BBS starts kestrail in $demo"
  echo "\$ kestrail"
  "$bin/kestrail"
  echo
  stop_samd
  samd_pid=""
  for f in *.OUT; do
    if [ -f "$f" ] && [ "$f" != MSGXCH.OUT ]; then
      show "held reply file $f" "$f"
      echo "==================== why $f holds these replies: the rule that decides for each requester"
      for address in $(addresses_of "$f"); do
        echo "\$ kestrail-check --route $address"
        "$bin/kestrail-check" --route "$address"
        echo
      done
    fi
  done
  show "outbound exchange file MSGXCH.OUT" MSGXCH.OUT
  show "activity log home/KESTRAIL.LOG" home/KESTRAIL.LOG
  show "rotating trailer list home/ROTATE.TRL after the run" home/ROTATE.TRL
  [ -f samd.log ] && show "callsign service log" samd.log
  echo "==================== the inbound file is gone after the run:"
  ls

  echo
  echo "==================== a second run, with the callsign service stopped (no greetings):"
  echo "==================== its batch ends right after a command line"
  mv second-batch.in MSGXCH.IN
  show "the second batch: MSGXCH.IN" MSGXCH.IN
  before=$(wc -c < MSGXCH.OUT)
  echo "\$ kestrail"
  "$bin/kestrail"
  echo
  echo "==================== MSGXCH.OUT gained one complete reply:"
  tail -c +"$((before + 1))" MSGXCH.OUT | tr -d '\r'
  echo
  show "error log ERROR.LOG" ERROR.LOG
  echo "==================== the failed batch is kept for the sysop as MSGXCH.BAD:"
  ls

  echo
  echo "==================== the sysop reads what the batches did"
  echo "\$ kestrail-report --html report.html"
  "$bin/kestrail-report" --html report.html
  echo
  echo "==================== the same report as one page with charts: $demo/report.html"
}

# On a terminal the console's status lines are padded to overwrite row 24 of the screen, and
# listing cells are padded to their columns; in a file or a pipe the blanks at the ends of the
# lines only get in the way, so they are dropped there.
if [ -t 1 ]; then
  run_demo
else
  run_demo | sed 's/ *$//'
fi
