// Recovery log: creation, check, stripe data and header writes, replay.
#include "log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumarot.h"
#include "volfile.h"

log_hdr log_header;
int log_fd = -1;

// The run's geometry as given to log_check, for the recovery that follows.
static int run_columns;
static int run_stripes;
static int check_saw_initial;
// The log as found by log_claim, read-only and locked until the process
// ends; -1 when there was none.
static int claim_fd = -1;

static const int log_open_flags = O_RDWR | O_DSYNC | O_CLOEXEC;

// Writes all of len bytes at off; otherwise prints "<what>: <reason>" and
// gives -1. A short count is a failure too: the log must hold every byte.
static int log_write(int fd, const void* buf, long long len, long long off, const char* what) {
    ssize_t n = pwrite(fd, buf, (size_t)len, (off_t)off);
    if (n == (ssize_t)len) return 0;
    if (n < 0)
        perror(what);
    else
        fprintf(stderr, "%s: wrote %zd of %lld bytes\n", what, n, len);
    return -1;
}

static void fill_header(int columns, int stripes, int stripe_unit, int length) {
    memset(&log_header, 0, sizeof log_header);
    memcpy(log_header.magic, LOG_MAGIC, sizeof LOG_MAGIC);
    log_header.state = LOG_INITIAL;
    log_header.stripe = 0;
    log_header.shift = 0;
    log_header.columns = columns;
    log_header.stripes = stripes;
    log_header.stripe_unit = stripe_unit;
    log_header.block_size = (int32_t)blksz;
    log_header.length = length;
}

