#!/bin/sh
# The Windows installer and the zip under Wine: the zip holds the programs, the README and the
# licence; a silent install (/S) puts the programs into %LOCALAPPDATA%\Programs\Vantorel for this
# user, with a Start-menu shortcut, the .VTL association, Explorer's thumbnail handler (the DLL and
# its keys) and an uninstaller listed under "Apps"
# with the installed size; the installed vantorel-cli.exe answers with the release's version; the
# README is the players' one, with Windows line ends, the same as in the zip; the installer and the
# uninstaller carry the program's icon; a silent uninstall removes all of it again.
#
# usage: tests/package/installer_test.sh WINE_ENV PREFIX WINE DIST VERSION
set -eu
wine_env=$1 prefix=$2 wine=$3 dist=$4 version=$5

run() { "$wine_env" "$prefix" "$wine" "$@"; }
fail() {
  echo "installer_test: $*" >&2
  exit 1
}
# reg_value and win_var
. "$(dirname "$0")/../wine_helpers.sh"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel'
command_key='HKCU\Software\Classes\VTL File\Shell\Open\Command'
handler_key='HKCU\Software\Classes\CLSID\{00a88142-c2bc-4075-a850-9c7ac370b909}'
shellex_key='HKCU\Software\Classes\.VTL\ShellEx\{e357fccd-a995-4576-b01f-234630154e96}'
icon=$(dirname "$0")/../../resources/icons/vantorel.ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v wrestool > /dev/null || fail "wrestool is missing (icoutils, from scripts/install-deps)"

# The checksums of the images in the .ico file $1, sorted.
ico_images() {
  python3 - "$1" << 'EOF'
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
count = struct.unpack_from("<H", data, 4)[0]
images = []
for i in range(count):
    size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
    images.append(hashlib.sha256(data[offset:offset + size]).hexdigest())
print("\n".join(sorted(images)))
EOF
}
# Fails unless the Windows program $1 shows our icon: its icon group holds exactly our images.
check_icon() {
  wrestool -x -t 14 "$1" > "$work/group.ico" || fail "no icon in $1"
  [ "$(ico_images "$work/group.ico")" = "$(ico_images "$icon")" ] || fail "$1 does not carry resources/icons/vantorel.ico"
}

echo "== zip"
zip=$dist/Vantorel-$version-windows-x64.zip
[ -f "$zip" ] || fail "no $zip"
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
echo "$listing"
expected="vantorel-cli.exe vantorel-thumbnails.dll README.txt LICENSE.txt"
[ -f "$dist/vantorel.exe" ] && expected="$expected vantorel.exe"
for name in $expected; do
  echo "$listing" | grep -qx "Vantorel-$version/$name" || fail "the zip has no $name"
done
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
  "$zip" "Vantorel-$version/README.txt" > "$work/README.txt"
# The licence carries the notice of libspng, which the programs include.
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
  "$zip" "Vantorel-$version/LICENSE.txt" > "$work/LICENSE.txt"
grep -q "MIT License" "$work/LICENSE.txt" || fail "LICENSE.txt has not the programs' licence"
grep -q "libspng" "$work/LICENSE.txt" && grep -q "BSD 2-Clause License" "$work/LICENSE.txt" ||
  fail "LICENSE.txt has no notice of libspng"

