#!/usr/bin/env bash
# The real program under Xvfb with a HOME of its own: it starts, says PRONTO in its log,
# survives the closing of its window (it lives on in the tray), and ends cleanly on SIGTERM.
# Then, started with --minimized, it comes up with its window hidden.
# Usage: startup_e2e.sh GAVRELLO_BINARY X11WINDOW_BINARY ARTIFACT_FOLDER
set -euo pipefail

app=$1
x11window=$2
artifacts=$3
mkdir -p "$artifacts"

# shellcheck source=e2e_env.sh
source "$(dirname "$0")/e2e_env.sh" "$@"
# Ports of our own below the kernel's ephemeral range: a test running alongside that listens on
# port 0, or the browser's own connections, can never be holding them.
export GAVRELLO_DISCOVERY_PORT=21321 GAVRELLO_UPLOAD_PORT=21322 GAVRELLO_API_PORT=21323 GAVRELLO_LOCAL_PORT=21324
export QTWEBENGINE_DISABLE_SANDBOX=1
# A first start would ask for the licence agreement; this test is about the shell.
mkdir -p "$home/Documents/gavrello" && date -Iseconds > "$home/Documents/gavrello/eula_accepted.flag"

fail() { echo "FAIL: $*"; [ -f "$log" ] && { echo "--- log ---"; cat "$log"; }; exit 1; }

# Waits for the n-th PRONTO of the log (one per start).
wait_ready() {
  for _ in $(seq 1 600); do
    local ready
    ready=$(grep -c '\[STARTUP\] [0-9]*ms — PRONTO' "$log" 2>/dev/null || true)
    [ "${ready:-0}" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program died during start-up"
    sleep 0.1
  done
  fail "no PRONTO in the log within 60 s"
}

stop() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

"$app" &
pid=$!
wait_ready 1
[ -f "$home/Documents/gavrello/gavrello.db" ] || fail "the catalogue was not created"

sleep 1 # let the main view draw after the start-up screen
ffmpeg -loglevel error -y -f x11grab -video_size 1400x900 -i "$DISPLAY" -frames:v 1 "$artifacts/startup.png" \
  || fail "screenshot"
[ "$("$x11window" state Gavrello)" = viewable ] || fail "the window is not shown"

"$x11window" close Gavrello || fail "could not close the window"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "closing the window ended the process"
[ "$("$x11window" state Gavrello)" != viewable ] || fail "the window is still shown after closing it"

stop
grep -q 'Gavrello terminato$' "$log" || fail "no orderly shutdown in the log"

"$app" --minimized &
pid=$!
wait_ready 2
[ "$("$x11window" state Gavrello)" != viewable ] || fail "--minimized showed the window"
stop

if grep -q 'UNCAUGHT\|QML ERROR' "$log"; then fail "errors in the log"; fi
echo "PASS: started, hid on close, ended cleanly, started hidden; screenshot in $artifacts/startup.png"
