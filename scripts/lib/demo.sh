# Sourced by the parts under scripts/demo.d (inside the sandbox): running a
# command as one entry of the main job's report.
#
# demo_show EXPECTED WHAT PROGRAM [ARG...]
#   Prints "-- WHAT" (with ": status EXPECTED expected" when EXPECTED is not
#   0), the command line, its standard output and error in order, and its
#   exit status; adds a row to the summary table (status, PASS and VIOLATION
#   findings of the whole report, "-" where there is none to count). A report
#   longer than ZT_DEMO_MAX_LINES lines is cut after its first lines unless
#   ZT_DEMO_FULL is 1; the cut line counts the findings of the hidden lines
#   where the summary counts findings at all.
#   PROGRAM is looked up in ZT_BIN first. ZT_DEMO_NOTE, when set, is added
#   in brackets to the command in the summary table (to tell apart runs of
#   one command line, e.g. against differently started daemons).

. "$ZT_SRC/scripts/lib/sample.sh"

ZT_DEMO_MAX_LINES=${ZT_DEMO_MAX_LINES:-40}
ZT_DEMO_HEAD_LINES=${ZT_DEMO_HEAD_LINES:-30}

# demo_rule_programs: the rule programs of the build, one a line, in the
# order of their ztra_rule() lines in cmd/ztvm/ztra/CMakeLists.txt.
demo_rule_programs() {
  sed -n 's/^[[:space:]]*ztra_rule([[:space:]]*\(ztra_[A-Za-z0-9_]*\)[[:space:]]*)[[:space:]]*$/\1/p' \
    "$ZT_SRC/cmd/ztvm/ztra/CMakeLists.txt"
}

# demo_count WORD: the finding lines of a report (standard input) that say
# WORD. The rules write it after a blank or a tab and before a colon or the
# line's end: " ztra_dg1 PASS:", "\tVIOLATION: Diskgroup (...)", " ztra_drl1
# VIOLATION".
demo_count() {
  grep -cE "(^|[[:space:]])$1(:|\$)"
}

demo_show() {
  local expected=$1 what=$2
  shift 2
  local prog=$1 path=$1
  shift
  [ -x "$ZT_BIN/$prog" ] && path=$ZT_BIN/$prog
  if [ "$expected" = 0 ]; then
    echo "-- $what"
  else
    echo "-- $what: status $expected expected"
  fi
  echo "\$ $prog $*"
  local out status
  out=$(mktemp "$ZT_ROOT/out.XXXXXX")
  "$path" "$@" >"$out" 2>&1
  status=$?
  local total pass viol
  total=$(wc -l <"$out")
  pass=$(demo_count PASS <"$out")
  viol=$(demo_count VIOLATION <"$out")
  # Findings are counted for the rule programs only, and only in the reports
  # that word them with PASS or VIOLATION: a report without either line
  # (ztra_volplex names states, ztra_redundancy at level 0 sorts nothing)
  # has nothing these columns, or the cut line, could count.
  case $prog in ztra_*) ;; *) pass=- viol=- ;; esac
  [ "$pass$viol" != 00 ] || pass=- viol=-
  if [ "${ZT_DEMO_FULL:-0}" != 1 ] && [ "$total" -gt "$ZT_DEMO_MAX_LINES" ]; then
    head -n "$ZT_DEMO_HEAD_LINES" "$out"
    local rest hpass hviol
    rest=$(tail -n +"$((ZT_DEMO_HEAD_LINES + 1))" "$out")
    if [ "$pass" != - ]; then
      hpass=$(demo_count PASS <<<"$rest")
      hviol=$(demo_count VIOLATION <<<"$rest")
      echo "... $((total - ZT_DEMO_HEAD_LINES)) more lines not shown, holding $hpass PASS and $hviol VIOLATION" \
        "findings (these lines only; the summary counts the whole report)"
    else
      echo "... $((total - ZT_DEMO_HEAD_LINES)) more lines not shown"
    fi
  else
    cat "$out"
  fi
  rm -f "$out"
  local ok=yes
  if [ "$status" = "$expected" ]; then
    echo "(exit status $status)"
  else
    ok=no
    echo "(exit status $status, $expected expected)"
  fi
  local cmd="$prog $*"
  [ -z "${ZT_DEMO_NOTE:-}" ] || cmd="$cmd [$ZT_DEMO_NOTE]"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$cmd" "$status" "$pass" "$viol" "$expected" "$ok" \
    >>"$ZT_DEMO_SUMMARY"
  return 0
}
