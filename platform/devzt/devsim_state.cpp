// Registry of handler rows, and the state directory: scripted faults, the
// call log and the key files that handlers keep their device state in.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "devsim_internal.h"

namespace {

// Filled by constructors before main and only read afterwards. Zero-initialised
// storage, so registration does not depend on the order of constructors.
const size_t kMaxRows = 256;
// Pointers into the registered arrays, not copies. Lookups scan in order and return the first
// match, so a row registered earlier wins over a later row with the same path and command.
const devzt_handler* g_rows[kMaxRows];
size_t g_nrows;

// When this variable is unset or empty, devzt_state_path fails, so there are no faults, no call
// log and no state files.
const char kStateEnv[] = "ZTDEVSIM_DIR";
const char kFaultsFile[] = "faults";
const char kLogFile[] = "calls.log";
// Only this many leading bytes of the faults file are read and matched.
const size_t kMaxFaults = 65536;

// Always writes from offset 0 with pwrite, whatever the descriptor's offset, so the rewritten
// faults file starts at its beginning after ftruncate. It retries on EINTR; an error or a
// zero-byte write gives -1.
int write_all_at(int fd, const char* p, size_t n) {
    off_t off = 0;
    while (n > 0) {
        ssize_t k = pwrite(fd, p, n, off);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return -1;
        p += k;
        off += k;
        n -= (size_t)k;
    }
    return 0;
}

// Sequential writes; on an O_APPEND descriptor each chunk lands at the end of the file.
int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return -1;
        p += k;
        n -= (size_t)k;
    }
    return 0;
}

// One parsed line of the faults file:
//   open PATH ERRNO [COUNT]
//   ioctl PATH CMD|* ERRNO [COUNT]
struct Fault {
    bool is_ioctl;
    char path[256];
    bool any_cmd;
    unsigned long cmd;
    int err;
    // When positive, from 1 to 1000000, and lowered by one on each use.
    long count;  // -1: every time
};

bool parse_number(const char* s, unsigned long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(s, &end, 0);
    if (errno || *end) return false;
    *out = v;
    return true;
}

// Tokenises the line in place with strtok_r, so callers pass a copy. For example, "ioctl
// /dev/zt/iod * 5 2" gives any_cmd, err 5, count 2, and "open /dev/zt/config 2" gives err 2, count
// -1. A word starting with '#' ends the line.
bool parse_fault(char* line, Fault* f) {
    char* save = nullptr;
    char* tok[5] = {};
    int n = 0;
    for (char* t = strtok_r(line, " \t\r", &save); t; t = strtok_r(nullptr, " \t\r", &save)) {
        if (t[0] == '#') break;
        if (n == 5) return false;
        tok[n++] = t;
    }
    if (n < 3) return false;
    memset(f, 0, sizeof *f);
    f->is_ioctl = strcmp(tok[0], "ioctl") == 0;
    if (!f->is_ioctl && strcmp(tok[0], "open") != 0) return false;
    if (strlen(tok[1]) >= sizeof f->path) return false;
    strcpy(f->path, tok[1]);
    int i = 2;
    if (f->is_ioctl) {
        if (n < 4) return false;
        f->any_cmd = strcmp(tok[2], "*") == 0;
        if (!f->any_cmd && !parse_number(tok[2], &f->cmd)) return false;
        i = 3;
    }
    unsigned long v;
    // ERRNO must be 1 to 4095, so a parsed fault never has err 0, which take_fault treats as no
    // match.
    if (!parse_number(tok[i], &v) || v == 0 || v > 4095) return false;
    f->err = (int)v;
    f->count = -1;
    if (i + 1 < n) {
        // At most one COUNT after ERRNO; any further word rejects the line.
        if (i + 2 < n || !parse_number(tok[i + 1], &v) || v == 0 || v > 1000000) return false;
        f->count = (long)v;
    }
    return true;
}

