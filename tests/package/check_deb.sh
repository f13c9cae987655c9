#!/bin/sh
# The Debian package, installed into a scratch root with dpkg -x: the programs stripped and
# answering with the package's version, the desktop entry valid, the icons, the cockpit file type
# (the one "Associate" writes, and .VTL files recognised as it), the thumbnailer entry (its command run), the AppStream entry valid, the
# man pages (with a synopsis and examples), the bash completion, Depends filled in, the documents
# Debian wants (copyright, changelog), nothing else (no folder of a run), and no error or warning from lintian.
#
# usage: tests/package/check_deb.sh PACKAGE.deb
set -eu
deb=$1
fail() {
  echo "check_deb: $*" >&2
  exit 1
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root/fs"
usr=$root/fs/usr
export LC_ALL=C.UTF-8

echo "== control"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Version: $version"
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6; do
  echo "$depends" | grep -q "$lib" || fail "Depends has no $lib"
done

echo "== files only under /usr, nothing of a run"
outside=$(cd "$root/fs" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
leftovers=$(cd "$root/fs" && find . -iname temp -o -iname '*.ini' -o -iname '*.pcx')
[ -z "$leftovers" ] || fail "left from a run: $leftovers"

echo "== programs"
for program in vantorel vantorel-cli; do
  [ -x "$usr/bin/$program" ] || fail "no usr/bin/$program"
  if readelf -S "$usr/bin/$program" | grep -Eq '\.(symtab|debug_info)'; then
    fail "$program is not stripped"
  fi
done
cli_version=$("$usr/bin/vantorel-cli" --version)
[ "$cli_version" = "vantorel-cli $version" ] || fail "vantorel-cli --version says '$cli_version', the package $version"
window_version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 20 "$usr/bin/vantorel" --version 2>&1) ||
  fail "vantorel --version failed: $window_version"
echo "$window_version" | grep -q "$version" || fail "vantorel --version says '$window_version', the package $version"

echo "== desktop entry and icons"
desktop=$usr/share/applications/vantorel.desktop
[ -f "$desktop" ] || fail "no desktop entry"
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'MimeType=application/x-vantorel-vtl;' "$desktop" || fail "the desktop entry does not open cockpit files"
for size in 16 32 48 64 128 256; do
  [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/vantorel.png" ] || fail "no ${size}x${size} icon"
done

echo "== cockpit file type"
mime=$usr/share/mime/packages/vantorel.xml
[ -f "$mime" ] || fail "no MIME type in usr/share/mime/packages"
# The type the per-user association writes, from the packaged program itself.
home=$root/home
mkdir -p "$home"
env -u XDG_DATA_DIRS HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  "$usr/bin/vantorel-cli" associate --program "$usr/bin/vantorel" > /dev/null
python3 - "$mime" "$home/data/mime/packages/vantorel-vtl.xml" <<'PY' || fail "the package's type differs from the one Associate writes"
import sys
import xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
def describe(path):
    t = ET.parse(path).getroot().find("m:mime-type", ns)
    return (t.get("type"), t.find("m:comment", ns).text,
            sorted((g.get("pattern"), g.get("case-sensitive")) for g in t.findall("m:glob", ns)))
packaged, associated = describe(sys.argv[1]), describe(sys.argv[2])
print("packaged:  ", packaged)
print("associated:", associated)
sys.exit(packaged != associated)
PY
# Installed, the type is what a .VTL file is (whatever the case of its name)
update-mime-database "$usr/share/mime" > /dev/null 2>&1 || fail "update-mime-database failed"
printf 'cockpit' > "$root/Some Cockpit.VTL"
if command -v gio > /dev/null 2>&1; then
  type=$(env XDG_DATA_HOME="$root/none" XDG_DATA_DIRS="$usr/share" gio info -a standard::content-type \
    "$root/Some Cockpit.VTL" | sed -n 's/.*standard::content-type: //p')
  [ "$type" = application/x-vantorel-vtl ] || fail "a .VTL file is '$type'"
  # and the installed window program is the one that opens it (the caches are what the triggers
  # of shared-mime-info and desktop-file-utils make on a real install).
  update-desktop-database "$usr/share/applications" || fail "update-desktop-database failed"
  apps=$(env XDG_DATA_HOME="$root/none" XDG_CONFIG_HOME="$root/none" XDG_CONFIG_DIRS="$root/none" \
    XDG_DATA_DIRS="$usr/share" PATH="$usr/bin:$PATH" gio mime application/x-vantorel-vtl 2>&1)
  echo "$apps"
  echo "$apps" | grep -q 'vantorel.desktop' || fail "no program opens .VTL files"
fi

echo "== thumbnailer"
thumbnailer=$usr/share/thumbnailers/vantorel.thumbnailer
[ -f "$thumbnailer" ] || fail "no thumbnailer entry in usr/share/thumbnailers"
grep -qx 'MimeType=application/x-vantorel-vtl;' "$thumbnailer" || fail "the thumbnailer entry is not for cockpit files"
# Its command line, run as a file manager runs it, with the packaged program.
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
mkdir -p "$root/thumbnails"
# shellcheck disable=SC2086
set -- $exec_line
program=$1
shift
args=""
for word in "$@"; do
  case $word in
    %i) word=$(dirname "$0")/../../examples/svga-sample.vtl ;;
    %o) word=$root/thumbnails/t.png ;;
    %s) word=128 ;;
  esac
  args="$args $word"
