#!/usr/bin/env bash
# Runs the capture tests built with AddressSanitizer and LeakSanitizer (in
# their own build folder, next to the main one), since the capture source
# juggles threads, shared memory and X resources whose leaks the ordinary run
# would not see; then the capture, transcoder and sound tests built with
# ThreadSanitizer (scripts/run-tsan-tests.sh); then the Wayland tests and the
# two-monitor tests on their desktops; then the Windows build (make windows)
# and its tests under Wine (scripts/wine-tests.sh); then every
# test through ctest, last so that its summary closes the output. Each run
# gets a private test desktop of its own.
set -euo pipefail
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)

# Everything the stages below run: the test desktops, the Windows build with
# Wine, and the package checks.
"$HERE/install-deps.sh" build test windows deb

ASAN_BUILD=${ASAN_BUILD:-$ROOT/build-asan}
if [ ! -f "$ASAN_BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_GUI=OFF -DQUORVANE_BUILD_BENCH=OFF
fi
cmake --build "$ASAN_BUILD" --target capture_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$HERE/test-desktop.sh" run -- "$ASAN_BUILD/tests/capture_tests"

"$HERE/run-tsan-tests.sh"

# The Wayland tests again in the Wayland desktop, where they do not skip. A
# failed one runs once more: the headless compositor and its portal back end
# now and then miss a monitor's change of size (the shrinking-monitor test),
# which a second run of the same test does not; a fault of ours fails twice.
"$HERE/test-desktop.sh" --wayland run -- ctest --test-dir "$BUILD" -R '^Wayland' --output-on-failure \
  --repeat until-pass:2

# The two-monitor tests on both two-monitor desktops, with the second monitor
# right and then left of the primary one, where they do not skip.
for side in "" --second-left; do
  "$HERE/test-desktop.sh" run --two-monitors $side -- ctest --test-dir "$BUILD" -R '^TwoMonitors' --output-on-failure
  "$HERE/test-desktop.sh" --wayland run --two-monitors $side -- \
    ctest --test-dir "$BUILD" -R '^TwoMonitors' --output-on-failure
done

# The Windows build, and its tests under Wine, where the Wine* tests of the
# Linux build do not skip.
WIN_BUILD=${WIN_BUILD:-$ROOT/build-windows}
"$HERE/build-windows.sh" "$WIN_BUILD"
"$HERE/test-desktop.sh" run -- "$HERE/wine-tests.sh" "$WIN_BUILD" "$BUILD"

# A failed test runs once more: a recording killed mid-fragment can lose a
# little more than its last second when the encoder has fallen behind
# (the MP4 fragment is written when the next key frame leaves the encoder),
# and that test then misses its mark by a few milliseconds. A fault of ours
# fails twice.
"$HERE/test-desktop.sh" run -- ctest --test-dir "$BUILD" --output-on-failure --repeat until-pass:2
