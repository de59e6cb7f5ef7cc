#!/bin/bash
# Sourced by the scripts that run Windows binaries: one Wine prefix per build folder.
# Usage: source scripts/wine-env.sh BUILD_DIR
_kvx_build="$(cd "${1:?build folder}" && pwd)"
export WINEPREFIX="$_kvx_build/wineprefix"
export WINEDEBUG=-all
_kvx_overrides="mscoree,mshtml=;winedbg.exe=d"
# A test may bring overrides of its own in WINEDLLOVERRIDES (a native stand-in of a system DLL).
case "${WINEDLLOVERRIDES:-}" in
  "$_kvx_overrides"*) ;;
  "") export WINEDLLOVERRIDES="$_kvx_overrides" ;;
  *) export WINEDLLOVERRIDES="$_kvx_overrides;$WINEDLLOVERRIDES" ;;
esac
unset _kvx_overrides
export WINEARCH=win64
# Tests read log records back from memory; the plug-in in production does not keep them.
export KVXLOG_CAPTURE="${KVXLOG_CAPTURE:-1}"
export KVX_WINE64=/usr/lib/wine/wine64
export KVX_WINESERVER=/usr/lib/wine/wineserver
unset _kvx_build
