// Simulated configuration daemon: the extension API for request handlers.
//
// The daemon (ztconfigd-sim) owns the rendezvous, the channels, framing,
// client ids, fault injection and the request log. A request family lives in
// its own h_<family>.cpp with a static table of {request code, handler} and
// one registrar object; nothing else needs editing (docs/configd-sim.md):
//
//   static void h_summary(const ztsim::Request& rq, ztsim::Reply& rp) {...}
//   static const ztsim::HandlerEntry table[] = {{34, h_summary}, ...};
//   static const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);
//
// A handler reads the request payload (rq.data, rq.len; check lengths with
// the readers below, a short payload is answered with status 10) and fills
// the reply: status and payload bytes. Injection (status override, closing,
// wrong magic, short/long payloads, ...) is applied by the daemon after the
// handler returns, so every handler gets it for free. Single-threaded: all
// state is owned by the daemon's one loop.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace cfgdesc {
struct Description;
}

namespace ztsim {

// State the daemon keeps per client id; survives reconnects that present the
// id again (and is forgotten by an injected restart).
struct Client {
    uint32_t id = 0;
    int64_t pid = 0;
    unsigned char import_id[8] = {};  // as sent with the last connect
    bool intrans = false;             // a transaction is open
    bool commit_pending = false;      // a commit result awaits request 8
    uint32_t commit_status = 0;
};

struct Request {
    uint32_t code = 0;
    const unsigned char* data = nullptr;  // payload (frame bytes 12 .. length)
    size_t len = 0;
    Client* client = nullptr;             // null only for the connect request
    int channel = 0;                      // daemon serial of the channel
    uint32_t occurrence = 0;              // 1 for the first request of this code
};

// One frame to send: status and payload.
struct Frame {
    uint32_t status = 0;
    std::string payload;
};

// What a handler answers. By default one frame with status 0 and an empty
// payload; set none for requests without a reply; push further frames to
// extra (the commit's second reply).
struct Reply {
    uint32_t status = 0;
    std::string payload;
    bool none = false;
    std::vector<Frame> extra;

    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(const void* p, size_t n);
    void zeros(size_t n);
    // A fixed text field of width bytes: the text cut to width - 1, NUL-padded.
    void text(const std::string& s, size_t width);
};

using Handler = void (*)(const Request& rq, Reply& rp);

struct HandlerEntry {
    uint32_t code;
    Handler fn;
};

// Registers a table at start-up. A code registered twice aborts the daemon.
struct Registrar {
    Registrar(const HandlerEntry* table, size_t n);
};

// ---- payload readers: false when the payload is too short ----
bool get_u32(const Request& rq, size_t off, uint32_t* v);
bool get_u64(const Request& rq, size_t off, uint64_t* v);
// A fixed text field (stops at the first NUL or at width bytes).
bool get_text(const Request& rq, size_t off, size_t width, std::string* s);

// ---- daemon services for handlers ----

// The configuration description served (never null once the daemon runs).
const cfgdesc::Description& config();

// Import ids handed out by the disk group selection: u32 object index of the
// disk group + 1, then u32 0x5A540000. An all-zero id selects nothing.
void import_id_of(uint32_t dg_obj, unsigned char out[8]);
// Object index of the disk group an import id names, or -1.
long dg_of_import_id(const unsigned char id[8]);
// Disk group an object belongs to (the part of its id before the first
// '/'; a disk group is its own), or -1.
long dg_of_object(uint32_t obj);
// Record name of an object: its "Name" property, else the part of its id
// after the last '/'.
std::string object_name(uint32_t obj);

// Queue an event for every event channel whose mask has a bit of mask_bits
// (mask_bits 0: every event channel). bytewise: deliver one byte at a time.
void push_event(uint32_t mask_bits, uint32_t status, const std::string& payload, bool bytewise);
// Queue raw bytes for every event channel (a test sends malformed frames).
void push_raw_event(const std::string& bytes, bool bytewise);

// Status 10 ("Bad message format in request"): what handlers answer for a
// payload that does not match the request's shape.
constexpr uint32_t kStatusBadFormat = 10;
// Status for a request code that no handler serves.
constexpr uint32_t kStatusUnsupported = 62;

// Request codes of the daemon's own control requests (tests only; never
// counted for injection nor subject to it).
enum : uint32_t {
    kCtlInject = 60001,     // payload: injection rule text; adds it
    kCtlClearInject = 60002,
    kCtlPushEvent = 60003,  // payload: u32 flags (1 bytewise), raw frame bytes
};
// A request that echoes its payload (status 0); counted and injectable.
constexpr uint32_t kTestEcho = 60010;

// Encode one frame: length word, magic, code or status, payload, trailer.
std::string encode_frame(uint32_t code, const std::string& payload,
                         uint32_t magic, uint32_t trailer);
std::string encode_frame(uint32_t code, const std::string& payload);

}  // namespace ztsim
