#!/usr/bin/env bash
# Runs the window tests in a Wine prefix of their own whose screen scale is DPI (for example 144,
# that is 150 %): the dialogs, laid out in dialog units, must match their templates at that scale
# too. Usage: at-dpi.sh DPI BUILD_DIR TEST_EXE [gtest options...]
set -euo pipefail
dpi=$1 build=$2 exe=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$build/wineprefix-dpi$dpi"
export WINEDEBUG=-all
fresh=0
[ -f "$WINEPREFIX/system.reg" ] || fresh=1
"$here/../../../scripts/wine-run" --init
if [ "$fresh" = 1 ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -w
fi
status=0
QUORVEX_SCREENSHOT_DIR="Z:$build/screenshots/dpi$dpi" "$here/../../../scripts/wine-run" "$exe" "$@" || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
