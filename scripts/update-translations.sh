#!/usr/bin/env bash
# make translations: refreshes translations/quorvane_en.ts from the texts in
# src/ with Qt's lupdate. The texts in the code are the windows' Chinese; new
# ones come in unfinished (to be given their English in the file), texts gone
# from the code are dropped. Fails while an entry has no finished English.
#
# --check: the same on a copy, leaving the file alone; fails when the code has
# a text the file does not translate (make test runs this).
set -euo pipefail
cd "$(dirname "$0")/.."

TS=translations/quorvane_en.ts
LUPDATE=$(command -v lupdate || true)
[ -n "$LUPDATE" ] || LUPDATE=/usr/lib/qt6/bin/lupdate

target=$TS
if [ "${1:-}" = --check ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  cp "$TS" "$tmp/quorvane_en.ts"
  target=$tmp/quorvane_en.ts
fi

# The recording layer marks its texts with QUORVANE_TRANSLATE_NOOP, which
# lupdate reads as QT_TRANSLATE_NOOP.
"$LUPDATE" -silent -locations none -no-obsolete -source-language zh_CN -target-language en \
  -tr-function-alias QT_TRANSLATE_NOOP+=QUORVANE_TRANSLATE_NOOP \
  -extensions cpp,h src -ts "$target"

unfinished=$(grep -c 'type="unfinished"' "$target" || true)
if [ "$unfinished" != 0 ]; then
  echo "$TS: $unfinished text(s) without English:" >&2
  grep -B2 'type="unfinished"' "$target" | grep '<source>' | sed 's/^ *//' >&2
  exit 1
fi
echo "$TS: every text has its English"
