#!/bin/bash
# Builds everything (installing what is missing), then replays the demo session through the real
# plug-in in the engine host and prints the trace: the script's commands, "in" the packets the
# far side sends and "out" every chunk the plug-in writes back, in hex.
# Usage: scripts/demo.sh [BUILD_DIR] [SESSION_FILE]
# Without a session file it replays the demo session through the production plug-in, the
# device session through the simulated-bus build, and then the double hop: two engine hosts in
# one prefix, the simulated-bus build with the devices at the far end (A) and the production
# plug-in as the middle layer (B), each trace line marked with its host ("A| ", "B| ").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
# Absolute: the hosts run with other working folders and DLL search paths.
mkdir -p "$build"
build="$(cd "$build" && pwd)"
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

# The double hop, prepared as the engine-host tests prepare it: \\tsclient\R of the prefix is
# A's recorder folder (holding a 450,000-byte dictation file), the dispatcher stand-in sits in
# the folder B's server library starts it from, B reads DoubleHopMiddleLayer=1 from a registry
# scope of its own and A "KRT Server Path"="R:\" from its machine key. B's environment names A
# as its session's far end; the dispatcher B starts inherits it and finds A by itself.
run_double_hop() {
  echo "== session double hop: far end (A) through sim/XKVXNC2.DLL, middle layer (B) through bin/XKVXNC2.DLL"
  source "$root/scripts/wine-env.sh" "$build"
  local name=demo_double_hop
  local share="$WINEPREFIX/dosdevices/unc/tsclient/R"
  local dispatcher="$WINEPREFIX/drive_c/Program Files/Corvane Zevavu/Dispatcher"
  rm -rf "$share"; mkdir -p "$share" "$dispatcher"
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + (i >> 11)) & 0xFF for i in range(450000)))' \
    >"$share/DICT0001.DS2"
  cp "$build/bin/standins/dispatcher/KVXDispatcherS.EXE" "$build/bin/standins/dispatcher/XKVXLOG.dll" "$dispatcher/"
  local letter
  for letter in r s t u v w x y; do [ -e "$WINEPREFIX/dosdevices/$letter:" ] || break; done
  local work; work="$(mktemp -d)"
  local recorder="Z:${share//\//\\}"
  FAR_END="$name" DRIVE="${letter^^}" RECORDER="$recorder" perl -pe 's/\$\{(FAR_END|DRIVE|RECORDER)\}/$ENV{$1}/g' \
    "$root/tools/EngineHost/sessions/double-hop-far-end.session" >"$work/far-end.session"
  FAR_END="$name" perl -pe 's/\$\{(FAR_END)\}/$ENV{$1}/g' \
    "$root/tools/EngineHost/sessions/double-hop-middle.session" >"$work/middle.session"
  local a_status=0 b_status=0
  KVXLOG_FILE="$build/demo-log-A.txt" \
    "$root/scripts/wine-run.sh" "$build/bin/EngineHost.exe" --far-end "$name" \
      --plugin "$build/bin/sim/XKVXNC2.DLL" --script "$work/far-end.session" \
      --machine-value 'SOFTWARE\Corvane Zevavu\KRT Client Extension\KRT Server Path=sz:R:\' \
    2>&1 | sed -u 's/^/A| /' &
  local far_end=$!
  KVXLOG_FILE="$build/demo-log-B.txt" KVX_FAR_END="$name" KVX_SESSION_ID=7 WINEDLLOVERRIDES=wtsapi32=n \
    "$root/scripts/wine-run.sh" "$build/bin/EngineHost.exe" --plugin "$build/bin/XKVXNC2.DLL" \
      --script "$work/middle.session" --dll-folder "$build/bin/standins/wtsapi32" \
      --registry-scope "B_$name" \
      --machine-value 'SOFTWARE\Corvane Zevavu\Redirection\DoubleHopMiddleLayer=dword:1' \
    2>&1 | sed -u 's/^/B| /' || b_status=$?
  wait "$far_end" || a_status=$?
  echo "== double hop exit codes: A $a_status, B $b_status"
  [ "$a_status" -eq 0 ] || status=$a_status
  [ "$b_status" -eq 0 ] || status=$b_status
  rm -rf "$work" "$share" "$dispatcher/KVXDispatcherS.EXE" "$dispatcher/XKVXLOG.dll"
}

if [ -n "$session" ]; then
  run_session "$build/bin/XKVXNC2.DLL" "$session"
else
  # The production plug-in (no devices are attached to this machine), then the same plug-in
  # code built over the simulated HID bus, where a foot switch is plugged in and pressed.
  run_session "$build/bin/XKVXNC2.DLL" "$root/tools/EngineHost/sessions/demo.session"
  run_session "$build/bin/sim/XKVXNC2.DLL" "$root/tools/EngineHost/sessions/devices.session"
  run_double_hop
fi
echo "== engine host exit code: $status"
echo "== log records of the plug-in: $log"
exit $status
