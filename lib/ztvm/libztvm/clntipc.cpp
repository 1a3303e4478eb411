// Request channel to the configuration daemon: rendezvous, connect with
// retries, framing, reconnect-and-resend, transactions and the commit.
#include "clntipc.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "internal/clntipc_int.h"
#include "rendezvous.h"

// Filled from the daemon's reply to each successful connect or reconnect in ztipc_retry and left
// unchanged when a connect fails.
uint32_t vold_version;
uint32_t vold_flags;
unsigned char vold_volinfo[128];
uint32_t vold_dgvers_minsupp;
uint32_t vold_dgvers_maxsupp;
unsigned char _ztvm_import_id[8];

namespace {

// The rendezvous path used for every connect; vol_set_rendezvous sets it, and
// ztipc_default_rendezvous picks the request portal when nothing has been set yet.
const char* vold_portal = nullptr;
// Freed and replaced on each later call that builds a rooted path, so at most one such string is
// held at a time.
char* portal_alloc = nullptr;  // vold_portal when we built it
// Descriptor of the request channel; -1 while closed, which makes every send fail with EBADF
// through closed_channel.
int strfd = -1;
// Nonzero means the channel is out of step or lost: 1 after a failed exchange, -1 from vol_open or
// a failed connect. repair reconnects before the next request unless a transaction is open.
int badfd = 0;
int client_id = 0;
// Set by a successful transaction start, cleared by its end, by a commit and by the errors
// checkvolerr lists; while set, repair refuses to reconnect.
int intrans = 0;
// Number of retries after the first connect attempt; negative means retry without limit.
int maxrcnt = -1;
// Seconds to wait between connect attempts.
int tryival = 2;

// Symbolic rendezvous names that vol_set_rendezvous maps to fixed paths.
const struct {
    const char* sym;
    const char* path;
} portals[] = {
    {"*request*", "/etc/zt/vold_request"},
    {"*diag*", "/etc/zt/vold_diag"},
    {"*inquiry*", "/etc/zt/vold_inquiry"},
};

// Bounds the stack arrays of iovecs; longer lists are transferred in several system calls.
constexpr int kMaxPieces = 60;  // pieces gathered on the stack in one call
// Largest error-reply payload drain_reply will read and discard; anything larger makes the channel
// reconnect instead.
constexpr size_t kMaxDrain = 1u << 20;

// Connect failures that ztipc_retry treats as "daemon not there yet" and answers with another
// attempt rather than a hard error.
bool connect_error_retries(int e) {
    return e == ENOENT || e == EAGAIN || e == ENOSR || e == ENXIO || e == EPIPE || e == EINTR ||
           e == ECONNREFUSED || e == ECONNRESET;
}

// Moves the position (piece *i, offset *off) past `done` transferred bytes.
void skip_done(const struct iovec* iov, int n, int* i, size_t* off, size_t done) {
    // An empty piece has avail 0, so it is stepped over without using up any of done.
    while (done > 0 && *i < n) {
        size_t avail = iov[*i].iov_len - *off;
        if (done < avail) {
            *off += done;
            done = 0;
        } else {
            done -= avail;
            (*i)++;
            *off = 0;
        }
    }
}

// Write every piece completely, skipping empty ones.
long bwritev(int fd, const struct iovec* iov, int n) {
    long total = 0;
    int i = 0;
    size_t off = 0;
    while (i < n) {
        if (off >= iov[i].iov_len) {
            i++;
            off = 0;
            continue;
        }
        // Each pass gathers the unwritten rest of the current piece plus up to 59 following
        // non-empty pieces, so a short write only resends what is left.
        struct iovec tmp[kMaxPieces];
        int k = 0;
        tmp[k++] = {static_cast<char*>(iov[i].iov_base) + off, iov[i].iov_len - off};
        for (int j = i + 1; j < n && k < kMaxPieces; j++)
            if (iov[j].iov_len) tmp[k++] = iov[j];
        // A partial write is normal: skip_done advances over w bytes. For example, pieces of 12
        // and 20 bytes with w=15 leave the position at piece 1, offset 3.
        ssize_t w = zt_rdv_writev(fd, tmp, k);
        if (w < 0) {
            if (errno == EINTR) continue;
            // vol_errno 2 marks a lost connection, which callers answer with a reconnect and
            // resend; any other write error gives 1, which is not retried.
            vol_errno = (errno == EPIPE || errno == ENXIO || errno == ECONNRESET) ? 2 : 1;
            return -1;
        }
        total += w;
        skip_done(iov, n, &i, &off, (size_t)w);
    }
    return total;
}

// Read into the pieces in order: at most limit bytes (limit < 0: fill all).
long breadv(int fd, const struct iovec* iov, int n, long limit) {
    long total = 0;
    int i = 0;
    size_t off = 0;
    for (;;) {
        while (i < n && off >= iov[i].iov_len) {
            i++;
            off = 0;
        }
        if (i >= n || (limit >= 0 && total >= limit)) break;
        // With no limit, want is the largest size_t, so the pieces themselves cap the read.
        size_t want = limit >= 0 ? (size_t)(limit - total) : (size_t)-1;
        struct iovec tmp[kMaxPieces];
        int k = 0;
        size_t sum = 0;
        // The last piece is cut to the bytes still allowed. For example, limit 10 with pieces of 4
        // and 8 bytes reads into 4 and 6 bytes.
        for (int j = i; j < n && k < kMaxPieces && sum < want; j++) {
            char* base = static_cast<char*>(iov[j].iov_base) + (j == i ? off : 0);
            size_t len = iov[j].iov_len - (j == i ? off : 0);
            if (len == 0) continue;
            if (len > want - sum) len = want - sum;
            tmp[k++] = {base, len};
            sum += len;
        }
        ssize_t r = readv(fd, tmp, k);
        if (r < 0) {
            if (errno == EINTR) continue;
            vol_errno = errno == ECONNRESET ? 2 : 1;
            return -1;
        }
        // End of file mid-frame means the daemon closed the channel, which is reported as a lost
        // connection (2) so that callers reconnect.
        if (r == 0) {
            vol_errno = 2;
            return -1;
        }
        total += r;
        skip_done(iov, n, &i, &off, (size_t)r);
    }
    return total;
}

size_t pieces_len(const struct iovec* iov, int n) {
    size_t s = 0;
    for (int i = 0; i < n; i++) s += iov[i].iov_len;
    return s;
}

// Read the 12-byte header; 0, or -1 with vol_errno (3 for a bad magic or a
// length below the header).
int read_header(int fd, uint32_t* len, uint32_t* status) {
    uint32_t magic = 0;
    // Header words on the wire, in order: frame length (header plus payload, trailer excluded),
    // magic, then the request code or reply status.
    struct iovec h[3] = {{len, 4}, {&magic, 4}, {status, 4}};
    if (breadv(fd, h, 3, -1) < 0) return -1;
    // The length check keeps len - VOL_FRAME_HDRSZ in the callers from wrapping to a huge payload
    // size.
    if (magic != VOL_FRAME_MAGIC || *len < VOL_FRAME_HDRSZ) {
        vol_errno = 3;
        return -1;
    }
    return 0;
}

int read_trailer(int fd, uint32_t want) {
    uint32_t t = 0;
    struct iovec p = {&t, 4};
    if (breadv(fd, &p, 1, -1) < 0) return -1;
    if (t != want) {
        vol_errno = 3;
        return -1;
    }
    return 0;
}

// Read a reply into the pieces: the payload length, or -1 with vol_errno.
long getresp(int fd, uint32_t* status, const struct iovec* iov, int n) {
    uint32_t len = 0;
    if (read_header(fd, &len, status) < 0) return -1;
    // For example, a length of 32 with the 12-byte header gives a 20-byte payload, followed by the
    // 4-byte trailer.
    size_t plen = len - VOL_FRAME_HDRSZ;
    // A payload larger than the caller's room fails as a protocol error (3) without being read, so
    // the channel is left mid-frame and callers then mark it bad.
    if (plen > pieces_len(iov, n)) {
        vol_errno = 3;
        return -1;
    }
    uint32_t trl = 0;
    // n pieces plus the trailer must fit in the stack array; larger lists read the payload and the
    // trailer in separate calls.
    if (n < kMaxPieces - 1) {
        // Payload and trailer in one scatter read.
        struct iovec all[kMaxPieces];
        int k = 0;
        size_t left = plen;
        for (int i = 0; i < n && left > 0; i++) {
            size_t l = iov[i].iov_len < left ? iov[i].iov_len : left;
            all[k++] = {iov[i].iov_base, l};
            left -= l;
        }
        // Pieces beyond the payload length are dropped, so a short reply fills only the leading
        // pieces.
        all[k++] = {&trl, 4};
        if (breadv(fd, all, k, -1) < 0) return -1;
        if (trl != VOL_FRAME_TRAILER) {
            vol_errno = 3;
            return -1;
        }
    } else {
        // breadv with a limit reads exactly plen bytes, leaving the trailer for read_trailer.
        if (breadv(fd, iov, n, (long)plen) < 0 || read_trailer(fd, VOL_FRAME_TRAILER) < 0) return -1;
    }
    return (long)plen;
}

// Read a reply into a new block of max(payload, 1) bytes.
void* getresp_alloc(int fd, uint32_t* status, size_t* lenp) {
    uint32_t len = 0;
    if (read_header(fd, &len, status) < 0) return nullptr;
    size_t plen = len - VOL_FRAME_HDRSZ;
    // A one-byte block for an empty payload, so a successful reply never returns null.
    void* b = malloc(plen ? plen : 1);
    if (!b) {
        // The payload is left unread here, so the caller marks the channel bad and it is
        // reconnected before the next request.
        vol_errno = intrans ? 26 : 12;
        return nullptr;
    }
    uint32_t trl = 0;
    struct iovec p[2] = {{b, plen}, {&trl, 4}};
    if (breadv(fd, p, 2, -1) < 0) {
        free(b);
        return nullptr;
    }
    if (trl != VOL_FRAME_TRAILER) {
        vol_errno = 3;
        free(b);
        return nullptr;
    }
    if (lenp) *lenp = plen;
    return b;
}

void checkvolerr() {
    int e = vol_errno;
    // These daemon or channel errors end the client's notion of an open transaction, so repair may
    // reconnect afterwards.
    if (e == 1 || e == 2 || e == 3 || e == 4 || e == 11 || (e >= 20 && e <= 39)) {
        intrans = 0;
    } else if (e == 10) {
        badfd = 1;
        intrans = 0;
    }
}

void send_ack() {
    // The ack is sent only after the second commit reply has been read; a failed send just marks
    // the channel for reconnection.
    if (ztipc_sendreq(strfd, VOLREQ_COMMIT_ACK, nullptr, 0) < 0) badfd = 1;
}

// Second reply of a commit, with recovery through requests 7 and 8 when the
// connection was lost before it arrived.
int getcommit(const struct iovec* resp, int nresp) {
    intrans = 0;
    uint32_t status = 0;
    // The first commit reply was already read by _vol_send; this reads the outcome of the commit
    // itself.
    if (getresp(strfd, &status, resp, nresp) >= 0) {
        send_ack();
        if (status == 0) return 0;
        vol_errno = (int)status;
        checkvolerr();
        return -1;
    }
    if (vol_errno != 2) {
        badfd = 1;
        checkvolerr();
        return -1;
    }
    // A reopen sends the old id, and the daemon's reply tells whether it still holds this client's
    // state.
    int old = client_id;
    for (;;) {
        if (ztipc_retry(VOL_CONNECT_REOPEN, &strfd, &badfd, &client_id, 0) < 0) break;
        // A new id means the commit's result is no longer available on this connection.
        if (client_id != old) {
            vol_errno = 4;  // the daemon no longer knows this client
            break;
        }
        // Asks for the commit's outcome instead of resending the commit; another lost connection
        // repeats the reopen.
        if (ztipc_sendreq(strfd, VOLREQ_COMMIT_STATUS, nullptr, 0) < 0 ||
            getresp(strfd, &status, resp, nresp) < 0) {
            badfd = 1;
            if (vol_errno == 2) continue;
            break;
        }
        send_ack();
        if (status == 0) return 0;
        vol_errno = (int)status;
        break;
    }
    checkvolerr();
    // A lost connection is never left as the result, so callers do not resend a commit whose
    // outcome is unknown.
    if (vol_errno == 2) vol_errno = 4;
    return -1;
}

// Outside a transaction a channel marked bad is reconnected; inside one (or
// for request 9) the request fails with the error that broke it.
int repair(uint32_t code, bool refuse_end) {
    if (!badfd) return 0;
    // _vol_send passes refuse_end, so a broken channel makes a transaction end fail rather than
    // reconnect; the search and alloc paths reconnect for any code outside a transaction.
    if (intrans || (refuse_end && code == VOLREQ_TRANS_END)) return -1;
    return ztipc_retry(VOL_CONNECT_REOPEN, &strfd, &badfd, &client_id, 0) < 0 ? -1 : 0;
}

bool closed_channel() {
    if (strfd >= 0) return false;
    // Both errno and vol_errno are set, so callers see a closed channel with either error
    // convention.
    errno = EBADF;
    vol_errno = 1;
    intrans = 0;
    return true;
}

}  // namespace