static std::string dir_of(const char* path) {
    std::string p(path);
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// Locks the log for this run without waiting; 0, or -1 after a line naming
// the file when another run holds it. The exclusive flock keeps out a run
// taking it as its log. The columns' byte-range locks never meet a flock, so
// the whole file (to any length) is also locked with their kind: a run
// taking it as a column is refused, and so is this run when the file is
// already another run's column. A read lock needs no descriptor open for
// writing, so a finished log is still only read.
static int lock_log(int fd, const char* path) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return lock_refused(path);
    struct flock fl = {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    return lock_refused(path);
}

int log_claim(const char* path) {
    claim_fd = vol_open_kind(path, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (claim_fd < 0 && errno == ENOENT) return 0;
    if (claim_fd < 0) {
        fprintf(stderr, "Could not read %d bytes of header from logfile\n", LOG_HDR_SIZE);
        return -1;
    }
    return lock_log(claim_fd, path) == 0 ? 1 : -1;
}

// A new file in dir that no name leads to yet (O_TMPFILE); where the file
// system has none, a fresh name of our own created exclusively, in *named.
static int open_unnamed(const std::string& dir, std::string* named) {
    int fd = open(dir.c_str(), O_TMPFILE | log_open_flags, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    std::string t = dir + "/.lumarot-XXXXXX";
    fd = mkostemp(&t[0], O_DSYNC | O_CLOEXEC);
    if (fd >= 0) *named = t;
    return fd;
}

// Gives the new file its name; an existing file of that name is never
// replaced (the link fails with EEXIST).
static int link_into_place(int fd, const std::string& named, const char* path) {
    if (!named.empty()) return link(named.c_str(), path);
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return -1;
    return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

int log_init(const char* path, int columns, int stripes, int stripe_unit, int length) {
    if (*path == '\0') {
        errno = ENOENT;
        perror("log_init: open failed");
        return -1;
    }
    // The log appears under its name only with its whole header, so a run
    // killed while creating it leaves either no log or a usable one. It is
    // made without a name and linked into place, so no file that this run
    // did not make is removed or written.
    std::string named;
    mode_t old = umask(0);
    int fd = open_unnamed(dir_of(path), &named);
    umask(old);
    if (fd < 0) {
        perror("log_init: open failed");
        return -1;
    }
    // Locked before it has its name: no other run can take it meanwhile.
    if (lock_log(fd, path) != 0) goto fail;
    fill_header(columns, stripes, stripe_unit, length);
    if (log_write(fd, &log_header, LOG_HDR_SIZE, 0, "log_init: header write failed") != 0) goto fail;
    if (fsync(fd) != 0) {
        perror("log_init: sync failed");
        goto fail;
    }
    if (link_into_place(fd, named, path) != 0) {
        perror("log_init: link failed");
        goto fail;
    }
    if (!named.empty()) unlink(named.c_str());
    {
        std::string dir = dir_of(path);
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0 || fsync(dfd) != 0) {
            perror("log_init: directory sync failed");
            if (dfd >= 0) close(dfd);
            close(fd);
            return -1;
        }
        close(dfd);
    }
    log_fd = fd;
    return 0;

fail:
    close(fd);
    if (!named.empty()) unlink(named.c_str());
    return -1;
}

int log_check_initial() { return check_saw_initial; }

static int read_header(int fd) {
    size_t got = 0;
    char* p = reinterpret_cast<char*>(&log_header);
    while (got < LOG_HDR_SIZE) {
        ssize_t n = read(fd, p + got, LOG_HDR_SIZE - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    return got == LOG_HDR_SIZE ? 0 : -1;
}

static void warn_geometry(int columns, int stripes, int stripe_unit, int length) {
    const log_hdr& h = log_header;
    if (h.columns != columns)
        fprintf(stderr, "Columns in header (%d) does not match argument (%d)\n", h.columns, columns);
    if (h.stripes != stripes)
        fprintf(stderr, "Stripes in header (%d) does not match argument (%d)\n", h.stripes, stripes);
    if (h.stripe_unit != stripe_unit)
        fprintf(stderr, "Stripe width in header (%d) does not match argument (%d)\n", h.stripe_unit, stripe_unit);
    if (h.length != length)
        fprintf(stderr, "Length in header (%d) does not match argument (%d)\n", h.length, length);
    if (h.stripe > stripes || h.stripe < 0)
        fprintf(stderr, "Stripe position in header (%d) is out of range (0-%d)\n", h.stripe, stripes);
}

int log_check(const char* path, int columns, int stripes, int stripe_unit, int length) {
    run_columns = columns;
    run_stripes = stripes;
    check_saw_initial = 0;
    // The descriptor log_claim opened holds the lock: it stays open.
    int fd = claim_fd;
    if (fd < 0) return 0;
    if (read_header(fd) != 0) {
        fprintf(stderr, "Could not read %d bytes of header from logfile\n", LOG_HDR_SIZE);
        return -1;
    }
    // Bounded by the field: a header without a NUL must not be read past.
    if (strncmp(log_header.magic, LOG_MAGIC, sizeof log_header.magic) != 0) {
        fputs("Log file: bad magic number\n", stderr);
        return -1;
    }
    warn_geometry(columns, stripes, stripe_unit, length);
    if (log_header.state == LOG_DONE) {
        return 3;
    }
    if (log_header.state != LOG_IN_PROGRESS && log_header.state != LOG_COMPLETE) {
        if (log_header.state == LOG_INITIAL) check_saw_initial = 1;
        fputs("Log state not complete or in_progress in log_check\n", stderr);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        fputs("Could not stat logfile!?\n", stderr);
        return -1;
    }
    // Until the first rotated stripe the log holds its header alone.
    unsigned long long expected = (unsigned long long)columns * (unsigned long long)global_suw + LOG_HDR_SIZE;
    if ((unsigned long long)st.st_size < expected && log_header.stripe > 0) {
        fputs("Not enough bytes in logfile.  ", stderr);
        fprintf(stderr, "Expected %llu, got %lld.\n", expected, (long long)st.st_size);
        return -1;
    }
    log_fd = vol_open_kind(path, log_open_flags, S_IFREG);
    if (log_fd < 0) {
        fputs("Could not reopen log for writing!\n", stderr);
        return -1;
    }
    return 4;
}

// Slots per gathered write: within the system's vector limit, and few
// enough bytes that one call writes them whole (a single slot always goes).
static int slots_per_write(int left) {
    long long per = (1LL << 30) / global_suw;
    if (per < 1) per = 1;
    if (per > IOV_MAX) per = IOV_MAX;
    return left < per ? left : (int)per;
}

int log_stripes(column_ctl* cols, int count) {
    for (int i = 0; i < count; i++)
        if (debug) printf("LOG: data: stripe: %d\n", i);
    // The slots lie one after the other, so one synchronous write (one sync)
    // carries them all.
    struct iovec iov[IOV_MAX];
    for (int first = 0; first < count;) {
        int n = slots_per_write(count - first);
        for (int i = 0; i < n; i++) {
            iov[i].iov_base = cols[first + i].buf;
            iov[i].iov_len = (size_t)global_suw;
        }
        long long off = LOG_HDR_SIZE + (long long)first * global_suw;
        long long len = (long long)n * global_suw;
        ssize_t w = pwritev(log_fd, iov, n, (off_t)off);
        if (w != (ssize_t)len) {
            if (w < 0)
                perror("log_stripe: data write failed");
            else
                fprintf(stderr, "log_stripe: data write failed: wrote %zd of %lld bytes\n", w, len);
            return -1;
        }
        first += n;
    }
    return 0;
}

void log_header_set(int stripe, int shift, int state) {
    log_header.stripe = stripe;
    log_header.shift = shift;
    log_header.state = state;
    if (debug) printf("LOG: header: stripe: %d, state: %d, shift %d\n", stripe, state, shift);
}

int log_header_write() {
    return log_write(log_fd, &log_header, LOG_HDR_SIZE, 0, "update_log_header: header write failed");
}

int update_log_header(int stripe, int shift, int state) {
    log_header_set(stripe, shift, state);
    return log_header_write();
}

// A replay may only address the run's columns with the run's unit size and
// never before a column's start, whatever the header says.
static int recover_geometry_ok() {
    const log_hdr& h = log_header;
    long long unit = (long long)h.stripe_unit * h.block_size;
    if (h.columns != run_columns) {
        fprintf(stderr, "Log recovery not possible. Columns in header (%d) differ from the run (%d)\n", h.columns,
                run_columns);
        return 0;
    }
    if (unit != global_suw) {
        fprintf(stderr, "Log recovery not possible. Unit size in header (%lld bytes) differs from the run (%d bytes)\n",
                unit, global_suw);
        return 0;
    }
    if (h.stripe < 0) {
        fprintf(stderr, "Log recovery not possible. Stripe in header (%d) is negative\n", h.stripe);
        return 0;
    }
    // Unit `stripe` of a column lies past the run's last one: replaying or
    // skipping to it would write past the column's end (into the next column
    // of a shared file) and leave this run's stripes unrotated.
    if (h.stripe >= run_stripes) {
        fprintf(stderr, "Log recovery not possible. Stripe in header (%d) is past the run's last stripe (%d)\n",
                h.stripe, run_stripes - 1);
        return 0;
    }
    return 1;
}

static int replay_stripe(column_ctl* cols) {
    const int ncol = log_header.columns;
    const int stripe = log_header.stripe;
    for (int j = 0; j < ncol; j++) {
        long long off = LOG_HDR_SIZE + (long long)j * global_suw;
        ssize_t n = pread(log_fd, cols[j].buf, (size_t)global_suw, (off_t)off);
        if (n != global_suw) {
            // Let the writes already posted finish before the run ends.
            for (int i = 0; i < j; i++) column_iowait(&cols[i]);
            fprintf(stderr, "Log recovery not possible. Data of column %d is missing from the log\n", j);
            return -1;
        }
        if (column_forward(&cols[j], stripe) != 0) exit(1);
        column_write(&cols[j], cols[j].buf);
    }
    for (int j = 0; j < ncol; j++) {
        column_iowait(&cols[j]);
        if (column_iostat(&cols[j]) != global_suw) column_fail(&cols[j], j, 1);
    }
    return 0;
}

int log_recover(column_ctl* cols, int* start) {
    if (debug) printf("recoving volume, was on stripe %d\n", log_header.stripe);
    *start = log_header.stripe;
    if (log_header.state != LOG_IN_PROGRESS && log_header.state != LOG_COMPLETE) {
        fputs("Log recovery not possible. ", stderr);
        fprintf(stderr, "State not complete or in_progress (was %d)\n", log_header.state);
        return -1;
    }
    if (!recover_geometry_ok()) return -1;
    if (log_header.state == LOG_IN_PROGRESS) {
        if (replay_stripe(cols) != 0) return -1;
        if (update_log_header(log_header.stripe, log_header.shift, LOG_COMPLETE) != 0) return -1;
        // The write left every column just after the replayed unit.
        *start = log_header.stripe + 1;
        return 5;
    }
    *start = log_header.stripe + 1;
    for (int j = 0; j < log_header.columns; j++)
        if (column_forward(&cols[j], *start) != 0) exit(1);
    return 5;
}

void log_close() {
    if (log_fd >= 0) close(log_fd);
    log_fd = -1;
}
