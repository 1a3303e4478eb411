// Fuzz target over the daemon client's reply readers, fed through a real
// channel: a peer thread listens on a rendezvous in a temp directory,
// answers the client's connects and hands back, as the daemon's replies, the
// bytes of the input. Covered: the framed reply of a request (_vol_send,
// _vol_send_once, including transactions and the commit with its recovery),
// the allocated reply (_vol_send_alloc_resp / _len), the connect reply, the
// search reply (_volmgr_search) and the event reader (vol_notify_handle).
//
// Input layout (see seeds/ and gen_seeds.py):
//   byte 0  mode % 4: 0 requests, 1 raw connect reply, 2 search, 3 events
//   byte 1  bits 0-1: reconnects the peer accepts (0-2); bit 2: a reconnect
//           keeps the client id (else the daemon "forgot" the client)
//   then a mode header (below), then the replies: segment 0 for the first
//   channel, and after each kSep the segment served on the next reconnect.
// Every channel ends (EOF) after its segment; further connects are refused
// by closing them, and the client runs with 0 retries, so no call can wait
// for ever.
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clntipc.h"
#include "rendezvous.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

constexpr char kSep[] = "@@SEG@@";
constexpr size_t kSepLen = sizeof kSep - 1;
constexpr size_t kMaxStream = 48 * 1024;  // fits a socket buffer unread
constexpr int kMaxSeg = 3;
constexpr uint32_t kGeneric = 100;  // any request the client layer does not interpret

[[noreturn]] void harness_fault(const char* what) {
    fprintf(stderr, "clntipc_fuzz: %s (errno %d)\n", what, errno);
    abort();
}

// Product contract broken: report it as a crash so libFuzzer keeps the input.
// (vol_errno is never reset here: a request refused on a channel marked for
// reconnection keeps the code of the failure that marked it.)
#define CONTRACT(cond)                                                                 \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "clntipc_fuzz: contract broken: %s (vol_errno %d)\n", #cond, \
                    vol_errno);                                                        \
            abort();                                                                   \
        }                                                                              \
    } while (0)

char g_dir[64];   // temp directory of the rendezvous
char g_path[96];  // the rendezvous
bool g_trace = false;  // CLNTIPC_FUZZ_TRACE set: print each call's result

void trace(const char* call, long r) {
    if (g_trace) fprintf(stderr, "clntipc_fuzz: %s -> %ld (vol_errno %d)\n", call, r, vol_errno);
}

// ---- the peer ----

struct Seg {
    const uint8_t* p = nullptr;
    size_t n = 0;
};

struct Peer {
    std::mutex mu;
    std::condition_variable cv;
    int lfd = -1;
    // Armed by the driver for one input.
    int budget = 0;          // connects still to accept
    int served = 0;          // connects accepted so far
    bool raw_first = false;  // segment 0 is the connect reply itself
    bool feed_first = false; // the driver writes to the first channel itself
    bool keep_id = false;
    Seg seg[kMaxSeg];
    int fds[kMaxSeg] = {-1, -1, -1};  // daemon ends, closed by the driver
    int inflight = 0;                 // connects being handled
} peer;

void write_all(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // the client gave up on the channel
        }
        c += w;
        n -= (size_t)w;
    }
}

bool read_all(int fd, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = read(fd, c, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        c += r;
        n -= (size_t)r;
    }
    return true;
}

// The client's connect request, checked: the client writes it, so any
// malformation is the client's fault.
void read_connect(int ch) {
    uint32_t h[3];
    if (!read_all(ch, h, sizeof h)) harness_fault("connect request header");
    if (h[1] != VOL_FRAME_MAGIC || h[2] != VOLREQ_CONNECT ||
        (h[0] != 12 + VOL_CONNECT_REQSZ && h[0] != 12 + VOL_CONNECT_NOTIFY_REQSZ)) {
        errno = 0;
        harness_fault("malformed connect request");
    }
    unsigned char rest[VOL_CONNECT_NOTIFY_REQSZ + 4];
    if (!read_all(ch, rest, (h[0] - 12) + 4)) harness_fault("connect request body");
    uint32_t trl;
    memcpy(&trl, rest + (h[0] - 12), 4);
    if (trl != VOL_FRAME_TRAILER) {
        errno = 0;
        harness_fault("connect request trailer");
    }
}