// ---- rendezvous ----

void vol_set_rendezvous(const char* name) {
    for (const auto& p : portals) {
        if (strcmp(name, p.sym) != 0) continue;
        // Only root takes the prefix directory from the environment; for other users the fixed
        // path is used.
        const char* root = getuid() == 0 ? getenv("__ZTVM_ROOT_DIR") : nullptr;
        if (!root) {
            vold_portal = p.path;
            return;
        }
        char* s = nullptr;
        // The prefix is joined with the absolute path, for example root "/r" gives
        // "/r//etc/zt/vold_request".
        if (asprintf(&s, "%s/%s", root, p.path) < 0) s = nullptr;
        free(portal_alloc);  // only ever our own earlier string
        portal_alloc = s;
        // When the string cannot be built, a path that cannot exist makes later connects fail
        // instead of using an unrooted path.
        vold_portal = s ? s : "/invalid/rendezvous/point/file";
        return;
    }
    // Any other name is taken as a path itself; only the pointer is stored, so the caller's string
    // must outlive the channel.
    vold_portal = name;
}

void ztipc_default_rendezvous(void) {
    if (!vold_portal) vol_set_rendezvous("*request*");
}

void vol_set_retry(int count, int interval) {
    maxrcnt = count;
    tryival = interval;
}