done
# shellcheck disable=SC2086
PATH="$usr/bin:$PATH" "$program" $args > /dev/null || fail "the thumbnailer entry's command fails"
file "$root/thumbnails/t.png" | grep -q 'PNG image data, 128 x 96' || fail "the thumbnail is not a 128x96 PNG"

echo "== AppStream"
metainfo=$usr/share/metainfo/org.vantorel.Vantorel.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"

echo "== man pages"
for program in vantorel vantorel-cli; do
  page=$usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "no man page for $program"
  MANWIDTH=200 man -l "$page" > "$root/$program.txt" 2> /dev/null || fail "man cannot show $program's page"
  grep -q "$version" "$root/$program.txt" || fail "$program's page does not name version $version"
done
# Every command the CLI's help lists is in its page, and the exit codes.
"$usr/bin/vantorel-cli" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u \
  > "$root/commands"
[ -s "$root/commands" ] || fail "no commands in vantorel-cli --help"
while read -r command; do
  grep -q "^ *$command\b" "$root/vantorel-cli.txt" || fail "the man page has no command $command"
done < "$root/commands"
grep -q "EXIT STATUS" "$root/vantorel-cli.txt" || fail "the man page has no exit status"
for program in vantorel vantorel-cli; do
  for section in SYNOPSIS EXAMPLES; do
    grep -q "^$section" "$root/$program.txt" || fail "$program's page has no $section"
  done
done

echo "== documents"
doc=$usr/share/doc/vantorel
for file in README.md copyright changelog.gz; do
  [ -f "$doc/$file" ] || fail "no $doc/$file"
done
changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's last version is $changelog_version, the package $version"

echo "== bash completion"
completion=$usr/share/bash-completion/completions/vantorel-cli
[ -f "$completion" ] || fail "no bash completion"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  mkdir -p "$root/files"
  touch "$root/files/a.VTL" "$root/files/b.pcx" "$root/files/c.txt"
  # The words a completion offers: complete.sh "WORD WORD ... CURRENT"
  cat > "$root/complete.sh" <<'SH'
. /usr/share/bash-completion/bash_completion
. "$COMPLETION"
read -ra COMP_WORDS <<< "$1"
[ "${1% }" != "$1" ] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
_vantorel_cli vantorel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}" | sort
SH
  complete() { (cd "$root/files" && COMPLETION=$completion bash "$root/complete.sh" "$1"); }
  complete "vantorel-cli " | grep -v '^--' > "$root/completed"
  diff -u "$root/commands" "$root/completed" || fail "the completion's commands differ from the help's"
  [ "$(complete "vantorel-cli info ")" = a.VTL ] || fail "info does not complete a .VTL file: $(complete "vantorel-cli info ")"
  [ "$(complete "vantorel-cli decode ")" = b.pcx ] || fail "decode does not complete a .pcx file"
  complete "vantorel-cli patch a.VTL --" | grep -qx -- --gp2 || fail "patch does not complete --gp2"
  complete "vantorel-cli restore --" | grep -qx -- --force || fail "restore does not complete --force"
  complete "vantorel-cli extract a.VTL -" | grep -qx -- - || fail "extract does not complete - (standard output)"
  [ "$(complete "vantorel-cli decode b.pcx - --format " | tr '\n' ' ')" = "bmp png ppm " ] ||
    fail "decode does not complete --format's values"
fi

echo "== lintian"
if command -v lintian > /dev/null 2>&1; then
  lintian --fail-on error,warning --pedantic "$deb" || fail "lintian finds errors or warnings"
else
  fail "lintian is not installed (scripts/install-deps installs it)"
fi
echo "check_deb: $deb is good"
