#!/bin/sh
# The real window program under Xvfb, started as a new player starts it: an empty home (no stored
# GP2 folder, no XDG_* variables but a private XDG_RUNTIME_DIR), a game folder of its own and a
# cockpit file whose path has blanks. The program is driven only from outside, with the keyboard
# through xdotool, and judged by its windows, the screen and the files it leaves:
#  1. the folder dialog comes first, before the window shows anything; the game folder is typed
#     into its path field and taken with Enter;
#  2. the window then shows the cockpit given as the first argument (the picture and the yellow
#     outlines, pixel for pixel as vantorel-cli draws them) and names it in its title, its own
#     temporary folder holds the cockpit's picture, and ~/.config/vantorel/vantorel.ini holds the
#     folder, the cockpit as the first recent file and its folder as the last one;
#  3. GP2 > Patch GP2 by its shortcut Ctrl+P, each box answered in turn (OK, OK, Yes, Yes); the
#     game folder then holds the cockpit's layout and picture and the old picture's backup, byte
#     for byte what `vantorel-cli patch --picture --backup` makes of a copy;
#  4. File > Save PCX File after the patch (which removed the temporary picture) saves the
#     cockpit's picture, byte for byte, under the name typed, with no box on the way;
#  5. a second window opens down and right of the first, and Ctrl+Q closes it;
#  6. File > Exit by its access keys (Alt+F, X) ends the program by itself with status 0, and its
#     temporary folder is gone;
#  7. after `vantorel-cli associate`, the file opened from the desktop (gio open) shows the
#     cockpit, with no folder dialog now that the folder is stored.
# Every wait has a time limit; a failure names the step, the windows on screen and a screenshot
# taken then. The screenshots stay in SCREENSHOT-FOLDER. Skipped (77) when xvfb-run, ImageMagick's
# import or xdotool is missing.
#
# usage: end_to_end.sh WINDOW-PROGRAM VANTOREL-CLI COCKPIT.VTL [SCREENSHOT-FOLDER]
#   (the script runs itself under xvfb-run as `end_to_end.sh --under-xvfb ...` for the walk)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")

# ---- helpers for the walk under Xvfb

# Milliseconds since the epoch, for the steps' timings.
now_ms() { date +%s%3N; }

# A screenshot of the whole screen, numbered in the order taken; its path in $last_shot.
shoot() {
  shots_taken=$((shots_taken + 1))
  last_shot=$shots/$(printf %02d "$shots_taken")-$1.png
  timeout 20 import -window root "$last_shot" 2>/dev/null || last_shot="(none: import failed)"
}

# Whether the last screenshot shows the cockpit's preview pixel for pixel.
shows_preview() {
  convert "$last_shot" "$sandbox/shot.ppm" 2>/dev/null &&
    python3 "$here/find_preview.py" "$sandbox/shot.ppm" "$expected/preview.ppm" >/dev/null
}

# The ids of the visible top-level windows whose name matches a whole extended regex.
visible() { timeout 5 xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null || true; }

# The names of the visible windows, for a failure's message.
on_screen() {
  for id in $(timeout 5 xdotool search --onlyvisible --name . 2>/dev/null || true); do
    printf '"%s" ' "$(timeout 5 xdotool getwindowname "$id" 2>/dev/null || true)"
  done
}

fail() {
  shoot failed
  echo "end_to_end: FAILED at \"$step\": $*" >&2
  echo "  windows on screen: $(on_screen)" >&2
  echo "  screenshot: $last_shot" >&2
  for log in "$sandbox/program.log" "$sandbox/gio.log"; do
    if [ -s "$log" ]; then
      echo "  output in $(basename "$log"):" >&2
      sed 's/^/    /' "$log" >&2
    fi
  done
  exit 1
}

# Whether a process is still running (a child that ended and was not yet waited for is not).
running() {
  state=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null || true)
  [ -n "$state" ] && [ "$state" != Z ]
}