int vol_check(void) {
    const char* w = getenv("__ZTVM_CONNECT_WAIT");
    // A nonempty connect-wait variable reports the daemon as present without probing, leaving the
    // wait to the connect retries.
    if (w && *w) return 0;
    return vol_check_internal();
}

int vol_check_internal(void) {
    ztipc_default_rendezvous();
    // Probe result 1 means present, 0 means absent (2); a failure with ENOENT or ENXIO also counts
    // as absent, and other failures are hard errors (1).
    int r = zt_rdv_probe(vold_portal);
    if (r == 1) return 0;
    if (r == 0)
        vol_errno = 2;
    else
        vol_errno = (errno == ENOENT || errno == ENXIO) ? 2 : 1;
    return -1;
}

// ---- connect ----

int ztipc_retry(int kind, int* fdp, int* badp, int* idp, uint32_t mask) {
    const char* rs = getenv("__ZTVM_RETRY_SET");
    // This environment setting overrides any vol_set_retry values on every call.
    if (rs && strcmp(rs, "yes") == 0) {
        maxrcnt = 30;
        tryival = 2;
    }
    bool event = (kind & VOL_CONNECT_NOTIFY) != 0;
    for (int a = 0;; a++) {
        // Attempts run from 0 to maxrcnt, so maxrcnt 3 gives four attempts with three waits
        // between them.
        if (maxrcnt >= 0 && a > maxrcnt) {
            vol_errno = 2;
            return -1;
        }
        if (a > 0) {
            // Seconds become milliseconds, clamped so large intervals do not overflow an int; a
            // zero or negative interval retries at once.
            int ms = tryival <= 0 ? 0 : tryival > INT_MAX / 1000 ? INT_MAX : tryival * 1000;
            // poll with no descriptors serves as a sleep.
            poll(nullptr, 0, ms);
        }
        int nfd = zt_rdv_open_channel(vold_portal, maxrcnt >= 0);
        if (nfd < 0) {
            if (!connect_error_retries(errno)) {
                vol_errno = 1;
                return -1;
            }
            vol_errno = 2;
            continue;
        }
        // dup2 places the new connection on the old descriptor number, so code still holding that
        // number keeps a working channel; O_NONBLOCK is cleared because the handshake below
        // blocks.
        if (*fdp >= 0) {
            // A reconnect keeps the channel's descriptor number and flags.
            int fl = fcntl(*fdp, F_GETFL);
            if (fl != -1) fcntl(nfd, F_SETFL, fl & ~O_NONBLOCK);
            if (dup2(nfd, *fdp) >= 0) {
                close(nfd);
                nfd = *fdp;
            }
        }
        vol_connect_req rq;
        memset(&rq, 0, sizeof rq);
        rq.pid = getpid();
        rq.version = VOL_PROTO_VERSION;
        rq.prev_client_id = *idp;
        rq.kind = kind;
        memcpy(rq.import_id, _ztvm_import_id, sizeof rq.import_id);
        rq.event_mask = mask;
        // Only notify connects send the longer request that carries the event mask.
        struct iovec req = {&rq, event ? VOL_CONNECT_NOTIFY_REQSZ : VOL_CONNECT_REQSZ};
        vol_connect_resp resp;
        memset(&resp, 0, sizeof resp);
        struct iovec rsp = {&resp, sizeof resp};
        uint32_t status = 0;
        if (ztipc_sendreq(nfd, VOLREQ_CONNECT, &req, 1) < 0 || getresp(nfd, &status, &rsp, 1) < 0) {
            if (nfd != *fdp) close(nfd);
            *badp = -1;
            // A connection lost during the handshake uses up an attempt and retries; other errors
            // end the loop.
            if (vol_errno == 2) continue;
            return -1;
        }
        // A nonzero status is the daemon refusing the connect; it is reported as vol_errno and not
        // retried.
        if (status != 0) {
            vol_errno = (int)status;
            if (nfd != *fdp) close(nfd);
            *badp = -1;
            return -1;
        }
        *idp = (int)resp.client_id;
        vold_version = resp.version;
        vold_flags = resp.flags;
        memcpy(vold_volinfo, resp.volinfo, sizeof vold_volinfo);
        vold_dgvers_minsupp = resp.dgvers_minsupp;
        vold_dgvers_maxsupp = resp.dgvers_maxsupp;
        *fdp = nfd;
        *badp = 0;
        // Notify channels become nonblocking only after the blocking handshake has finished.
        if (event) fcntl(nfd, F_SETFL, fcntl(nfd, F_GETFL) | O_NONBLOCK);
        return nfd;
    }
}

