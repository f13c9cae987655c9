#!/bin/sh
# The real window program under Xvfb, with a sandboxed home that holds a stored GP2 folder:
# started with a cockpit file whose path has blanks, it must show that cockpit's preview (the
# picture and the yellow outlines, pixel for pixel as vantorel-cli draws them).
#
# usage: end_to_end.sh WINDOW-PROGRAM VANTOREL-CLI COCKPIT.VTL
set -eu
program=$1 cli=$2 cockpit=$3
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v import >/dev/null 2>&1; then
  echo "xvfb-run or ImageMagick's import is missing"; exit 77
fi

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home/.config/vantorel" "$sandbox/GP2/BITMAPS" "$sandbox/my cockpits" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
{ printf MZ; head -c 1299998 /dev/zero; } > "$sandbox/GP2/GP2.EXE"
printf '[Vantorel]\nPATH=%s\n' "$sandbox/GP2" > "$sandbox/home/.config/vantorel/vantorel.ini"
cp "$cockpit" "$sandbox/my cockpits/Test Cockpit.VTL"

"$cli" preview "$sandbox/my cockpits/Test Cockpit.VTL" "$sandbox/expected.png" --markers >/dev/null
convert "$sandbox/expected.png" "$sandbox/expected.ppm"

# Runs a command under a fresh Xvfb, takes a screenshot of the whole screen after the window has
# come up, and looks for the preview in it.
shoot() {
  cat > "$sandbox/run.sh" <<'INNER'
#!/bin/sh
"$@" &
pid=$!
for i in 1 2 3 4 5 6 7 8 9 10; do
  sleep 1
  import -window root "$SHOT" 2>/dev/null && convert "$SHOT" "$SHOT.ppm" &&
    python3 "$FIND" "$SHOT.ppm" "$EXPECTED" >/dev/null && break
done
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
INNER
  chmod +x "$sandbox/run.sh"
  rm -f "$sandbox/shot.png" "$sandbox/shot.png.ppm"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/runtime" \
    SHOT="$sandbox/shot.png" FIND="$here/find_preview.py" EXPECTED="$sandbox/expected.ppm" \
    xvfb-run -a -s "-screen 0 800x600x24" "$sandbox/run.sh" "$@"
  python3 "$here/find_preview.py" "$sandbox/shot.png.ppm" "$sandbox/expected.ppm"
}

echo "started with the cockpit file as its first argument:"
shoot "$program" "$sandbox/my cockpits/Test Cockpit.VTL"

# Opening the file from the desktop after "associate": the desktop's own launcher finds our
# entry as the type's default and starts the program with the file, blanks and all.
if command -v gio >/dev/null 2>&1 && command -v update-mime-database >/dev/null 2>&1; then
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$sandbox/home" "$cli" associate --program "$program"
  echo "opened from the desktop (gio open):"
  shoot gio open "$sandbox/my cockpits/Test Cockpit.VTL"
fi
