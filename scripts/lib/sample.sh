# Sourced by scripts/zt-sandbox --sample and scripts/demo.sh: a sandbox root
# set up like the main job's, the names the programs see inside the sandbox,
# and starting and stopping the simulated configuration daemon.

# Node name (uname) and domain name (getdomainname) inside the sandbox, so
# that what the programs print does not depend on the machine. The demo's
# export clients (host1, host2.example.org, ...) belong to this domain.
ZT_SAMPLE_NODENAME=node01
ZT_SAMPLE_DOMAIN=example.org

# zt_sample_root ROOT DESCRIPTION
# Fills ROOT (from outside the sandbox): the description the simulated
# services serve, the rule programs' defaults file holding their built-in
# defaults, the assignment table's directory, and "/etc/zt/reconfig.d" and
# "/dev/zt/config", by which the commands know they run in the global zone.
zt_sample_root() {
  local root=$1 desc=$2
  mkdir -p "$root/etc/zt/reconfig.d" "$root/etc/zt/kjw" "$root/etc/default" \
    "$root/opt/ZMPT" "$root/dev/zt"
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
