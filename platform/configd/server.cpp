// The daemon's loop: rendezvous, channels, framing, dispatch and injection.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>

#include "rendezvous.h"
#include "simd.h"
#include "volframe.h"

namespace ztsim {

namespace {

// Checked against the header length in read_chan; a frame announcing more closes the channel.
constexpr uint32_t kMaxFrame = 16u << 20;  // larger requests close the channel
// A bytewise event segment is sent one byte per send, with this gap between bytes.
constexpr long kBytewiseGapMs = 2;

// One queued outgoing frame on an event channel; off counts bytes already sent, and a bytewise
// segment is paced by the channel's due_ms.
struct OutSeg {
    std::string bytes;
    size_t off = 0;
    bool bytewise = false;
};

// One client channel. serial comes from next_serial when the channel is taken and appears in the
// request log and Request::channel; connected and event are set by a successful connect; in holds
// received bytes, with in_off at the first unparsed frame; dead channels stay in chans until serve
// sweeps them after the round.
struct Chan {
    int fd = -1;
    int serial = 0;
    bool connected = false;
    bool event = false;
    uint32_t mask = 0;
    uint32_t client_id = 0;
    std::string in;
    size_t in_off = 0;
    std::deque<OutSeg> out;
    long due_ms = 0;  // next byte of a bytewise segment
    bool dead = false;
};

std::vector<int> listeners;
std::vector<int> pending;  // accepted rendezvous connections awaiting a channel
std::vector<std::unique_ptr<Chan>> chans;
// Count per request code over all channels since start or the last clear-injections control,
// giving the N of a CODE@N rule; a restart does not reset it.
std::map<uint32_t, uint32_t> occurrences;
int next_serial = 1;
volatile sig_atomic_t stop_flag = 0;

// Monotonic time, so wall-clock changes do not disturb the bytewise pacing.
long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Only the super-user and the daemon's own user are served.
bool peer_ok(int fd) {
    struct ucred cr;
    socklen_t len = sizeof cr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0) return false;
    return cr.uid == 0 || cr.uid == geteuid();
}

// Blocking send of everything, retrying after EINTR; MSG_NOSIGNAL turns a vanished peer into an
// error instead of SIGPIPE, and the caller closes the channel on false.
bool send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= (size_t)k;
    }
    return true;
}

// Idempotent through dead; the Chan object stays in chans so pointers held in serve's snapshot
// remain valid this round.
void chan_close(Chan& c) {
    if (c.dead) return;
    close(c.fd);
    c.dead = true;
    // A transaction does not outlive its channel.
    if (!c.event && c.connected) {
        Client* cl = client_find(c.client_id);
        if (cl) cl->intrans = false;
    }
}

// Closes every channel and empties the client table, so a later connect naming an old client id
// gets a fresh client.
void restart_daemon() {
    for (auto& c : chans) chan_close(*c);
    clients_forget();
}

void queue_out(Chan& c, const std::string& bytes, bool bytewise) {
    OutSeg s;
    s.bytes = bytes;
    s.bytewise = bytewise;
    c.out.push_back(std::move(s));
}

// Non-blocking: stops on EAGAIN and resumes when poll reports POLLOUT. A bytewise segment sends
// one byte and returns until due_ms; a fully sent segment is popped on the next pass through the
// loop.
void flush_out(Chan& c) {
    while (!c.dead && !c.out.empty()) {
        OutSeg& s = c.out.front();
        if (s.off >= s.bytes.size()) {
            c.out.pop_front();
            continue;
        }
        size_t n = s.bytes.size() - s.off;
        if (s.bytewise) {
            if (now_ms() < c.due_ms) return;
            n = 1;
        }
        ssize_t k = send(c.fd, s.bytes.data() + s.off, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            chan_close(c);
            return;
        }
        s.off += (size_t)k;
        if (s.bytewise) {
            c.due_ms = now_ms() + kBytewiseGapMs;
            return;
        }
    }
}

