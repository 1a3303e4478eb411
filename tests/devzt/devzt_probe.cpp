// devzt_probe: drives the device stand-in the way a product would, one step
// per operand, and prints one line per step:
//   open|open64|openat|openat64|open_2|openat_2 PATH   -> "fd ok" / "fd errno N"
//   passthru HANDLE COMMAND W0 W1 W2 W3 W4 W5 W6       -> "ioctl R errno N"
//   passthru-null                                      -> ioctl with a null argument
//   ioctl COMMAND                                      -> an ioctl with no argument
//   dup | close | cloexec                              -> on the current descriptor
//   fstat | fstat64                                    -> "fstat chr" / "fstat reg" / ...
// Numbers take C prefixes (0x...).

// The plain symbol names are what this probe exercises, so no redirection.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ztdev_ioctl.h"

extern "C" int __open_2(const char*, int);
extern "C" int __openat_2(int, const char*, int);

namespace {

int g_fd = -1;

unsigned long num(const char* s) { return strtoul(s, nullptr, 0); }

const char* kind(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFCHR: return "chr";
    case S_IFREG: return "reg";
    case S_IFDIR: return "dir";
    case S_IFIFO: return "fifo";
    default: return "other";
    }
}

void report(const char* what, long rc) {
    if (rc < 0)
        printf("%s errno %d\n", what, errno);
    else
        printf("%s ok\n", what);
}

int do_open(const char* how, const char* path) {
    errno = 0;
    int fd;
    int flags = O_RDWR | O_CLOEXEC;
    if (!strcmp(how, "open")) fd = open(path, flags);
    else if (!strcmp(how, "open64")) fd = open64(path, flags);
    else if (!strcmp(how, "openat")) fd = openat(AT_FDCWD, path, flags);
    else if (!strcmp(how, "openat64")) fd = openat64(AT_FDCWD, path, flags);
    else if (!strcmp(how, "open_2")) fd = __open_2(path, flags);
    else fd = __openat_2(AT_FDCWD, path, flags);
    report("fd", fd);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    for (int i = 1; i < argc; i++) {
        const char* op = argv[i];
        if (!strncmp(op, "open", 4) && i + 1 < argc) {
            int fd = do_open(op, argv[++i]);
            if (fd >= 0) g_fd = fd;
        } else if (!strcmp(op, "passthru") && i + 9 < argc) {
            lockdisk_io_arg io;
            iod_passthru_arg pa;
            pa.handle = (int32_t)num(argv[i + 1]);
            pa.command = (int32_t)num(argv[i + 2]);
            for (int w = 0; w < 7; w++) io.word[w] = (uint32_t)num(argv[i + 3 + w]);
            pa.address = (uintptr_t)&io;
            i += 9;
            errno = 0;
            int rc = ioctl(g_fd, ZTDEV_IOD_PASSTHRU, &pa);
            printf("ioctl %d errno %d\n", rc, rc < 0 ? errno : 0);
        } else if (!strcmp(op, "passthru-null")) {
            errno = 0;
            int rc = ioctl(g_fd, ZTDEV_IOD_PASSTHRU, (void*)nullptr);
            printf("ioctl %d errno %d\n", rc, rc < 0 ? errno : 0);
        } else if (!strcmp(op, "ioctl") && i + 1 < argc) {
            errno = 0;
            int rc = ioctl(g_fd, num(argv[++i]), 0);
            printf("ioctl %d errno %d\n", rc, rc < 0 ? errno : 0);
        } else if (!strcmp(op, "dup")) {
            g_fd = dup(g_fd);
            report("dup", g_fd);
        } else if (!strcmp(op, "close")) {
            report("close", close(g_fd));
            g_fd = -1;
        } else if (!strcmp(op, "fstat")) {
            struct stat sb;
            if (fstat(g_fd, &sb) == 0) printf("fstat %s\n", kind(sb.st_mode));
            else report("fstat", -1);
        } else if (!strcmp(op, "fstat64")) {
            struct stat64 sb;
            if (fstat64(g_fd, &sb) == 0) printf("fstat64 %s\n", kind(sb.st_mode));
            else report("fstat64", -1);
        } else if (!strcmp(op, "cloexec")) {
            int fl = fcntl(g_fd, F_GETFD);
            printf("cloexec %d\n", fl >= 0 && (fl & FD_CLOEXEC) ? 1 : 0);
        } else {
            fprintf(stderr, "devzt_probe: bad step %s\n", op);
            return 2;
        }
    }
    return 0;
}
