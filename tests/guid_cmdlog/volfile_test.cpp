// Opening fixed paths without blocking on what lies there, and replacing a
// file whole: the helpers every fixed-path file of the client library uses.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/volfile_int.h"
#include "volfile.h"

// Ends the process with the given status and never returns.
[[noreturn]] void die(int status) { exit(status); }

// Records each step number the library reports through volfile_seam, in the order reported. The
// replacement test clears it just before vol_commit_file and then compares the whole sequence.
static std::vector<int> seam_steps;
void volfile_seam(int step, const char*) { seam_steps.push_back(step); }

namespace {

// Each instance makes a fresh directory under /tmp, since mkdtemp replaces the XXXXXX in place.
// The destructor removes the directory and everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/volfile_testXXXXXX";
        path = mkdtemp(tmpl);
    }
    // The path is single-quoted for the shell. The (void)! discards system's result, so a failed
    // removal goes unnoticed.
    ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
    std::string at(const char* name) const { return path + "/" + name; }
};

// The ASSERT macros return from put only, not from the calling test, so a failed write still lets
// the test go on.
void put(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
}

// Any failure to open, not only absence, yields "<missing>". The tests use that string to check
// that a temporary name is gone.
std::string get(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char b[256];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0) out.append(b, (size_t)n);
    close(fd);
    return out;
}

// One kind of entry at a path, as a hostile or unlucky machine may leave it.
enum Entry { kFile, kLinkToFile, kFifo, kLinkToFifo, kDir, kMissing };

