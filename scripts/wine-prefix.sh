#!/bin/bash
# Creates (once) and starts the Wine prefix of a build folder, headless and without the crash debugger.
# Usage: scripts/wine-prefix.sh BUILD_DIR [stop]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine-env.sh" "$1"
if [ "${2:-}" = stop ]; then
  "$KVX_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi
mkdir -p "$WINEPREFIX"
# A server that already runs for this prefix refuses a second one; that is fine.
"$KVX_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/.kvx-ready" ]; then
  "$KVX_WINE64" wineboot -i </dev/null >/dev/null 2>&1
  "$KVX_WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  "$KVX_WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  "$KVX_WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f </dev/null >/dev/null 2>&1
  "$KVX_WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'cmd /c exit' /f </dev/null >/dev/null 2>&1
  # The graphics driver setting is read when the server starts.
  "$KVX_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$KVX_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.kvx-ready"
  "$KVX_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
fi
# Start Wine's own services now, with no inherited pipes: started later by a test under ctest,
# they would hold ctest's output pipe open and keep it waiting.
"$KVX_WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
# The desktop process as well, kept running until the server stops: the first test that makes a
# window would otherwise start it with that test's output pipe, and ctest would wait for the
# desktop to end. A second start finds the desktop there and ends.
"$KVX_WINE64" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
