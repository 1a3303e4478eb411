#!/bin/bash
# Rule programs on the bundled sample configuration: writes the sample
# description and a defaults file holding the built-in tunable defaults into
# the sandbox root, then runs every rule program built so far with "run".
set -u
cp "$ZT_SRC/platform/cfgdesc/sample.cfg" /etc/zt/simconfig.cfg
cat > /etc/default/ztra <<'DEFAULTS'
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

rules="ztra_spares ztra_disklog ztra_redundancy ztra_raid5log2 ztra_volplex ztra_dg2 ztra_drl2 ztra_drl1
ztra_raid5log3 ztra_raid5log1 ztra_mirstripe ztra_stripes1 ztra_stripes2 ztra_raid5 ztra_dg1 ztra_dg4
ztra_dg5 ztra_dg6 ztra_dg3 ztra_host ztra_disk"
for r in $rules; do
  [ -x "$ZT_BIN/$r" ] || continue
  echo "--- $r run"
  # Reports go to the error stream; show both streams in order.
  "$ZT_BIN/$r" run 2>&1
  echo "(exit status $?)"
done
