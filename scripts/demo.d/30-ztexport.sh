#!/bin/bash
# SAN volume exports on the bundled sample configuration: starts the
# simulated configuration daemon, then changes and lists the exports of the
# SAN disk group sandg, switches exports off and on, and applies an
# assignment table in bulk.
set -u
. "$ZT_SRC/scripts/lib/demo.sh"
zt_daemon_start || exit 1
trap zt_daemon_stop EXIT

demo_show 0 "exporting two volumes to two clients (host1 completed with the domain name)" \
  ztexport -g sandg add vol01,vol02 host1,host2.example.org RW
demo_show 0 "replacing the policy of one client" ztexport -g sandg replace vol01 host2.example.org RO
demo_show 0 "setting the policies of two clients at once" ztexport -g sandg set vol03 host3 R host4 NONE
demo_show 0 "the exports of the SAN disk group" ztexport -g sandg list
demo_show 0 "removing one export" ztexport -g sandg delete vol02 host1
demo_show 17 "the error for an export that exists already" ztexport -g sandg add vol01 host1 RW
demo_show 9 "the error for a disk group that is not a SAN group" ztexport -g rootdg list
demo_show 0 "switching all exports off" ztexport init off
demo_show 0 "the exports of one volume while switched off" ztexport -g sandg list vol01
demo_show 0 "switching all exports on again" ztexport init on

cat > /etc/zt/kjw/vstab <<'TABLE'
# Table of volume assignments: client, disk group, volume, policy, GUID.
host5   sandg   vol02   ro      -
host6   sandg   vol02   rw      -
host7   sandg   vol04   rr      -
host8   nodg    vol01   rw      -
host9   sandg   vol01
TABLE
echo "-- the assignment table applied next"
echo "\$ cat /etc/zt/kjw/vstab"
cat /etc/zt/kjw/vstab
demo_show 9 "applying the table: a short line is skipped, an unknown disk group ends the run" ztexport all
demo_show 0 "every export after the table, without the heading" ztexport -q list
