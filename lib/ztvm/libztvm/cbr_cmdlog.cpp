// Command log: one record per administrative command invocation.
//
// Locking: every write (header, record, control file, description file) runs
// under a write lock on the first byte of the file written. The locks are
// open-file-description locks, so closing some other descriptor of the same
// file never drops them. Rotation is serialised across processes by the lock
// on the control file; under it the control block is re-read and the size
// re-checked, so two commands rotating at once lose no copy. The control file
// is replaced whole by a rename, never truncated, as its readers take no lock.
//
// The fixed names are opened without blocking and only as regular files, so
// a FIFO or device left there cannot hang a command; a record or header that
// cannot be written whole is cut back off the log, and a file-size limit
// makes the write fail instead of killing the command: a failure to log
// never stops a command. The rotated copies are cbr_cmdcopy.cpp's.
#include "cmdlog.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "internal/cmdlog_int.h"
#include "volfile.h"
#include "volpfmt.h"

struct zt_cntl_blk zt_cntl_blk;

static const char cmdlog_file[] = CMDLOG_FILE;
static const char cmdlog_cntl[] = CMDLOG_CNTL;
static const char cmdlog_cntl_new[] = CMDLOG_CNTL ".new";

__attribute__((weak)) void cmdlog_seam(int) {}

int cmdlog_warnings_on(void) { return zt_cntl_blk.warnings == -1; }

static void set_defaults(void) {
    zt_cntl_blk.format = 10;
    zt_cntl_blk.reserved = 0;
    zt_cntl_blk.maxsize = 1024;
    zt_cntl_blk.keep = 5;
    zt_cntl_blk.next = 0;
    zt_cntl_blk.logging = 1;
    zt_cntl_blk.warnings = -1;
}

