#!/usr/bin/env bash
# Runs every test through ctest inside a private test desktop.
set -euo pipefail
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
exec "$HERE/test-desktop.sh" run -- ctest --test-dir "$BUILD" --output-on-failure