// The payload must have one of the two connect sizes, and kind bit 1 (event channel) must match
// the notify size; kind bit 0 asks to resume prev_client_id. E.g. kind 3 with the notify size
// resumes that client on an event channel, or creates a client when the id is unknown.
void do_connect(Chan& c, const Request& rq, Reply& rp) {
    vol_connect_req r;
    memset(&r, 0, sizeof r);
    if (rq.len != VOL_CONNECT_REQSZ && rq.len != VOL_CONNECT_NOTIFY_REQSZ) {
        rp.status = kStatusBadFormat;
        return;
    }
    // Fields past rq.len keep the zeros from the memset above.
    memcpy(&r, rq.data, rq.len);
    if (r.version != VOL_PROTO_VERSION) {
        rp.status = 11;  // cannot speak that protocol version
        return;
    }
    if (r.kind < 0 || r.kind > 3 || ((r.kind & 2) != 0) != (rq.len == VOL_CONNECT_NOTIFY_REQSZ)) {
        rp.status = kStatusBadFormat;
        return;
    }
    Client* cl = nullptr;
    if ((r.kind & 1) && r.prev_client_id > 0 && r.prev_client_id <= 0x7FFFFFFF)
        cl = client_find((uint32_t)r.prev_client_id);
    if (!cl) cl = client_new();
    cl->pid = r.pid;
    memcpy(cl->import_id, r.import_id, sizeof cl->import_id);
    c.client_id = cl->id;
    c.connected = true;
    c.event = (r.kind & 2) != 0;
    c.mask = c.event ? r.event_mask : 0;
    // Event channels are written by flush_out from queued events and must not block the loop;
    // request channels keep using blocking send_all.
    if (c.event) fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);

    vol_connect_resp resp;
    memset(&resp, 0, sizeof resp);
    resp.version = VOL_PROTO_VERSION;
    resp.client_id = cl->id;
    resp.flags = 0;
    // sizeof info includes the terminating NUL, which is copied too.
    static const char info[] = "ztconfigd-sim";
    memcpy(resp.volinfo, info, sizeof info);
    resp.dgvers_minsupp = 20;
    resp.dgvers_maxsupp = 140;
    rp.bytes(&resp, sizeof resp);
}

// Control requests bypass occurrence counting and injections and are answered with one status
// frame on the same channel. A bad rule returns kStatusBadFormat with the parse message as
// payload. Clearing also resets the occurrence counts. A push event carries a u32 flags word (bit
// 0: bytewise) followed by bytes queued verbatim to every connected event channel, whatever its
// mask.
void do_control(Chan& c, uint32_t code, const unsigned char* p, size_t n) {
    Frame f;
    if (code == kCtlInject) {
        Injection in;
        std::string err;
        if (parse_injection(std::string(reinterpret_cast<const char*>(p), n), &in, &err))
            add_injection(in);
        else
            f.status = kStatusBadFormat, f.payload = err;
    } else if (code == kCtlClearInject) {
        clear_injections();
        occurrences.clear();
    } else {
        uint32_t flags = 0;
        if (n < 4) {
            f.status = kStatusBadFormat;
        } else {
            memcpy(&flags, p, 4);
            push_raw_event(std::string(reinterpret_cast<const char*>(p + 4), n - 4), flags & 1);
        }
    }
    std::string fr = encode_frame(f.status, f.payload);
    if (!send_all(c.fd, fr.data(), fr.size())) chan_close(c);
}

// Order of faults: payload replaced, then resized (padded with 0x5a), framed, truncated, delayed,
// sent. restart_after is checked before close_after, and either drops the extra frames.
void send_reply(Chan& c, Reply& rp, const Injection* inj) {
    if (inj && inj->noreply) return;
    if (rp.none) return;
    uint32_t magic = inj && inj->has_magic ? inj->magic : VOL_FRAME_MAGIC;
    uint32_t trailer = inj && inj->has_trailer ? inj->trailer : VOL_FRAME_TRAILER;
    if (inj && inj->has_raw) rp.payload = inj->raw;
    if (inj && inj->payload_len >= 0) rp.payload.resize((size_t)inj->payload_len, '\x5a');
    std::string fr = encode_frame(rp.status, rp.payload, magic, trailer);
    // Truncation applies only when it is shorter than the whole frame.
    if (inj && inj->truncate >= 0 && (size_t)inj->truncate < fr.size()) fr.resize((size_t)inj->truncate);
    if (inj && inj->delay_ms) usleep(inj->delay_ms * 1000);
    if (!send_all(c.fd, fr.data(), fr.size())) {
        chan_close(c);
        return;
    }
    // A client never times out a read: after a malformed frame the channel
    // is closed so that the client sees the end and does not hang.
    bool malformed = inj && (inj->has_magic || inj->has_trailer || inj->payload_len >= 0 ||
                             inj->truncate >= 0);
    if (inj && inj->restart_after) {
        restart_daemon();
        return;
    }
    if (malformed || (inj && inj->close_after)) {
        chan_close(c);
        return;
    }
    // Follow-up frames go out only when no fault closed the channel.
    for (const Frame& f : rp.extra) {
        std::string x = encode_frame(f.status, f.payload);
        if (!send_all(c.fd, x.data(), x.size())) {
            chan_close(c);
            return;
        }
    }
}