void serve(int ch) {
    std::unique_lock<std::mutex> lk(peer.mu);
    if (peer.budget == 0) {
        lk.unlock();
        close(ch);  // refused: the client reads end of file
        return;
    }
    peer.budget--;
    int k = peer.served++;
    Seg s = peer.seg[k];
    bool raw = k == 0 && peer.raw_first;
    bool keep_open = k == 0 && peer.feed_first;
    uint32_t id = k == 0 || peer.keep_id ? 7 : 7 + k;
    lk.unlock();

    read_connect(ch);
    // Reply and segment in one write, so that the client finds everything
    // queued whatever it reads first; then end of file.
    static unsigned char out[12 + VOL_CONNECT_RESPSZ + 4 + kMaxStream];
    size_t n = 0;
    if (!raw) {
        vol_connect_resp r;
        memset(&r, 0, sizeof r);
        r.version = 21;
        r.client_id = id;
        r.dgvers_minsupp = 20;
        r.dgvers_maxsupp = 160;
        uint32_t h[3] = {12 + VOL_CONNECT_RESPSZ, VOL_FRAME_MAGIC, 0};
        memcpy(out, h, 12);
        memcpy(out + 12, &r, sizeof r);
        memcpy(out + 12 + sizeof r, &VOL_FRAME_TRAILER, 4);
        n = 12 + sizeof r + 4;
    }
    if (s.n) memcpy(out + n, s.p, s.n);
    write_all(ch, out, n + s.n);
    if (!keep_open) shutdown(ch, SHUT_WR);

    lk.lock();
    peer.fds[k] = ch;
}

void peer_main() {
    for (;;) {
        int c = accept4(peer.lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            harness_fault("accept");
        }
        {
            std::lock_guard<std::mutex> g(peer.mu);
            peer.inflight++;
        }
        int ch;
        for (;;) {
            struct pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, 5000) == 0) harness_fault("no channel handed over");
            ch = zt_rdv_recv_channel(c);
            if (ch != -3) break;
        }
        close(c);
        if (ch >= 0) serve(ch);
        std::lock_guard<std::mutex> g(peer.mu);
        peer.inflight--;
        peer.cv.notify_all();
    }
}

void cleanup() {
    unlink(g_path);
    rmdir(g_dir);
}

// Wait until the peer has finished with every connect it accepted.
void peer_settle() {
    std::unique_lock<std::mutex> lk(peer.mu);
    if (!peer.cv.wait_for(lk, std::chrono::seconds(5), [] { return peer.inflight == 0; }))
        harness_fault("peer did not settle");
}

void peer_arm(int budget, bool raw_first, bool feed_first, bool keep_id, const Seg* segs, int nseg) {
    std::lock_guard<std::mutex> g(peer.mu);
    peer.budget = budget;
    peer.served = 0;
    peer.raw_first = raw_first;
    peer.feed_first = feed_first;
    peer.keep_id = keep_id;
    for (int i = 0; i < kMaxSeg; i++) {
        peer.seg[i] = i < nseg ? segs[i] : Seg{};
        peer.fds[i] = -1;
    }
}

