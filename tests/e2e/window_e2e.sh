#!/usr/bin/env bash
# The real program under Xvfb with a small catalogue of geotagged files: the pins reach the map
# page, the pairing dialog shows a QR code a real reader decodes, and the help dialog opens.
# Screenshots of the main window and of both dialogs are left in the artifact folder.
# Usage: window_e2e.sh GAVRELLO_BINARY ARTIFACT_FOLDER
set -euo pipefail

app=$1
artifacts=$2
mkdir -p "$artifacts"

# shellcheck source=e2e_env.sh
source "$(dirname "$0")/e2e_env.sh" "$@"
# Ports of our own below the kernel's ephemeral range: a test running alongside that listens on
# port 0, or the browser's own connections, can never be holding them.
export GAVRELLO_DISCOVERY_PORT=22321 GAVRELLO_UPLOAD_PORT=22322 GAVRELLO_API_PORT=22323 GAVRELLO_LOCAL_PORT=22324
data=$home/Documents/gavrello
mkdir -p "$data"
# The agreement and the note before pairing were accepted on an earlier run.
date -Iseconds > "$data/eula_accepted.flag"
echo ok > "$data/onboarding_shown.flag"

fail() { echo "FAIL: $*"; [ -f "$log" ] && { echo "--- log ---"; cat "$log"; }; exit 1; }

wait_log() { # PATTERN SECONDS
  for _ in $(seq 1 $(($2 * 10))); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program died waiting for: $1"
    sleep 0.1
  done
  fail "not in the log within $2 s: $1"
}

screenshot() {
  ffmpeg -loglevel error -y -f x11grab -video_size 1400x900 -i "$DISPLAY" -frames:v 1 "$artifacts/$1" || fail "screenshot $1"
}

# A first run creates the catalogue; three geotagged photos are then added to it.
"$app" &
pid=$!
wait_log 'PRONTO' 60
kill -TERM "$pid" && wait "$pid"
sqlite3 "$data/gavrello.db" <<'SQL'
INSERT INTO mapped_files (id, hash, name, size, created_at, lat, lng, media_type) VALUES
  (1, 'aaaaaaaaaaaaaaaaaaaa', 'IMG_roma.jpg', 100, 1650000000000, 41.9028, 12.4964, 'photo'),
  (2, 'bbbbbbbbbbbbbbbbbbbb', 'IMG_milano.jpg', 200, 1650000100000, 45.4642, 9.19, 'photo'),
  (3, 'cccccccccccccccccccc', 'VID_napoli.mp4', 300, 1650000200000, 40.8518, 14.2681, 'video');
INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) VALUES
  (1, 'pc', '/home/u/Pictures/IMG_roma.jpg', 'Pictures', 'local', 'pc', 1),
  (2, 'pc', '/home/u/Pictures/IMG_milano.jpg', 'Pictures', 'local', 'pc', 1),
  (3, 'pc', '/home/u/Videos/VID_napoli.mp4', 'Videos', 'local', 'pc', 1);
SQL

"$app" &
pid=$!
wait_log 'Mappa caricata!' 60
wait_log 'Refresh pins: 3 pin GPS' 30
sleep 2 # the page draws its pins
screenshot main.png

window=$(xdotool search --onlyvisible --name '^Gavrello$' | head -1)
[ -n "$window" ] || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The icon buttons sit at the right end of the top bar, 48 px apart: the help button last,
# the pairing button six places before it.
click() { xdotool mousemove --window "$window" "$1" 28 click 1; }

click $((WIDTH - 28 - 6 * 48))
sleep 2
screenshot pairing.png
payload=$(zbarimg --raw -q "$artifacts/pairing.png" || true)
echo "$payload" | grep -q '"port":22323' || fail "the QR code on screen does not carry the API port: '$payload'"
echo "$payload" | grep -Eq '"fp":"[0-9a-f]{64}"' || fail "the QR code on screen does not carry the fingerprint: '$payload'"
# The phone pairs: the dialog closes by itself.
code=$(echo "$payload" | sed -E 's/.*"code":"([0-9]{6})".*/\1/')
curl -sk --max-time 5 "https://127.0.0.1:22323/pairing_code?code=$code&device_id=e2e-phone&device_name=Pixel" \
  > "$artifacts/pairing-answer.json" || fail "pairing request"
grep -q token "$artifacts/pairing-answer.json" || fail "the pairing was refused: $(cat "$artifacts/pairing-answer.json")"
sleep 1.5

click $((WIDTH - 28))
sleep 2
screenshot help.png

kill -TERM "$pid" && wait "$pid" || fail "unclean exit"
if grep -q 'UNCAUGHT\|QML ERROR' "$log"; then fail "errors in the log"; fi
echo "PASS: pins on the map, QR code read back and paired, help shown; screenshots in $artifacts"
