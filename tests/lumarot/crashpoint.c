/* Test-only interposer for lumarot, loaded with LD_PRELOAD.
 *
 *  CRASHPOINT_AT=N     SIGKILL the process just before its N-th write
 *                      (write, pwrite, pwritev and their 64-bit names, on a
 *                      descriptor above 2; a pwritev traces as one pwrite).
 *  CRASHPOINT_HOLD=N   instead, just before the N-th write, open the FIFO
 *  CRASHPOINT_HOLD_FIFO=P  P for reading and wait for one byte from it: the
 *                      writer's open returns once the run is held there,
 *                      and the run goes on when the byte (or end of file)
 *                      comes.
 *  CRASHPOINT_TRACE=F  append one line per write, sync, rename and link to
 *                      F, in the order they completed:
 *                        write  <path> <offset> <len> <result>
 *                        pwrite <path> <offset> <len> <result> <state>
 *                               (state: word at byte 12 of a 44-byte write
 *                                at offset 0, else -1)
 *                        sync   <path> <result>
 *                        rename <old> <new> <result>
 *                        link   <old> <new> <result>
 *                        cut    <n>
 *  CRASHPOINT_FAIL=op:suffix:errno:nth
 *                      make the nth call (0: every call) of op (read, pread,
 *                      write, pwrite, fdatasync, fsync, rename, lseek) on a path
 *                      ending in suffix fail with errno; errno 0 instead
 *                      transfers half the bytes (a short read or write),
 *                      errno "eof" makes a read or write return 0 (end of
 *                      file, no progress).
 *                      op link fails link or linkat by the new name.
 *
 *  CRASHPOINT_NO_TMPFILE=1  opening with O_TMPFILE fails with EOPNOTSUPP, as
 *                      on a file system without unnamed files.
 *
 * A file that no name leads to (made with O_TMPFILE) shows as "<dir>/(new)".
 *
 * The page cache survives a SIGKILL, so the trace is what proves that data
 * was synced before the log claimed it. */
/* Both the plain and the 64-bit names are defined here, so the header must
 * not turn one into the other. */
#undef _FILE_OFFSET_BITS
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef int (*sync_fn)(int);
typedef int (*rename_fn)(const char*, const char*);
typedef off_t (*lseek_fn)(int, off_t, int);

static long cut_at = -1;
static long hold_at = -1;
static char hold_fifo[256];
static int fail_eof;
static long writes_seen;
static int trace_fd = -1;
static char fail_op[16];
static char fail_suffix[256];
static int fail_errno;
static long fail_nth;
static long fail_seen;
static int loaded;

