#!/usr/bin/env python3
"""Write the seed corpus of clntipc_reply_fuzz: well-formed daemon replies in
the target's input layout (see the head of clntipc_fuzz.cpp). Run from this
folder; the seeds are kept in the repository."""
import os
import struct

SEP = b"@@SEG@@"
MAGIC, TRAILER, MARKER = 0x56435354, 0x5646454E, 0x56465253


def u32(*v):
    return struct.pack("=" + "I" * len(v), *v)


def frame(status, payload=b"", magic=MAGIC, trailer=TRAILER):
    return u32(12 + len(payload), magic, status) + payload + u32(trailer)


def connect_reply(client_id=7):
    return frame(0, u32(21, client_id, 0) + b"\0" * 128 + u32(20, 160))


# Request modes: op = (selector, reply shape, request shape); selectors
# 0 generic, 1 start 5, 2 start 55, 3 commit 6, 4 end 9, 5 status 7,
# 6 alloc, 7 alloc with length, 8 once.
def requests(ops, *segs, conn=0):
    hdr = bytes([0, conn, len(ops) - 1]) + b"".join(bytes(o) for o in ops)
    return hdr + SEP.join(segs)


# Search: rooms in argument order sd, plex, vol, rvg, rlink, vset, dco, snap,
# cache; then words 6 and 7, pattern length, piece shape.
RECSZ = {"sd": 624, "plex": 472, "vol": 896, "rlink": 736, "rvg": 456,
         "vset": 360, "dco": 304, "snap": 592, "cache": 432}
ARGS = ["sd", "plex", "vol", "rvg", "rlink", "vset", "dco", "snap", "cache"]
WORDS = ["sd", "plex", "vol", "rlink", "rvg", "u6", "u7", "vset", "dco", "snap", "cache"]
WIRE = ["sd", "plex", "vol", "dco", "snap", "cache", "rvg", "rlink", "vset"]


def search_reply(room, counts):
    body = u32(*[counts.get(w, 0) for w in WORDS])
    for t in WIRE:
        n = min(counts.get(t, 0), room.get(t, 0))
        body += bytes((i * 7 + len(t)) & 0xFF for i in range(n * RECSZ[t])) + u32(MARKER)
    return frame(0, body)


def search(room, shape, *segs, conn=0):
    hdr = bytes([2, conn]) + bytes(room.get(t, 0) for t in ARGS) + bytes([1, 2, 4, shape])
    return hdr + SEP.join(segs)


def events(chunk, flags, stream, *segs, conn=0):
    return bytes([3, conn, chunk, flags]) + SEP.join((stream,) + segs)


details = u32(14, 5) + b"vol01".ljust(32, b"\0") + b"plex01".ljust(32, b"\0")
room = {"sd": 2, "plex": 1, "vol": 1, "dco": 1, "cache": 1}
seeds = {
    "req-plain": requests([(0, 1, 1)], frame(0, b"\x11" * 148)),
    "req-short": requests([(0, 7, 0)], frame(0, b"abc")),
    "req-details": requests([(0, 4, 1)], frame(22, details)),
    "req-many-iovecs": requests([(0, 5, 2)], frame(0, bytes(range(180)))),
    "req-txn": requests([(1, 0, 0), (0, 3, 1), (3, 2, 0), (4, 0, 0)],
                        frame(0) + frame(0, u32(1) + b"x" * 32) + frame(0, u32(9)) +
                        frame(0, u32(0)) + frame(0)),
    "req-commit-recover": requests([(2, 0, 0), (3, 2, 0)],
                                   frame(0) + frame(0, u32(3)), frame(0, u32(0)), conn=1 | 4),
    "req-commit-lost": requests([(3, 2, 0)], frame(0, u32(3)), frame(0), conn=1),
    "req-resend": requests([(0, 6, 1), (0, 2, 0)], b"", frame(0, b"q" * 16) + frame(10), conn=1),
    "req-status10": requests([(0, 2, 0), (0, 2, 0)], frame(10), frame(0, u32(5)), conn=1),
    "req-once": requests([(8, 2, 1)], frame(0, u32(77))),
    "alloc": requests([(6, 0, 1), (7, 0, 0)], frame(0, bytes(100)) + frame(0)),
    "alloc-status": requests([(7, 0, 1)], frame(22, details)),
    "connect": bytes([1, 0]) + connect_reply() + frame(0, b"e" * 64),
    "connect-status": bytes([1, 0]) + frame(11),
    # Shape: bit 0 splits every section's pieces in two; bits 1-4 name the
    # section (argument order) whose pieces lack a byte, 9 and up none.
    "search": search(room, 18, search_reply(room, {"sd": 2, "plex": 1, "vol": 1, "dco": 1})),
    "search-short-iovecs": search(room, 0, search_reply(room, {"sd": 2})),
    "search-split": search(room, 19, search_reply(room, {"sd": 5, "plex": 1, "vol": 3, "cache": 1,
                                                        "u6": 9})),
    "search-status": search(room, 18, frame(22, details)),
    "search-resend": search(room, 18, search_reply(room, {"sd": 1})[:70],
                            search_reply(room, {"sd": 1}), conn=1),
    "events": events(0, 0, frame(0, b"event-one") + frame(67) + frame(0, b"\x01\x02")),
    "events-bytewise": events(1, 1, frame(0, b"ev") + frame(0, b"event-two")),
    "events-reconnect": events(3, 2, frame(0, b"ab")[:9], frame(0, b"cd"), conn=1),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