// Every frame is logged first, control frames included. The occurrence is counted before the
// connect and client checks, so a rule @2 hits the second arrival of that code from any channel.
void dispatch(Chan& c, uint32_t code, const unsigned char* pl, size_t plen,
              const unsigned char* frame, size_t flen) {
    reqlog_write(c.client_id, c.serial, frame, flen);
    if (code == kCtlInject || code == kCtlClearInject || code == kCtlPushEvent) {
        do_control(c, code, pl, plen);
        return;
    }
    uint32_t occ = ++occurrences[code];
    Injection inj;
    bool has = match_injection(code, occ, &inj);
    if (has && inj.restart) {
        restart_daemon();
        return;
    }
    if (has && inj.close_before) {
        chan_close(c);
        return;
    }
    Request rq;
    rq.code = code;
    rq.data = pl;
    rq.len = plen;
    rq.channel = c.serial;
    rq.occurrence = occ;
    Reply rp;
    // This also applies to a connect, which then leaves the channel unconnected.
    if (has && inj.has_status) {
        // An injected status fails the request without running it.
        rp.status = inj.status;
    } else if (code == VOLREQ_CONNECT) {
        do_connect(c, rq, rp);
    } else if (!c.connected || !(rq.client = client_find(c.client_id))) {
        rp.status = kStatusBadFormat;
    } else if (code == VOLREQ_NOTIFY_MASK && c.event) {
        uint32_t m = 0;
        if (get_u32(rq, 0, &m)) c.mask = m;
        rp.none = true;
    } else if (Handler h = find_handler(code)) {
        h(rq, rp);
    } else {
        rp.status = kStatusUnsupported;
    }
    // status2 overrides the first follow-up frame's status and, when a commit is pending, the
    // result the client keeps for it.
    if (has && inj.has_status2) {
        if (!rp.extra.empty()) rp.extra[0].status = inj.status2;
        if (rq.client && rq.client->commit_pending) rq.client->commit_status = inj.status2;
    }
    send_reply(c, rp, has ? &inj : nullptr);
}

// One recv per poll round, then every complete frame in the buffer is dispatched. A frame occupies
// its header length plus the trailer; e.g. a header length of 40 waits until 40 bytes plus the
// trailer are buffered.
void read_chan(Chan& c) {
    char buf[65536];
    ssize_t k = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (k < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
        chan_close(c);
        return;
    }
    if (k == 0) {
        chan_close(c);
        return;
    }
    c.in.append(buf, (size_t)k);
    while (!c.dead) {
        size_t avail = c.in.size() - c.in_off;
        if (avail < VOL_FRAME_HDRSZ) break;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.in.data()) + c.in_off;
        vol_frame_hdr h;
        memcpy(&h, p, sizeof h);
        // A bad magic or length leaves no way to find the next frame boundary, so the channel is
        // closed.
        if (h.magic != VOL_FRAME_MAGIC || h.length < VOL_FRAME_HDRSZ || h.length > kMaxFrame) {
            chan_close(c);
            break;
        }
        size_t need = (size_t)h.length + VOL_FRAME_TRLSZ;
        if (avail < need) break;
        uint32_t tr;
        memcpy(&tr, p + h.length, 4);
        if (tr != VOL_FRAME_TRAILER) {
            chan_close(c);
            break;
        }
        c.in_off += need;
        // dispatch may queue events and close channels; the frame bytes stay
        // valid because c.in is only compacted below.
        dispatch(c, h.code, p + VOL_FRAME_HDRSZ, h.length - VOL_FRAME_HDRSZ, p, need);
    }
    // The buffer is cleared once fully consumed; otherwise consumed bytes are erased only after
    // more than 64 KiB, avoiding a copy per frame.
    if (c.in_off == c.in.size()) {
        c.in.clear();
        c.in_off = 0;
    } else if (c.in_off > 65536) {
        c.in.erase(0, c.in_off);
        c.in_off = 0;
    }
}

