#!/bin/bash
# Ids per second of an older build of the GUID generator against this one,
# holding the host's semaphore: guid_bench of both, run alternately in one
# run, with every processor, with one (taskset), and on a busy machine (a
# busy loop per processor, the benchmark on two). The sandbox's /etc/zt lies
# under TMPDIR, on disk unless TMPDIR says otherwise.
#
#   bench/guid/compare.sh OLD_REVISION [ROUNDS]
#
# The older revision is built in a temporary git worktree, removed at the
# end; this tree's benchmark is built in build/. Prints, per setting and
# case, the median ids per second of each build over ROUNDS runs (default 5).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "usage: bench/guid/compare.sh OLD_REVISION [ROUNDS]" >&2
  exit 2
fi
old_rev=$1
rounds=${2:-5}
case $rounds in
  '' | *[!0-9]* | 0) echo "compare.sh: ROUNDS must be a positive number" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/../.."
src=$PWD
git rev-parse --verify -q "$old_rev^{commit}" >/dev/null || { echo "compare.sh: no revision $old_rev" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/guid-compare.XXXXXX")
busy=()
cleanup() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  git -C "$src" worktree remove --force "$work/old" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "building this tree's guid_bench and that of $old_rev ..." >&2
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$src/build" -j "$(nproc)" --target guid_bench >/dev/null
git -C "$src" worktree add --detach "$work/old" "$old_rev" >/dev/null 2>&1
cmake -S "$work/old" -B "$work/old/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/old/build" -j "$(nproc)" --target guid_bench >/dev/null
new_bin=$src/build/bin/guid_bench
old_bin=$work/old/build/bin/guid_bench

# "label ids_per_second" for each case held under the semaphore.
rates() {
  "$@" 2>/dev/null | awk '
    /^BM_GuidCreate\/[01]\// {
      for (i = 1; i <= NF; i++) if ($i ~ /^items_per_second=/) {
        v = $i; sub(/^items_per_second=/, "", v); sub(/\/s$/, "", v)
        m = 1
        if (v ~ /k$/) m = 1e3; else if (v ~ /M$/) m = 1e6
        sub(/[kM]$/, "", v)
        label = $(i + 1); for (j = i + 2; j <= NF; j++) label = label " " $j
        printf "%s\t%.0f\n", label, v * m
      }
    }'
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

run_setting() {
  local name=$1
  shift
  local r
  for ((r = 0; r < rounds; r++)); do
    rates "$@" "$old_bin" | sed "s/^/old\t/" >>"$work/$name"
    rates "$@" "$new_bin" | sed "s/^/new\t/" >>"$work/$name"
  done
}

# The first processor this process may use, and the one after it.
first=$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')
run_setting all env
run_setting one-cpu taskset -c "$first"
for ((i = 0; i < $(nproc); i++)); do
  (while :; do :; done) &
  busy+=($!)
done
run_setting busy-two-cpus taskset -c "$first,$((first + 1))"
for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
busy=()

printf "%-14s %-24s %12s %12s %8s\n" setting case "old ids/s" "new ids/s" "new/old"
for name in all one-cpu busy-two-cpus; do
  for label in "regular guid.state" "directory at guid.state"; do
    o=$(awk -F'\t' -v l="$label" '$1 == "old" && $2 == l { print $3 }' "$work/$name" | median)
    n=$(awk -F'\t' -v l="$label" '$1 == "new" && $2 == l { print $3 }' "$work/$name" | median)
    printf "%-14s %-24s %12.0f %12.0f %8.3f\n" "$name" "$label" "$o" "$n" "$(awk -v o="$o" -v n="$n" 'BEGIN { print (o > 0) ? n / o : 0 }')"
  done
done
