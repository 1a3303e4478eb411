// Wire layouts of the configuration daemon protocol, shared by the client
// library and the simulated daemon. Declared once here so that both sides
// read and write the same bytes; every stated size and offset is asserted.
//
// All words travel in the host's byte order (the channel is local). Code
// compares 32-bit values, never the ASCII spelling of the magic words.
//
// Frame (every request, reply and event):
//   0  u32 length   12 + payload length (the trailer is not counted)
//   4  u32 magic    VOL_FRAME_MAGIC
//   8  u32 code     request code, or status in a reply (0 = success)
//  12  payload      length - 12 bytes
//  length u32       VOL_FRAME_TRAILER
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t VOL_FRAME_MAGIC = 0x56435354u;    // bytes "TSCV" on this machine
constexpr uint32_t VOL_FRAME_TRAILER = 0x5646454Eu;  // bytes "NEFV"
constexpr uint32_t VOL_SECT_MARKER = 0x56465253u;    // bytes "SRFV", ends a search section
constexpr uint32_t VOL_FRAME_HDRSZ = 12;
constexpr uint32_t VOL_FRAME_TRLSZ = 4;
constexpr uint32_t VOL_PROTO_VERSION = 21;

struct vol_frame_hdr {
    uint32_t length;
    uint32_t magic;
    uint32_t code;
};
static_assert(sizeof(vol_frame_hdr) == 12, "frame header");
static_assert(offsetof(vol_frame_hdr, length) == 0, "length");
static_assert(offsetof(vol_frame_hdr, magic) == 4, "magic");
static_assert(offsetof(vol_frame_hdr, code) == 8, "code");

// Request codes handled by the IPC layer itself.
enum : uint32_t {
    VOLREQ_CONNECT = 1,
    VOLREQ_TRANS_START = 5,
    VOLREQ_COMMIT = 6,
    VOLREQ_COMMIT_STATUS = 7,  // result of a commit, asked again after a reconnect
    VOLREQ_COMMIT_ACK = 8,     // no payload, no reply
    VOLREQ_TRANS_END = 9,
    VOLREQ_SEARCH = 46,
    VOLREQ_TRANS_START2 = 55,
    VOLREQ_NOTIFY_MASK = 91,   // event channel only, no reply
};

// Connect kinds: bit 0 = reconnect, bit 1 = event channel.
enum : int64_t {
    VOL_CONNECT_OPEN = 0,
    VOL_CONNECT_REOPEN = 1,
    VOL_CONNECT_NOTIFY = 2,
    VOL_CONNECT_NOTIFY_REOPEN = 3,
};

// Connect request (code 1): 40 bytes on the request channel, 48 on the
// event channel (the mask words are sent only there).
struct vol_connect_req {
    int64_t pid;             // sign-extended process id
    int64_t version;         // VOL_PROTO_VERSION
    int64_t prev_client_id;  // 0 on a first connect; 32-bit id sign-extended
    int64_t kind;            // VOL_CONNECT_*
    unsigned char import_id[8];
    uint32_t event_mask;
    uint32_t event_pad;      // 0
};
constexpr uint32_t VOL_CONNECT_REQSZ = 40;
constexpr uint32_t VOL_CONNECT_NOTIFY_REQSZ = 48;
static_assert(sizeof(vol_connect_req) == 48, "connect request");
static_assert(offsetof(vol_connect_req, pid) == 0, "pid");
static_assert(offsetof(vol_connect_req, version) == 8, "version");
static_assert(offsetof(vol_connect_req, prev_client_id) == 16, "previous client id");
static_assert(offsetof(vol_connect_req, kind) == 24, "kind");
static_assert(offsetof(vol_connect_req, import_id) == 32, "import id");
static_assert(offsetof(vol_connect_req, event_mask) == 40, "event mask");
static_assert(offsetof(vol_connect_req, event_pad) == 44, "event pad");

// Connect reply payload.
struct vol_connect_resp {
    uint32_t version;
    uint32_t client_id;
    uint32_t flags;
    unsigned char volinfo[128];
    uint32_t dgvers_minsupp;
    uint32_t dgvers_maxsupp;
};
constexpr uint32_t VOL_CONNECT_RESPSZ = 148;
static_assert(sizeof(vol_connect_resp) == 148, "connect reply");
static_assert(offsetof(vol_connect_resp, client_id) == 4, "client id");
static_assert(offsetof(vol_connect_resp, flags) == 8, "flags");
static_assert(offsetof(vol_connect_resp, volinfo) == 12, "daemon information");
static_assert(offsetof(vol_connect_resp, dgvers_minsupp) == 140, "lowest dg version");
static_assert(offsetof(vol_connect_resp, dgvers_maxsupp) == 144, "highest dg version");

// Event mask request (code 91) payload.
struct vol_notify_mask_req {
    uint32_t mask;
    uint32_t pad;  // 0
};
static_assert(sizeof(vol_notify_mask_req) == 8, "event mask request");

// ---- Search (request 46) ----
//
// Three type orders exist and must not be mixed up:
//  - request words 1..11 and the reply's count block (VOL_SW_*),
//  - the order of the sections on the wire (vol_search_wire_order),
//  - the argument order of _volmgr_search (client side only).

// Word indices of vol_search_req (and, minus 1, of the count block).
enum : int {
    VOL_SW_FLAGS = 0,  // passed through uninterpreted
    VOL_SW_SD = 1,
    VOL_SW_PLEX = 2,
    VOL_SW_VOL = 3,
    VOL_SW_RLINK = 4,
    VOL_SW_RVG = 5,
    VOL_SW_UNUSED6 = 6,
    VOL_SW_UNUSED7 = 7,
    VOL_SW_VSET = 8,
    VOL_SW_DCO = 9,
    VOL_SW_SNAP = 10,
    VOL_SW_CACHE = 11,
    VOL_SW_PATLEN = 12,  // bytes of the pattern piece that follows
};

struct vol_search_req {
    uint32_t w[13];
};
constexpr uint32_t VOL_SEARCH_REQSZ = 52;
static_assert(sizeof(vol_search_req) == 52, "search request");

// Count block after the reply header: counts in request word order 1..11.
struct vol_search_counts {
    uint32_t count[11];  // count[i] belongs to word i + 1
};
constexpr uint32_t VOL_SEARCH_COUNTSZ = 44;
static_assert(sizeof(vol_search_counts) == 44, "search count block");

// Fixed part of a search reply frame: header, count block, nine markers.
constexpr uint32_t VOL_SEARCH_FIXEDSZ = 92;
constexpr int VOL_SEARCH_NSECT = 9;
static_assert(VOL_SEARCH_FIXEDSZ == VOL_FRAME_HDRSZ + VOL_SEARCH_COUNTSZ + 4 * VOL_SEARCH_NSECT,
              "search fixed size");

// Record sizes of the searched types, by request word index (0 where unused).
constexpr uint32_t vol_search_recsz[13] = {0, 624, 472, 896, 736, 456, 0, 0, 360, 304, 592, 432, 0};

// Sections on the wire, as request word indices: subdisk, plex, volume,
// dco, snap, cache, replicated volume group, rlink, volume set.
constexpr int vol_search_wire_order[VOL_SEARCH_NSECT] = {
    VOL_SW_SD, VOL_SW_PLEX, VOL_SW_VOL, VOL_SW_DCO, VOL_SW_SNAP,
    VOL_SW_CACHE, VOL_SW_RVG, VOL_SW_RLINK, VOL_SW_VSET};
