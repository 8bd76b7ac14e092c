#!/usr/bin/env bash
# Runs a command on a virtual X server of its own. The server picks a free
# display number itself (-displayfd), so parallel runs never race for one.
set -uo pipefail
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" 2>/dev/null &
server=$!
for _ in $(seq 300); do
  [ -s "$numberFile" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$numberFile" ]; then
  echo "with-xvfb: the X server did not start" >&2
  kill "$server" 2>/dev/null
  rm -f "$numberFile"
  exit 1
fi
export DISPLAY=":$(head -n1 "$numberFile")"
export QT_QPA_PLATFORM=xcb
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$numberFile"
exit $status
