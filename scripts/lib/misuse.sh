# Sourced by scripts/test.sh, scripts/demo.sh and scripts/zt-sandbox, so that
# all three answer misuse alike: one line saying what is wrong, then their
# usage, both on the standard error stream, and status 2, before anything
# runs.

# zt_misuse NAME USAGE LINE: "NAME: LINE", then what the function USAGE
# prints; exits 2.
zt_misuse() {
  echo "$1: $3" >&2
  "$2" >&2
  exit 2
}

# zt_refuse NAME USAGE WORD: zt_misuse for WORD, an argument the script does
# not take, named as an option when it looks like one.
zt_refuse() {
  case $3 in
    '') zt_misuse "$1" "$2" "empty argument" ;;
    -*) zt_misuse "$1" "$2" "unknown option $3" ;;
    *) zt_misuse "$1" "$2" "unknown argument $3" ;;
  esac
}
