#!/usr/bin/env bash
# Builds the capture, transcoder and sound tests with ThreadSanitizer (in a
# build folder of their own, next to the main one) and runs them in a private
# test desktop: the screen thread, the sound reader, the flash thread and the
# transcoder's worker share state with the threads that read it, and a data
# race there shows up only now and then in an ordinary run.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
TSAN_BUILD=${TSAN_BUILD:-$ROOT/build-tsan}
GROUPS_TO_RUN=${TSAN_GROUPS:-capture_tests transcoder_tests sound_tests}

if [ ! -f "$TSAN_BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_TSAN=ON -DQUORVANE_BUILD_GUI=OFF -DQUORVANE_BUILD_BENCH=OFF
fi
# The sound tests record through the program itself (built without windows).
# shellcheck disable=SC2086
cmake --build "$TSAN_BUILD" --target quorvane $GROUPS_TO_RUN
# Left out here (the ordinary run keeps them): cases that time the program's
# own start-up against the wall clock, which ThreadSanitizer slows down
# several times over, and the minute-long sync check, whose threads the
# shorter restart case runs through the same way.
declare -A SKIP=(
  [sound_tests]="RecordingSound.PauseLeavesNoSoundAndNoGap:RecordingSound.FlashesAndClicksStayInStepForAMinuteThroughEachSource"
)
status=0
for group in $GROUPS_TO_RUN; do
  filter=()
  if [ -n "${SKIP[$group]:-}" ]; then filter=("--gtest_filter=-${SKIP[$group]}"); fi
  # halt_on_error: a report fails the run; second_deadlock_stack: both sides
  # of a lock-order report. The suppressions' path is quoted: the checkout's
  # may hold spaces, which otherwise end the value.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions='$ROOT/scripts/tsan.supp'" \
    "$HERE/test-desktop.sh" run -- "$TSAN_BUILD/tests/$group" "${filter[@]}" || status=1
done
exit $status