static uint32_t get_be32(const unsigned char* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static void put_be32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

static void repair_settings(void) {
    if (zt_cntl_blk.maxsize != -1 && zt_cntl_blk.maxsize < 2) zt_cntl_blk.maxsize = 1024;
    if (zt_cntl_blk.keep != -1 && zt_cntl_blk.keep <= 0) zt_cntl_blk.keep = 5;
}

// The copy number is also kept to what rotations make (cmdlog_repair_next):
// a number far past the keep count would have a rotation move copies that
// cannot exist, one at the top of the int range would overflow.
static void verify_cntl_blk(void) {
    repair_settings();
    zt_cntl_blk.next = cmdlog_repair_next(zt_cntl_blk.keep, zt_cntl_blk.next);
}

static void decode_cntl(const unsigned char* b) {
    zt_cntl_blk.format = (int32_t)get_be32(b);
    zt_cntl_blk.reserved = (int32_t)get_be32(b + 4);
    zt_cntl_blk.maxsize = (int64_t)(((uint64_t)get_be32(b + 8) << 32) | get_be32(b + 12));
    zt_cntl_blk.keep = (int32_t)get_be32(b + 16);
    zt_cntl_blk.next = (int32_t)get_be32(b + 20);
    zt_cntl_blk.logging = (int32_t)get_be32(b + 24);
    zt_cntl_blk.warnings = (int32_t)get_be32(b + 28);
}

static void encode_cntl(unsigned char* b) {
    put_be32(b, (uint32_t)zt_cntl_blk.format);
    put_be32(b + 4, (uint32_t)zt_cntl_blk.reserved);
    put_be32(b + 8, (uint32_t)((uint64_t)zt_cntl_blk.maxsize >> 32));
    put_be32(b + 12, (uint32_t)zt_cntl_blk.maxsize);
    put_be32(b + 16, (uint32_t)zt_cntl_blk.keep);
    put_be32(b + 20, (uint32_t)zt_cntl_blk.next);
    put_be32(b + 24, (uint32_t)zt_cntl_blk.logging);
    put_be32(b + 28, (uint32_t)zt_cntl_blk.warnings);
}

// Repairs happen when the block is read, so every decision below sees sane values.
static void read_cntl_fd(int fd) {
    unsigned char b[32];
    ssize_t n = pread(fd, b, sizeof b, 0);
    if (n == (ssize_t)sizeof b)
        decode_cntl(b);
    else
        set_defaults();
    verify_cntl_blk();
}

// Anything but a regular file there (a FIFO, a device) reads as the defaults,
// as a missing file does.
static void read_cntlfile(void) {
    int fd = vol_open_kind(cmdlog_cntl, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (fd < 0) {
        set_defaults();
        return;
    }
    read_cntl_fd(fd);
    close(fd);
}

static int lock_op(int fd, int cmd, short type) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, cmd, &fl);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

static int get_lock(int fd) {
    if (lock_op(fd, F_OFD_SETLKW, F_WRLCK) < 0) {
        if (cmdlog_warnings_on()) volpfmt(stderr, 2, ":9666:CmdLog: log file lock failed %s\n", strerror(errno));
        return -1;
    }
    return 1;
}

static void rel_lock(int fd) {
    if (lock_op(fd, F_OFD_SETLK, F_UNLCK) < 0 && cmdlog_warnings_on())
        volpfmt(stderr, 2, ":9665:CmdLog: file unlock failed %s\n", strerror(errno));
}

// Written whole or failed (vol_write_all): past a file-size limit the write
// fails with EFBIG like any failed write, instead of SIGXFSZ ending the
// command that only wanted to log.
static int write_all(int fd, const char* buf, size_t len) {
    if (vol_write_all(fd, buf, len) == 0) return 1;
    if (cmdlog_warnings_on()) volpfmt(stderr, 2, ":9668:CmdLog: write failed - %s\n", strerror(errno));
    return -1;
}

// Cuts the log back to `size` after a write that failed part way: what was
// written would run the next record's first line on after it. The caller
// holds the log lock, so no other record lies behind it.
static void cut_back(int fd, off_t size) {
    if (size >= 0 && ftruncate(fd, size) != 0) {
        // Nothing more can be done; the write has been reported.
    }
}

static off_t log_size(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Appends buf to the log whole or not at all. The caller holds the lock.
static int append_whole(int fd, const char* buf, size_t len) {
    off_t before = log_size(fd);
    int rc = write_all(fd, buf, len);
    if (rc < 0) cut_back(fd, before);
    return rc;
}

static int write_log(int fd, const char* buf, size_t len) {
    if (get_lock(fd) < 0) return -1;
    int rc = append_whole(fd, buf, len);
    rel_lock(fd);
    return rc;
}

// The control file is replaced whole: the block goes into a new file that is
// renamed over the old one, so a command reading the control file (without a
// lock) finds the whole old block or the whole new one, never a short file
// that would mean the defaults. The new file is made fresh, never opened
// through whatever lies at its name (a link out of the log directory, a
// FIFO), and reaches the disk before and after its rename, since an empty
// control file after a power loss would lose the settings and the next copy
// number. The caller holds the lock of the control file (lock_cntl).

// Makes the new control file holding the block (cmdlog_int.h); the file is
// gone when it fails.
int cmdlog_prepare_cntl(void) {
    unsigned char b[32];
    verify_cntl_blk();
    zt_cntl_blk.format = 10;  // whatever format word was read
    encode_cntl(b);
    int fd = vol_create_fresh(cmdlog_cntl_new, 0600);
    if (fd < 0) return CMDLOG_CNTL_NOT_MADE;
    if (write_all(fd, (const char*)b, sizeof b) < 0) {
        close(fd);
        unlink(cmdlog_cntl_new);
        return CMDLOG_CNTL_NOT_WRITTEN;
    }
    return fd;
}

// Puts the prepared file in place of the control file; 0 or -1.
int cmdlog_commit_cntl(int fd) {
    cmdlog_seam(CMDLOG_SEAM_CNTL_REWRITE);
    return vol_commit_file(fd, cmdlog_cntl_new, cmdlog_cntl);
}

static int write_cntl_locked(void) {
    int fd = cmdlog_prepare_cntl();
    return fd < 0 ? -1 : cmdlog_commit_cntl(fd);
}

// Opens the control file to lock it. A file there is opened as it is (a
// link followed, as for reading the settings) and never changed: a link may
// lead out of the log directory. Only when nothing is there is one made
// (empty, which reads as the defaults), exclusively and not through a link,
// and given its mode. A dangling link refuses (":9661:"), since a file would
// have to be made through it. Returns the descriptor, or -1.
static int open_cntl_lockfile(void) {
    for (int tries = 0; tries < 100; tries++) {
        int fd = vol_open_kind(cmdlog_cntl, O_RDWR | O_CLOEXEC, S_IFREG);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open(cmdlog_cntl, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);  // whatever the umask
            return fd;
        }
        int err = errno;
        struct stat st;
        if (err != EEXIST || (lstat(cmdlog_cntl, &st) == 0 && S_ISLNK(st.st_mode))) {
            cmdlog_warn_not_created(cmdlog_cntl, err);
            return -1;
        }
        // Another command made it meanwhile.
    }
    return -1;
}

// Opens the control file and takes its lock. A rewrite replaces the file, so
// a lock won on a file that has been replaced meanwhile is given up and the
// current file locked instead. Returns the locked descriptor, or -1.
static int lock_cntl(void) {
    for (int tries = 0; tries < 1000; tries++) {
        int fd = open_cntl_lockfile();
        if (fd < 0) return -1;
        if (get_lock(fd) < 0) {
            close(fd);
            return -1;
        }
        struct stat mine, cur;
        if (fstat(fd, &mine) == 0 && stat(cmdlog_cntl, &cur) == 0 && mine.st_ino == cur.st_ino &&
            mine.st_dev == cur.st_dev)
            return fd;
        rel_lock(fd);
        close(fd);
    }
    return -1;
}

static void unlock_cntl(int fd) {
    rel_lock(fd);
    close(fd);
}

static int add_header(int fd) {
    char host[257];
    if (gethostname(host, 256) != 0) return -1;
    host[256] = '\0';
    time_t now = time(nullptr);
    char tbuf[64];
    const char* ct = ctime_r(&now, tbuf) ? tbuf : "\n";
    // The host id is a 32-bit quantity; glibc sign-extends it.
    unsigned long hostid = (unsigned long)gethostid() & 0xffffffffUL;
    char* hdr = nullptr;
    int n = asprintf(&hdr,
                     "# Command Line Log\n# Hostname : %s\n# Hostid : %lx\n###\n# FORMAT:\n"
                     "# <client id> <pid> <time_stamp>\n# <command line>\n###\n# Created on: %s# ---\n#\n",
                     host, hostid, ct);
    if (n < 0) return -1;
    int rc = append_whole(fd, hdr, (size_t)n);
    free(hdr);
    return rc;
}

// Joins "a/b" into dst (room bytes), cutting what does not fit.
static void join_cut(char* dst, size_t room, const char* a, const char* b) {
    size_t n = 0;
    for (const char* p = a; *p && n + 1 < room; p++) dst[n++] = *p;
    if (b) {
        if (n + 1 < room) dst[n++] = '/';
        for (const char* p = b; *p && n + 1 < room; p++) dst[n++] = *p;
    }
    dst[n] = '\0';
}

static char* get_cmd_name(const char* name) {
    char* res = (char*)calloc(CMDLOG_PATHLEN, 1);
    if (!res) return nullptr;
    if (name[0] == '/') {
        join_cut(res, CMDLOG_PATHLEN, name, nullptr);
        return res;
    }
    if (!strchr(name, '/')) {
        const char* path = getenv("PATH");
        join_cut(res, CMDLOG_PATHLEN, name, nullptr);
        if (!path) return res;
        char* copy = strdup(path);
        if (!copy) {
            volpfmt(stderr, 2, ":9667:CmdLog: memory allocation failure\n");
            return res;
        }
        char* save = nullptr;
        for (char* dir = strtok_r(copy, ":", &save); dir; dir = strtok_r(nullptr, ":", &save)) {
            char cand[CMDLOG_PATHLEN];
            join_cut(cand, sizeof cand, dir, name);
            // Only whether it opens counts: a FIFO in PATH must not block.
            int fd = open(cand, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
                join_cut(res, CMDLOG_PATHLEN, cand, nullptr);
                break;
            }
        }
        free(copy);
        return res;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        join_cut(res, CMDLOG_PATHLEN, name, nullptr);
        return res;
    }
    if (strncmp(name, "./", 2) == 0) name += 2;
    join_cut(res, CMDLOG_PATHLEN, cwd, name);
    return res;
}

// Appends to `out` the logged form of argv[i]; returns how many arguments it consumed.
static int filter_arg(char* out, size_t room, int argc, char** argv, int i) {
    size_t len = strlen(out);
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc && strstr(argv[i + 1], "allocator")) {
        if (strcmp(argv[i + 1], "allocator") == 0) return 2;
        char* val = strdup(argv[i + 1]);
        if (!val) return 2;
        size_t jroom = strlen(val) + 1;
        char* joined = (char*)calloc(jroom, 1);
        if (!joined) {
            free(val);
            return 2;
        }
        size_t jl = 0;
        char* save = nullptr;
        for (char* tok = strtok_r(val, ",", &save); tok; tok = strtok_r(nullptr, ",", &save)) {
            if (strcmp(tok, "allocator") == 0) continue;
            int w = snprintf(joined + jl, jroom - jl, "%s%s", jl ? "," : "", tok);
            if (w < 0 || (size_t)w >= jroom - jl) break;
            jl += (size_t)w;
        }
        free(val);
        if (jl > 0) snprintf(out + len, room - len, " -o %s", joined);
        free(joined);
        return 2;
    }
    snprintf(out + len, room - len, " %s", argv[i]);
    return 1;
}

