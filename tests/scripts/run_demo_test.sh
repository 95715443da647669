#!/usr/bin/env bash
# scripts/run on a data home without a configured modem starts Quovaline on
# the virtual line: while it runs, COM1 in QV.INI names the virtual modem's
# link; when Quovaline ends, the user's own COM1 entry is back.
set -euo pipefail
root=$1
home=$(mktemp -d /tmp/qvrundemo.XXXXXX)
trap 'rm -rf "$home"' EXIT
printf '[Ports]\nCOM1=/dev/ttyS7\n' >"$home/QV.INI"

export QT_QPA_PLATFORM=offscreen
# The build is done before the tests run; building here would rebuild under them.
export QV_RUN_NO_BUILD=1
"$root/scripts/run" --home "$home" >"$home/run.log" 2>&1 &
run=$!

fail() { echo "FAIL: $*"; cat "$home/run.log"; kill "$run" 2>/dev/null || true; exit 1; }

for _ in $(seq 200); do
  grep -q "^COM1=$home/demo-modem\$" "$home/QV.INI" && [ -e "$home/demo-modem" ] && break
  sleep 0.1
done
grep -q "^COM1=$home/demo-modem\$" "$home/QV.INI" || fail "COM1 does not name the virtual modem"
[ -e "$home/demo-modem" ] || fail "no virtual modem link"

app=
for _ in $(seq 100); do
  app=$(pgrep -P "$run" -x quovaline || true)
  [ -n "$app" ] && break
  sleep 0.1
done
[ -n "$app" ] || fail "Quovaline did not start"
sleep 1
kill -TERM "$app"
wait "$run" || true

grep -q '^COM1=/dev/ttyS7$' "$home/QV.INI" || fail "COM1 was not restored: $(cat "$home/QV.INI")"
[ ! -e "$home/demo-modem" ] || fail "the virtual modem's link is left behind"
pgrep -f "qvmodem --link $home/demo-modem" >/dev/null && fail "the virtual modem still runs"
echo "PASS"