static void load(void) {
    if (__atomic_load_n(&loaded, __ATOMIC_ACQUIRE)) return;
    const char* at = getenv("CRASHPOINT_AT");
    if (at) cut_at = atol(at);
    const char* hold = getenv("CRASHPOINT_HOLD");
    const char* fifo = getenv("CRASHPOINT_HOLD_FIFO");
    if (hold && fifo) {
        hold_at = atol(hold);
        snprintf(hold_fifo, sizeof hold_fifo, "%s", fifo);
    }
    const char* tr = getenv("CRASHPOINT_TRACE");
    if (tr) trace_fd = (int)syscall(SYS_openat, AT_FDCWD, tr, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* f = getenv("CRASHPOINT_FAIL");
    if (f) {
        char buf[300];
        snprintf(buf, sizeof buf, "%s", f);
        char* save = NULL;
        char* op = strtok_r(buf, ":", &save);
        char* suf = strtok_r(NULL, ":", &save);
        char* en = strtok_r(NULL, ":", &save);
        char* nth = strtok_r(NULL, ":", &save);
        if (op && suf && en) {
            snprintf(fail_op, sizeof fail_op, "%s", op);
            snprintf(fail_suffix, sizeof fail_suffix, "%s", suf);
            fail_errno = atoi(en);
            fail_eof = strcmp(en, "eof") == 0;
            fail_nth = nth ? atol(nth) : 0;
        }
    }
    __atomic_store_n(&loaded, 1, __ATOMIC_RELEASE);
}


static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

/* The next write, pwrite, read and pread, looked up once. Column threads call
 * them at once, so a slot is read and set atomically; the constructor fills
 * every slot before the program runs, and a racing first lookup can only
 * store the same address. */
enum { R_WRITE, R_PWRITE, R_PWRITE64, R_READ, R_PREAD, R_PREAD64, R_PWRITEV, R_PWRITEV64, R_COUNT };
static const char* const real_names[R_COUNT] = {"write", "pwrite", "pwrite64", "read", "pread", "pread64",
                                                "pwritev", "pwritev64"};
static void* real_fns[R_COUNT];

static void* next_fn(int which) {
    void* f = __atomic_load_n(&real_fns[which], __ATOMIC_ACQUIRE);
    if (!f) {
        f = real(real_names[which]);
        __atomic_store_n(&real_fns[which], f, __ATOMIC_RELEASE);
    }
    return f;
}

__attribute__((constructor)) static void crashpoint_init(void) {
    for (int i = 0; i < R_COUNT; i++) next_fn(i);
    load();
}

/* The last file given a name by link or linkat: a descriptor opened without
 * a name keeps reading "(deleted)" after it, so it is told by its inode. */
static char linked_name[512];
static dev_t linked_dev;
static ino_t linked_ino;

static void fd_path(int fd, char* out, size_t len) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, len - 1);
    if (n < 0) n = 0;
    out[n] = '\0';
    /* An unnamed file reads "<dir>/#<inode> (deleted)". */
    static const char gone[] = " (deleted)";
    size_t len_out = (size_t)n, len_gone = sizeof gone - 1;
    char* slash = strrchr(out, '/');
    if (len_out > len_gone && strcmp(out + len_out - len_gone, gone) == 0 && slash && slash[1] == '#') {
        struct stat st;
        if (linked_name[0] && fstat(fd, &st) == 0 && st.st_nlink > 0 && st.st_dev == linked_dev &&
            st.st_ino == linked_ino)
            snprintf(out, len, "%s", linked_name);
        else
            snprintf(slash + 1, len - (size_t)(slash + 1 - out), "(new)");
    }
}

static void trace(const char* line) {
    if (trace_fd >= 0) syscall(SYS_write, trace_fd, line, strlen(line));
}

static int ends_with(const char* s, const char* suf) {
    size_t a = strlen(s), b = strlen(suf);
    return b > 0 && a >= b && strcmp(s + a - b, suf) == 0;
}

/* 1 when this call is the one to fail. */
static int should_fail(const char* op, const char* path) {
    load();
    if (fail_op[0] == '\0' || strcmp(op, fail_op) != 0 || !ends_with(path, fail_suffix)) return 0;
    long n = __atomic_add_fetch(&fail_seen, 1, __ATOMIC_SEQ_CST);
    return fail_nth == 0 || n == fail_nth;
}

static void count_write(int fd) {
    load();
    if (fd <= 2) return;
    long n = __atomic_add_fetch(&writes_seen, 1, __ATOMIC_SEQ_CST);
    if (n == hold_at) {
        int f = (int)syscall(SYS_openat, AT_FDCWD, hold_fifo, O_RDONLY | O_CLOEXEC);
        char b;
        if (f >= 0) {
            while (syscall(SYS_read, f, &b, 1) < 0 && errno == EINTR) {
            }
            syscall(SYS_close, f);
        }
    }
    if (n == cut_at) {
        char line[64];
        snprintf(line, sizeof line, "cut %ld\n", n);
        trace(line);
        syscall(SYS_kill, getpid(), SIGKILL);
        for (;;) pause();
    }
}

static int header_state(const void* buf, size_t len, off_t off) {
    if (len != 44 || off != 0) return -1;
    int32_t st;
    memcpy(&st, (const char*)buf + 12, sizeof st);
    return st;
}

