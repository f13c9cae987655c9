#!/bin/sh
# The Windows installer and the zip under Wine: the zip holds the programs, the README and the
# licence; a silent install (/S) puts the programs into %LOCALAPPDATA%\Programs\Vantorel for this
# user, with a Start-menu shortcut, the .VTL association and an uninstaller listed under "Apps";
# the installed vantorel-cli.exe answers with the release's version; a silent uninstall removes
# all of it again.
#
# usage: tests/package/installer_test.sh WINE_ENV PREFIX WINE DIST VERSION
set -eu
wine_env=$1 prefix=$2 wine=$3 dist=$4 version=$5

run() { "$wine_env" "$prefix" "$wine" "$@"; }
fail() {
  echo "installer_test: $*" >&2
  exit 1
}
reg_value() { run reg query "$@" 2> /dev/null | tr -d '\r' | grep REG_ | sed 's/.*REG_[A-Z_]*    //' || true; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel'
command_key='HKCU\Software\Classes\VTL File\Shell\Open\Command'

echo "== zip"
zip=$dist/Vantorel-$version-windows-x64.zip
[ -f "$zip" ] || fail "no $zip"
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
echo "$listing"
expected="vantorel-cli.exe README.txt LICENSE.txt"
[ -f "$dist/vantorel.exe" ] && expected="$expected vantorel.exe"
for name in $expected; do
  echo "$listing" | grep -qx "Vantorel-$version/$name" || fail "the zip has no $name"
done

echo "== silent install"
setup=$dist/Vantorel-$version-setup.exe
[ -f "$setup" ] || fail "no $setup"
# A Windows environment variable of the prefix's user. On a prefix made moments before, Wine has
# now and then answered with an empty line: ask again before giving up.
win_var() {
  for _ in 1 2 3 4 5; do
    value=$(run cmd /c "echo %$1%" | tr -d '\r')
    case $value in
      [A-Za-z]:\\*)
        printf '%s\n' "$value"
        return
        ;;
    esac
    sleep 1
  done
  fail "Wine gives no %$1%"
}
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
echo "installer_test: installed and removed"