int ztipc_sendreq(int fd, uint32_t code, const struct iovec* iov, int n) {
    uint64_t len = VOL_FRAME_HDRSZ + (uint64_t)pieces_len(iov, n);
    // The frame length must fit the int return value; payloads beyond that fail with EMSGSIZE
    // before anything is written.
    if (len > INT_MAX) {
        errno = EMSGSIZE;
        vol_errno = 1;
        return -1;
    }
    uint32_t hdr[3] = {(uint32_t)len, VOL_FRAME_MAGIC, code};
    uint32_t trl = VOL_FRAME_TRAILER;
    // Header, n pieces and trailer must fit the stack array of 60, hence n at most 58.
    if (n <= kMaxPieces - 2) {
        // The whole frame in one gather write.
        struct iovec all[kMaxPieces];
        all[0] = {hdr, sizeof hdr};
        for (int i = 0; i < n; i++) all[i + 1] = iov[i];
        all[n + 1] = {&trl, sizeof trl};
        if (bwritev(fd, all, n + 2) < 0) return -1;
    } else {
        struct iovec h = {hdr, sizeof hdr}, t = {&trl, sizeof trl};
        if (bwritev(fd, &h, 1) < 0 || bwritev(fd, iov, n) < 0 || bwritev(fd, &t, 1) < 0) return -1;
    }
    return (int)len;
}