# Waits up to SECONDS for a visible window named NAME that is not one of the ids in EXCEPT; its id
# goes to $window. Fails at once when a window matching $unwanted shows or the program has ended.
wait_window() {
  name=$1 deadline=$(($(date +%s) + $2)) except=${3:-}
  while :; do
    for id in $(visible "$name"); do
      case " $except " in
        *" $id "*) ;;
        *) window=$id && return 0 ;;
      esac
    done
    [ -z "$(visible "$unwanted")" ] || fail "a window came that must not: $(on_screen)"
    [ -z "$program_pid" ] || running "$program_pid" || fail "the program ended while \"$name\" was awaited"
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Waits up to SECONDS for the window ID (named NAME) to leave the screen.
wait_gone() {
  deadline=$(($(date +%s) + $3))
  while visible "$1" | grep -qx "$2"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Focuses a window and presses keys one after the other, as a player does (menus open in between).
press() {
  target=$1
  shift
  timeout 10 xdotool windowfocus --sync "$target" || fail "cannot focus window $target"
  for key in "$@"; do
    timeout 10 xdotool key "$key" || fail "xdotool could not press $key"
    sleep 0.3
  done
}

# Waits for a box, keeps a screenshot of it, answers it with a key and waits for it to go.
answer() {
  name=$1 what=$2 key=$3 except=${4:-}
  wait_window "$name" 20 "$except" || fail "$what (a box named \"$name\") did not come"
  box=$window
  shoot "$(printf %s "$name" | tr 'A-Z ' 'a-z-')"
  press "$box" "$key"
  wait_gone "$name" "$box" 10 || fail "$what (\"$name\") stayed open after $key"
}

# The temporary folders of the window with process id PID: beside the program, or in the cache.
window_folders() {
  for folder in "$(dirname "$program")/temp/window-$1-"* "$HOME/.cache/vantorel/temp/window-$1-"*; do
    if [ -d "$folder" ]; then printf '%s\n' "$folder"; fi
  done
}

# Waits up to SECONDS for the program with process id PID to end.
wait_ended() {
  deadline=$(($(date +%s) + $2))
  while running "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# File > Exit by the menus' access keys: Alt+F opens File, X is Exit.
exit_by_menu() { press "$1" alt+f x; }

# A window's top left corner on the screen, as "X Y".
corner() {
  timeout 5 xdotool getwindowgeometry --shell "$1" 2>/dev/null | awk -F= '$1 == "X" { x = $2 } $1 == "Y" { y = $2 }
    END { print x, y }'
}

# Ends whatever the walk started and is still running, whatever way the walk ends.
# shellcheck disable=SC2317  # called by the trap
stop_all() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
}

timed() {
  echo "ok: $step ($(($(now_ms) - started)) ms)"
  started=$(now_ms)
}

# ---- the walk, under Xvfb with the sandbox's environment

walk() {
  program=$1 cli=$2 sandbox=$3 shots=$4
  gp2=$sandbox/GP2 cockpit="$sandbox/my cockpits/Test Cockpit.VTL" expected=$sandbox/expected
  # The main window's title: the program's name, and the cockpit's before it once one is loaded.
  titled="Test Cockpit\.VTL - Vantorel"
  mains="Vantorel|$titled"
  shots_taken=0 last_shot="(none yet)" program_pid="" pids="" unwanted=Error
  trap stop_all EXIT
  started=$(now_ms)
  step="the display"
  timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "the display $DISPLAY does not answer"

  step="start with no stored GP2 folder: the folder dialog first"
  "$program" "$cockpit" >"$sandbox/program.log" 2>&1 &
  program_pid=$!
  pids=$program_pid
  unwanted="Error|$mains"
  wait_window "Select GP2 Path" 30 || fail "no folder dialog came (no GP2 folder is stored)"
  unwanted=Error
  dialog=$window
  [ -z "$(visible "$mains")" ] || fail "the main window is on screen with the folder dialog, not after it"
  # The tree has the focus; Tab goes to the path field below it. The folder is typed as a
  # player would, from the home folder ($sandbox/home): "~" and ".." as a shell takes them.
  press "$dialog" Tab
  timeout 20 xdotool type --delay 20 "~/../GP2" || fail "xdotool could not type the folder"
  sleep 0.3
  shoot folder-dialog
  [ -z "$(visible "$mains")" ] || fail "the main window came while the folder dialog was open"
  ! shows_preview || fail "the cockpit is on screen before the folder dialog was answered"
  press "$dialog" Return
  wait_gone "Select GP2 Path" "$dialog" 10 || fail "the folder dialog stayed open after Enter on $gp2"
  timed

  step="the window shows the cockpit given as the first argument, named in its title"
  wait_window "$titled" 30 || fail "no main window titled \"Test Cockpit.VTL - Vantorel\" after the folder dialog"
  main=$window
  deadline=$(($(date +%s) + 20))
  until shoot main-window && shows_preview; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "the cockpit's preview (picture and outlines) is not on screen"
    sleep 0.5
  done
  folders=$(window_folders "$program_pid")
  [ -n "$folders" ] || fail "no temporary folder window-$program_pid-* in $(dirname "$program")/temp or ~/.cache"
  [ "$(printf '%s\n' "$folders" | wc -l)" -eq 1 ] || fail "more than one temporary folder: $folders"
  temp_folder=$folders
  set -- "$temp_folder"/*
  if [ $# -ne 1 ] || ! cmp -s "$1" "$expected/picture.pcx"; then
    fail "$temp_folder does not hold just the cockpit's picture: $(ls -A "$temp_folder")"
  fi
  ini=$HOME/.config/vantorel/vantorel.ini
  awk -v want="PATH=$gp2" '/^\[/ { inside = ($0 == "[Vantorel]") } inside && $0 == want { found = 1 }
    END { exit !found }' "$ini" 2>/dev/null || fail "$ini does not hold [Vantorel] PATH=$gp2"
  for want in "Recent1=$cockpit" "LastFolder=$sandbox/my cockpits"; do
    grep -qxF "$want" "$ini" || fail "$ini does not hold $want after the load: $(cat "$ini")"
  done
  timed

  step="GP2 > Patch GP2 by its shortcut, Ctrl+P"
  press "$main" ctrl+p
  answer Vantorel "the message with gp2.exe's path" Return "$main"
  answer Information "the message that GP2 was patched" Return
  answer Confirm "the question whether to use the new picture" y
  answer Confirm "the question whether to back up the old picture" y
  deadline=$(($(date +%s) + 10))
  until cmp -s "$expected/picture.pcx" "$gp2/BITMAPS/CPITHI.PCX"; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "BITMAPS/CPITHI.PCX is not the cockpit's picture"
    sleep 0.2
  done
  sleep 0.5
  if visible "$unwanted|Vantorel|Information|Confirm" | grep -qvx "$main"; then
    fail "a box came after the last answer"
  fi
  timed

  step="the game folder after the patch"
  [ "$(wc -c <"$gp2/GP2.EXE")" -eq 1300000 ] || fail "GP2.EXE changed its size"
  # A few of the layout's words where the game reads them (SVGA, nothing added to the value).
  for spot in gear:x:1285300 gear:y:1285304 status:x:1285420 auto1:x:1285244 pitstop:y:1285440 \
    detail3:y:1285464; do
    element=${spot%%:*} axis=${spot#*:} offset=${spot##*:}
    axis=${axis%%:*}
    want=$(sed -n "s/.*\"name\":\"$element\",\"x\":\([0-9]*\),\"y\":\([0-9]*\).*/\1 \2/p" "$expected/info.json")
    case $axis in x) want=${want% *} ;; *) want=${want#* } ;; esac
    got=$(od -A n -t u2 -j "$offset" -N 2 "$gp2/GP2.EXE" | tr -d ' ')
    if [ -z "$want" ] || [ "$got" != "$want" ]; then
      fail "$element's $axis at offset $offset of GP2.EXE is $got, not the cockpit's '$want'"
    fi
  done
  [ -f "$gp2/BITMAPS/cpithi.bak" ] || fail "no BITMAPS/cpithi.bak: $(ls "$gp2/BITMAPS")"
  cmp -s "$sandbox/old-picture.pcx" "$gp2/BITMAPS/cpithi.bak" || fail "cpithi.bak is not the old picture"
  diff -r "$expected/GP2" "$gp2" >&2 || fail "the game folder is not what vantorel-cli patch makes of a copy"
  timed

  # The patch removed the temporary picture: the save takes the picture again from the cockpit
  # file, byte for byte, with no box on the way.
  step="File > Save PCX File after the patch"
  press "$main" ctrl+s
  wait_window "Save PCX cockpit file" 20 || fail "no save dialog came after the patch"
  dialog=$window
  press "$dialog" ctrl+a
  timeout 20 xdotool type --delay 20 "$sandbox/saved after patch.pcx" || fail "xdotool could not type the name"
  sleep 0.3
  shoot save-dialog
  press "$dialog" Return
  wait_gone "Save PCX cockpit file" "$dialog" 10 || fail "the save dialog stayed open after Enter"
  deadline=$(($(date +%s) + 10))
  until cmp -s "$expected/picture.pcx" "$sandbox/saved after patch.pcx"; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "the picture saved after the patch is not the cockpit's picture"
    sleep 0.2
  done
  sleep 0.5
  if visible "$unwanted|$mains|Information|Confirm" | grep -qvx "$main"; then
    fail "a box came with the save after the patch: $(on_screen)"
  fi
  timed

  step="a second window opens offset from the first, with the hint in its empty preview"
  "$program" >"$sandbox/second.log" 2>&1 &
  second_pid=$!
  pids="$pids $second_pid"
  wait_window Vantorel 30 || fail "no second window"
  second=$window
  sleep 0.5
  shoot second-window
  read -r x1 y1 <<EOF2
$(corner "$main")
EOF2
  read -r x2 y2 <<EOF2
$(corner "$second")
EOF2
  [ -n "$x1" ] && [ -n "$x2" ] || fail "cannot read the windows' places"
  if [ $((x2 - x1)) -le 0 ] || [ $((x2 - x1)) -ne $((y2 - y1)) ]; then
    fail "the second window is at $x2,$y2, not down and right of the first at $x1,$y1"
  fi
  press "$second" ctrl+q
  wait_ended "$second_pid" 20 || fail "the second window did not end after Ctrl+Q"
  pids=$program_pid
  timed

  step="File > Exit by its access keys"
  exit_by_menu "$main"
  wait_ended "$program_pid" 20 || fail "the program did not end after File > Exit"
  status=0
  wait "$program_pid" || status=$?
  pids=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  [ ! -e "$temp_folder" ] || fail "its temporary folder $temp_folder is still there: $(ls -A "$temp_folder")"
  program_pid=""
  timed

  # Opening the file from the desktop after "associate": the desktop's own launcher finds our
  # entry as the type's default and starts the program with the file, blanks and all.
  if command -v gio >/dev/null 2>&1 && command -v update-mime-database >/dev/null 2>&1; then
    step="opened from the desktop (gio open) with the folder stored"
    "$cli" associate --program "$program" >/dev/null || fail "vantorel-cli associate failed"
    unwanted="Error|Select GP2 Path"
    gio open "$cockpit" >"$sandbox/gio.log" 2>&1 &
    pids=$!
    wait_window "$titled" 30 || fail "no main window after gio open: $(cat "$sandbox/gio.log")"
    main=$window
    opened=$(timeout 5 xdotool getwindowpid "$main") || fail "the window has no process id"
    pids="$pids $opened"
    deadline=$(($(date +%s) + 20))
    until shoot opened && shows_preview; do
      [ -z "$(visible "$unwanted")" ] || fail "a window came that must not: $(on_screen)"
      [ "$(date +%s)" -lt "$deadline" ] || fail "the cockpit's preview is not on screen"
      sleep 0.5
    done
    [ -n "$(window_folders "$opened")" ] || fail "no temporary folder of the window's own"
    press "$main" ctrl+q
    wait_ended "$opened" 20 || fail "the program did not end after Ctrl+Q"
    [ -z "$(window_folders "$opened")" ] || fail "its temporary folder is still there: $(window_folders "$opened")"
    timed
  fi
}

