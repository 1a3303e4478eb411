#!/bin/bash
# Rule programs on the bundled sample configuration, with the simulated
# configuration daemon running on it (some rules ask the daemon rather than
# the object bus): every rule program of the build (the ztra_rule() lines)
# with "run", then the extra runs of the table below.
set -u
. "$ZT_SRC/scripts/lib/demo.sh"
zt_daemon_start || exit 1
trap zt_daemon_stop EXIT

# A program of the list that is not built shows as a failed row (status 127).
for r in $(demo_rule_programs); do
  demo_show 0 "the report of $r on the sample" "$r" run
done

# Extra runs, one a line: program | arguments | expected status | what it
# shows | options of the daemon. A row whose program is not built is
# skipped. A row with daemon options runs against a daemon started with
# them (on the same description) in place of the plain one.
while IFS='|' read -r -u 3 prog args expected what dopts; do
  read -r prog <<<"$prog"
  case $prog in '' | '#'*) continue ;; esac
  [ -x "$ZT_BIN/$prog" ] || continue
  read -r expected <<<"$expected"
  read -r what <<<"$what"
  read -r -a argv <<<"$args"
  read -r -a dargv <<<"$dopts"
  if [ ${#dargv[@]} -gt 0 ]; then
    zt_daemon_stop
    zt_daemon_start "${dargv[@]}" || exit 1
    ZT_DEMO_NOTE="daemon ${dargv[*]}" demo_show "$expected" "$what" "$prog" "${argv[@]}"
    zt_daemon_stop
    zt_daemon_start || exit 1
  else
    demo_show "$expected" "$what" "$prog" "${argv[@]}"
  fi
done 3<<'RUNS'
ztra_dg1 | -g bigdg run max_disks_per_dg=400 | 0 | a run word raising the limit: the large group passes |
ztra_dg1 | -g nodg run                      | 7 | a disk group that does not exist |
ztra_disk | -g rootdg run                   | 2 | ztra_disk looks at every disk and refuses -g |
ztra_host | run                             | 0 | a daemon whose volboot records another host id than the node name | -H oldhost
ztra_redundancy | -g sandg run volume_redundancy=2 | 0 | level 2: mirrored volumes pass, the others are listed as violations |
ztra_redundancy | run volume_redundancy=3      | 255 | a redundancy level outside 0 to 2 |
ztra_spares | run min_disk_spare_ratio=0      | 2 | a spare ratio of 0 would divide by zero: refused |
ztra_spares | -g rootdg run                   | 0 | one group, then its disks without a device on the standard output: a removed disk |
ztra_spares | -g bigdg run                    | 0 | the same for bigdg: a failed disk that is kept from hot-relocation |
ztra_raid5log2 | -g rootdg run r5_min_size=32m r5_max_size=4g | 0 | wider log size bounds: the small and the large log pass |
ztra_disklog | -g nodg run                   | 0 | a disk group that does not exist: reported, the rule still ran |
ztra_stripes1 | run default_stripeunit=0      | 2 | a stripe unit of 0 would divide by zero: refused |
ztra_mirstripe | -g rootdg run large_mirror_size=8g | 0 | a larger threshold: the rootdg mirror-stripes under 8g pass |
RUNS
