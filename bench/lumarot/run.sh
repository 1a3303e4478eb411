#!/bin/bash
# Time of lumarot beside a single-threaded program doing the same durable
# work (seqref durable), on tmpfs and on the root file system, with the
# processes limited to 1, 2 and 4 processors (taskset) and with all of them.
# Run by hand:
#
#   bench/lumarot/run.sh [BUILD_DIR]
#
# Environment: CPUS ("1 2 4 all"), COLUMNS ("3 5 8"), UNITS (stripe units in
# blocks, "32 1024"), FS ("tmpfs rootfs"), TMPFS_DIR (/dev/shm), ROOTFS_DIR
# (/var/tmp), TMPFS_MIB and ROOTFS_MIB (per column, 64 and 16; raised so that
# a run has at least 128 stripes: 64 MiB for 1024-block units), REPEAT (best
# of, default 3), COPY=1 to time a plain sequential copy too, JOBS (build
# jobs, default all processors).
# Needs about 64 MiB x max(COLUMNS) of space in each directory.
#
# Builds lumarot and lumarot_seqref optimised (Release) in BUILD_DIR, the
# compiler's output in BUILD_DIR/lumarot-bench-build.log.
#
# One line per row: the best time of each program, the ratio reference time
# over lumarot time (above 1: lumarot is faster), the row's target and
# whether it was met. A run that fails ends the benchmark with an error
# naming the program and its exit status.
set -euo pipefail
SRC=${SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD=${1:-/tmp/build-lumarot-bench}
CPUS=${CPUS:-"1 2 4 all"}
COLUMNS=${COLUMNS:-"3 5 8"}
UNITS=${UNITS:-"32 1024"}
FS=${FS:-"tmpfs rootfs"}
TMPFS_DIR=${TMPFS_DIR:-/dev/shm}
ROOTFS_DIR=${ROOTFS_DIR:-/var/tmp}
TMPFS_MIB=${TMPFS_MIB:-64}
ROOTFS_MIB=${ROOTFS_MIB:-16}
REPEAT=${REPEAT:-3}
COPY=${COPY:-0}
BS=512

mkdir -p "$BUILD"
if ! { cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZT_BENCH=ON &&
       cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target lumarot lumarot_seqref; } \
     >"$BUILD/lumarot-bench-build.log" 2>&1; then
    echo "lumarot benchmark: the build failed; see $BUILD/lumarot-bench-build.log" >&2
    exit 1
fi
LUMAROT=$BUILD/bin/lumarot
SEQREF=$BUILD/bin/lumarot_seqref

now() { date +%s.%N; }

# The first n processors of this process's mask, for taskset; "" for all.
cpu_list() {
    [ "$1" = all ] && return
    local mask
    mask=$(taskset -cp $$ | sed 's/.*: //')
    # Expand "0-3,8" into one number a line, take the first n.
    echo "$mask" | tr ',' '\n' | awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }' |
        head -n "$1" | paste -sd, -
}

# best VAR NAME COMMAND...: runs COMMAND (program NAME) after the log and any
# copy are gone and the file system has settled (removing files issues
# discards that would land on the next run's syncs), and keeps in VAR the
# lower of its seconds and VAR's. A failed run is no time: it ends the
# benchmark.
best() {
    local var=$1 name=$2 t0 t1 rc=0
    shift 2
    rm -f "$WORK/log" "$WORK"/*.copy
    sync
    sleep 1
    t0=$(now)
    "$@" >/dev/null || rc=$?
    t1=$(now)
    if [ "$rc" -ne 0 ]; then
        echo "lumarot benchmark: $name failed with exit status $rc: $*" >&2
        exit 1
    fi
    printf -v "$var" '%s' "$(awk -v a="$t0" -v b="$t1" -v m="${!var}" \
        'BEGIN { t = sprintf("%.4f", b - a); print (m == "" || t + 0 < m + 0) ? t : m }')"
}

# The speed of lumarot over the reference that a row must reach.
target() {
    local fs=$1 cpus=$2 cols=$3 su=$4
    if [ "$fs" = rootfs ]; then
        if [ "$cpus" = all ] && [ "$su" = 32 ] && [ "$cols" -ge 8 ]; then echo 2.0
        elif [ "$cpus" = all ] && [ "$su" = 32 ] && [ "$cols" -ge 5 ]; then echo 1.7
        else echo 0.9; fi
    elif [ "$cpus" != all ] && [ "$cpus" -le 2 ]; then echo 0.5
    else echo 0.7; fi
}

printf '%-7s %4s %5s %4s %9s %9s %7s %7s %4s' fs cols unit cpus "lum s" "seq s" ratio target met
[ "$COPY" = 1 ] && printf ' %9s' "copy s"
printf '\n'
for fs in $FS; do
    dir=$TMPFS_DIR mib=$TMPFS_MIB
    [ "$fs" = rootfs ] && dir=$ROOTFS_DIR mib=$ROOTFS_MIB
    WORK=$(mktemp -d "$dir/lumarot-bench.XXXXXX")
    trap 'rm -rf "$WORK"' EXIT
    # Every run rotates at least 128 units per column: fewer stripes than
    # that would time little more than starting the program. The reference
    # takes the column length from the file's size.
    size_of() { local m=$((128 * $1 * BS / 1048576)); echo $((m > mib ? m : mib)); }
    for cols in $COLUMNS; do
        for su in $UNITS; do
            m=$(size_of "$su")
            files=()
            pairs=()
            for ((i = 0; i < cols; i++)); do
                f=$WORK/c$i
                if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne $((m * 1048576)) ]; then
                    rm -f "$f"
                    dd if=/dev/zero of="$f" bs=1M count="$m" status=none
                fi
                files+=("$f")
                pairs+=("$f" 0)
            done
            sync
            length=$((m * 1024 * 1024 / BS / su * su * (cols - 1)))
            for cpus in $CPUS; do
                limit=()
                list=$(cpu_list "$cpus")
                [ -n "$list" ] && limit=(taskset -c "$list")
                t_copy="" t_seq="" t_lum=""
                # Alternate the two durable programs so that both meet the
                # same conditions; keep the best of each.
                for _ in $(seq "$REPEAT"); do
                    best t_seq lumarot_seqref "${limit[@]}" "$SEQREF" durable "$su" "$BS" "$WORK/log" "${files[@]}"
                    best t_lum lumarot "${limit[@]}" "$LUMAROT" -s "$su" -b "$BS" -l "$length" -f "$WORK/log" "${pairs[@]}"
                    if [ "$COPY" = 1 ]; then
                        best t_copy lumarot_seqref "${limit[@]}" "$SEQREF" copy "$su" "$BS" - "${files[@]}"
                    fi
                done
                want=$(target "$fs" "$cpus" "$cols" "$su")
                ratio=$(awk -v a="$t_seq" -v b="$t_lum" 'BEGIN { printf "%.2f", a / b }')
                met=$(awk -v r="$ratio" -v w="$want" 'BEGIN { print (r >= w) ? "yes" : "no" }')
                printf '%-7s %4d %5d %4s %9s %9s %7s %7s %4s' "$fs" "$cols" "$su" "$cpus" "$t_lum" "$t_seq" \
                    "$ratio" "$want" "$met"
                [ "$COPY" = 1 ] && printf ' %9s' "$t_copy"
                printf '\n'
            done
        done
    done
    rm -rf "$WORK"
    trap - EXIT
done
