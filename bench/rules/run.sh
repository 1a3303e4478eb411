#!/bin/bash
# Every built rule program and `ztexport all` at scale. Run by hand, as root:
#
#   bench/rules/run.sh [BUILD_DIR]
#
# The simulated services serve generated descriptions (ztcfggen -m: every
# volume layout the rules look at) of about SMALL and LARGE objects (10,000
# and 100,000). Per rule program: the best of REPEAT runs (default 3) at each
# size, their ratio (target: at most 12, linear growth), and the large run
# against the stand-ins' own work on the same description: listing and
# reading every object through the object bus (zt_busread), and for the rules
# that ask the configuration daemon, its records of every group (zt_dmread);
# target: at most 2 times. Then `ztexport all` with tables of TABLE_SMALL
# and TABLE_LARGE entries (10,000 and 100,000) over the small description's
# SAN group, same growth target. Rule programs are found from the ztra_rule() lines of
# cmd/ztvm/ztra/CMakeLists.txt, so new ones join without editing this file.
# Builds what it runs like the main job (RelWithDebInfo) in BUILD_DIR, with
# JOBS build jobs (all processors), the compiler's output in
# BUILD_DIR/rules-bench-build.log. A run that fails ends the benchmark with
# an error naming the program and its exit status.
set -euo pipefail
SRC=${SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${1:-/tmp/build-rules-bench}
SMALL=${SMALL:-10000}
LARGE=${LARGE:-100000}
TABLE_SMALL=${TABLE_SMALL:-10000}
TABLE_LARGE=${TABLE_LARGE:-100000}
REPEAT=${REPEAT:-3}

if [ -z "${ZT_IN_SANDBOX:-}" ]; then
  ZT_SRC=$SRC
  . "$SRC/scripts/lib/demo.sh"
  rules=$(demo_rule_programs)
  mkdir -p "$BUILD"
  # shellcheck disable=SC2086
  if ! { cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BENCH=ON &&
         cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ztcfggen ztconfigd-sim ztexport zt_busread zt_dmread \
           $rules; } >"$BUILD/rules-bench-build.log" 2>&1; then
    echo "rules benchmark: the build failed; see $BUILD/rules-bench-build.log" >&2
    exit 1
  fi
  ROOT=$(mktemp -d /tmp/ztbench.XXXXXX)
  trap 'rm -rf "$ROOT"' EXIT
  "$BUILD/bin/ztcfggen" -m -g 2 -n "$SMALL" >"$ROOT/small.cfg"
  "$BUILD/bin/ztcfggen" -m -g 2 -n "$LARGE" >"$ROOT/large.cfg"
  zt_sample_root "$ROOT" "$ROOT/small.cfg"
  export ZT_IN_SANDBOX=1 ZT_BIN="$BUILD/bin" ZT_SRC="$SRC" ZT_RULES="$rules" ZT_DESCS="$ROOT"
  "$SRC/scripts/zt-sandbox" "$ROOT" /bin/bash "$0" "$BUILD"
  exit
fi

. "$ZT_SRC/scripts/lib/demo.sh"
trap zt_daemon_stop EXIT

now() { date +%s.%N; }
# failed STATUS COMMAND...: a run that failed is no time; it ends the benchmark.
failed() {
  local rc=$1
  shift
  echo "rules benchmark: ${1##*/} failed with exit status $rc: $*" >&2
  exit 1
}
# timed VAR COMMAND...: keeps in VAR the lower of VAR and the seconds of
# COMMAND (output dropped)
timed() {
  local var=$1 t0 t1 rc=0
  shift
  t0=$(now)
  "$@" >/dev/null 2>&1 || rc=$?
  t1=$(now)
  [ "$rc" -eq 0 ] || failed "$rc" "$@"
  printf -v "$var" '%s' "$(awk -v a="$t0" -v c="$t1" -v b="${!var}" \
    'BEGIN { t = c - a; print (b == "" || t < b) ? t : b }')"
}
# best VAR COMMAND...: the best of REPEAT runs in VAR
best() {
  local i
  printf -v "$1" '%s' ""
  for ((i = 0; i < REPEAT; i++)); do timed "$@"; done
}
# serve DESCRIPTION: both simulated services on it
serve() {
  zt_daemon_stop
  cp "$1" /etc/zt/simconfig.cfg
  zt_daemon_start
}
objects() { grep -c '^object ' "$1"; }

declare -A T
for size in small large; do
  serve "$ZT_DESCS/$size.cfg"
  best t "$ZT_BIN/zt_busread"
  T[busread.$size]=$t
  best t "$ZT_BIN/zt_dmread"
  T[dmread.$size]=$t
  for r in $ZT_RULES; do
    [ -x "$ZT_BIN/$r" ] || continue
    best t "$ZT_BIN/$r" run
    T[$r.$size]=$t
    if [ $size = large ]; then
      rc=0
      out=$("$ZT_BIN/$r" run 2>&1) || rc=$?
      [ "$rc" -eq 0 ] || failed "$rc" "$ZT_BIN/$r" run
      T[$r.pass]=$(demo_count PASS <<<"$out" || true)
      T[$r.viol]=$(demo_count VIOLATION <<<"$out" || true)
    fi
  done
done

echo "objects: $(objects "$ZT_DESCS/small.cfg") and $(objects "$ZT_DESCS/large.cfg"), best of $REPEAT, seconds"
printf '%-16s %9s %9s %7s %9s %7s %6s %6s  %s\n' program small large ratio yardstick x PASS VIOL targets
row() {  # name small large yardstick-large pass viol
  awk -v n="$1" -v s="$2" -v l="$3" -v y="$4" -v p="$5" -v v="$6" 'BEGIN {
    r = l / s; x = (y == "") ? 0 : l / y
    ok = (r <= 12 && (y == "" || x <= 2)) ? "met" : "MISSED"
    printf "%-16s %9.4f %9.4f %7.2f %9s %7s %6s %6s  %s\n", n, s, l, r,
      (y == "") ? "-" : sprintf("%.4f", y), (y == "") ? "-" : sprintf("%.2f", x), p, v, ok }'
}
row zt_busread "${T[busread.small]}" "${T[busread.large]}" "" - -
row zt_dmread "${T[dmread.small]}" "${T[dmread.large]}" "" - -
for r in $ZT_RULES; do
  [ -n "${T[$r.small]:-}" ] || continue
  # the rules that ask the daemon are measured against both readings
  y=${T[busread.large]}
  case $r in ztra_spares) y=$(awk -v a="$y" -v b="${T[dmread.large]}" 'BEGIN { print a + b }') ;;
    ztra_dg3 | ztra_host) y=${T[dmread.large]} ;; esac
  row "$r" "${T[$r.small]}" "${T[$r.large]}" "$y" "${T[$r.pass]}" "${T[$r.viol]}"
