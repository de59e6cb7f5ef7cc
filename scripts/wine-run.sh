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
exec "$KVX_WINE64" "$exe" "$@" </dev/null
