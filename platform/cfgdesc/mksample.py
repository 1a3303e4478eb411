#!/usr/bin/env python3
"""Writes the bundled sample configuration description (sample.cfg).

Run by hand after changing it:  python3 platform/cfgdesc/mksample.py > platform/cfgdesc/sample.cfg
The small disk groups are spelled out below; the large one is generated.
"""
import sys

G = 1024 * 1024 * 2          # sectors per GiB
M = 1024 * 2                 # sectors per MiB

# ztvmstate codes
VOL_STARTED, VOL_STOPPED, VOL_DEGRADED, VOL_UNUSABLE = 2, 4, 8, 16
PL_ATTACHED, PL_STOPPED, PL_FAILED, PL_RECOVERING = 0, 6, 7, 2
DISK_OFFLINE, DISK_IMPORTED, DISK_FREE, DISK_DEPORTED = 1, 4, 6, 7
# layout codes
V_RAID5, V_STRIPED, V_CONCAT, V_STRIPEDPRO, V_CONCATPRO = 1, 2, 3, 4, 5
P_R5LOG, P_DRL, P_SIMPLE, P_STRIPED, P_R5DATA, P_SNAP = 0, 1, 2, 3, 4, 5
# subdisk usage bits
U_DRL, U_R5LOG, U_DCO, U_STRIPED, U_R5DATA, U_SNAP = 1, 2, 4, 8, 16, 32

out = []


def emit(*lines):
    out.extend(lines)