// ---- request channel ----

int vol_open(void) {
    ztipc_default_rendezvous();
    if (strfd >= 0) close(strfd);
    strfd = -1;
    // -1 marks the channel as needing a connect until ztipc_retry succeeds and sets it to 0.
    badfd = -1;
    client_id = 0;
    intrans = 0;
    // A fresh open sends a zeroed import id, unlike a reopen, which reuses whatever is stored.
    memset(_ztvm_import_id, 0, sizeof _ztvm_import_id);
    return ztipc_retry(VOL_CONNECT_OPEN, &strfd, &badfd, &client_id, 0);
}

void vol_close(void) {
    if (strfd >= 0) close(strfd);
    strfd = -1;
    // badfd and intrans are left as they are; the next vol_open resets them.
    client_id = 0;
}

int get_client_id(void) { return client_id; }

int _vol_send(uint32_t code, const struct iovec* req, int nreq, const struct iovec* resp, int nresp) {
    if (closed_channel()) return -1;
    uint32_t status = 0;
    for (;;) {
        // Each pass resends the whole request after a reconnect, so a lost reply makes the daemon
        // see the request again.
        if (repair(code, true) < 0) goto fail;
        if (ztipc_sendreq(strfd, code, req, nreq) < 0 || getresp(strfd, &status, resp, nresp) < 0) {
            badfd = 1;
            if (vol_errno == 2) continue;
            goto fail;
        }
        break;
    }
    if (status != 0) {
        vol_errno = (int)status;
        goto fail;
    }
    // A commit has two replies: the status read above and its outcome, which getcommit reads and
    // then acknowledges.
    if (code == VOLREQ_COMMIT) return getcommit(resp, nresp);
    // The transaction flag changes only after a zero status, so a refused start leaves the channel
    // free to reconnect.
    if (code == VOLREQ_TRANS_START || code == VOLREQ_TRANS_START2) intrans = 1;
    if (code == VOLREQ_TRANS_END) intrans = 0;
    return 0;
fail:
    checkvolerr();
    return -1;
}

