#!/bin/bash
# Runs one Windows program under the Wine prefix of the build folder it lives in (or KVX_BUILD_DIR).
# Standard input is never a pipe: a Wine process that inherits one keeps its reader waiting forever.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe="$1"; shift
build="${KVX_BUILD_DIR:-}"
if [ -z "$build" ]; then
  d="$(cd "$(dirname "$exe")" && pwd)"
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d="$(dirname "$d")"; done
  build="$d"
fi
source "$here/wine-env.sh" "$build"
[ -f "$WINEPREFIX/.kvx-ready" ] || "$here/wine-prefix.sh" "$build"

# Under a loaded wineserver a process now and then ends at start, before its program prints a
# byte, and with WINEDEBUG=-all Wine does not say why. Such a start is run once more, and said
# so; a program that printed anything, or ran for more than two seconds, keeps its result.
# The program writes to files (never pipes) that are followed as they grow, so the output of a
# program killed for taking too long is still shown.
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
run_once() {
  : >"$out"; : >"$err"
  local started=$SECONDS
  "$KVX_WINE64" "$exe" "$@" </dev/null >"$out" 2>"$err" &
  local pid=$!
  tail -q -n +1 -s 0.1 -f --pid="$pid" "$out" &
  local follow_out=$!
  tail -q -n +1 -s 0.1 -f --pid="$pid" "$err" >&2 &
  local follow_err=$!
  wait "$pid"; rc=$?
  wait "$follow_out" "$follow_err"
  took=$((SECONDS - started))
}
run_once "$@"
if [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$took" -le 2 ]; then
  echo "wine-run: $(basename "$exe") ended with code $rc at start and printed nothing; running it once more" >&2
  run_once "$@"
fi
exit "$rc"