ssize_t write(int fd, const void* buf, size_t len) {
    write_fn next = (write_fn)next_fn(R_WRITE);
    if (fd <= 2) return next(fd, buf, len);
    count_write(fd);
    char path[512];
    fd_path(fd, path, sizeof path);
    /* Not through the lseek below: asking the position is no move. */
    off_t pos = (off_t)syscall(SYS_lseek, fd, (off_t)0, SEEK_CUR);
    ssize_t r;
    if (should_fail("write", path)) {
        if (fail_eof) {
            r = 0;
        } else if (fail_errno != 0) {
            errno = fail_errno;
            r = -1;
        } else {
            r = next(fd, buf, len / 2);
        }
    } else {
        r = next(fd, buf, len);
    }
    int e = errno;
    char line[700];
    snprintf(line, sizeof line, "write %s %lld %zu %zd\n", path, (long long)pos, len, r);
    trace(line);
    errno = e;
    return r;
}

static ssize_t do_pwrite(int which, int fd, const void* buf, size_t len, off_t off) {
    pwrite_fn next = (pwrite_fn)next_fn(which);
    if (fd <= 2) return next(fd, buf, len, off);
    count_write(fd);
    char path[512];
    fd_path(fd, path, sizeof path);
    ssize_t r;
    if (should_fail("pwrite", path)) {
        if (fail_errno != 0) {
            errno = fail_errno;
            r = -1;
        } else {
            r = next(fd, buf, len / 2, off);
        }
    } else {
        r = next(fd, buf, len, off);
    }
    int e = errno;
    char line[700];
    snprintf(line, sizeof line, "pwrite %s %lld %zu %zd %d\n", path, (long long)off, len, r,
             header_state(buf, len, off));
    trace(line);
    errno = e;
    return r;
}

ssize_t pwrite(int fd, const void* buf, size_t len, off_t off) { return do_pwrite(R_PWRITE, fd, buf, len, off); }
ssize_t pwrite64(int fd, const void* buf, size_t len, off64_t off) { return do_pwrite(R_PWRITE64, fd, buf, len, off); }

/* A gathered write counts, fails and traces as one pwrite of all its bytes. */
typedef ssize_t (*pwritev_fn)(int, const struct iovec*, int, off_t);

static ssize_t do_pwritev(int which, int fd, const struct iovec* iov, int cnt, off_t off) {
    pwritev_fn next = (pwritev_fn)next_fn(which);
    if (fd <= 2 || cnt < 1 || cnt > IOV_MAX) return next(fd, iov, cnt, off);
    count_write(fd);
    char path[512];
    fd_path(fd, path, sizeof path);
    size_t len = 0;
    for (int i = 0; i < cnt; i++) len += iov[i].iov_len;
    ssize_t r;
    if (should_fail("pwrite", path)) {
        if (fail_errno != 0) {
            errno = fail_errno;
            r = -1;
        } else {
            struct iovec half[IOV_MAX];
            size_t left = len / 2;
            int n = 0;
            for (; n < cnt && left > 0; n++) {
                half[n] = iov[n];
                if (half[n].iov_len > left) half[n].iov_len = left;
                left -= half[n].iov_len;
            }
            r = next(fd, half, n, off);
        }
    } else {
        r = next(fd, iov, cnt, off);
    }
    int e = errno;
    char line[700];
    snprintf(line, sizeof line, "pwrite %s %lld %zu %zd %d\n", path, (long long)off, len, r,
             cnt == 1 ? header_state(iov[0].iov_base, len, off) : -1);
    trace(line);
    errno = e;
    return r;
}

ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t off) { return do_pwritev(R_PWRITEV, fd, iov, cnt, off); }
ssize_t pwritev64(int fd, const struct iovec* iov, int cnt, off64_t off) {
    return do_pwritev(R_PWRITEV64, fd, iov, cnt, off);
}

ssize_t read(int fd, void* buf, size_t len) {
    read_fn next = (read_fn)next_fn(R_READ);
    if (fd > 2 && fail_op[0]) {
        char path[512];
        fd_path(fd, path, sizeof path);
        if (should_fail("read", path)) {
            if (fail_eof) return 0;
            if (fail_errno != 0) {
                errno = fail_errno;
                return -1;
            }
            len /= 2;
        }
    }
    return next(fd, buf, len);
}