if [ "${1:-}" = --under-xvfb ]; then
  shift
  walk "$@"
  exit 0
fi

# ---- the sandbox, and what vantorel-cli makes of the same files

program=$1 cli=$2 cockpit=$3 shots=${4:-${TMPDIR:-/tmp}/vantorel-end_to_end-shots}
for tool in xvfb-run import xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing"
    exit 77
  fi
done
case $program in /*) ;; *) program=$PWD/$program ;; esac
case $cli in /*) ;; *) cli=$PWD/$cli ;; esac

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$shots" "$sandbox/home" "$sandbox/runtime" "$sandbox/GP2/BITMAPS" "$sandbox/my cockpits" \
  "$sandbox/expected/home"
chmod 700 "$sandbox/runtime"
rm -f "$shots"/[0-9][0-9]-*.png  # the screenshots of the last run
{ printf MZ; head -c 1299998 /dev/zero; } >"$sandbox/GP2/GP2.EXE"
printf 'the old cockpit picture\n' >"$sandbox/old-picture.pcx"
cp "$sandbox/old-picture.pcx" "$sandbox/GP2/BITMAPS/CPITHI.PCX"
cp "$cockpit" "$sandbox/my cockpits/Test Cockpit.VTL"
cockpit="$sandbox/my cockpits/Test Cockpit.VTL"

# The expectations, made by vantorel-cli with a home of its own; the game folder's copy is taken
# before anything touches it, with the files' times and modes, which the record of the kept
# originals holds.
expected=$sandbox/expected
cp -pR "$sandbox/GP2" "$expected/GP2"
cli_env() { env -i PATH="$PATH" HOME="$expected/home" LANG=C.UTF-8 "$cli" "$@"; }
cli_env preview "$cockpit" "$expected/preview.png" --markers >/dev/null
convert "$expected/preview.png" "$expected/preview.ppm"
cli_env extract "$cockpit" "$expected/picture.pcx" >/dev/null
cli_env info "$cockpit" >"$expected/info.json"
cli_env patch "$cockpit" --gp2 "$expected/GP2" --picture --backup >/dev/null

# Only what a player's session has: no XDG_* variable but the runtime folder, no Qt settings.
# The display is the first free one from a number of this run's own: every `xvfb-run -a` starts
# looking at 99, and runs that start together may race for it.
status=0
env -i PATH="$PATH" HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/runtime" LANG=C.UTF-8 \
  xvfb-run -n $((100 + $$ % 800)) -a -s "-screen 0 800x600x24" "$self" --under-xvfb "$program" "$cli" "$sandbox" \
  "$shots" || status=$?
[ "$status" -ne 0 ] || echo "end_to_end: all passed (screenshots in $shots)"
exit "$status"
