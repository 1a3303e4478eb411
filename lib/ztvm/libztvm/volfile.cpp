// Opening fixed paths without blocking, and replacing files whole.
#include "volfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/volfile_int.h"

__attribute__((weak)) void volfile_seam(int, const char*) {}

int vol_open_kind(const char* path, int flags, mode_t kind) {
    int fd;
    do {
        fd = open(path, flags | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat sb;
    int err = 0;
    if (fstat(fd, &sb) != 0)
        err = errno;
    else if ((sb.st_mode & S_IFMT) != kind)
        err = S_ISDIR(sb.st_mode) ? EISDIR : kind == S_IFCHR ? ENODEV : EINVAL;
    else if (!(flags & O_NONBLOCK)) {
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) err = errno;
    }
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int vol_create_fresh(const char* tmp, mode_t mode) {
    // Only a stale entry goes: a directory is not removed, and then the
    // exclusive create fails.
    if (unlink(tmp) < 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return -1;
    int fd;
    do {
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // The mode is the file's own, whatever the umask.
    if (fchmod(fd, mode) != 0) {
        int err = errno;
        close(fd);
        unlink(tmp);
        errno = err;
        return -1;
    }
    return fd;
}

// Syncs the directory holding path.
static int sync_dir_of(const char* path) {
    char dir[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(dir, ".");
    } else {
        size_t n = slash == path ? 1 : (size_t)(slash - path);
        if (n >= sizeof dir) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(dir, path, n);
        dir[n] = '\0';
    }
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return -1;
    int rc = fsync(dfd);
    int err = errno;
    close(dfd);
    errno = err;
    return rc;
}

int vol_commit_file(int fd, const char* tmp, const char* path) {
    int rc = fsync(fd);
    int err = errno;
    if (close(fd) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0) {
        unlink(tmp);
        errno = err;
        return -1;
    }
    volfile_seam(VOLFILE_SEAM_FILE_SYNCED, path);
    if (rename(tmp, path) != 0) {
        err = errno;
        unlink(tmp);
        errno = err;
        return -1;
    }
    volfile_seam(VOLFILE_SEAM_RENAMED, path);
    // The rename is done: a directory that cannot be synced leaves its entry
    // to the file system, which is no reason to call the replacement failed.
    if (sync_dir_of(path) == 0) volfile_seam(VOLFILE_SEAM_DIR_SYNCED, path);
    return 0;
}

int vol_write_all(int fd, const void* buf, size_t len) {
    struct sigaction ign, old;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    bool held = sigaction(SIGXFSZ, &ign, &old) == 0;
    int rc = 0, err = 0;
    for (size_t off = 0; off < len;) {
        ssize_t n = write(fd, (const char*)buf + off, len - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            rc = -1;
            break;
        }
        off += (size_t)n;
    }
    // A caller that has the signal blocked gets it queued even while it is
    // ignored; ignoring it once more drops it again.
    if (held && err == EFBIG) sigaction(SIGXFSZ, &ign, nullptr);
    if (held) sigaction(SIGXFSZ, &old, nullptr);
    if (rc != 0) errno = err;
    return rc;
}