done

# ztexport all: N entries over the volumes of the small description's SAN
# group dg0 (one set request per volume, each holding N / volumes clients),
# each run on a fresh daemon: the growth is that of the table alone.
nvol=$(grep -c '^object volume dg0/' "$ZT_DESCS/small.cfg")
table() {
  awk -v n="$1" -v nvol="$nvol" 'BEGIN {
    print "# generated"
    for (i = 0; i < n; i++) printf "client%d\tdg0\tv%d\trw\t-\n", int(i / nvol), i % nvol }'
}
declare -A X
for n in "$TABLE_SMALL" "$TABLE_LARGE"; do
  table "$n" >/etc/zt/kjw/vstab
  t=""
  for ((i = 0; i < REPEAT; i++)); do
    serve "$ZT_DESCS/small.cfg"
    timed t "$ZT_BIN/ztexport" all
  done
  X[$n]=$t
done
echo
echo "ztexport all over the $nvol volumes of dg0, best of $REPEAT, seconds"
awk -v a="$TABLE_SMALL" -v b="$TABLE_LARGE" -v s="${X[$TABLE_SMALL]}" -v l="${X[$TABLE_LARGE]}" 'BEGIN {
  r = l / s
  printf "%d entries %.4f   %d entries %.4f   ratio %.2f  %s\n", a, s, b, l, r, (r <= 12 * b / a / 10) ? "met" : "MISSED" }'
