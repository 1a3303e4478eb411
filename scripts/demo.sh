#!/bin/bash
# demo.sh [--full]
# Installs what is missing, builds the programs, and runs the main job: the
# system's commands against the bundled sample configuration, inside a
# private sandbox root, as a report ending with a summary table and one
# verdict line. Exits 1 when a command's exit status is not the expected one
# (or a part fails), so the job doubles as a smoke test. --full shows long
# reports whole. Any other argument is told in one line with the usage
# (status 2) before anything is installed or built.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
JOBS=${JOBS:-$(nproc)}
. scripts/lib/misuse.sh
demo_usage() {
  echo "usage: demo.sh [--full]"
}
export ZT_DEMO_FULL=0
for arg; do
  case $arg in
    --full) ZT_DEMO_FULL=1 ;;
    *) zt_refuse demo.sh demo_usage "$arg" ;;
  esac
done

# stage TEXT LOG COMMAND...: one line per stage; the output goes to LOG.
stage() {
  local text=$1 log=$2 start=$SECONDS
  shift 2
  printf '%s ... ' "$text"
  if "$@" >>"$log" 2>&1; then
    echo "done in $((SECONDS - start)) s"
  else
    echo "failed after $((SECONDS - start)) s; see $log"
    exit 1
  fi
}

mkdir -p build
LOG=$SRC/build/zt_programs.log
: > "$LOG"
stage "checking the build dependencies" "$LOG" bash scripts/install-deps.sh
stage "configuring" "$LOG" cmake -S "$SRC" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "building the programs, plug-ins and stand-ins" "$LOG" \
  cmake --build build -j "$JOBS" --target zt_programs

ROOT=$(mktemp -d /tmp/ztdemo.XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
. scripts/lib/sample.sh
zt_sample_root "$ROOT" "$SRC/platform/cfgdesc/sample.cfg"
export ZT_SRC="$SRC" ZT_BIN="$SRC/build/bin" ZT_LIB="$SRC/build/lib" ZT_ROOT="$ROOT"
export ZT_SANDBOX_NODENAME=$ZT_SAMPLE_NODENAME ZT_SANDBOX_DOMAIN=$ZT_SAMPLE_DOMAIN
export ZT_DEMO_SUMMARY="$ROOT/summary"
: > "$ZT_DEMO_SUMMARY"

failed_parts=""
shopt -s nullglob
# Each part runs in its own sandbox over the same root, in name order.
for part in scripts/demo.d/*.sh; do
  name=$(basename "$part" .sh)
  echo
  echo "=== $name"
  start=$SECONDS
  if scripts/zt-sandbox "$ROOT" /bin/bash "$SRC/$part"; then
    echo "=== $name done in $((SECONDS - start)) s"
  else
    echo "=== $name FAILED with status $? after $((SECONDS - start)) s"
    failed_parts="$failed_parts $name"
  fi
done

echo
echo "=== summary"
printf '%-52s %6s %6s %9s  %s\n' command status PASS VIOLATION expected
commands=0 unexpected=0
while IFS=$'\t' read -r cmd status pass viol expected ok; do
  commands=$((commands + 1))
  [ ${#cmd} -le 52 ] || cmd="${cmd:0:49}..."
  if [ "$ok" = yes ]; then
    mark=yes
  else
    mark="NO ($expected expected)"
    unexpected=$((unexpected + 1))
  fi
  printf '%-52s %6s %6s %9s  %s\n' "$cmd" "$status" "$pass" "$viol" "$mark"
done < "$ZT_DEMO_SUMMARY"
echo "PASS, VIOLATION: lines of the whole report with that finding word; -: none (no rule program, no run, or findings worded otherwise, as ztra_volplex's states)"
if [ "$unexpected" = 0 ] && [ -z "$failed_parts" ]; then
  echo "verdict: success: all $commands commands ended with the expected exit status"
  exit 0
fi
why=""
[ "$unexpected" = 0 ] || why="$unexpected of $commands commands did not end with the expected exit status"
[ -z "$failed_parts" ] || why="${why:+$why; }part(s) failed:$failed_parts"
echo "verdict: FAILED: $why"
exit 1
