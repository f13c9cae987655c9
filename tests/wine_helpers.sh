# Shell helpers the tests under Wine share. The script that sources this defines `run` (a Windows
# program run in its Wine prefix) and `fail` (a message, then exit 1).

# A registry value as reg.exe shows it, without its name and type; nothing when it is not there.
reg_value() { run reg query "$@" 2> /dev/null | tr -d '\r' | grep REG_ | sed 's/.*REG_[A-Z_]*    //' || true; }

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
