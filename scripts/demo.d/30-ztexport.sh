#!/bin/bash
# SAN volume exports on the bundled sample configuration: starts the
# simulated configuration daemon, then changes and lists the exports of the
# SAN disk group sandg, switches exports off and on, and applies an
# assignment table in bulk.
set -u
mkdir -p /etc/zt/reconfig.d /etc/zt/kjw
"$ZT_BIN/ztconfigd-sim" -c "$ZT_SRC/platform/cfgdesc/sample.cfg" >/dev/null 2>&1 &
daemon=$!
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null' EXIT
for _ in $(seq 100); do
  [ -e /etc/zt/vold_diag ] && break
  sleep 0.1
done

run() {
  echo "\$ ztexport $*"
  "$ZT_BIN/ztexport" "$@" 2>&1
  echo "(exit status $?)"
}

run -g sandg add vol01,vol02 host1,host2.example.org RW
run -g sandg replace vol01 host2.example.org RO
run -g sandg set vol03 host3 R host4 NONE
run -g sandg list
run -g sandg delete vol02 host1
run -g sandg add vol01 host1 RW
run -g rootdg list
run init off
run -g sandg list vol01
run init on

cat > /etc/zt/kjw/vstab <<'TABLE'
# Table of volume assignments: client, disk group, volume, policy, GUID.
host5   sandg   vol02   ro      -
host6   sandg   vol02   rw      -
host7   sandg   vol04   rr      -
host8   nodg    vol01   rw      -
host9   sandg   vol01
TABLE
echo "\$ cat /etc/zt/kjw/vstab"
cat /etc/zt/kjw/vstab
run all
run -q list