// Connections from other users are dropped at once; accepted ones wait in pending until they hand
// over a channel descriptor.
void accept_on(int lfd) {
    int conn = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) return;
    if (!peer_ok(conn)) {
        close(conn);
        return;
    }
    pending.push_back(conn);
}

// Returns true when the connection is finished with.
bool take_channel(int conn) {
    int fd = zt_rdv_recv_channel(conn);
    if (fd == -3) return false;
    if (fd >= 0) {
        if (!peer_ok(fd)) {
            close(fd);
        } else {
            auto c = std::make_unique<Chan>();
            c->fd = fd;
            c->serial = next_serial++;
            chans.push_back(std::move(c));
        }
    }
    close(conn);  // probes (-2) and errors end here quietly
    return true;
}

void on_signal(int) { stop_flag = 1; }

}  // namespace

void push_raw_event(const std::string& bytes, bool bytewise) {
    for (auto& c : chans)
        if (!c->dead && c->connected && c->event) queue_out(*c, bytes, bytewise);
}

// mask_bits 0 reaches every connected event channel; otherwise only channels whose mask shares a
// bit with it.
void push_event(uint32_t mask_bits, uint32_t status, const std::string& payload, bool bytewise) {
    std::string fr = encode_frame(status, payload);
    for (auto& c : chans)
        if (!c->dead && c->connected && c->event && (mask_bits == 0 || (c->mask & mask_bits)))
            queue_out(*c, fr, bytewise);
}

// The pollfd array holds the listeners, then the pending connections, then the channels in
// snapshot order, and the indexes below walk it in that order. Bytewise heads set the poll timeout
// to their smallest remaining wait instead of asking for POLLOUT.
int serve(const std::vector<std::string>& paths) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    for (const auto& p : paths) {
        int fd = zt_rdv_listen(p.c_str(), 0666);
        if (fd < 0) {
            fprintf(stderr, "ztconfigd-sim: %s: %s\n", p.c_str(), strerror(errno));
            return 1;
        }
        listeners.push_back(fd);
    }
    std::vector<struct pollfd> pfd;
    std::vector<Chan*> snap;
    while (!stop_flag) {
        pfd.clear();
        snap.clear();
        for (int fd : listeners) pfd.push_back({fd, POLLIN, 0});
        for (int fd : pending) pfd.push_back({fd, POLLIN, 0});
        int timeout = -1;
        long now = now_ms();
        for (auto& c : chans) {
            short ev = POLLIN;
            if (!c->out.empty()) {
                if (c->out.front().bytewise) {
                    long wait = c->due_ms > now ? c->due_ms - now : 0;
                    if (timeout < 0 || wait < timeout) timeout = (int)wait;
                } else {
                    ev |= POLLOUT;
                }
            }
            pfd.push_back({c->fd, ev, 0});
            snap.push_back(c.get());
        }
        int n = poll(pfd.data(), pfd.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        // accept_on may append to pending during this round; those entries have no pollfd yet, so
        // only the first npend are checked.
        size_t npend = pending.size();  // entries polled this round
        size_t i = 0;
        for (; i < listeners.size(); i++)
            if (n > 0 && pfd[i].revents) accept_on(pfd[i].fd);
        std::vector<int> still;
        for (size_t k = 0; k < pending.size(); k++) {
            bool polled = k < npend;
            if (polled && n > 0 && pfd[i + k].revents && take_channel(pending[k])) continue;
            still.push_back(pending[k]);
        }
        i += npend;
        pending.swap(still);
        for (size_t k = 0; k < snap.size(); k++, i++) {
            Chan* c = snap[k];
            if (c->dead) continue;
            // flush_out runs every round, not only on POLLOUT, so a bytewise byte goes out once
            // its time has come.
            if (n > 0 && (pfd[i].revents & (POLLIN | POLLHUP | POLLERR))) read_chan(*c);
            if (!c->dead && !c->out.empty()) flush_out(*c);
        }
        // Dead channels are erased only here, after the snapshot is no longer used.
        for (auto it = chans.begin(); it != chans.end();)
            it = (*it)->dead ? chans.erase(it) : it + 1;
    }
    // The socket paths are removed on SIGTERM or SIGINT, and also when poll fails.
    for (const auto& p : paths) unlink(p.c_str());
    return 0;
}

}  // namespace ztsim