// Finds the first line that matches, uses one of its count and rewrites the
// file when a count changed. The file is locked so that several processes
// share one count.
int take_fault(bool is_ioctl, const char* path, unsigned long cmd) {
    char fpath[4096];
    if (devzt_state_path(kFaultsFile, fpath, sizeof fpath) != 0) return 0;
    int saved = errno;
    // Goes straight to the C library's open, skipping the interposer. errno is saved, so a missing
    // faults file leaves the caller's errno as it was.
    int fd = devsim::real_open(fpath, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        errno = saved;
        return 0;
    }
    // The read, match and rewrite happen under one exclusive lock, so concurrent processes never
    // both use the last count of a line.
    flock(fd, LOCK_EX);
    char* buf = (char*)malloc(kMaxFaults + 1);
    char* out = (char*)malloc(kMaxFaults + 1);
    // If either allocation fails, len is -1 and no fault is injected.
    ssize_t len = (buf && out) ? pread(fd, buf, kMaxFaults, 0) : -1;
    int result = 0;
    if (len > 0) {
        buf[len] = '\0';
        size_t outlen = 0;
        bool changed = false;
        char* line = buf;
        while (line && *line) {
            char* nl = strchr(line, '\n');
            if (nl) *nl = '\0';
            char copy[1024];
            // parse_fault cuts the copy into words, while the untouched line is what gets written
            // back when it is kept.
            snprintf(copy, sizeof copy, "%s", line);
            Fault f;
            const char* keep = line;
            char again[512];
            // Only the first matching line is used, because result is nonzero afterwards; every
            // later line is copied through unchanged.
            if (!result && parse_fault(copy, &f) && f.is_ioctl == is_ioctl && strcmp(f.path, path) == 0 &&
                (!is_ioctl || f.any_cmd || f.cmd == cmd)) {
                result = f.err;
                if (f.count > 0) {
                    // The line is spent, or written again with one less.
                    changed = true;
                    keep = nullptr;
                    // For example, "ioctl /dev/zt/iod * 5 3" becomes "ioctl /dev/zt/iod * 5 2",
                    // and a line with count 1 is dropped. A rewritten line loses its comment, and
                    // its command is written in hex.
                    if (f.count > 1) {
                        char cmdtext[32] = "";
                        if (f.is_ioctl) {
                            if (f.any_cmd)
                                snprintf(cmdtext, sizeof cmdtext, " *");
                            else
                                snprintf(cmdtext, sizeof cmdtext, " 0x%lx", f.cmd);
                        }
                        snprintf(again, sizeof again, "%s %s%s %d %ld", f.is_ioctl ? "ioctl" : "open", f.path, cmdtext,
                                 f.err, f.count - 1);
                        keep = again;
                    }
                }
            }
            if (keep) {
                // Caps outlen at the buffer size, since snprintf returns the length it would have
                // written.
                int k = snprintf(out + outlen, kMaxFaults + 1 - outlen, "%s\n", keep);
                if (k > 0) outlen += (size_t)k;
                if (outlen > kMaxFaults) outlen = kMaxFaults;
            }
            line = nl ? nl + 1 : nullptr;
        }
        // The file is rewritten only when a counted line was used; lines without a count leave it
        // untouched.
        if (changed && ftruncate(fd, 0) == 0) write_all_at(fd, out, outlen);
    }
    free(buf);
    free(out);
    flock(fd, LOCK_UN);
    devsim::real_close(fd);
    errno = saved;
    return result;
}

}  // namespace

// Rows beyond kMaxRows are dropped with a message on stderr; the rest stay in registration order.
extern "C" void devzt_register(const devzt_handler* rows, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (g_nrows == kMaxRows) {
            fprintf(stderr, "ztdevsim: handler table full, %s 0x%lx dropped\n", rows[i].path, rows[i].cmd);
            continue;
        }
        g_rows[g_nrows++] = &rows[i];
    }
}

// Fails when the directory variable is unset or empty, when key is null, or when "DIR/key" would
// not fit in cap.
extern "C" int devzt_state_path(const char* key, char* buf, size_t cap) {
    const char* dir = getenv(kStateEnv);
    if (!dir || !*dir || !key) return -1;
    int n = snprintf(buf, cap, "%s/%s", dir, key);
    return (n < 0 || (size_t)n >= cap) ? -1 : 0;
}

// Gives -1 when there is no state directory or the file cannot be opened, and otherwise the bytes
// read, up to cap. An empty file gives 0, and a read error stops early with what was read so far.
extern "C" ssize_t devzt_state_read(const char* key, void* buf, size_t cap) {
    char path[4096];
    if (devzt_state_path(key, path, sizeof path) != 0) return -1;
    int fd = devsim::real_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < cap) {
        ssize_t k = read(fd, (char*)buf + got, cap - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += (size_t)k;
    }
    devsim::real_close(fd);
    return (ssize_t)got;
}

// Replaces the whole file, creating it with mode 0644.
extern "C" int devzt_state_write(const char* key, const void* data, size_t len) {
    char path[4096];
    if (devzt_state_path(key, path, sizeof path) != 0) return -1;
    int fd = devsim::real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    int rc = write_all(fd, (const char*)data, len);
    devsim::real_close(fd);
    return rc;
}

// Base 0, so "0x10" is 16. Trailing newlines and spaces are allowed: "4096\n" gives 4096. A
// missing or empty file, or text such as "12abc", gives dflt.
extern "C" long long devzt_state_get_int(const char* key, long long dflt) {
    char buf[64];
    ssize_t n = devzt_state_read(key, buf, sizeof buf - 1);
    if (n <= 0) return dflt;
    buf[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(buf, &end, 0);
    while (*end == '\n' || *end == ' ') end++;
    if (errno || end == buf || *end) return dflt;
    return v;
}

// Decimal with a newline, which devzt_state_get_int reads back.
extern "C" int devzt_state_put_int(const char* key, long long value) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%lld\n", value);
    return devzt_state_write(key, buf, (size_t)n);
}

namespace devsim {

const devzt_handler* find_device(const char* path) {
    for (size_t i = 0; i < g_nrows; i++)
        if (strcmp(g_rows[i]->path, path) == 0) return g_rows[i];
    return nullptr;
}

const devzt_handler* find_command(const char* path, unsigned long cmd) {
    for (size_t i = 0; i < g_nrows; i++)
        if (g_rows[i]->cmd == cmd && strcmp(g_rows[i]->path, path) == 0) return g_rows[i];
    return nullptr;
}

int fault_for_open(const char* path) { return take_fault(false, path, 0); }
int fault_for_ioctl(const char* path, unsigned long cmd) { return take_fault(true, path, cmd); }

void log_line(const char* fmt, ...) {
    char path[4096];
    if (devzt_state_path(kLogFile, path, sizeof path) != 0) return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    // Formats into at most 1023 bytes, but n is the full length, so it is clamped below to keep
    // room for the newline; a 2000-character message gives 1022 characters plus '\n'.
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n > sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    // Saved and restored so that a failed log open never changes the errno the interposer has just
    // set up for its caller.
    int saved = errno;
    int fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // One write per line keeps lines whole when processes share the log.
        write_all(fd, line, (size_t)n);
        real_close(fd);
    }
    errno = saved;
}

}  // namespace devsim