class DiskGroup:
    def __init__(self, name, imported=1, current=1, san=0, shared=0, nconfig=None, nlog=None,
                 dgid=None, version=120, loglen=None):
        self.name, self.imported, self.current, self.san, self.shared = name, imported, current, san, shared
        self.loglen = loglen   # kernel configuration log length (daemon default when None)
        self.nconfig, self.nlog = nconfig, nlog
        self.dgid = dgid or "%d.%d.sample" % (1000000000 + len(name) * 7919, len(name))
        self.version = version
        self.disks = []      # [name, id, publen, used, attrs]
        self.objs = []       # lines of volumes/plexes/subdisks, written after the group
        self.nvol = 0
        self.rr = 0

    def disk(self, name, publen=71 * G, daname=None, spare=0, reserved=0, failing=0, removed=0,
             nohotuse=0, state=None, configlen=None, configoff=0):
        if state is None:
            state = DISK_IMPORTED if self.imported else DISK_DEPORTED
        self.disks.append(dict(name=name, id="%s/%s" % (self.name, name), publen=publen, used=0,
                               daname=daname if daname is not None else "c1t%dd0s2" % (hash_name(name)),
                               spare=spare, reserved=reserved, failing=failing, removed=removed,
                               nohotuse=nohotuse, state=state, configlen=configlen, configoff=configoff))

    def pick(self, avoid=()):
        # round robin over the data disks (never spares, reserved or removed ones)
        for _ in range(len(self.disks)):
            d = self.disks[self.rr % len(self.disks)]
            self.rr += 1
            if d["spare"] or d["reserved"] or d["removed"] or d["name"] in avoid:
                continue
            return d
        raise SystemExit("no disk left in " + self.name)

    def find_disk(self, name):
        for d in self.disks:
            if d["name"] == name:
                return d
        raise SystemExit("no disk " + name)

    def subdisk(self, parent_id, name, size, usage, column=0, pl_offset=0, on=None, avoid=()):
        d = self.find_disk(on) if on else self.pick(avoid)
        sid = "%s/%s" % (self.name, name)
        self.objs.extend([
            "object subdisk %s" % sid,
            "    parent %s" % parent_id,
            "    parent %s" % d["id"],
            "    Name wstr %s" % name,
            "    alertflags u32 0",
            "    column u32 %d" % column,
            "    offset u64 %d" % d["used"],
            "    pl_offset u64 %d" % pl_offset,
            "    size u64 %d" % size,
            "    usage bits32 %d" % usage,
            "    dmname str %s" % d["name"],
            ""])
        d["used"] += size
        d.setdefault("nsd", 0)
        d["nsd"] += 1
        return d["name"]

    def plex(self, parent_id, name, ptype, size, ncol=1, stripe=0, state=PL_ATTACHED, usage=None,
             sds=None, on=()):
        pid = "%s/%s" % (self.name, name)
        self.objs.extend([
            "object plex %s" % pid,
            "    parent %s" % parent_id,
            "    Name wstr %s" % name,
            "    alertflags u32 0",
            "    ncol u32 %d" % ncol,
            "    stripe_size u32 %d" % stripe,
            "    type u32 %d" % ptype,
            "    ztvmstate u32 %d" % state,
            ""])
        if usage is None:
            usage = {P_R5LOG: U_R5LOG, P_DRL: U_DRL, P_STRIPED: U_STRIPED, P_R5DATA: U_R5DATA,
                     P_SNAP: U_SNAP}.get(ptype, 0)
        nsd = sds if sds is not None else ncol
        per = size // nsd if nsd else 0
        used = []
        for i in range(nsd):
            sdname = "%s-%02d" % (name, i + 1)
            target = on[i] if i < len(on) else None
            used.append(self.subdisk(pid, sdname, per, usage, column=i if ncol > 1 else 0,
                                     pl_offset=0 if ncol > 1 else i * per, on=target, avoid=used))
        return pid

    def volume(self, name, vtype, size, plexes, state=VOL_STARTED, haslog=0, hasdco=0, hassnap=0,
               nummirrors=None, ncol=1, stripe=0, logsize=None):
        vid = "%s/%s" % (self.name, name)
        data = [p for p in plexes if p[0] in (P_SIMPLE, P_STRIPED, P_R5DATA)]
        if nummirrors is None:
            nummirrors = len(data)
        lines = [
            "object volume %s" % vid,
            "    parent %s" % self.name,
            "    Name wstr %s" % name,
            "    alertflags u32 0",
            "    hasdco bool %d" % hasdco,
            "    haslog bool %d" % haslog,
            "    hassnap bool %d" % hassnap,
            "    nummirrors u32 %d" % nummirrors,
            "    ncol u32 %d" % ncol,
            "    size u64 %d" % size,
            "    stripe_size u32 %d" % stripe,
            "    type u32 %d" % vtype,
            "    ztvmstate u32 %d" % state,
        ]
        if logsize is not None:
            lines.append("    method 3028 logsize u64 %d" % logsize)
        self.objs.extend(lines + [""])
        self.nvol += 1
        for i, p in enumerate(plexes):
            ptype, kw = p[0], dict(p[1]) if len(p) > 1 else {}
            psize = kw.pop("size", size)
            self.plex(vid, "%s-%02d" % (name, i + 1), ptype, psize, **kw)
        return vid

    def orphan_plex(self, name, size, ncol=1):
        self.plex(self.name, name, P_SIMPLE if ncol == 1 else P_STRIPED, size, ncol=ncol,
                  stripe=128 if ncol > 1 else 0, state=PL_STOPPED)

    def orphan_subdisk(self, name, size):
        self.subdisk(self.name, name, size, 0)

    def write(self):
        size = sum(d["publen"] for d in self.disks)
        used = sum(d["used"] for d in self.disks)
        emit("object diskgroup %s" % self.name,
             "    Name wstr %s" % self.name,
             "    imported bool %d" % self.imported,
             "    alertflags u32 0",
             "    current bool %d" % self.current,
             "    freespace u64 %d" % (size - used),
             "    numdisks u32 %d" % len(self.disks),
             "    numvolumes u32 %d" % self.nvol,
             "    relocated bool 0",
             "    sanflag bool %d" % self.san,
             "    shared bool %d" % self.shared,
             "    size u64 %d" % size,
             "    dgid str %s" % self.dgid,
             "    version u32 %d" % self.version)
        if self.loglen is not None:
            emit("    loglen u32 %d" % self.loglen)
        if self.nconfig is not None:
            emit("    method 2012 nconfig u32 %d" % self.nconfig,
                 "    method 2012 nlog u32 %d" % self.nlog)
        emit("")
        out.extend(self.objs)
        for d in self.disks:
            emit(*disk_lines(d, self.name, self.name))


def hash_name(name):
    h = 0
    for c in name:
        h = (h * 31 + ord(c)) % 1000
    return h


