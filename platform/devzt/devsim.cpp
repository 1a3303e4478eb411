// The interposer: open/openat (all glibc forms), ioctl, fstat and close for
// the simulated device paths under /dev (those a handler file registers: the
// volume driver's under /dev/zt, other drivers' admin nodes). Everything
// else goes to the next definition (the C library, or the sanitizer runtime
// when it comes first).

// Defined by the build for every target; here the plain names must stay
// plain, or open would be redirected to open64 and defined twice.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devsim_internal.h"

#define DEVSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kDevRoot[] = "/dev/";
const char kMemfdPrefix[] = "ztdevsim:";
const char kLinkPrefix[] = "/memfd:ztdevsim:";

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using open2_fn = int (*)(const char*, int);
using openat2_fn = int (*)(int, const char*, int);
using ioctl_fn = int (*)(int, unsigned long, ...);
using close_fn = int (*)(int);
using fstat_fn = int (*)(int, struct stat*);
using fstat64_fn = int (*)(int, struct stat64*);

// Looked up on first use; a race only stores the same value twice.
template <typename F>
F next_fn(F* slot, const char* name) {
    F f = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!f) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(slot, f, __ATOMIC_RELEASE);
    }
    return f;
}

open_fn s_open, s_open64;
openat_fn s_openat, s_openat64;
open2_fn s_open_2, s_open64_2;
openat2_fn s_openat_2, s_openat64_2;
ioctl_fn s_ioctl;
close_fn s_close;
fstat_fn s_fstat;
fstat64_fn s_fstat64;

bool takes_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// The registered path of a simulated device, or null for any other path.
const char* sim_path(int dirfd, const char* path) {
    if (!path || path[0] != '/') {
        (void)dirfd;  // relative names are never simulated
        return nullptr;
    }
    if (strncmp(path, kDevRoot, sizeof kDevRoot - 1) != 0) return nullptr;
    const devzt_handler* row = devsim::find_device(path);
    return row ? row->path : nullptr;
}

// Opens a simulated device: an injected fault, or a fresh memfd that names
// the device so later calls on any copy of the descriptor find it again.
int sim_open(const char* dev, int flags) {
    int err = devsim::fault_for_open(dev);
    if (err) {
        devsim::log_line("open %s 0x%x -> errno %d", dev, (unsigned)flags, err);
        errno = err;
        return -1;
    }
    char name[256];
    snprintf(name, sizeof name, "%s%s", kMemfdPrefix, dev);
    int fd = memfd_create(name, (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0) {
        err = errno;
        devsim::log_line("open %s 0x%x -> errno %d", dev, (unsigned)flags, err);
        errno = err;
        return -1;
    }
    devsim::log_line("open %s 0x%x -> ok", dev, (unsigned)flags);
    return fd;
}

// The simulated device behind a descriptor, or null.
const char* device_of(int fd) {
    if (fd < 0) return nullptr;
    char link[64], target[320];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    int saved = errno;
    ssize_t n = readlink(link, target, sizeof target - 1);
    errno = saved;
    if (n <= 0) return nullptr;
    target[n] = '\0';
    if (strncmp(target, kLinkPrefix, sizeof kLinkPrefix - 1) != 0) return nullptr;
    char* path = target + sizeof kLinkPrefix - 1;
    char* tail = strstr(path, " (deleted)");
    if (tail) *tail = '\0';
    const devzt_handler* row = devsim::find_device(path);
    return row ? row->path : nullptr;
}

int sim_ioctl(const char* dev, int fd, unsigned long cmd, void* arg) {
    int saved = errno;  // a successful call leaves errno alone, as a system call does
    devzt_call call = {dev, fd, cmd, arg};
    const devzt_handler* row = cmd ? devsim::find_command(dev, cmd) : nullptr;
    char words[400] = "";
    if (row && row->describe) {
        words[0] = ' ';
        row->describe(&call, words + 1, sizeof words - 1);
        if (words[1] == '\0') words[0] = '\0';
    }
    int err = devsim::fault_for_ioctl(dev, cmd);
    int rc;
    if (err) {
        rc = -1;
    } else if (!row || !row->act) {
        rc = -1;
        err = ENOTTY;  // a command the driver does not know
    } else {
        errno = 0;
        rc = row->act(&call);
        err = rc < 0 ? errno : 0;
    }
    if (rc < 0)
        devsim::log_line("ioctl %s 0x%lx%s -> errno %d", dev, cmd, words, err);
    else
        devsim::log_line("ioctl %s 0x%lx%s -> %d", dev, cmd, words, rc);
    errno = rc < 0 ? err : saved;
    return rc;
}

}  // namespace

