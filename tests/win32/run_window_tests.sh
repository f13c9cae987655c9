#!/bin/sh
# Runs the native window's tests under Wine with a display of their own: xvfb-run starts Xvfb,
# and inside it the window prefix's server and services start under that display (a server
# started without one cannot serve windows later). The prefix has unmanaged windows (without
# a window manager each hidden dialog would otherwise wait for one) and 96 dots per inch.
#
# usage: tests/win32/run_window_tests.sh PREFIX WINE PROGRAM [ARGUMENTS...]
#   e.g. tests/win32/run_window_tests.sh build-win/wine-window wine build-win/vantorel.exe
# Exits 77 (skipped) when xvfb-run is missing.
set -eu
if [ -z "${VANTOREL_IN_XVFB:-}" ]; then
  if ! command -v xvfb-run > /dev/null; then
    echo "run_window_tests: xvfb-run is missing, skipped"
    exit 77
  fi
  VANTOREL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
case $1 in
  /*) prefix=$1 ;;
  *) prefix=$(pwd)/$1 ;;
esac
wine=$2
shift 2
WINEPREFIX=$prefix
export WINEPREFIX
# No debugger on a crash: the program ends and the test fails, instead of waiting for one.
export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$prefix"
# A server that an earlier run left behind (killed on a timeout) serves another display.
wineserver -k 2> /dev/null || true
wineserver -p
trap 'wineserver -k 2> /dev/null || true' EXIT
"$wine" wineboot -i < /dev/null > /dev/null 2>&1
# Wine's own fonts ("MS Sans Serif" among them, from fonts-wine) where the prefix's font list
# expects them: a new prefix here gets the list but not the files.
fonts=$prefix/drive_c/windows/Fonts
for font in /usr/share/wine/fonts/*; do
  if [ -e "$font" ] && [ ! -e "$fonts/$(basename "$font")" ]; then cp "$font" "$fonts/"; fi
done
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f > /dev/null 2>&1
"$wine" "$@"
