#!/bin/sh
# What ships for Windows, started as a player starts it: the installer run silently into a new
# Wine prefix, the window opened from its Start-menu shortcut with no GP2 folder stored, and then
# worked from outside its process by vantorel-e2e-driver.exe (e2e_driver.cpp) the way a player
# works it: the folder dialog, File > Load VTL file through the open dialog, the preview checked
# on a screenshot, GP2 > Patch GP2 with its four boxes, the game folder's bytes checked against
# the same patch by vantorel-cli, File > Exit. Then the window again from the .VTL association's
# own command, on a file whose path has blanks and letters outside ASCII. The whole walk again in
# prefixes at 120 and 144 dots per inch, where the window scales its layout by 1.25 and 1.5.
#
# Everything happens under one Xvfb display, in WORK_DIR (made anew on each run). Each walk says
# which step it is at; a failed step says what it expected and what was on the screen, and
# leaves the screenshot taken at that moment. A scaled walk's own checks (the window's size,
# the scaled preview) are reported together at its end, after the rest of the walk.
#
# usage: tests/win32/end_to_end.sh WINE DIST VERSION DRIVER SOURCE_DIR WORK_DIR
#   DIST holds Vantorel-VERSION-setup.exe; DRIVER is vantorel-e2e-driver.exe.
# Exits 77 (skipped) when xvfb-run or makensis is missing.
set -eu
if [ -z "${VANTOREL_IN_XVFB:-}" ]; then
  for tool in xvfb-run makensis; do
    if ! command -v "$tool" > /dev/null; then
      echo "end_to_end: $tool is missing, skipped"
      exit 77
    fi
  done
  VANTOREL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
wine=$1 dist=$2 version=$3 driver=$4 source=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
find_preview=$here/../window/find_preview.py
setup=$dist/Vantorel-$version-setup.exe
sample=$source/examples/svga-sample.vtl