// kLinkToFile first writes "outside" into a sibling file, so a test can later check that the
// link's target was never written. kLinkToFifo puts the FIFO at the sibling name "fifo" and links
// to it.
void make_entry(const TempDir& d, const std::string& path, Entry e) {
    switch (e) {
    case kFile: put(path, "old"); break;
    case kLinkToFile:
        put(d.at("outside"), "outside");
        ASSERT_EQ(symlink(d.at("outside").c_str(), path.c_str()), 0);
        break;
    case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case kLinkToFifo:
        ASSERT_EQ(mkfifo(d.at("fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink(d.at("fifo").c_str(), path.c_str()), 0);
        break;
    case kDir: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case kMissing: break;
    }
}

// Each open runs under an alarm, so a regression that blocks fails the test
// instead of hanging it.
struct Guard {
    // If an open blocks for ten seconds, SIGALRM's default action kills the test process. The
    // destructor cancels the pending alarm.
    Guard() { alarm(10); }
    ~Guard() { alarm(0); }
};

// Every row gets its own temporary directory with one entry named "target" of the row's kind. It
// then calls vol_open_kind with the row's flags and expected file type.
TEST(VolOpenKind, OpensOnlyTheKindAskedForAndNeverBlocks) {
    struct Row {
        const char* name;
        Entry entry;
        int flags;
        mode_t kind;
        int want_errno;  // 0: opened
    } rows[] = {
        {"file for reading", kFile, O_RDONLY, S_IFREG, 0},
        {"link to a file is followed", kLinkToFile, O_RDONLY, S_IFREG, 0},
        {"link refused with O_NOFOLLOW", kLinkToFile, O_RDONLY | O_NOFOLLOW, S_IFREG, ELOOP},
        {"FIFO for reading", kFifo, O_RDONLY, S_IFREG, EINVAL},
        {"FIFO for writing, no reader", kFifo, O_WRONLY | O_APPEND, S_IFREG, ENXIO},
        {"link to a FIFO for reading", kLinkToFifo, O_RDONLY, S_IFREG, EINVAL},
        {"FIFO where a device is expected", kFifo, O_RDWR, S_IFCHR, ENODEV},
        {"file where a device is expected", kFile, O_RDWR, S_IFCHR, ENODEV},
        {"directory", kDir, O_RDONLY, S_IFREG, EISDIR},
        {"missing", kMissing, O_RDONLY, S_IFREG, ENOENT},
        {"missing, created", kMissing, O_WRONLY | O_CREAT | O_EXCL, S_IFREG, 0},
    };
    for (const Row& r : rows) {
        TempDir d;
        std::string path = d.at("target");
        make_entry(d, path, r.entry);
        Guard g;
        errno = 0;
        // O_CLOEXEC is added to every row. Opened descriptors must then carry FD_CLOEXEC and must
        // not be left with O_NONBLOCK set, even where non-blocking mode was needed to avoid
        // hanging.
        int fd = vol_open_kind(path.c_str(), r.flags | O_CLOEXEC, r.kind);
        // errno is saved at once, because the assertions, strerror and fcntl below may overwrite
        // it.
        int err = errno;
        if (r.want_errno == 0) {
            ASSERT_GE(fd, 0) << r.name << ": " << strerror(err);
            int fl = fcntl(fd, F_GETFL);
            EXPECT_EQ(fl & O_NONBLOCK, 0) << r.name << ": left non-blocking";
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << r.name;
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << r.name;
            EXPECT_EQ(err, r.want_errno) << r.name << ": " << strerror(err);
        }
    }
}

// Each row plants its entry at the temporary name f.new while f holds "before". A directory there
// must make vol_create_fresh fail and leave f alone. Every other kind must be replaced by a fresh
// regular file.
TEST(VolReplaceFile, NewFileNeverOpenedThroughWhatLiesAtItsName) {
    struct Row {
        const char* name;
        Entry entry;
        bool made;
    } rows[] = {
        {"nothing", kMissing, true},
        {"stale file", kFile, true},
        {"link to a file elsewhere", kLinkToFile, true},
        {"FIFO", kFifo, true},
        {"link to a FIFO", kLinkToFifo, true},
        {"directory", kDir, false},
    };
    for (const Row& r : rows) {
        TempDir d;
        std::string tmp = d.at("f.new"), path = d.at("f");
        put(path, "before");
        make_entry(d, tmp, r.entry);
        Guard g;
        int fd = vol_create_fresh(tmp.c_str(), 0600);
        if (!r.made) {
            EXPECT_EQ(fd, -1) << r.name;
            EXPECT_EQ(get(path), "before") << r.name;
            continue;
        }
        ASSERT_GE(fd, 0) << r.name << ": " << strerror(errno);
        ASSERT_EQ(write(fd, "after", 5), 5);
        // Clearing here, after vol_create_fresh, means only the steps taken by vol_commit_file are
        // compared below.
        seam_steps.clear();
        ASSERT_EQ(vol_commit_file(fd, tmp.c_str(), path.c_str()), 0) << r.name;
        EXPECT_EQ(get(path), "after") << r.name;
        EXPECT_EQ(get(tmp), "<missing>") << r.name;
        struct stat sb;
        ASSERT_EQ(lstat(path.c_str(), &sb), 0);
        EXPECT_TRUE(S_ISREG(sb.st_mode)) << r.name;
        // Only the permission bits are compared, and they must equal the 0600 given to
        // vol_create_fresh.
        EXPECT_EQ(sb.st_mode & 07777, 0600u) << r.name;
        // Whatever a link pointed at is untouched.
        if (r.entry == kLinkToFile) {
            EXPECT_EQ(get(d.at("outside")), "outside") << r.name;
        }
        if (r.entry == kLinkToFifo) {
            ASSERT_EQ(lstat(d.at("fifo").c_str(), &sb), 0);
            EXPECT_TRUE(S_ISFIFO(sb.st_mode)) << r.name;
        }
        // The contents reach the disk before the rename, the entry after it.
        EXPECT_EQ(seam_steps, (std::vector<int>{VOLFILE_SEAM_FILE_SYNCED, VOLFILE_SEAM_RENAMED,
                                                VOLFILE_SEAM_DIR_SYNCED}))
            << r.name;
    }
}

// A non-empty directory at the final name makes the rename fail. Commit must then return -1,
// unlink f.new, and leave the directory's contents as they were.
TEST(VolReplaceFile, FailedRenameKeepsTheOldFileAndRemovesTheNew) {
    TempDir d;
    std::string tmp = d.at("f.new"), path = d.at("f");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    put(path + "/inside", "x");  // a non-empty directory cannot be renamed over
    int fd = vol_create_fresh(tmp.c_str(), 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(vol_commit_file(fd, tmp.c_str(), path.c_str()), -1);
    EXPECT_EQ(get(tmp), "<missing>");
    EXPECT_EQ(get(path + "/inside"), "x");
}

// This counts SIGXFSZ deliveries in the forked child. Each child starts from the parent's copy,
// which no handler ever runs in, so the count starts at zero.
volatile sig_atomic_t xfsz_caught = 0;
void count_xfsz(int) { xfsz_caught = xfsz_caught + 1; }

// Writes under a file-size limit in a child, SIGXFSZ caught or left to its
// default action, and blocked during the write if asked; what the child
// printed and how it ended.
std::string write_under_limit(const std::string& path, rlim_t limit, bool caught, bool blocked) {
    // The child's stdout is redirected into this pipe, and the parent collects the one status line
    // the child prints.
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = caught ? count_xfsz : SIG_DFL;
        sigaction(SIGXFSZ, &act, nullptr);
        struct rlimit lim = {limit, limit};
        // Exit status 9 means the limit could not be set. RLIM_INFINITY rows skip setrlimit
        // entirely.
        if (limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(9);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        sigset_t xfsz;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        if (blocked) sigprocmask(SIG_BLOCK, &xfsz, nullptr);
        int rc = vol_write_all(fd, "0123456789abcdef", 16);
        int err = errno;
        if (blocked) sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
        struct sigaction now;
        // This reads back the current SIGXFSZ action. "kept" means it is still the handler
        // installed above, so vol_write_all restored any action it changed.
        sigaction(SIGXFSZ, nullptr, &now);
        // The line has the form "rc errno-name, N signals, action kept|lost", with "-" in place of
        // the name when rc is 0.
        printf("%d %s, %d signals, action %s", rc, rc == 0 ? "-" : strerrorname_np(err), (int)xfsz_caught,
               now.sa_handler == act.sa_handler ? "kept" : "lost");
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    std::string got;
    char b[256];
    // EOF arrives only once the child exits, because the parent closed its own write end first.
    for (ssize_t n; (n = read(out[0], b, sizeof b)) > 0;) got.append(b, (size_t)n);
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    // A child ended by a signal, such as SIGXFSZ's default action, gets this suffix, so its output
    // never equals any expected row.
    if (WIFSIGNALED(status)) got += " killed by signal " + std::to_string(WTERMSIG(status));
    return got;
}

// Past a file-size limit a whole write fails with EFBIG and no SIGXFSZ
// arrives: the process lives, and its own action is back afterwards.
TEST(VolWriteAll, FileSizeLimitFailsTheWriteWithoutTheSignal) {
    struct Row {
        const char* name;
        rlim_t limit;
        bool caught;   // the caller catches SIGXFSZ, else its default action
        bool blocked;  // the caller has SIGXFSZ blocked while it writes
        const char* want;
        const char* left;  // the file's contents afterwards
    } rows[] = {
        {"no limit", RLIM_INFINITY, false, false, "0 -, 0 signals, action kept", "0123456789abcdef"},
        {"limit 0", 0, false, false, "-1 EFBIG, 0 signals, action kept", ""},
        {"limit cuts the write short", 5, false, false, "-1 EFBIG, 0 signals, action kept", "01234"},
        {"limit 0, signal caught", 0, true, false, "-1 EFBIG, 0 signals, action kept", ""},
        {"limit 0, signal blocked, then unblocked", 0, false, true, "-1 EFBIG, 0 signals, action kept", ""},
    };
    // For example, with limit 5 the 16-byte write stores "01234" and then fails. vol_write_all
    // returns -1 with EFBIG, and the file is left holding those five bytes.
    for (const Row& r : rows) {
        TempDir d;
        EXPECT_EQ(write_under_limit(d.at("f"), r.limit, r.caught, r.blocked), r.want) << r.name;
        EXPECT_EQ(get(d.at("f")), r.left) << r.name;
    }
}

}  // namespace