static ssize_t do_pread(int which, int fd, void* buf, size_t len, off_t off) {
    pread_fn next = (pread_fn)next_fn(which);
    if (fd > 2 && fail_op[0]) {
        char path[512];
        fd_path(fd, path, sizeof path);
        if (should_fail("pread", path)) {
            if (fail_errno != 0) {
                errno = fail_errno;
                return -1;
            }
            len /= 2;
        }
    }
    return next(fd, buf, len, off);
}

ssize_t pread(int fd, void* buf, size_t len, off_t off) { return do_pread(R_PREAD, fd, buf, len, off); }
ssize_t pread64(int fd, void* buf, size_t len, off64_t off) { return do_pread(R_PREAD64, fd, buf, len, off); }

static int do_sync(const char* name, int fd) {
    sync_fn next = (sync_fn)real(name);
    char path[512];
    fd_path(fd, path, sizeof path);
    int r;
    if (should_fail(name, path)) {
        errno = fail_errno ? fail_errno : EIO;
        r = -1;
    } else {
        r = next(fd);
    }
    int e = errno;
    char line[700];
    snprintf(line, sizeof line, "sync %s %d\n", path, r);
    trace(line);
    errno = e;
    return r;
}

int fdatasync(int fd) { return do_sync("fdatasync", fd); }
int fsync(int fd) { return do_sync("fsync", fd); }

int rename(const char* from, const char* to) {
    rename_fn next = (rename_fn)real("rename");
    int r;
    if (should_fail("rename", from)) {
        errno = fail_errno ? fail_errno : EIO;
        r = -1;
    } else {
        r = next(from, to);
    }
    int e = errno;
    char line[1100];
    snprintf(line, sizeof line, "rename %s %s %d\n", from, to, r);
    trace(line);
    errno = e;
    return r;
}

static off_t do_lseek(const char* name, int fd, off_t off, int whence) {
    lseek_fn next = (lseek_fn)real(name);
    if (fd > 2 && fail_op[0]) {
        char path[512];
        fd_path(fd, path, sizeof path);
        if (should_fail("lseek", path)) {
            errno = fail_errno ? fail_errno : EINVAL;
            return -1;
        }
    }
    return next(fd, off, whence);
}

off_t lseek(int fd, off_t off, int whence) { return do_lseek("lseek", fd, off, whence); }
off64_t lseek64(int fd, off64_t off, int whence) { return do_lseek("lseek64", fd, off, whence); }

typedef int (*linkat_fn)(int, const char*, int, const char*, int);

/* The old name of a link through /proc/self/fd/N is the file of N. */
int linkat(int olddir, const char* from, int newdir, const char* to, int flags) {
    linkat_fn next = (linkat_fn)real("linkat");
    int r;
    if (should_fail("link", to)) {
        errno = fail_errno ? fail_errno : EIO;
        r = -1;
    } else {
        r = next(olddir, from, newdir, to, flags);
    }
    int e = errno;
    char old[512];
    int fd;
    if (sscanf(from, "/proc/self/fd/%d", &fd) == 1)
        fd_path(fd, old, sizeof old);
    else if (from[0] == '\0' && (flags & AT_EMPTY_PATH))
        fd_path(olddir, old, sizeof old);
    else
        snprintf(old, sizeof old, "%s", from);
    struct stat st;
    if (r == 0 && stat(to, &st) == 0) {
        linked_dev = st.st_dev;
        linked_ino = st.st_ino;
        snprintf(linked_name, sizeof linked_name, "%s", to);
    }
    char line[1100];
    snprintf(line, sizeof line, "link %s %s %d\n", old, to, r);
    trace(line);
    errno = e;
    return r;
}

int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

#include <stdarg.h>

typedef int (*open_fn)(const char*, int, ...);

static int do_open(const char* name, const char* path, int flags, va_list ap) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) mode = (mode_t)va_arg(ap, int);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        const char* no = getenv("CRASHPOINT_NO_TMPFILE");
        if (no && strcmp(no, "1") == 0) {
            errno = EOPNOTSUPP;
            return -1;
        }
    }
    open_fn next = (open_fn)real(name);
    return next(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int r = do_open("open", path, flags, ap);
    va_end(ap);
    return r;
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int r = do_open("open64", path, flags, ap);
    va_end(ap);
    return r;
}
