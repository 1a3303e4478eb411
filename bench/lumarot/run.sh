#!/bin/bash
# Throughput of lumarot beside (a) a plain sequential copy of the same bytes
# and (b) a single-threaded program doing the same durable work, on tmpfs and
# on the root file system. Run by hand, as root:
#
#   bench/lumarot/run.sh [BUILD_DIR]
#
# Environment: SIZE_MIB (per column, default 256), COLUMNS ("3 5 8"),
# UNITS (stripe units in blocks, "32 1024"), TMPFS_DIR (/dev/shm),
# ROOTFS_DIR (/var/tmp), FS ("tmpfs rootfs"), REPEAT (best of, default 1).
# Needs about SIZE_MIB x 2 x max(COLUMNS) of space in each directory.
set -euo pipefail
SRC=${SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${1:-/tmp/build-lumarot-bench}
SIZE_MIB=${SIZE_MIB:-256}
COLUMNS=${COLUMNS:-"3 5 8"}
UNITS=${UNITS:-"32 1024"}
TMPFS_DIR=${TMPFS_DIR:-/dev/shm}
ROOTFS_DIR=${ROOTFS_DIR:-/var/tmp}
REPEAT=${REPEAT:-1}
FS=${FS:-"tmpfs rootfs"}
BS=512

cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZT_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lumarot lumarot_seqref -j8 >/dev/null
LUMAROT=$BUILD/bin/lumarot
SEQREF=$BUILD/bin/lumarot_seqref

now() { date +%s.%N; }

# seconds taken by "$@", after the log and any copy are gone and the file
# system has settled (removing files issues discards that would land on the
# next run's syncs)
timed() {
    local t0 t1
    rm -f "$WORK/log" "$WORK"/*.copy
    sync
    sleep 1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

mibs() { awk -v c="$1" -v m="$SIZE_MIB" -v t="$2" 'BEGIN { printf "%.0f", c * m / t }'; }

printf '%-7s %4s %5s %10s %10s %10s %8s\n' fs cols unit "copy MiB/s" "seq MiB/s" "lum MiB/s" "lum/seq"
for fs in $FS; do
    dir=$TMPFS_DIR
    [ "$fs" = rootfs ] && dir=$ROOTFS_DIR
    WORK=$(mktemp -d "$dir/lumarot-bench.XXXXXX")
    trap 'rm -rf "$WORK"' EXIT
    for cols in $COLUMNS; do
        files=()
        pairs=()
        for ((i = 0; i < cols; i++)); do
            f=$WORK/c$i
            [ -f "$f" ] || dd if=/dev/zero of="$f" bs=1M count="$SIZE_MIB" status=none
            files+=("$f")
            pairs+=("$f" 0)
        done
        sync
        for su in $UNITS; do
            length=$((SIZE_MIB * 1024 * 1024 / BS / su * su * (cols - 1)))
            t_copy="" t_seq="" t_lum=""
            # Alternate the two durable programs so that both meet the same
            # conditions; keep the best of each.
            for _ in $(seq "$REPEAT"); do
                t_copy=$(min "$t_copy" "$(timed "$SEQREF" copy "$su" "$BS" - "${files[@]}")")
                t_seq=$(min "$t_seq" "$(timed "$SEQREF" durable "$su" "$BS" "$WORK/log" "${files[@]}")")
                t_lum=$(min "$t_lum" "$(timed "$LUMAROT" -s "$su" -b "$BS" -l "$length" -f "$WORK/log" "${pairs[@]}")")
            done
            printf '%-7s %4d %5d %10s %10s %10s %8.2f\n' "$fs" "$cols" "$su" \
                "$(mibs "$cols" "$t_copy")" "$(mibs "$cols" "$t_seq")" "$(mibs "$cols" "$t_lum")" \
                "$(awk -v a="$t_seq" -v b="$t_lum" 'BEGIN { print a / b }')"
        done
    done
    rm -rf "$WORK"
    trap - EXIT
done
