#!/usr/bin/env bash
# Measures how well a recording keeps its sound with its picture.
#
#   bench/sync/run_sync_bench.sh BUILD_DIR [SECONDS] [FORMAT] [FPS] [CARD_PPM]
#
# Inside a private test desktop, sync_flasher turns the screen white and plays
# a click into the null sink at the same moments, every 2.31 s (not a whole number of frame periods, so that the flashes fall at every phase of the frame grabs), while
# `quorvane record` records the screen and the null sink's monitor. The script
# then finds the white frames and the clicks in the recording and prints the
# offset of each click against its frame (positive: the sound is late).
#
# With CARD_PPM the clicks come instead through a sound card whose clock runs
# that many parts per million fast (negative: slow): a pipe source that
# sync_flasher feeds by the system clock at 44100 x (1 + CARD_PPM/10^6)
# frames per second, recorded in the place of the null sink's monitor.
# E.g. 2000 for a card 0.2 % fast, -2000 for 0.2 % slow, 0 for a card whose
# clock is right: the clicks then sit exactly where the helper says. Through
# the null sink they do not quite: the first is placed by the latency the
# server reports (off by up to 0.14 s in some runs) and the rest by the
# sink's own pace (0.03 % fast against the system clock while the helper's
# stream plays into it), which the recording follows as it should.
#
# With QUORVANE_SYNC_SYSTEM_SOUND=1 the recording mixes two sources: the
# clicks come through what the computer plays (the null sink's monitor, as
# --audio 0 --system-sound), or with CARD_PPM through the card while what
# the computer plays is recorded beside it.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS] [FORMAT] [FPS] [CARD_PPM]}" && pwd)
"$ROOT/scripts/install-deps.sh" build test
exec "$ROOT/scripts/test-desktop.sh" run --no-wm -- \
  bash "$HERE/sync_session.sh" "$BUILD" "${2:-60}" "${3:-mp4}" "${4:-30}" "${5:-}"