void* _vol_send_alloc_resp_len(uint32_t code, const struct iovec* req, int nreq, size_t* len) {
    if (closed_channel()) return nullptr;
    uint32_t status = 0;
    void* b = nullptr;
    for (;;) {
        if (repair(code, false) < 0) goto fail;
        if (ztipc_sendreq(strfd, code, req, nreq) < 0 ||
            !(b = getresp_alloc(strfd, &status, len))) {
            badfd = 1;
            if (vol_errno == 2) continue;
            goto fail;
        }
        break;
    }
    if (status != 0) {
        free(b);
        vol_errno = (int)status;
        goto fail;
    }
    return b;
fail:
    checkvolerr();
    return nullptr;
}

void* _vol_send_alloc_resp(uint32_t code, const struct iovec* req, int nreq) {
    return _vol_send_alloc_resp_len(code, req, nreq, nullptr);
}

// ---- search ----

namespace {

// The channel is out of step after a failed search reply: reconnect before
// the next request, and end any transaction, whose state went with it (the
// daemon's status kept in vol_errno would not end it in checkvolerr).
void search_broken() {
    badfd = 1;
    intrans = 0;
}

// Rest of a reply with an error status, so that the channel stays in step;
// a frame that cannot be read to its end marks the channel for reconnection.
void drain_reply(uint32_t len) {
    int saved = vol_errno;
    // read_header has already ensured len is at least the header size, so this does not wrap.
    size_t left = len - VOL_FRAME_HDRSZ;
    // Reading more than 1 MiB only to keep the channel in step is not worth it; a reconnect
    // resynchronises instead.
    if (left > kMaxDrain) {
        search_broken();
        return;
    }
    char buf[4096];
    while (left > 0) {
        struct iovec p = {buf, left < sizeof buf ? left : sizeof buf};
        if (breadv(strfd, &p, 1, -1) < 0) {
            search_broken();
            // The daemon's status is put back, so the caller reports it instead of the read error.
            vol_errno = saved;
            return;
        }
        left -= p.iov_len;
    }
    if (read_trailer(strfd, VOL_FRAME_TRAILER) < 0) search_broken();
    vol_errno = saved;
}

int getsect(const struct iovec* iov, int n, uint64_t size) {
    // A section larger than the caller's pieces would fail part way, so it is refused up front as
    // a protocol error.
    if (pieces_len(iov, n) < size) {
        vol_errno = 3;
        return -1;
    }
    if (breadv(strfd, iov, n, (long)size) < 0) return -1;
    // Each section ends with its own marker word, checked before the next section is read.
    return read_trailer(strfd, VOL_SECT_MARKER);
}

// 0 success; 1 a daemon status (channel kept in step); -1 a read or
// protocol failure (the caller marks the channel).
int search_reply(vol_search_req* sr, const struct iovec* const* pieces, const int* npieces) {
    uint32_t len = 0, status = 0;
    if (read_header(strfd, &len, &status) < 0) return -1;
    // An error reply carries no counts; it is drained so that the channel stays usable without a
    // reconnect.
    if (status != 0) {
        vol_errno = (int)status;
        drain_reply(len);
        return 1;
    }
    // A frame too short to hold its fixed part would have the count block
    // read past its end (and wait for bytes that never come).
    if (len < VOL_SEARCH_FIXEDSZ) {
        vol_errno = 3;
        return -1;
    }
    vol_search_counts cb;
    struct iovec cp = {&cb, sizeof cb};
    if (breadv(strfd, &cp, 1, -1) < 0) return -1;
    uint64_t size[13] = {};
    uint64_t total = VOL_SEARCH_FIXEDSZ;
    // Sections arrive in the daemon's wire order, not word order, and each carries min(count,
    // room) records. For example, count 5, room 3 and 40-byte records give 120 bytes.
    for (int s = 0; s < VOL_SEARCH_NSECT; s++) {
        int w = vol_search_wire_order[s];
        uint32_t cnt = cb.count[w - 1];
        uint64_t n = cnt < sr->w[w] ? cnt : sr->w[w];
        size[w] = n * vol_search_recsz[w];
        total += size[w];
    }
    // The frame length must match the sizes computed from the counts, or the sections would be
    // read out of step.
    if (total != len) {
        vol_errno = 3;
        return -1;
    }
    // Pieces are filled directly from the channel, so a failure here leaves partial data in the
    // caller's buffers.
    for (int s = 0; s < VOL_SEARCH_NSECT; s++) {
        int w = vol_search_wire_order[s];
        if (getsect(pieces[w], npieces[w], size[w]) < 0) return -1;
    }
    if (read_trailer(strfd, VOL_FRAME_TRAILER) < 0) return -1;
    // Counts go back only once the whole reply was read, so that a resend
    // after a reconnect still asks with the caller's room.
    for (int w = VOL_SW_SD; w <= VOL_SW_CACHE; w++)
        if (w != VOL_SW_UNUSED6 && w != VOL_SW_UNUSED7) sr->w[w] = cb.count[w - 1];
    return 0;
}

}  // namespace