echo "== silent install"
setup=$dist/Vantorel-$version-setup.exe
[ -f "$setup" ] || fail "no $setup"
check_icon "$setup"
local_app_data=$(win_var LOCALAPPDATA)
app_data=$(win_var APPDATA)
folder_win="$local_app_data\\Programs\\Vantorel"
folder=$("$wine_env" "$prefix" winepath -u "$folder_win" 2> /dev/null | tr -d '\r')
start_menu=$("$wine_env" "$prefix" winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs" | tr -d '\r')
rm -rf "$folder"
run "$setup" /S || fail "the installer failed"
for name in $expected Uninstall.exe; do
  [ -f "$folder/$name" ] || fail "$name is not in $folder"
done
cli_version=$(run "$folder/vantorel-cli.exe" --version | tr -d '\r')
[ "$cli_version" = "vantorel-cli $version" ] || fail "the installed vantorel-cli says '$cli_version'"
[ "$(reg_value "$uninstall_key" /v DisplayVersion)" = "$version" ] || fail "no DisplayVersion $version under Apps"
[ "$(reg_value "$uninstall_key" /v DisplayName)" = Vantorel ] || fail "no DisplayName under Apps"
uninstall=$(reg_value "$uninstall_key" /v QuietUninstallString)
[ "$uninstall" = "\"$folder_win\\Uninstall.exe\" /S" ] || fail "QuietUninstallString is '$uninstall'"
check_icon "$folder/Uninstall.exe"
# "Apps" shows the size from EstimatedSize, in KiB: that of the installed files.
estimated=$(reg_value "$uninstall_key" /v EstimatedSize)
[ -n "$estimated" ] || fail "no EstimatedSize under Apps"
estimated=$((estimated))
installed=$(($(cat "$folder"/* | wc -c) / 1024))
off=$((estimated - installed))
if [ "$estimated" -le 0 ] || [ "${off#-}" -gt 1 ]; then
  fail "EstimatedSize is $estimated KiB, the installed files take $installed KiB"
fi
# The players' README, not the developers', with Windows line ends for Notepad; the zip's too.
readme=$folder/README.txt
grep -q "GP2 folder" "$readme" || fail "README.txt is not the players' one"
! grep -qiw "cmake" "$readme" || fail "README.txt is the developers' one"
[ "$(grep -c "$(printf '\r')\$" "$readme")" = "$(wc -l < "$readme")" ] || fail "README.txt has lines without CRLF"
cmp -s "$readme" "$work/README.txt" || fail "the zip's README.txt is not the installed one"
# Explorer's thumbnail handler, registered for this user.
[ "$(reg_value "$handler_key\\InprocServer32" /ve)" = "$folder_win\\vantorel-thumbnails.dll" ] ||
  fail "the thumbnail handler's InprocServer32 is '$(reg_value "$handler_key\\InprocServer32" /ve)'"
[ "$(reg_value "$handler_key\\InprocServer32" /v ThreadingModel)" = Apartment ] || fail "the handler's ThreadingModel is not Apartment"
[ "$(reg_value "$shellex_key" /ve)" = "{00a88142-c2bc-4075-a850-9c7ac370b909}" ] || fail "no thumbnail handler for .VTL"
if [ -f "$dist/vantorel.exe" ]; then
  [ -f "$start_menu/Vantorel.lnk" ] || fail "no Start-menu shortcut in $start_menu"
  open=$(reg_value "$command_key" /ve)
  [ "$open" = "\"$folder_win\\vantorel.exe\" \"%1\"" ] || fail "the .VTL open command is '$open'"
  [ "$(reg_value 'HKCU\Software\Classes\.VTL' /ve)" = "VTL File" ] || fail "no .VTL key"
fi

echo "== silent uninstall"
# What a run of the program leaves beside it goes too.
mkdir -p "$folder/temp/run" && printf x > "$folder/temp/run/picture.pcx"
run "$folder/Uninstall.exe" /S || fail "the uninstaller failed"
# The uninstaller runs from a copy of itself and returns at once: wait for it to finish.
for i in $(seq 1 60); do
  [ -d "$folder" ] || break
  sleep 1
done
[ ! -d "$folder" ] || fail "$folder is still there: $(ls -R "$folder")"
[ ! -f "$start_menu/Vantorel.lnk" ] || fail "the Start-menu shortcut is still there"
[ -z "$(reg_value "$uninstall_key" /v DisplayName)" ] || fail "the uninstaller is still listed under Apps"
[ -z "$(reg_value "$command_key" /ve)" ] || fail "the .VTL association is still there"
[ -z "$(reg_value 'HKCU\Software\Classes\.VTL' /ve)" ] || fail "the .VTL key is still there"
[ -z "$(reg_value "$handler_key\\InprocServer32" /ve)" ] || fail "the thumbnail handler is still registered"
[ -z "$(reg_value "$shellex_key" /ve)" ] || fail "the .VTL thumbnail entry is still there"
echo "installer_test: installed and removed"