static int logdescfile(int argc, char** argv, int logfd) {
    const char* desc = nullptr;
    for (int i = 1; i < argc - 1; i++) {
        if (strncmp(argv[i], "-d", 2) == 0) {
            desc = argv[i + 1];
            break;
        }
    }
    if (!desc || strcmp(desc, "-") == 0) return 1;
    int fd = open(desc, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (cmdlog_warnings_on()) volpfmt(stderr, 2, ":9660:CmdLog: cannot open description file for ztmake\n");
        return -1;
    }
    if (get_lock(logfd) < 0) {
        close(fd);
        return -1;
    }
    // A copy that fails part way is cut back off, as a record is.
    off_t before = log_size(logfd);
    char buf[1024];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (cmdlog_warnings_on())
                volpfmt(stderr, 2, ":9663:CmdLog: error reading file %s - %s\n", desc, strerror(errno));
            cut_back(logfd, before);
            close(fd);
            rel_lock(logfd);
            return -1;
        }
        if (n == 0) break;
        if (write_all(logfd, buf, (size_t)n) < 0) {
            cut_back(logfd, before);
            close(fd);
            rel_lock(logfd);
            return -1;
        }
    }
    close(fd);
    rel_lock(logfd);
    return 1;
}

// True when a log of `size` bytes exceeds the limit of `maxkb` kilobytes. A
// limit whose byte count does not fit 64 bits can never be exceeded; the
// product is not formed for it, so it cannot wrap to a small limit.
static bool over_limit(uint64_t size, int64_t maxkb) {
    if (maxkb < 0 || (uint64_t)maxkb > UINT64_MAX / 1024u) return false;
    return size > (uint64_t)maxkb * 1024u;
}

