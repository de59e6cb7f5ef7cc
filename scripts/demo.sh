#!/bin/bash
# Builds everything (installing what is missing), then replays the demo session through the real
# plug-in in the engine host and prints the trace: the script's commands, "in" the packets the
# far side sends and "out" every chunk the plug-in writes back, in hex.
# Usage: scripts/demo.sh [BUILD_DIR] [SESSION_FILE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
session="${2:-$root/tools/EngineHost/sessions/demo.session}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" >/dev/null
"$root/scripts/wine-prefix.sh" "$build"
trap '"$root/scripts/wine-prefix.sh" "$build" stop' EXIT

# The plug-in's log records go to a file of their own, not into the trace.
log="$build/demo-log.txt"
rm -f "$log"
echo "== demo session: $session"
status=0
KVXLOG_FILE="$log" KVXLOG_LEVEL=trace \
  "$root/scripts/wine-run.sh" "$build/bin/EngineHost.exe" --script "$session" || status=$?
echo "== engine host exit code: $status"
echo "== log records of the plug-in: $log"
exit $status