void peer_disarm() {
    peer_settle();
    std::lock_guard<std::mutex> g(peer.mu);
    peer.budget = 0;
    for (int& fd : peer.fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int peer_fd(int k) {
    std::lock_guard<std::mutex> g(peer.mu);
    return peer.fds[k];
}

// ---- input ----

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
};

// Split the rest of the input into up to kMaxSeg segments at kSep.
int split(Input in, Seg* segs) {
    int k = 0;
    const uint8_t* p = in.p;
    size_t n = in.n < kMaxStream ? in.n : kMaxStream;
    while (k < kMaxSeg - 1) {
        const void* at = memmem(p, n, kSep, kSepLen);
        if (!at) break;
        size_t l = (size_t)(static_cast<const uint8_t*>(at) - p);
        segs[k++] = {p, l};
        p += l + kSepLen;
        n -= l + kSepLen;
    }
    segs[k++] = {p, n};
    return k;
}

// ---- reply pieces ----

// Every piece is its own allocation of exactly its size, so that a write
// past a piece is caught.
struct Pieces {
    struct iovec v[60];
    int n = 0;
    void add(size_t len) {
        v[n].iov_base = malloc(len ? len : 1);
        v[n].iov_len = len;
        n++;
    }
    void release() {
        for (int i = 0; i < n; i++) free(v[i].iov_base);
        n = 0;
    }
};

// Reply piece shapes; 4 is the library's error detail list.
void make_pieces(Pieces& ps, int shape) {
    switch (shape % 8) {
    case 0: break;
    case 1: ps.add(VOL_CONNECT_RESPSZ); break;
    case 2: ps.add(4); break;
    case 3: ps.add(4), ps.add(32); break;
    case 5:
        for (int i = 0; i < 60; i++) ps.add(3);  // more than one scatter read takes
        break;
    case 6: ps.add(0), ps.add(16), ps.add(0); break;
    case 7: ps.add(4096); break;
    default: break;
    }
}

// ---- modes ----

// Header: op count - 1 (mod 4), then per op: the call (mod 9: 0 a plain
// request, 1 start 5, 2 start 55, 3 commit 6, 4 end 9, 5 commit status 7,
// 6 allocated reply, 7 allocated reply with length, 8 _vol_send_once), the
// reply piece shape (make_pieces) and the request shape (mod 3: none, one
// piece of 16, 60 pieces of 1). All replies come from the same stream.
void run_requests(Input& in) {
    int nops = in.byte() % 4 + 1;
    uint8_t op[4][3];
    for (int i = 0; i < nops; i++)
        for (int j = 0; j < 3; j++) op[i][j] = in.byte();
    int fd = vol_open();
    trace("vol_open", fd);
    if (fd < 0) return;
    static const uint32_t codes[] = {kGeneric, VOLREQ_TRANS_START, VOLREQ_TRANS_START2,
                                     VOLREQ_COMMIT, VOLREQ_TRANS_END, VOLREQ_COMMIT_STATUS};
    static unsigned char reqbuf[60];
    for (int i = 0; i < nops; i++) {
        int sel = op[i][0] % 9;
        struct iovec rv[60];
        int nrq = 0;
        switch (op[i][2] % 3) {
        case 1: rv[0] = {reqbuf, 16}, nrq = 1; break;
        case 2:
            for (int j = 0; j < 60; j++) rv[j] = {reqbuf + j, 1};
            nrq = 60;
            break;
        default: break;
        }
        if (sel == 6 || sel == 7) {
            size_t len = 12345;
            void* b = sel == 6 ? _vol_send_alloc_resp(kGeneric, rv, nrq)
                               : _vol_send_alloc_resp_len(kGeneric, rv, nrq, &len);
            trace(sel == 6 ? "_vol_send_alloc_resp" : "_vol_send_alloc_resp_len",
                  b ? (long)(sel == 7 ? len : 1) : -1);
            if (b) {
                volatile unsigned char sink = static_cast<unsigned char*>(b)[0];
                if (sel == 7) {
                    CONTRACT(len <= kMaxStream);
                    if (len) sink = static_cast<unsigned char*>(b)[len - 1];
                }
                (void)sink;
                free(b);
            } else {
                CONTRACT(vol_errno != 0);
            }
            continue;
        }
        Pieces ps;
        const struct iovec* resp = ps.v;
        int nresp;
        if (op[i][1] % 8 == 4) {
            resp = _ztvm_eresp;
            nresp = _nztvm_eresp;
        } else {
            make_pieces(ps, op[i][1]);
            nresp = ps.n;
        }
        int r = sel == 8 ? _vol_send_once(kGeneric, rv, nrq, resp, nresp)
                         : _vol_send(codes[sel], rv, nrq, resp, nresp);
        trace(sel == 8 ? "_vol_send_once" : "_vol_send", r);
        CONTRACT(r == 0 || (r == -1 && vol_errno != 0));
        ps.release();
    }
}

// No header: segment 0 is the raw reply to the connect; when the connect
// succeeds, one plain request reads the rest.
void run_connect(Input& in) {
    int fd = vol_open();
    trace("vol_open", fd);
    if (fd < 0) return;
    static unsigned char req[16];
    struct iovec rq = {req, sizeof req};
    Pieces ps;
    ps.add(64);
    int r = _vol_send(kGeneric, &rq, 1, ps.v, ps.n);
    trace("_vol_send", r);
    CONTRACT(r == 0 || vol_errno != 0);
    ps.release();
}

// Record sizes in _volmgr_search argument order, with their request words.
const int kArgWord[9] = {VOL_SW_SD, VOL_SW_PLEX, VOL_SW_VOL, VOL_SW_RVG, VOL_SW_RLINK,
                         VOL_SW_VSET, VOL_SW_DCO, VOL_SW_SNAP, VOL_SW_CACHE};

// Header: room (mod 4) per type in argument order, request words 6 and 7,
// pattern length (mod 16), piece shape (bit 0: every section's room split in
// two pieces; bits 1-4: the section, in argument order, whose pieces lack a
// byte, 9 and up none).
void run_search(Input& in) {
    uint8_t room[9];
    for (uint8_t& r : room) r = in.byte() % 4;
    uint8_t w6 = in.byte(), w7 = in.byte(), patlen = in.byte() % 16, shape = in.byte();
    int fd = vol_open();
    trace("vol_open", fd);
    if (fd < 0) return;
    vol_search_req sr;
    memset(&sr, 0, sizeof sr);
    sr.w[VOL_SW_FLAGS] = 0x5a;
    sr.w[VOL_SW_UNUSED6] = w6;
    sr.w[VOL_SW_UNUSED7] = w7;
    sr.w[VOL_SW_PATLEN] = patlen;
    Pieces ps[9];
    int shrink = (shape >> 1) % 16;  // this section's pieces lack a byte (9+: none)
    for (int a = 0; a < 9; a++) {
        int w = kArgWord[a];
        sr.w[w] = room[a];
        size_t sz = (size_t)room[a] * vol_search_recsz[w];
        if (a == shrink && sz) sz--;
        if (shape & 1 && sz > 1) {
            ps[a].add(sz / 2);
            ps[a].add(sz - sz / 2);
        } else if (sz) {
            ps[a].add(sz);
        }
    }
    static const char pattern[16] = "vol*";
    vol_search_req before = sr;
    int r = _volmgr_search(&sr, pattern, ps[0].v, ps[0].n, ps[1].v, ps[1].n, ps[2].v, ps[2].n,
                           ps[3].v, ps[3].n, ps[4].v, ps[4].n, ps[5].v, ps[5].n, ps[6].v, ps[6].n,
                           ps[7].v, ps[7].n, ps[8].v, ps[8].n);
    trace("_volmgr_search", r);
    CONTRACT(r == 0 || (r == -1 && vol_errno != 0));
    // Words the client must never touch.
    CONTRACT(sr.w[VOL_SW_FLAGS] == before.w[VOL_SW_FLAGS]);
    CONTRACT(sr.w[VOL_SW_UNUSED6] == before.w[VOL_SW_UNUSED6]);
    CONTRACT(sr.w[VOL_SW_UNUSED7] == before.w[VOL_SW_UNUSED7]);
    CONTRACT(sr.w[VOL_SW_PATLEN] == before.w[VOL_SW_PATLEN]);
    if (r < 0) CONTRACT(memcmp(&sr, &before, sizeof sr) == 0);
    for (Pieces& p : ps) p.release();
}

// Read events until the channel runs dry (code 5) or fails; a failed
// channel may be repaired once.
bool drain_events(bool eof, bool may_reconnect, int* budget) {
    while ((*budget)-- > 0) {
        void* ev = vol_notify_handle();
        trace("vol_notify_handle", ev ? 1 : 0);
        if (ev) {
            volatile unsigned char sink = static_cast<unsigned char*>(ev)[0];
            (void)sink;
            free(ev);
            continue;
        }
        if (vol_errno == 5 && !eof) return true;
        if (vol_errno == 1 || vol_errno == 2 || vol_errno == 3) {
            if (!may_reconnect) return false;
            may_reconnect = false;
            int fd = vol_notify_reconnect();
            trace("vol_notify_reconnect", fd);
            if (fd < 0) return false;
            eof = true;  // a reconnected channel gets its segment whole
        }
    }
    return false;
}

// Header: chunk size (mod 8, 0 = all at once) in which the driver writes
// segment 0, reading events after each chunk; flags (bit 0: set a mask after
// the first chunk; bit 1: reconnect once after a failure).
void run_events(Input& in, const Seg& first) {
    uint8_t chunk = in.byte() % 8;
    uint8_t flags = in.byte();
    int fd = vol_notify_open();
    trace("vol_notify_open", fd);
    if (fd < 0) return;
    peer_settle();
    int dfd = peer_fd(0);
    if (dfd < 0) harness_fault("event channel not accepted");
    int budget = (int)(2 * first.n) + 64;
    size_t pos = 0;
    bool alive = true;
    bool may_reconnect = flags & 2;
    do {
        size_t n = chunk ? chunk : first.n;
        if (n > first.n - pos) n = first.n - pos;
        write_all(dfd, first.p + pos, n);
        pos += n;
        bool eof = pos == first.n;
        if (eof) shutdown(dfd, SHUT_WR);
        alive = drain_events(eof, may_reconnect, &budget);
        if (alive && flags & 1 && pos == n)  // the mask after the first chunk
            trace("vol_notify_setup", vol_notify_setup(0x30));
    } while (alive && pos < first.n && budget > 0);
}

void run_input(const uint8_t* data, size_t size) {
    Input in{data, size};
    int mode = in.byte() % 4;
    uint8_t conn = in.byte();
    int reconnects = conn & 3;
    if (reconnects > kMaxSeg - 1) reconnects = kMaxSeg - 1;
    bool keep_id = conn & 4;

    // The mode header comes before the segments: peek it off a copy.
    Input hdr = in;
    size_t hlen = 0;
    switch (mode) {
    case 0: hlen = 1 + 3 * (size_t)(hdr.n ? hdr.p[0] % 4 + 1 : 1); break;
    case 1: hlen = 0; break;
    case 2: hlen = 13; break;
    default: hlen = 2; break;
    }
    Input body = in;
    body.p += hlen < body.n ? hlen : body.n;
    body.n -= hlen < body.n ? hlen : body.n;
    Seg segs[kMaxSeg];
    int nseg = split(body, segs);
    Seg first = segs[0];
    if (mode == 3) segs[0] = Seg{};  // the driver feeds the event channel itself
    peer_arm(1 + reconnects, mode == 1, mode == 3, keep_id, segs, nseg);

    switch (mode) {
    case 0: run_requests(in); break;
    case 1: run_connect(in); break;
    case 2: run_search(in); break;
    default: run_events(in, first); break;
    }
    vol_close();
    vol_notify_close();
    peer_disarm();
}

}  // namespace

// A reply may announce a payload of up to 4 GiB, which the allocated reply
// and the event reader allocate before reading it; failing that allocation
// is part of their contract (error 12, or 1 on the event channel). Make big
// blocks fail here, so that this path is fuzzed too and libFuzzer does not
// take such an input for running out of memory.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    snprintf(g_dir, sizeof g_dir, "/tmp/clntipc_fuzz.XXXXXX");
    if (!mkdtemp(g_dir)) harness_fault("mkdtemp");
    snprintf(g_path, sizeof g_path, "%s/rdv", g_dir);
    peer.lfd = zt_rdv_listen(g_path, 0600);
    if (peer.lfd < 0) harness_fault("listen");
    atexit(cleanup);
    std::thread(peer_main).detach();
    vol_set_rendezvous(g_path);  // kept by pointer
    vol_set_retry(0, 0);         // one attempt per connect, no wait
    unsetenv("__ZTVM_RETRY_SET");
    g_trace = getenv("CLNTIPC_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run_input(data, size);
    return 0;
}