# No debugger on a crash: the program ends and the step fails, instead of waiting for one.
export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# The servers of an earlier run's prefixes (killed on a timeout) go with their folder.
stop_servers() {
  for prefix in "$work"/*/prefix; do
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2> /dev/null || true; fi
  done
}
case $work in
  /*) ;;
  *) work=$(pwd)/$work ;;
esac
stop_servers
rm -rf "$work"
mkdir -p "$work"
trap stop_servers EXIT

started=$(date +%s)
say() { printf '[%s s] %s\n' "$(($(date +%s) - started))" "$*"; }
# The Windows name of a Linux path: drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
shoot() { timeout 60 import -window root "$1" 2> /dev/null; }

# One walk through the program in a prefix of its own at DPI dots per inch; 96 adds the start
# from the association. Runs in a subshell: a failure ends the walk.
walk() {
  dpi=$1
  run=$work/$dpi-dpi
  prefix=$run/prefix
  WINEPREFIX=$prefix
  export WINEPREFIX
  step=""
  shortfalls=""

  fail() {
    printf 'end_to_end (%s dpi): FAILED at "%s": %s\n' "$dpi" "$step" "$*" >&2
    if shoot "$run/failure.png"; then printf 'end_to_end (%s dpi): the screen then: %s\n' "$dpi" "$run/failure.png" >&2; fi
    exit 1
  }
  # A check of what the window's scaling must give: reported, and the walk goes on.
  short() {
    printf 'end_to_end (%s dpi): NOT MET at "%s": %s\n' "$dpi" "$step" "$*" >&2
    shortfalls="$shortfalls
  $step: $*"
  }
  begin() {
    step=$1
    say "== ($dpi dpi) $step"
  }
  # Every Wine program with a time limit: the walk never hangs.
  wine_run() { timeout 300 "$wine" "$@" < /dev/null; }
  winepath_unix() { timeout 60 winepath -u "$1" 2> /dev/null | tr -d '\r'; }
  drive() { timeout 240 "$wine" "$driver" "$@" < /dev/null || fail "vantorel-e2e-driver $1 failed (above)"; }
  run() { wine_run "$@"; }
  # reg_value and win_var
  . "$here/../wine_helpers.sh"
  # The window's client size, its preview panel's place on the screen and its status bar's
  # height, as the driver reads them: "client W H panel LEFT TOP WIDTH HEIGHT status HEIGHT".
  window_info() {
    line=$(timeout 60 "$wine" "$driver" info < /dev/null) || fail "vantorel-e2e-driver info failed (above)"
    printf '%s\n' "$line" | tr -d '\r'
  }
  # Takes screenshots until the expected preview is found in one, pixel for pixel; prints where.
  find_shown() {
    for _ in $(seq 1 20); do
      if shoot "$run/screen.png" && convert "$run/screen.png" "$run/screen.ppm" &&
        python3 "$find_preview" "$run/screen.ppm" "$1" | sed -n 's/^found at //p' | tr , ' ' | grep .; then
        return 0
      fi
      sleep 0.5
    done
    return 1
  }
  # The window's folder inside one of its temp folders: "temp" beside the program, or the user's
  # %LOCALAPPDATA%\Vantorel\temp.
  window_folders() { find "$installed/temp" "$local_app_data/Vantorel/temp" -maxdepth 1 -name 'window-*' 2> /dev/null || true; }
  # Checks the preview the window shows, at 96 dpi exactly, above it as the window scales it.
  check_preview() {
    name=$1
    info=$(window_info)
    say "   window: $info"
    # shellcheck disable=SC2086  # one word per number
    set -- $info
    # The area above the status bar is the layout's; the bar adds its own height below it.
    bar=${10}
    [ "$bar" -gt 0 ] || fail "the status bar is $bar pixels high"
    client="$2 $(($3 - bar))" panel_left=$5 panel_top=$6 panel_width=$7 panel_height=$8
    if [ "$dpi" = 96 ]; then
      [ "$client" = "345 320" ] || fail "the window's client area above the status bar is $client, not 345 320"
      at=$(find_shown "$run/expected.ppm") || fail "the preview is not on the screen pixel for pixel as vantorel-cli draws it (screen: $run/screen.png, expected: $run/expected.ppm)"
      [ "$at" = "$panel_left $panel_top" ] || fail "the preview is at $at on the screen, not in the panel at $panel_left $panel_top"
      say "   the preview with its 30 outlines is in the panel at $at"
    else
      scale=$(awk -v dpi="$dpi" 'BEGIN { print dpi / 96 }')
      want="$(((345 * dpi + 48) / 96)) $(((320 * dpi + 48) / 96))"
      [ "$client" = "$want" ] || short "the window's client area above the status bar is $client, not $want (345 320 scaled by $scale)"
      scaled=""
      for _ in 1 2 3 4 5; do
        if ! shoot "$run/screen.png" || ! convert "$run/screen.png" "$run/screen.ppm"; then fail "no screenshot"; fi
        if verdict=$(python3 "$here/scaled_preview.py" "$run/screen.ppm" "$panel_left" "$panel_top" "$panel_width" \
          "$panel_height" "$run/sharp.ppm" "$run/plain.ppm" "$run/expected.ppm" "$scale"); then
          scaled=yes
          break
        fi
        sleep 0.5
      done
      printf '%s\n' "$verdict"
      [ -n "$scaled" ] || short "the preview is not the picture resampled to $scale times its size, with whole outlines (screen: $run/screen.png)"
    fi
    cp "$run/screen.png" "$run/$name.png"
    say "   the screen: $run/$name.png"
  }
  check_window_folder_gone() {
    left=$(window_folders)
    [ -z "$left" ] || fail "the window's temporary folder is still there: $left"
  }

  begin "a new Wine prefix"
  mkdir -p "$prefix"
  trap 'wineserver -k 2> /dev/null || true' EXIT
  wineserver -p || fail "no Wine server"
  wine_run wineboot -i > /dev/null 2>&1 || fail "wineboot failed"
  # Wine's own fonts where the prefix's font list expects them: a new prefix here gets the list
  # but not the files.
  fonts=$prefix/drive_c/windows/Fonts
  for font in /usr/share/wine/fonts/*; do
    if [ -e "$font" ] && [ ! -e "$fonts/$(basename "$font")" ]; then cp "$font" "$fonts/"; fi
  done
  # Unmanaged windows: without a window manager each dialog would wait for one.
  wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
  wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f > /dev/null 2>&1
  # The services read the DPI when they start: start them again.
  wineserver -k
  timeout 60 wineserver -w
  wineserver -p || fail "no Wine server"
  wine_run wineboot > /dev/null 2>&1 || fail "wineboot failed"

  begin "silent install"
  [ -f "$setup" ] || fail "no $setup"
  wine_run "$setup" /S || fail "the installer failed"
  local_app_data_win=$(win_var LOCALAPPDATA)
  app_data_win=$(win_var APPDATA)
  local_app_data=$(winepath_unix "$local_app_data_win")
  installed=$(winepath_unix "$local_app_data_win\\Programs\\Vantorel")
  shortcut="$app_data_win\\Microsoft\\Windows\\Start Menu\\Programs\\Vantorel.lnk"
  [ -f "$installed/vantorel.exe" ] || fail "no vantorel.exe in $installed"
  [ -f "$(winepath_unix "$shortcut")" ] || fail "no shortcut $shortcut"
  cli=$installed/vantorel-cli.exe

  begin "a game folder, and what vantorel-cli makes of a copy of it"
  gp2=$run/games/GP2
  mkdir -p "$gp2/BITMAPS" "$run/cockpits"
  { printf MZ; head -c 1299998 /dev/zero; } > "$gp2/GP2.EXE"
  printf 'the old cockpit picture' > "$gp2/BITMAPS/CPITHI.PCX"
  # With the files' times, which the record of the kept originals holds.
  cp -pR "$gp2" "$run/games/GP2-by-cli"
  cockpit="$run/cockpits/Sample Cockpit.VTL"
  cp "$sample" "$cockpit"
  cockpit_win=$(windows_path "$cockpit")
  wine_run "$cli" patch "$cockpit_win" --gp2 "$(windows_path "$run/games/GP2-by-cli")" --picture --backup > /dev/null ||
    fail "vantorel-cli patch failed"
  wine_run "$cli" extract "$cockpit_win" "$(windows_path "$run/picture.pcx")" > /dev/null || fail "vantorel-cli extract failed"
  wine_run "$cli" preview "$cockpit_win" "$(windows_path "$run/expected.ppm")" --markers > /dev/null ||
    fail "vantorel-cli preview failed"
  wine_run "$cli" preview "$cockpit_win" "$(windows_path "$run/plain.ppm")" > /dev/null || fail "vantorel-cli preview failed"
  # Above 96 dpi the window makes its preview again from the picture at the scaled size.
  wine_run "$cli" resize "$(windows_path "$run/picture.pcx")" "$(windows_path "$run/sharp.ppm")" \
    --width $((320 * dpi / 96)) --height $((240 * dpi / 96)) --filter 6 --method 1 > /dev/null ||
    fail "vantorel-cli resize failed"

  begin "start from the Start-menu shortcut, no GP2 folder stored"
  if wine_run reg query 'HKCU\Software\Vantorel' > /dev/null 2>&1; then fail "HKCU\\Software\\Vantorel exists already"; fi
  drive start-shortcut "$shortcut"

  begin "the folder dialog first: choose the game folder"
  gp2_win=$(windows_path "$gp2")
  drive folder-dialog "$gp2_win"

  begin "File > Load VTL file"
  drive load "$cockpit_win"
  drive title "${cockpit_win##*\\} - Vantorel"
  folder=$(window_folders)
  [ "$(printf '%s\n' "$folder" | grep -c .)" = 1 ] || fail "not one window folder in the temp folders: '$folder'"
  found=""
  for file in "$folder"/*; do
    if cmp -s "$file" "$run/picture.pcx"; then found=$file; fi
  done
  [ -n "$found" ] || fail "the cockpit picture is not in the window's folder $folder: $(ls -l "$folder")"
  say "   the cockpit's picture is in $found"

  begin "the preview on the screen"
  check_preview loaded
  # The game folder holds the game as it came: nothing was changed or kept yet.
  drive status "In GP2 now: the game's own layout"

  begin "GP2 > Patch GP2"
  drive patch "$gp2_win\\GP2.EXE"
  drive status "In GP2 now: this cockpit"

  begin "the game folder after the patch"
  [ "$(wc -c < "$gp2/GP2.EXE")" -eq 1300000 ] || fail "GP2.EXE is $(wc -c < "$gp2/GP2.EXE") bytes, not 1300000"
  cmp "$gp2/GP2.EXE" "$run/games/GP2-by-cli/GP2.EXE" || fail "GP2.EXE is not as vantorel-cli patches it"
  cmp "$gp2/BITMAPS/CPITHI.PCX" "$run/picture.pcx" || fail "BITMAPS\\CPITHI.PCX is not the cockpit's picture"
  [ "$(cat "$gp2/BITMAPS/cpithi.bak" 2> /dev/null)" = "the old cockpit picture" ] || fail "no cpithi.bak with the old picture"
  diff -r "$gp2" "$run/games/GP2-by-cli" || fail "the game folder differs from the one vantorel-cli patched"
  stored=$(reg_value 'HKCU\Software\Vantorel' /v PATH)
  [ "$stored" = "$gp2_win" ] || fail "HKCU\\Software\\Vantorel PATH holds '$stored', not '$gp2_win'"
  say "   GP2.EXE, CPITHI.PCX and cpithi.bak as vantorel-cli makes them; PATH = $stored"
  recent=$(reg_value 'HKCU\Software\Vantorel' /v Recent1)
  [ "$recent" = "$cockpit_win" ] || fail "HKCU\\Software\\Vantorel Recent1 holds '$recent', not '$cockpit_win'"
  last=$(reg_value 'HKCU\Software\Vantorel' /v LastFolder)
  [ "$last" = "${cockpit_win%\\*}" ] || fail "HKCU\\Software\\Vantorel LastFolder holds '$last', not '${cockpit_win%\\*}'"
  say "   Recent1 = $recent, LastFolder = $last"

  begin "File > Exit"
  drive exit
  check_window_folder_gone

  if [ "$dpi" = 96 ]; then
    begin "open a .VTL file with the association's command"
    mkdir -p "$run/my cockpits"
    unicode="$run/my cockpits/Cockpît Ünïcode.VTL"
    cp "$sample" "$unicode"
    drive open-command "$(windows_path "$unicode")"
    drive wait-loaded
    drive title "Cockpît Ünïcode.VTL - Vantorel"
    check_preview opened
    drive status "In GP2 now: this cockpit"
    drive exit
    check_window_folder_gone
  fi

  if [ -n "$shortfalls" ]; then
    printf 'end_to_end (%s dpi): FAILED: the rest of the walk passed, but the window does not scale as it must:%s\n' \
      "$dpi" "$shortfalls" >&2
    exit 1
  fi
  say "== ($dpi dpi) passed"
}

status=0
for dpi in 96 120 144; do
  set +e
  (
    set -e
    walk "$dpi"
  )
  result=$?
  set -e
  [ "$result" = 0 ] || status=1
done
say "end_to_end: $([ "$status" = 0 ] && echo "all passed" || echo FAILED)"
exit "$status"
