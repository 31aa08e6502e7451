#!/usr/bin/env bash
# One synchronisation run inside a test desktop (see run_sync_bench.sh).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1 SECONDS_TO_RECORD=$2 FORMAT=$3 FPS=$4
OUT=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-sync.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

INDEX=$("$BUILD/bin/quorvane" devices | awk '/Monitor of Null Output/ {print $1; exit}')
[ -n "$INDEX" ] || { echo "no null sink monitor among the sound sources" >&2; exit 1; }
PERIOD=2.31
COUNT=$(( (SECONDS_TO_RECORD - 8) * 100 / 231 ))

"$BUILD/bin/sync_flasher" --sink nullsink --delay 6 --period $PERIOD --count $COUNT \
  >"$OUT/events.txt" &
FLASHER=$!
"$BUILD/bin/quorvane" record --seconds "$SECONDS_TO_RECORD" --audio "$INDEX" \
  --format "$FORMAT" --fps "$FPS" --no-cursor --watermark none --output "$OUT" \
  >"$OUT/record.log" 2>&1 || { cat "$OUT/record.log" >&2; exit 1; }
wait "$FLASHER"
FILE=$(ls "$OUT"/*."$FORMAT")
python3 "$HERE/analyse_sync.py" "$FILE" "$OUT/events.txt"
