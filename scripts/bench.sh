#!/bin/bash
# Builds everything and runs every benchmark under Wine. Each prints its measurements, where the
# time goes, and each goal as "ratio   goal at most/at least X: met" or ": gap D".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
"$root/scripts/wine-prefix.sh" "$build"
trap '"$root/scripts/wine-prefix.sh" "$build" stop' EXIT
for exe in "$build"/bin/*_bench.exe; do
  [ -e "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$root/scripts/wine-run.sh" "$exe"
done
