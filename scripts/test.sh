#!/bin/bash
# Installs what is missing, builds everything and runs every test: the Windows test programs
# under Wine, then the native fuzz targets for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
"$root/scripts/wine-prefix.sh" "$build"
trap '"$root/scripts/wine-prefix.sh" "$build" stop' EXIT
status=0
(cd "$build" && ctest -j"$(nproc)" --output-on-failure) || status=$?
if [ -x "$root/fuzz/run.sh" ]; then
  "$root/fuzz/run.sh" "$root/build-fuzz" || status=$?
fi
exit $status
