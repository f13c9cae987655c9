#!/bin/sh
# End to end under Wine: the cross-built vantorel-cli.exe on a sandbox game folder on the Linux
# side, reached as a Windows path through drive Z: with backslashes, and the registry as
# Windows' own reg.exe shows it: the association's four entries among the user's classes after
# `associate` and none after `unassociate`, and the stored GP2 folder as written by reg.exe (a
# string, then a REG_DWORD that must be refused).
#
# usage: tests/wine_e2e.sh WINE_ENV PREFIX WINE CLI_EXE SOURCE_DIR WORK_DIR
#   WINE_ENV is scripts/wine-env, PREFIX the build's Wine prefix, WINE the wine program.
set -eu
wine_env=$1 prefix=$2 wine=$3 cli=$4 source=$5 work=$6

run() { "$wine_env" "$prefix" "$wine" "$@"; }
fail() {
  echo "wine_e2e: $*" >&2
  exit 1
}
# The Windows name of a Linux path: drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# reg.exe's answer for a key's default value or a named value, or nothing when it has none.
reg_value() { run reg query "$@" 2>/dev/null | tr -d '\r' | grep REG_ || true; }

rm -rf "$work"
gp2=$work/GP2
mkdir -p "$gp2/BITMAPS"
{ printf MZ; head -c 1299998 /dev/zero; } > "$gp2/GP2.EXE"
printf 'old' > "$gp2/BITMAPS/CPITHI.PCX"
sample=$(windows_path "$source/examples/svga-sample.vtl")
folder=$(windows_path "$gp2")

echo "== patch with --gp2 $folder"
out=$(run "$cli" patch "$sample" --gp2 "$folder" --picture --backup) || fail "patch failed: $out"
wrote=$(printf '%s\n' "$out" | grep '^Wrote the cockpit layout into ')
[ "$wrote" = "Wrote the cockpit layout into $folder\\GP2.EXE (59 values)" ] || fail "patch said '$wrote'"
printf '%s\n' "$out" | grep -qF "Installed the cockpit picture as $folder\\" || fail "no picture installed in: $out"
want=$(run "$cli" info "$sample" | sed -n 's/.*"name":"gear","x":\([0-9]*\).*/\1/p')
gear=$(od -A n -t u2 -j 1285300 -N 2 "$gp2/GP2.EXE" | tr -d ' ')
[ -n "$want" ] && [ "$gear" = "$want" ] || fail "the gear's x in GP2.EXE is $gear, not the sample's '$want'"
[ "$(wc -c < "$gp2/GP2.EXE")" -eq 1300000 ] || fail "GP2.EXE changed its size"
run "$cli" extract "$sample" "$(windows_path "$work/picture.pcx")" > /dev/null
cmp -s "$work/picture.pcx" "$gp2/BITMAPS/CPITHI.PCX" || fail "the cockpit picture was not installed"
[ "$(cat "$gp2/BITMAPS/cpithi.bak")" = old ] || fail "no backup of the old picture"

echo "== the stored GP2 folder, written by reg.exe"
run reg add 'HKCU\Software\Vantorel' /v PATH /t REG_SZ /d "$folder" /f > /dev/null
out=$(run "$cli" patch "$sample") || fail "patch with the stored folder failed: $out"
run reg add 'HKCU\Software\Vantorel' /v PATH /t REG_DWORD /d 1 /f > /dev/null
if err=$(run "$cli" patch "$sample" 2>&1); then fail "a REG_DWORD PATH was taken: $err"; fi
[ "$err" = "vantorel-cli: error: Invalid data type for 'PATH'" ] || fail "REG_DWORD PATH gave: $err"
run reg delete 'HKCU\Software\Vantorel' /f > /dev/null

echo "== associate, read back with reg query"
program=$work/Programs/vantorel.exe
mkdir -p "$(dirname "$program")"
printf 'MZ' > "$program"
exe=$(windows_path "$program")
run "$cli" associate --program "$exe" > /dev/null || fail "associate failed"
check() {
  got=$(reg_value "$1" /ve | sed 's/.*REG_SZ *//')
  [ "$got" = "$2" ] || fail "$1 holds '$got', not '$2'"
}
check 'HKCU\Software\Classes\.VTL' 'VTL File'
check 'HKCU\Software\Classes\VTL File' 'GP2 Gaugewright File'
check 'HKCU\Software\Classes\VTL File\DefaultIcon' "$exe,0"
check 'HKCU\Software\Classes\VTL File\Shell\Open\Command' "\"$exe\" \"%1\""

echo "== unassociate"
run "$cli" unassociate > /dev/null || fail "unassociate failed"
for key in 'HKCU\Software\Classes\.VTL' 'HKCU\Software\Classes\VTL File'; do
  if run reg query "$key" > /dev/null 2>&1; then fail "$key is still there"; fi
done

rm -rf "$work"
echo "wine_e2e: all passed"