def disk_lines(d, dgname, parent):
    lines = ["object disk %s" % d["id"]]
    if parent:
        lines.append("    parent %s" % parent)
    lines += [
        "    Name wstr %s" % d["name"],
        "    alertflags u32 0",
        '    daname str "%s"' % ("" if d["removed"] else d["daname"]),
        '    dgname str "%s"' % dgname,
        '    dmname str "%s"' % (d["name"] if dgname else ""),
        "    nohotuse bool %d" % d["nohotuse"],
        "    publen u64 %d" % d["publen"],
        "    reserved bool %d" % d["reserved"],
        "    spare bool %d" % d["spare"],
        "    unallocated u64 %d" % (d["publen"] - d["used"]),
        "    ztvmstate u32 %d" % d["state"],
        "    failing bool %d" % d["failing"],
        "    removed bool %d" % d["removed"]]
    # the configuration copy on this disk, when it differs from the daemon's default
    if d.get("configlen") is not None:
        lines.append("    configlen u32 %d" % d["configlen"])
    if d.get("configoff"):
        lines.append("    configoff bool 1")
    lines.append("")
    return lines


def rootdg():
    g = DiskGroup("rootdg", nconfig=5, nlog=5)
    for i in range(1, 21):
        g.disk("disk%02d" % i, daname="c1t%dd0s2" % i, configoff=1 if i == 3 else 0)
    g.disk("disk21", daname="c1t21d0s2", publen=35 * G, spare=1)
    g.disk("disk22", daname="c1t22d0s2", reserved=1)
    g.disk("disk23", daname="c1t23d0s2", failing=1)
    g.disk("disk24", daname="c1t24d0s2", removed=1, state=0)
    g.volume("vol_concat", V_CONCAT, 2 * G, [(P_SIMPLE,)])
    g.volume("vol_stripe", V_STRIPED, 8 * G, [(P_STRIPED, dict(ncol=4, stripe=128))], ncol=4, stripe=128)
    g.volume("vol_wide", V_STRIPED, 20 * G, [(P_STRIPED, dict(ncol=18, stripe=8))], ncol=18, stripe=8)
    g.volume("vol_narrow", V_STRIPED, 4 * G, [(P_STRIPED, dict(ncol=2, stripe=64))], ncol=2, stripe=64)
    g.volume("vol_mirror", V_CONCAT, 30 * G, [(P_SIMPLE,), (P_SIMPLE,)])
    g.volume("vol_mirdrl", V_CONCAT, 4 * G, [(P_SIMPLE,), (P_SIMPLE,), (P_DRL, dict(size=66))], haslog=1)
    g.volume("vol_mirdrl2", V_CONCAT, 25 * G,
             [(P_SIMPLE,), (P_SIMPLE,), (P_DRL, dict(size=66)), (P_DRL, dict(size=66))], haslog=1)
    g.volume("vol_bigmir", V_CONCAT, 40 * G, [(P_SIMPLE,), (P_SIMPLE,), (P_DRL, dict(size=66))], haslog=1)
    g.volume("vol_mirstripe", V_STRIPED, 6 * G,
             [(P_STRIPED, dict(ncol=5, stripe=128)), (P_STRIPED, dict(ncol=5, stripe=128))],
             ncol=5, stripe=128)
    g.volume("vol_layered", V_STRIPEDPRO, 12 * G,
             [(P_STRIPED, dict(ncol=3, stripe=128)), (P_STRIPED, dict(ncol=3, stripe=128))],
             ncol=3, stripe=128)
    g.volume("vol_concatpro", V_CONCATPRO, 3 * G, [(P_SIMPLE,), (P_SIMPLE,)])
    g.volume("vol_r5", V_RAID5, 8 * G,
             [(P_R5DATA, dict(ncol=5, stripe=32)), (P_R5LOG, dict(size=32 * M, on=("disk07",)))],
             haslog=1, ncol=5, stripe=32, nummirrors=1, logsize=32 * M)
    g.volume("vol_r5nolog", V_RAID5, 4 * G, [(P_R5DATA, dict(ncol=4, stripe=32))], ncol=4, stripe=32,
             nummirrors=1, logsize=0)
    g.volume("vol_r5big", V_RAID5, 30 * G,
             [(P_R5DATA, dict(ncol=6, stripe=32)), (P_R5LOG, dict(size=128 * M, on=("disk07",))),
              (P_R5LOG, dict(size=128 * M, on=("disk08",)))],
             haslog=1, ncol=6, stripe=32, nummirrors=1, logsize=128 * M)
    g.volume("vol_r5huge", V_RAID5, 40 * G,
             [(P_R5DATA, dict(ncol=10, stripe=32)), (P_R5LOG, dict(size=2 * G, on=("disk09",)))],
             haslog=1, ncol=10, stripe=32, nummirrors=1, logsize=2 * G)
    g.volume("vol_r5narrow", V_RAID5, 2 * G, [(P_R5DATA, dict(ncol=3, stripe=32)),
                                               (P_R5LOG, dict(size=96 * M, on=("disk10",)))],
             haslog=1, ncol=3, stripe=32, nummirrors=1, logsize=96 * M)
    g.volume("vol_dco", V_CONCAT, 2 * G, [(P_SIMPLE,), (P_SIMPLE,), (P_SIMPLE, dict(size=264, usage=U_DCO))],
             hasdco=1, nummirrors=2)
    g.volume("vol_snap", V_CONCAT, 1 * G, [(P_SIMPLE,), (P_SNAP,)], hassnap=1, nummirrors=1)
    g.volume("vol_degraded", V_RAID5, 4 * G,
             [(P_R5DATA, dict(ncol=4, stripe=32, state=PL_RECOVERING))], state=VOL_DEGRADED | VOL_STARTED,
             ncol=4, stripe=32, nummirrors=1, logsize=0)
    g.volume("vol_stopped", V_CONCAT, 1 * G, [(P_SIMPLE, dict(state=PL_STOPPED))], state=VOL_STOPPED)
    g.volume("vol_failed", V_CONCAT, 1 * G, [(P_SIMPLE,), (P_SIMPLE, dict(state=PL_FAILED))],
             state=VOL_STARTED)
    g.volume("vol_relayout", 6, 2 * G, [(P_SIMPLE,)], state=VOL_STARTED)
    g.volume("vol_mixed", 8, 2 * G, [(P_SIMPLE,), (P_STRIPED, dict(ncol=2, stripe=128))], ncol=2, stripe=128)
    g.orphan_plex("orphan-01", 1 * G)
    g.orphan_plex("orphan-02", 2 * G, ncol=2)
    g.orphan_subdisk("disk20-99", 512 * M)
    # Volumes added later go last, so that the subdisks above keep their places.
    # A small mirror-stripe, a mirror-stripe whose plexes have 9 columns, and a
    # stripe whose unit (12) is not a multiple of 8.
    g.volume("vol_msmall", V_STRIPED, 512 * M,
             [(P_STRIPED, dict(ncol=3, stripe=128)), (P_STRIPED, dict(ncol=3, stripe=128))],
             ncol=3, stripe=128)
    g.volume("vol_ms9", V_STRIPED, 9 * G,
             [(P_STRIPED, dict(ncol=9, stripe=64)), (P_STRIPED, dict(ncol=9, stripe=64))],
             ncol=9, stripe=64)
    g.volume("vol_stripe12", V_STRIPED, 3 * G, [(P_STRIPED, dict(ncol=6, stripe=12))], ncol=6, stripe=12)
    g.write()