int _volmgr_search(vol_search_req* sr, const void* pattern,
                   const struct iovec* sd, int nsd, const struct iovec* plex, int nplex,
                   const struct iovec* vol, int nvol, const struct iovec* rvg, int nrvg,
                   const struct iovec* rlink, int nrlink, const struct iovec* vset, int nvset,
                   const struct iovec* dco, int ndco, const struct iovec* snap, int nsnap,
                   const struct iovec* cache, int ncache) {
    // Argument order to request word order.
    const struct iovec* pieces[13] = {};
    int npieces[13] = {};
    pieces[VOL_SW_SD] = sd, npieces[VOL_SW_SD] = nsd;
    pieces[VOL_SW_PLEX] = plex, npieces[VOL_SW_PLEX] = nplex;
    pieces[VOL_SW_VOL] = vol, npieces[VOL_SW_VOL] = nvol;
    pieces[VOL_SW_RVG] = rvg, npieces[VOL_SW_RVG] = nrvg;
    pieces[VOL_SW_RLINK] = rlink, npieces[VOL_SW_RLINK] = nrlink;
    pieces[VOL_SW_VSET] = vset, npieces[VOL_SW_VSET] = nvset;
    pieces[VOL_SW_DCO] = dco, npieces[VOL_SW_DCO] = ndco;
    pieces[VOL_SW_SNAP] = snap, npieces[VOL_SW_SNAP] = nsnap;
    pieces[VOL_SW_CACHE] = cache, npieces[VOL_SW_CACHE] = ncache;
    if (closed_channel()) return -1;
    for (;;) {
        if (repair(VOLREQ_SEARCH, false) < 0) break;
        struct iovec req[2] = {{sr, VOL_SEARCH_REQSZ},
                               {const_cast<void*>(pattern), sr->w[VOL_SW_PATLEN]}};
        // A failed send is handled like a failed reply: the channel is marked and the loop retries
        // only on a lost connection.
        int r = ztipc_sendreq(strfd, VOLREQ_SEARCH, req, 2) < 0 ? -1 : search_reply(sr, pieces, npieces);
        if (r == 0) return 0;
        // A daemon status already kept the channel in step, so it is reported without a reconnect
        // or resend.
        if (r == 1) break;
        badfd = 1;
        if (vol_errno != 2) break;
    }
    checkvolerr();
    return -1;
}

// ---- one-shot request (added for the daemon stop request) ----

int _vol_send_once(uint32_t code, const struct iovec* req, int nreq, const struct iovec* resp, int nresp) {
    if (closed_channel()) return -1;
    uint32_t status = 0;
    // Until the frame is out nothing reached the daemon: reconnect as usual.
    for (;;) {
        if (repair(code, true) < 0) goto fail;
        // A lost connection while sending retries on a new channel, since the daemon has not
        // received the whole frame.
        if (ztipc_sendreq(strfd, code, req, nreq) < 0) {
            badfd = 1;
            if (vol_errno == 2) continue;
            goto fail;
        }
        break;
    }
    // Once it is out, a lost reply is reported, never answered by a resend.
    if (getresp(strfd, &status, resp, nresp) < 0) {
        badfd = 1;
        goto fail;
    }
    if (status != 0) {
        vol_errno = (int)status;
        goto fail;
    }
    return 0;
fail:
    checkvolerr();
    return -1;
}
