#!/usr/bin/env bash
# Runs the module check over small hand-made trees: a sound one passes, each fault fails
# with a line that names the file.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/repo"
  mkdir -p "$work/repo/src/common" "$work/repo/src/platform" "$work/repo/src/table" \
    "$work/repo/src/services/rooms" "$work/repo/apps/kuzo"
  echo '#include "common/text.h"' > "$work/repo/src/platform/log.h"
  echo '#include "platform/log.h"' > "$work/repo/src/table/hand.h"
  echo '#include "common/text.h"' > "$work/repo/src/services/rooms/lobby.h"
  echo '#include "table/hand.h"' > "$work/repo/apps/kuzo/main.cpp"
}

expect_fault() {
  local what=$1 needle=$2
  if out=$("$check" "$work/repo" 2>&1); then
    echo "FAIL: $what passed the check" >&2
    exit 1
  fi
  if ! grep -q -- "$needle" <<<"$out"; then
    echo "FAIL: $what: expected '$needle' in: $out" >&2
    exit 1
  fi
}

tree
"$check" "$work/repo" >/dev/null || { echo "FAIL: a sound tree was refused" >&2; exit 1; }

tree
echo '#include "table/hand.h"' >> "$work/repo/src/platform/log.h"
expect_fault "platform including the table" "src/platform/log.h includes table/hand.h"

tree
echo '#include <platform/log.h>' >> "$work/repo/src/services/rooms/lobby.h"
expect_fault "a server including engine code" "services/rooms may not include platform"

tree
mkdir -p "$work/repo/src/gadgets"
expect_fault "a directory without a place" "src/gadgets has no place"
echo "check-deps test: all faults seen"