def bigdg():
    # A large group: 300 disks, 200 volumes of rotating layouts.
    g = DiskGroup("bigdg", nconfig=2, nlog=2, dgid="1000039596.5.sample", loglen=64)
    for i in range(300):
        spare = 1 if i % 60 == 59 else 0
        g.disk("big%03d" % i, daname="c3t%dd%ds2" % (i // 16, i % 16), publen=(36 + (i % 3) * 36) * G,
               spare=spare)
    # One disk has lost its device without being removed, and is kept from
    # hot-relocation: a failed disk beside rootdg's removed one.
    lost = g.find_disk("big150")
    lost["daname"], lost["nohotuse"] = "", 1
    for v in range(200):
        name = "bvol%03d" % v
        k = v % 8
        if k == 0:
            g.volume(name, V_CONCAT, 2 * G, [(P_SIMPLE,)])
        elif k == 1:
            g.volume(name, V_STRIPED, 8 * G, [(P_STRIPED, dict(ncol=4, stripe=128))], ncol=4, stripe=128)
        elif k == 2:
            g.volume(name, V_CONCAT, 4 * G, [(P_SIMPLE,), (P_SIMPLE,), (P_DRL, dict(size=66))], haslog=1)
        elif k == 3:
            g.volume(name, V_CONCAT, 24 * G, [(P_SIMPLE,), (P_SIMPLE,)])
        elif k == 4:
            g.volume(name, V_RAID5, 8 * G, [(P_R5DATA, dict(ncol=5, stripe=32)), (P_R5LOG, dict(size=128 * M))],
                     haslog=1, ncol=5, stripe=32, nummirrors=1, logsize=128 * M)
        elif k == 5:
            g.volume(name, V_STRIPED, 2 * G, [(P_STRIPED, dict(ncol=2, stripe=64)),
                                              (P_STRIPED, dict(ncol=2, stripe=64))], ncol=2, stripe=64)
        elif k == 6:
            g.volume(name, V_STRIPEDPRO, 16 * G, [(P_STRIPED, dict(ncol=3, stripe=128)),
                                                  (P_STRIPED, dict(ncol=3, stripe=128))], ncol=3, stripe=128)
        else:
            g.volume(name, V_RAID5, 4 * G, [(P_R5DATA, dict(ncol=4, stripe=32))], ncol=4, stripe=32,
                     nummirrors=1, logsize=0)
    g.orphan_plex("bigorphan-01", 1 * G)
    g.orphan_subdisk("big299-99", 64 * M)
    g.write()


def sandg():
    g = DiskGroup("sandg", san=1, nconfig=4, nlog=4)
    for i in range(1, 7):
        g.disk("sandisk%02d" % i, daname="c4t%dd0s2" % i, publen=143 * G, configlen=512 if i == 2 else None)
    g.disk("sandisk07", daname="c4t7d0s2", publen=143 * G, spare=1)
    g.volume("vol01", V_CONCAT, 10 * G, [(P_SIMPLE,)])
    g.volume("vol02", V_CONCAT, 50 * G, [(P_SIMPLE,), (P_SIMPLE,), (P_DRL, dict(size=66))], haslog=1)
    g.volume("vol03", V_STRIPED, 40 * G, [(P_STRIPED, dict(ncol=4, stripe=128))], ncol=4, stripe=128)
    g.volume("vol04", V_RAID5, 60 * G, [(P_R5DATA, dict(ncol=5, stripe=32)), (P_R5LOG, dict(size=256 * M))],
             haslog=1, ncol=5, stripe=32, nummirrors=1, logsize=256 * M)
    g.write()


def olddg():
    g = DiskGroup("olddg", imported=0, current=0, version=90, dgid="1000039597.5.sample")
    g.disk("olddisk01", daname="c5t1d0s2", publen=9 * G)
    g.disk("olddisk02", daname="c5t2d0s2", publen=9 * G)
    g.volume("oldvol", V_CONCAT, 4 * G, [(P_SIMPLE,)], state=VOL_STOPPED)
    g.write()


def onedg():
    g = DiskGroup("onedg", nconfig=1, nlog=1, current=0, version=110, dgid="1000039598.5.sample")
    g.disk("onedisk01", daname="c6t1d0s2", publen=36 * G)
    g.volume("onevol", V_CONCAT, 10 * G, [(P_SIMPLE,)])
    g.write()


def free_disks():
    for i, (da, state) in enumerate([("c2t0d0s2", DISK_FREE), ("c2t1d0s2", DISK_FREE),
                                     ("c2t2d0s2", DISK_FREE), ("c2t3d0s2", DISK_OFFLINE)]):
        d = dict(name=da[:-2], id="free/%s" % da, publen=36 * G, used=0, daname=da, spare=0, reserved=0,
                 failing=0, removed=0, nohotuse=0, state=state)
        emit(*disk_lines(d, "", None))


emit("# Sample configuration served by the simulated services.",
     "# Written by platform/cfgdesc/mksample.py; format in docs/cfgdesc.md.",
     "")
rootdg()
bigdg()
sandg()
olddg()
onedg()
free_disks()
sys.stdout.write("\n".join(out).rstrip("\n") + "\n")