void cmdlog_warn_not_created(const char* name, int err) {
    if (cmdlog_warnings_on() && err != ENOENT)
        volpfmt(stderr, 2, ":9661:CmdLog: could not create %s - %s\n", name, strerror(err));
}

// Rotates the log the caller wrote through `logfd`, if it is still the log
// and still over the limit once the rotation lock is held.
static void start_newlogfile(int logfd) {
    int cfd = lock_cntl();
    if (cfd < 0) return;
    read_cntl_fd(cfd);
    struct stat mine, cur;
    bool due = zt_cntl_blk.maxsize != -1 && fstat(logfd, &mine) == 0 && stat(cmdlog_file, &cur) == 0 &&
               mine.st_ino == cur.st_ino && mine.st_dev == cur.st_dev &&
               over_limit((uint64_t)cur.st_size, zt_cntl_blk.maxsize);
    if (due) cmdlog_rotate_locked();
    unlock_cntl(cfd);
}

// Opens the log for appending, creating it if needed. The header goes only
// into an empty log, under the lock, so racing first writers write one.
// Another command may rotate the log away between any two of these calls:
// a log that is gone is looked for again, so a record is never dropped for it.
static int open_log(void) {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1000; tries++) {
        // A FIFO or device there is no log: a failure to log, never a wait.
        fd = vol_open_kind(cmdlog_file, O_WRONLY | O_APPEND | O_CLOEXEC, S_IFREG);
        if (fd >= 0 || errno != ENOENT) break;
        cmdlog_seam(CMDLOG_SEAM_LOG_MISSING);
        fd = open(cmdlog_file, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (fchmod(fd, 0600) < 0) {
                if (cmdlog_warnings_on()) volpfmt(stderr, 2, ":9664:CmdLog: fchmod %s - %s\n", cmdlog_file, strerror(errno));
                close(fd);
                return -1;
            }
            break;
        }
        if (errno != EEXIST) break;
        cmdlog_seam(CMDLOG_SEAM_LOG_EXISTS);
    }
    if (fd < 0) return -1;
    if (get_lock(fd) < 0) {
        close(fd);
        return -1;
    }
    struct stat st;
    int rc = 1;
    if (fstat(fd, &st) == 0 && st.st_size == 0) rc = add_header(fd);
    rel_lock(fd);
    if (rc < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int cbr_cmdlog(int argc, char** argv, long clientid) {
    read_cntlfile();
    if (zt_cntl_blk.logging == -1) return 1;
    if (argc < 1 || !argv || !argv[0]) return -1;
    int fd = open_log();
    if (fd < 0) return -1;
    char* cmd = get_cmd_name(argv[0]);
    if (!cmd) {
        volpfmt(stderr, 2, ":9667:CmdLog: memory allocation failure\n");
        close(fd);
        return -1;
    }
    time_t now = time(nullptr);
    char tbuf[64];
    if (!ctime_r(&now, tbuf)) snprintf(tbuf, sizeof tbuf, "\n");
    // Room for the two numbers and their punctuation, the time text, the path,
    // every argument with its blank (a filtered "-o" pair never grows), the
    // newline and the NUL.
    size_t room = 2 * 21 + 8 + strlen(tbuf) + 1 + strlen(cmd) + 2;
    for (int i = 1; i < argc; i++) room += strlen(argv[i]) + 1;
    char* rec = (char*)calloc(room, 1);
    if (!rec) {
        volpfmt(stderr, 2, ":9667:CmdLog: memory allocation failure\n");
        free(cmd);
        close(fd);
        return -1;
    }
    snprintf(rec, room, "# %ld, %ld, %s %s", clientid, (long)getpid(), tbuf, cmd);
    for (int i = 1; i < argc;) i += filter_arg(rec, room - 1, argc, argv, i);
    size_t len = strlen(rec);
    rec[len++] = '\n';
    int rc = write_log(fd, rec, len);
    free(rec);
    if (rc < 0) {
        free(cmd);
        close(fd);
        return -1;
    }
    size_t cl = strlen(cmd);
    if (cl >= 6 && strcmp(cmd + cl - 6, "ztmake") == 0) logdescfile(argc, argv, fd);
    free(cmd);
    if (zt_cntl_blk.maxsize != -1) {
        off_t end = lseek(fd, 0, SEEK_END);
        if (end >= 0 && over_limit((uint64_t)end, zt_cntl_blk.maxsize)) start_newlogfile(fd);
    }
    close(fd);
    return 0;
}

int cbr_writecntlfile(int mode, struct zt_cntl_blk* b) {
    zt_cntl_blk.format = 10;
    zt_cntl_blk.maxsize = b->maxsize;
    zt_cntl_blk.keep = b->keep;
    zt_cntl_blk.logging = b->logging;
    zt_cntl_blk.warnings = b->warnings;
    zt_cntl_blk.next = b->next > 0 ? b->next : 1;
    // Pruning keeps the number of copies the file will hold (a keep count
    // of 0 would remove them all), under the lock rotations take.
    repair_settings();
    int fd = lock_cntl();
    if (fd < 0) return -1;
    if (mode == 2) cmdlog_prune_locked();
    int rc = write_cntl_locked();
    unlock_cntl(fd);
    return rc;
}

char** cbr_cpargv(int argc, char** argv) {
    if (argc < 0) return nullptr;
    char** v = (char**)calloc((size_t)argc + 1, sizeof(char*));
    if (!v) return nullptr;
    for (int i = 0; i < argc; i++) {
        v[i] = strdup(argv[i] ? argv[i] : "");
        if (!v[i]) {
            cbr_freeargv(i, v, 1);
            return nullptr;
        }
    }
    return v;
}

void cbr_freeargv(int argc, char** argv, int flag) {
    if (!flag || !argv) return;
    for (int i = 0; i < argc; i++) free(argv[i]);
    free(argv);
}