namespace devsim {

int real_open(const char* path, int flags, int mode) { return next_fn(&s_open, "open")(path, flags, mode); }
int real_close(int fd) { return next_fn(&s_close, "close")(fd); }

}  // namespace devsim

DEVSIM_EXPORT int open(const char* path, int flags, ...) {
    int mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    if (const char* dev = sim_path(AT_FDCWD, path)) return sim_open(dev, flags);
    return next_fn(&s_open, "open")(path, flags, mode);
}

DEVSIM_EXPORT int open64(const char* path, int flags, ...) {
    int mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    if (const char* dev = sim_path(AT_FDCWD, path)) return sim_open(dev, flags);
    return next_fn(&s_open64, "open64")(path, flags, mode);
}

DEVSIM_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    int mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    if (const char* dev = sim_path(dirfd, path)) return sim_open(dev, flags);
    return next_fn(&s_openat, "openat")(dirfd, path, flags, mode);
}

DEVSIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    int mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    if (const char* dev = sim_path(dirfd, path)) return sim_open(dev, flags);
    return next_fn(&s_openat64, "openat64")(dirfd, path, flags, mode);
}

// The fortified forms that _FORTIFY_SOURCE builds call when the flags are
// not a constant.
DEVSIM_EXPORT int __open_2(const char* path, int flags) {
    if (const char* dev = sim_path(AT_FDCWD, path)) return sim_open(dev, flags);
    return next_fn(&s_open_2, "__open_2")(path, flags);
}

DEVSIM_EXPORT int __open64_2(const char* path, int flags) {
    if (const char* dev = sim_path(AT_FDCWD, path)) return sim_open(dev, flags);
    return next_fn(&s_open64_2, "__open64_2")(path, flags);
}

DEVSIM_EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    if (const char* dev = sim_path(dirfd, path)) return sim_open(dev, flags);
    return next_fn(&s_openat_2, "__openat_2")(dirfd, path, flags);
}

DEVSIM_EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    if (const char* dev = sim_path(dirfd, path)) return sim_open(dev, flags);
    return next_fn(&s_openat64_2, "__openat64_2")(dirfd, path, flags);
}

// glibc's form: unsigned long request, one optional argument that is either
// a pointer or an integer; both travel in one register, so it is read as a
// pointer and handlers take the low 32 bits for an integer argument.
DEVSIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (const char* dev = device_of(fd)) return sim_ioctl(dev, fd, request, arg);
    return next_fn(&s_ioctl, "ioctl")(fd, request, arg);
}

// A simulated device is a character device to whoever looks: the product
// checks the kind of what it opened, and a memfd is a regular file.
namespace {
template <typename St>
int as_device(int fd, int rc, St* sb) {
    if (rc == 0 && S_ISREG(sb->st_mode) && device_of(fd)) sb->st_mode = S_IFCHR | (sb->st_mode & 07777);
    return rc;
}
}  // namespace

DEVSIM_EXPORT int fstat(int fd, struct stat* sb) {
    return as_device(fd, next_fn(&s_fstat, "fstat")(fd, sb), sb);
}

DEVSIM_EXPORT int fstat64(int fd, struct stat64* sb) {
    return as_device(fd, next_fn(&s_fstat64, "fstat64")(fd, sb), sb);
}

DEVSIM_EXPORT int close(int fd) {
    if (const char* dev = device_of(fd)) devsim::log_line("close %s", dev);
    return next_fn(&s_close, "close")(fd);
}
