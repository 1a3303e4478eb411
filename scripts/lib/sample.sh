# Sourced by scripts/zt-sandbox --sample and scripts/demo.sh: a sandbox root
# set up like the main job's, the names the programs see inside the sandbox,
# and starting and stopping the simulated configuration daemon.

# Node name (uname) and domain name (getdomainname) inside the sandbox, so
# that what the programs print does not depend on the machine. The demo's
# export clients (host1, host2.example.org, ...) belong to this domain.
ZT_SAMPLE_NODENAME=node01
ZT_SAMPLE_DOMAIN=example.org

# State directory of the /dev device stand-in (docs/devzt.md) inside the
# sandbox: the simulated driver's message trace ring is its "info.trace".
ZT_SAMPLE_DEVSIM=/etc/zt/devsim

# zt_be BYTES VALUE: VALUE (non-negative) as BYTES bytes, most significant
# first, on the standard output.
zt_be() {
  local i oct
  for ((i = $1 - 1; i >= 0; i--)); do
    printf -v oct %03o $((($2 >> (8 * i)) & 255))
    # shellcheck disable=SC2059
    printf "\\$oct"
  done
}

# zt_trace_record FLAGS TYPE COMP CMD ERR SRC DST NODE MSGID SIZE SEC NSEC DG
#   RID0 RID1 COUNT LATEST_SEC LATEST_NSEC DATA0
# One 128-byte record of the driver's message trace ring, big-endian as the
# driver keeps it; the 24 data bytes are DATA0, DATA0 + 1, ...
zt_trace_record() {
  zt_be 1 "$1"; zt_be 1 "$2"; zt_be 1 "$3"; zt_be 1 "$4"
  zt_be 1 "$5"; zt_be 1 "$6"; zt_be 1 "$7"; zt_be 1 "$8"
  zt_be 4 "$9"; zt_be 4 "${10}"; zt_be 8 "${11}"; zt_be 8 "${12}"
  head -c 36 /dev/zero
  zt_be 4 "${13}"; zt_be 4 "${14}"; zt_be 4 "${15}"
  zt_be 8 "${16}"; zt_be 8 "${17}"; zt_be 8 "${18}"
  local j
  for ((j = 0; j < 24; j++)); do zt_be 1 $((${19} + j)); done
}

# zt_sample_root ROOT DESCRIPTION
# Fills ROOT (from outside the sandbox): the description the simulated
# services serve, the rule programs' defaults file holding their built-in
# defaults, the assignment table's directory, "/etc/zt/reconfig.d" and
# "/dev/zt/config", by which the commands know they run in the global zone,
# and a message trace ring of four records for the simulated driver.
zt_sample_root() {
  local root=$1 desc=$2
  mkdir -p "$root/etc/zt/reconfig.d" "$root/etc/zt/kjw" "$root/etc/default" \
    "$root/opt/ZMPT" "$root/dev/zt" "$root$ZT_SAMPLE_DEVSIM"
  # Node 1 asks node 2 to join the cluster, node 2 answers; a disk group
  # request for dg 4, record 0.1024; a broadcast seen three times. Sizes over
  # 64 bytes show their first data bytes.
  {
    zt_trace_record 3 0 0 1 0 1 2 1 101 64 1767258000 120000000 0 0 0 1 1767258000 120000000 0
    zt_trace_record 2 1 0 1 0 2 1 1 101 64 1767258000 135000000 0 0 0 1 1767258000 135000000 0
    zt_trace_record 3 2 1 7 0 1 2 1 102 72 1767258001 500000000 4 0 1024 1 1767258001 500000000 16
    zt_trace_record 0 4 2 12 5 2 0 2 103 80 1767258002 250000000 4 0 1030 3 1767258009 990000000 160
  } > "$root$ZT_SAMPLE_DEVSIM/info.trace"
  cp "$desc" "$root/etc/zt/simconfig.cfg"
  : > "$root/dev/zt/config"
  cat > "$root/etc/default/ztra" <<'DEFAULTS'
# Rule tunables: rule,tunable=value (sizes in the size syntax)
[TUNEABLE]
ztra_spares,max_disk_spare_ratio=20
ztra_spares,min_disk_spare_ratio=10
ztra_redundancy,volume_redundancy=0
ztra_raid5log2,r5_max_size=1g
ztra_raid5log2,r5_min_size=64m
ztra_drl2,large_mirror_size=20g
ztra_drl1,mirror_threshold=1g
ztra_raid5log3,large_vol_size=20g
ztra_mirstripe,large_mirror_size=1g
ztra_mirstripe,nsd_threshold=8
ztra_stripes1,default_stripeunit=8
ztra_stripes2,too_wide_stripe=16
ztra_stripes2,too_narrow_stripe=3
ztra_raid5,too_wide_raid5=8
ztra_raid5,too_narrow_raid5=4
ztra_dg1,max_disks_per_dg=250
DEFAULTS
}

# zt_daemon_start [OPTION...]   (inside the sandbox, ZT_BIN set)
# Starts the simulated configuration daemon on "/etc/zt/simconfig.cfg" with
# the given extra options and waits until it accepts connections; its
# process id is left in ZT_DAEMON_PID, its output in /etc/zt/configd.out.
zt_daemon_start() {
  "$ZT_BIN/ztconfigd-sim" -c /etc/zt/simconfig.cfg "$@" >>/etc/zt/configd.out 2>&1 &
  ZT_DAEMON_PID=$!
  local _
  for _ in $(seq 100); do
    # Every rendezvous: the rules use the request one, ztexport the
    # diagnostic one, and the daemon makes them one after another.
    [ -S /etc/zt/vold_request ] && [ -S /etc/zt/vold_diag ] && [ -S /etc/zt/vold_inquiry ] && return 0
    kill -0 "$ZT_DAEMON_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "the simulated configuration daemon did not start:" >&2
  cat /etc/zt/configd.out >&2
  zt_daemon_stop
  return 1
}

# zt_daemon_stop: stops the daemon zt_daemon_start started, by its process id.
zt_daemon_stop() {
  [ -n "${ZT_DAEMON_PID:-}" ] || return 0
  kill "$ZT_DAEMON_PID" 2>/dev/null
  wait "$ZT_DAEMON_PID" 2>/dev/null
  ZT_DAEMON_PID=
  return 0
}
