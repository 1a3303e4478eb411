#!/bin/bash
# Installs what is missing, then builds and runs every test: the plain build,
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and each libFuzzer target for a
# bounded time.
#
# The stages run in that order and the first that fails ends the run: its
# status is the script's, and the stages after it are named as not run. At
# the end one line per stage gives its result, its time and its tests, then
# one line the totals: "N passed, N failed", where a stage that failed before
# its tests ran (or without a failed test) counts as one failed.
#
# test.sh --help prints the usage: the stages and the environment settings
# read. Any other argument is told in one line with the usage (status 2).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/test.sh [--help]
Builds and runs every test, stage by stage; the first stage that fails ends the run.
  deps   install the missing packages (scripts/install-deps.sh)
  plain  plain build in build/, ctest -LE fuzz
  asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, ctest -LE fuzz
  tsan   ThreadSanitizer build of the threaded tests in build-tsan/, ctest -L threads
  fuzz   libFuzzer targets (clang) in build-fuzz/, ctest -L fuzz
Environment:
  JOBS             parallel build and test jobs (default: the number of processors)
  ZT_FUZZ_SECONDS  seconds each fuzz target runs (default 20)
  ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS
                   sanitizer options (defaults that stop at the first error when unset)
  TMPDIR           where the run keeps its logs while it runs (default /tmp)
USAGE
}

# --help is the only argument taken; any other word, even beside it, is
# refused before anything is installed or built.
. "$(dirname "$0")/lib/misuse.sh"
help=0
for arg; do
  case $arg in
    --help) help=1 ;;
    *) zt_refuse test.sh usage "$arg" ;;
  esac
done
if [ "$help" = 1 ]; then
  usage
  exit 0
fi
cd "$(dirname "$0")/.."
SRC=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${ZT_FUZZ_SECONDS:-20}

stage_deps() {
  bash scripts/install-deps.sh
}

stage_plain() {
  cmake -S "$SRC" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$JOBS"
  run_ctest build -LE fuzz
}

stage_asan() {
  cmake -S "$SRC" -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZT_SANITIZE=ON -DZT_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$JOBS"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:verify_asan_link_order=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_ctest build-asan -LE fuzz
}

stage_tsan() {
  cmake -S "$SRC" -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_TSAN=ON -DZT_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$JOBS" --target zt_threads
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
  run_ctest build-tsan -L threads
}

stage_fuzz() {
  CC=clang CXX=clang++ cmake -S "$SRC" -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZT_FUZZ=ON -DZT_BENCH=OFF -DZT_FUZZ_SECONDS="$FUZZ_SECONDS" >/dev/null
  cmake --build build-fuzz -j "$JOBS" --target zt_fuzzers
  run_ctest build-fuzz -L fuzz --no-tests=ignore
}

STAGES=(deps plain asan tsan fuzz)
declare -A TITLE=(
  [deps]="packages the build needs"
  [plain]="plain build and tests"
  [asan]="sanitizer build and tests (ASan + UBSan)"
  [tsan]="threaded tests under ThreadSanitizer"
  [fuzz]="fuzz targets (${FUZZ_SECONDS}s each)"
)

LOGS=$(mktemp -d "${TMPDIR:-/tmp}/zt-test.XXXXXX")
trap 'rm -rf "$LOGS"' EXIT

# run_ctest DIR ARG...: ctest in DIR, its output shown whole and kept for the
# stage's counts.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest -j "$JOBS" --output-on-failure "$@") 2>&1 | tee "$LOGS/$STAGE.ctest"
}

# counts STAGE: "RUN FAILED" from ctest's closing line, nothing when ctest
# did not get that far.
counts() {
  local f=$LOGS/$1.ctest
  [ -f "$f" ] || return 0
  if grep -q '^No tests were found' "$f"; then
    echo "0 0"
    return
  fi
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$f" | tail -n 1
}

declare -A RESULT SECS
status=0
for STAGE in "${STAGES[@]}"; do
  if [ "$status" -ne 0 ]; then
    RESULT[$STAGE]="not run"
    continue
  fi
  echo "=== ${TITLE[$STAGE]} ==="
  start=$SECONDS
  set +e
  (set -e; "stage_$STAGE")
  rc=$?
  set -e
  SECS[$STAGE]=$((SECONDS - start))
  if [ "$rc" -eq 0 ]; then
    RESULT[$STAGE]=passed
    continue
  fi
  RESULT[$STAGE]=FAILED
  status=$rc
  not_run="" after=0
  for s in "${STAGES[@]}"; do
    [ "$after" = 1 ] && not_run+=" $s"
    [ "$s" = "$STAGE" ] && after=1
  done
  echo "=== $STAGE failed (status $rc); not run:${not_run:- none} ==="
done

echo "=== summary ==="
passed=0 failed=0
for s in "${STAGES[@]}"; do
  line=$(printf '%-6s %-7s' "$s" "${RESULT[$s]}")
  if [ -n "${SECS[$s]:-}" ]; then
    line+=$(printf ' %4dm%02ds' $((SECS[$s] / 60)) $((SECS[$s] % 60)))
  fi
  run="" bad=""
  read -r run bad <<<"$(counts "$s")" || true
  if [ -n "${run:-}" ]; then
    line+="  tests: $run run, $bad failed"
    passed=$((passed + run - bad))
    failed=$((failed + bad))
  fi
  # A stage that failed before its tests ran, or without a failed test,
  # counts as one: the totals never read "0 failed" for a failed run.
  if [ "${RESULT[$s]}" = FAILED ] && [ "${bad:-0}" = 0 ]; then
    failed=$((failed + 1))
  fi
  echo "$line"
done
echo "$passed passed, $failed failed"
exit "$status"
