// ztclustd_sim: simulated cluster daemon for the lock-disk library's tests.
//
//   ztclustd_sim [-p DIR] [-s SCRIPT] [-l LOG]
//
// Listens on DIR/socket (DIR defaults to "/etc/zt/ztclust_request", created
// when missing) and serves one request per connection, one connection at a
// time. SCRIPT is read again for every connection, so a test may change it
// between requests; LOG receives one line per request with its raw bytes.
// See docs/lockdisk.md for both formats.

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ztclust_wire.h"

namespace {

// Bounds the buffer serve sizes from the client's length field; 16u << 20 is 16777216 bytes.
const uint32_t kMaxPayload = 16u << 20;  // larger requests are logged and dropped
// hex() writes at most this many bytes and then "+N" for the rest; a 65540-byte request logs 65536
// bytes and then "+4".
const size_t kMaxLoggedBytes = 65536;

// Only the accept rule acts on drop, closing the connection before anything is read; none writes
// nothing, and partial cuts the reply to a byte count.
enum class Reply { full, none, partial, drop };

// These defaults apply when there is no script, it cannot be opened, or no line matches: status 0,
// handle 1, an all-zero record and a full reply.
struct Rule {
    uint32_t status = 0;
    uint32_t handle = 1;
    unsigned char record[kLockdiskRecordSize] = {};
    Reply reply = Reply::full;
    size_t partial = 0;
};

// Indexed by request code, so only codes 0 to 4 can be matched by name.
const char* const kOpNames[] = {"open", "close", "init", "deinit", "reinit"};

// Base 0 accepts decimal, "0x" hex and leading-zero octal; empty text, trailing characters or
// values above UINT32_MAX fail and leave *out unchanged.
bool parse_u32(const char* s, uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (errno || end == s || *end || v > UINT32_MAX) return false;
    *out = (uint32_t)v;
    return true;
}

// At accept only an "accept" line matches; otherwise "*", the operation name or its number (e.g.
// "2" or "0x2") matches code 2.
bool op_matches(const char* op, bool at_accept, uint32_t code) {
    if (at_accept) return strcmp(op, "accept") == 0;
    if (strcmp(op, "*") == 0) return true;
    if (code < 5 && strcmp(op, kOpNames[code]) == 0) return true;
    uint32_t n;
    return parse_u32(op, &n) && n == code;
}

// Returns -1 for a non-hex character, which ends the record parse.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A word without "=" gets an empty value, unknown keys are ignored, and a later key overrides an
// earlier one on the same line.
void apply_key(Rule* r, const char* kv) {
    const char* eq = strchr(kv, '=');
    std::string key = eq ? std::string(kv, eq) : std::string(kv);
    const char* val = eq ? eq + 1 : "";
    if (key == "status") {
        parse_u32(val, &r->status);
    } else if (key == "handle") {
        parse_u32(val, &r->handle);
    } else if (key == "record") {
        // The record is cleared first, so bytes not given stay zero.
        memset(r->record, 0, sizeof r->record);
        // Two digits per byte, stopping at the record size, the end of the text or an odd last
        // digit; "0a1" sets byte 0 to 10 and nothing else.
        for (size_t i = 0; i < sizeof r->record && val[2 * i] && val[2 * i + 1]; i++) {
            int hi = hexval(val[2 * i]), lo = hexval(val[2 * i + 1]);
            if (hi < 0 || lo < 0) break;
            r->record[i] = (unsigned char)(hi * 16 + lo);
        }
    } else if (key == "reply") {
        uint32_t n;
        if (!strcmp(val, "none")) r->reply = Reply::none;
        else if (!strcmp(val, "drop")) r->reply = Reply::drop;
        else if (!strncmp(val, "partial:", 8) && parse_u32(val + 8, &n)) {
            r->reply = Reply::partial;
            r->partial = n;
        } else r->reply = Reply::full;
    } else if (key == "drop") {
        r->reply = Reply::drop;
    }
}

// The first script line for this request (or, at accept, an "accept" line).
Rule find_rule(const char* script, bool at_accept, uint32_t code) {
    // The script is reopened on every call, so edits between requests take effect; only the first
    // matching line is used.
    Rule r;
    FILE* f = script ? fopen(script, "r") : nullptr;
    if (!f) return r;
    char line[1024];
    // A line longer than 1023 characters is read in pieces, each taken as its own line.
    while (fgets(line, sizeof line, f)) {
        char* save = nullptr;
        char* op = strtok_r(line, " \t\r\n", &save);
        if (!op || op[0] == '#' || !op_matches(op, at_accept, code)) continue;
        for (char* kv = strtok_r(nullptr, " \t\r\n", &save); kv; kv = strtok_r(nullptr, " \t\r\n", &save))
            apply_key(&r, kv);
        break;
    }
    fclose(f);
    return r;
}

void log_line(const char* log, const std::string& line) {
    if (!log) return;
    // Opening in append mode per line puts each entry in the file before the reply is sent.
    FILE* f = fopen(log, "a");
    if (!f) return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

std::string hex(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n && i < kMaxLoggedBytes; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    if (n > kMaxLoggedBytes) s += "+" + std::to_string(n - kMaxLoggedBytes);
    return s;
}

// Reads up to n bytes; returns what arrived before the end of the stream.
size_t read_full(int fd, unsigned char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t k = read(fd, p + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += (size_t)k;
    }
    return got;
}

// MSG_NOSIGNAL together with the ignored SIGPIPE keeps a client that closes early from killing the
// daemon; errors end the write silently.
void write_full(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        p += k;
        n -= (size_t)k;
    }
}

// The order is: accept rule, 8-byte header of length then code in host byte order, payload, log
// line, then the request's rule and reply.
void serve(int conn, const char* script, const char* log) {
    if (find_rule(script, true, 0).reply == Reply::drop) {
        log_line(log, "drop");
        return;
    }
    std::vector<unsigned char> req(8);
    size_t got = read_full(conn, req.data(), 8);
    if (got < 8) {
        log_line(log, "short " + hex(req.data(), got));
        return;
    }
    uint32_t len, code;
    memcpy(&len, req.data(), 4);
    memcpy(&code, req.data() + 4, 4);
    if (len > kMaxPayload) {
        log_line(log, "oversize " + hex(req.data(), 8));
        return;
    }
    req.resize(8 + (size_t)len);
    got = read_full(conn, req.data() + 8, len);
    if (got < len) {
        log_line(log, "short " + hex(req.data(), 8 + got));
        return;
    }
    log_line(log, hex(req.data(), req.size()));

    Rule r = find_rule(script, false, code);
    // The reply is the status, followed by the handle for open or the record for init and reinit;
    // other codes get the status alone.
    unsigned char reply[4 + kLockdiskRecordSize];
    size_t n = 4;
    memcpy(reply, &r.status, 4);
    if (code == ZTCLUST_OPEN) {
        memcpy(reply + 4, &r.handle, 4);
        n += 4;
    } else if (code == ZTCLUST_INIT || code == ZTCLUST_REINIT) {
        memcpy(reply + 4, r.record, sizeof r.record);
        n += sizeof r.record;
    }
    // The request is still logged; main then closes the connection, so the client sees end of
    // stream.
    if (r.reply == Reply::none) return;
    // A partial count at or above the reply size sends the whole reply; partial:2 on open sends
    // half the status.
    if (r.reply == Reply::partial && r.partial < n) n = r.partial;
    write_full(conn, reply, n);
}

// Creates each prefix ending before a '/' and then the whole path, skipping the root, so "a/b"
// makes "a" then "a/b"; existing directories are accepted.
int make_dirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = "/etc/zt/ztclust_request";
    const char* script = nullptr;
    const char* log = nullptr;
    int c;
    while ((c = getopt(argc, argv, "+p:s:l:")) != -1) {
        switch (c) {
        case 'p': dir = optarg; break;
        case 's': script = optarg; break;
        case 'l': log = optarg; break;
        default:
            fprintf(stderr, "usage: ztclustd_sim [-p dir] [-s script] [-l log]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    std::string path = std::string(dir) + "/socket";
    sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL.
    if (path.size() >= sizeof sa.sun_path) {
        fprintf(stderr, "ztclustd_sim: %s: path too long\n", path.c_str());
        return 1;
    }
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    if (make_dirs(dir) != 0) {
        perror("ztclustd_sim: mkdir");
        return 1;
    }
    // Removes a socket left by an earlier run, which would make bind fail.
    unlink(path.c_str());
    int lsock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lsock < 0 || bind(lsock, (sockaddr*)&sa, sizeof sa) != 0 || listen(lsock, 16) != 0) {
        perror("ztclustd_sim: listen");
        return 1;
    }
    // Connections are served one at a time; others wait in the backlog of 16.
    for (;;) {
        int conn = accept4(lsock, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            perror("ztclustd_sim: accept");
            return 1;
        }
        serve(conn, script, log);
        close(conn);
    }
}
