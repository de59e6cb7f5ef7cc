#!/bin/bash
# Builds everything (installing what is missing), then replays the demo session through the real
# plug-in in the engine host and prints the trace: the script's commands, "in" the packets the
# far side sends and "out" every chunk the plug-in writes back, in hex.
# Usage: scripts/demo.sh [BUILD_DIR] [SESSION_FILE]
# Without a session file it replays the demo session through the production plug-in and the
# device session through the simulated-bus build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
session="${2:-}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" >/dev/null
"$root/scripts/wine-prefix.sh" "$build"
trap '"$root/scripts/wine-prefix.sh" "$build" stop' EXIT

# The plug-in's log records go to a file of their own, not into the trace.
log="$build/demo-log.txt"
rm -f "$log"
status=0
run_session() {  # PLUGIN SESSION
  echo "== session $(basename "$2") through $(basename "$(dirname "$1")")/$(basename "$1")"
  KVXLOG_FILE="$log" KVXLOG_LEVEL=trace \
    "$root/scripts/wine-run.sh" "$build/bin/EngineHost.exe" --plugin "$1" --script "$2" || status=$?
}
if [ -n "$session" ]; then
  run_session "$build/bin/XKVXNC2.DLL" "$session"
else
  # The production plug-in (no devices are attached to this machine), then the same plug-in
  # code built over the simulated HID bus, where a foot switch is plugged in and pressed.
  run_session "$build/bin/XKVXNC2.DLL" "$root/tools/EngineHost/sessions/demo.session"
  run_session "$build/bin/sim/XKVXNC2.DLL" "$root/tools/EngineHost/sessions/devices.session"
fi
echo "== engine host exit code: $status"
echo "== log records of the plug-in: $log"
exit $status
