#!/usr/bin/env bash
# One synchronisation run inside a test desktop (see run_sync_bench.sh).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1 SECONDS_TO_RECORD=$2 FORMAT=$3 FPS=$4 CARD_PPM=${5:-}
OUT=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-sync.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

CLICKS=(--sink nullsink)
SOURCE="Monitor of Null Output"
if [ -n "$CARD_PPM" ]; then
  # The card with the wrong clock: a pipe source the server reads from a FIFO.
  pactl load-module module-pipe-source source_name=skewcard file="$OUT/card.fifo" \
    format=s16le rate=44100 channels=1 source_properties=device.description=SkewCard >/dev/null
  CLICKS=(--pipe "$OUT/card.fifo" --ppm "$CARD_PPM")
  SOURCE="SkewCard"
  echo "sound card clock: $CARD_PPM ppm"
fi
INDEX=$("$BUILD/bin/quorvane" devices | awk -v s="$SOURCE" 'index($0, s) {print $1; exit}')
[ -n "$INDEX" ] || { echo "no \"$SOURCE\" among the sound sources" >&2; exit 1; }
SOUND=(--audio "$INDEX")
if [ -n "${QUORVANE_SYNC_SYSTEM_SOUND:-}" ]; then
  # Two sources mixed: with a card, its clicks come through the device and
  # the (silent) null sink's monitor is what the computer plays; without,
  # the clicks come through what the computer plays alone.
  if [ -n "$CARD_PPM" ]; then SOUND+=(--system-sound); else SOUND=(--audio 0 --system-sound); fi
  echo "sound: ${SOUND[*]}"
fi
PERIOD=2.31
COUNT=$(( (SECONDS_TO_RECORD - 8) * 100 / 231 ))

"$BUILD/bin/sync_flasher" "${CLICKS[@]}" --delay 6 --period $PERIOD --count $COUNT \
  >"$OUT/events.txt" &
FLASHER=$!
"$BUILD/bin/quorvane" record --seconds "$SECONDS_TO_RECORD" "${SOUND[@]}" \
  --format "$FORMAT" --fps "$FPS" --no-cursor --watermark none --output "$OUT" \
  >"$OUT/record.log" 2>&1 || { cat "$OUT/record.log" >&2; exit 1; }
wait "$FLASHER"
FILE=$(ls "$OUT"/*."$FORMAT")
python3 "$HERE/analyse_sync.py" "$FILE" "$OUT/events.txt"
