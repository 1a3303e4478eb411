// vembrot64: prints the volume driver's cluster message trace ring, from a
// crash dump (-k) or from the running kernel through the trace ioctl.
//
// No catalogue, locale or label is set up: every message carries its
// built-in text and a header with an empty label.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "die.h"
#include "vembrot.h"
#include "volfile.h"
#include "volpfmt.h"

static const char usage_text[] = "Usage: vembrot [-d] [-k symfile corefile] count\n";

void die(int status) { exit(status); }

[[noreturn]] static void usage(void) {
    fputs(usage_text, stderr);
    exit(1);
}

// The running kernel's ring through the driver. Returns the exit status.
static int read_live(const char *self, msgtrace_request *req, unsigned char *buf, size_t bufsize,
                     long count) {
    // A 64-bit build cannot hand its buffer to the driver on a live system.
    if (self && is_objfile_64bit(self) > 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":10871: Cannot run 64-bit version of vembrot on a live kernel\n");
        return 1;
    }
    int fd = vol_open_kind(VEMBRT_INFO_DEV, O_RDONLY | O_CLOEXEC, S_IFCHR);
    if (fd < 0) {
        perror("Cannot open " VEMBRT_INFO_DEV);
        return 1;
    }
    int rc = ioctl(fd, VOLKMSGTRACE, req);
    int saved = errno;
    close(fd);
    if (rc < 0) {
        errno = saved;
        perror("VOLKMSGTRACE ioctl failed");
        return 1;
    }
    // Never trust the driver's byte count past the buffer it was given.
    size_t got = req->size < bufsize ? req->size : bufsize;
    size_t nrec = got / VEMBRT_RECSIZE;
    printf("Asked for %d, Got %d\n", (int)count, (int)nrec);
    vembrt_print_table(stdout, buf, nrec, -1, -1);
    return 0;
}

static void report_dump_failure(vembrt_dump_status st) {
    switch (st) {
    case VEMBRT_DUMP_COUNT:
        volpfmt(stderr, VOLPFMT_ERROR, ":9044:Cannot read vol_kmsg_trace_count\n");
        break;
    case VEMBRT_DUMP_CURR:
        volpfmt(stderr, VOLPFMT_ERROR, ":9045:Cannot read vol_kmsg_trace_curr\n");
        break;
    case VEMBRT_DUMP_START:
        volpfmt(stderr, VOLPFMT_ERROR, ":9046:Cannot read vol_kmsg_trace_start\n");
        break;
    case VEMBRT_DUMP_POINTER:
        volpfmt(stderr, VOLPFMT_ERROR, ":9043:Cannot read vol_kmsg_trace pointer\n");
        break;
    case VEMBRT_DUMP_BUFFER:
        volpfmt(stderr, VOLPFMT_ERROR, ":9042:Cannot read vol_kmsg_trace buffer\n");
        break;
    case VEMBRT_DUMP_OK:
        break;
    }
}

// A crash dump's ring through kernel memory access. Returns the exit status.
static int read_dump(const char *symfile, const char *corefile, unsigned char *buf, long count) {
    kvm_t *kd = kvm_open(symfile, corefile, nullptr, O_RDONLY, "vembrot");
    if (!kd) {
        volpfmt(stderr, VOLPFMT_ERROR, ":9040:Cannot open kernel\n");
        return 1;
    }
    struct nlist nl[VEMBRT_NSYMS + 1];
    vembrt_symbols(nl);
    if (kvm_nlist(kd, nl) < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":9037:Cannot get symbols from %s\n", symfile);
        kvm_close(kd);
        return 1;
    }
    vembrt_ring ring;
    vembrt_dump_status st = vembrt_dump_indices(kd, nl, &ring);
    size_t nrec = 0;
    if (st == VEMBRT_DUMP_OK) {
        printf("Trace buffer size: %d entries\n", (int)ring.count);
        nrec = vembrt_dump_nrec(count, &ring);
        st = vembrt_dump_records(kd, nl, buf, nrec);
    }
    kvm_close(kd);
    if (st != VEMBRT_DUMP_OK) {
        report_dump_failure(st);
        return 1;
    }
    vembrt_print_table(stdout, buf, nrec, ring.curr, ring.start);
    return 0;
}

int main(int argc, char **argv) {
    const char *self = argc > 0 ? argv[0] : nullptr;
    if (!vembrt_command_supported()) {
        volpfmt(stderr, VOLPFMT_ERROR, ":11108: %s Please execute this operation in global zone\n",
                self ? self : "");
        return 1;
    }
    int dflag = 0, kflag = 0, c;
    while ((c = getopt(argc, argv, "+dk")) != -1) {
        switch (c) {
        case 'd':
            dflag = 1;
            break;
        case 'k':
            kflag = 1;
            break;
        default:
            usage();
        }
    }
    const char *symfile = nullptr, *corefile = nullptr;
    if (kflag) {
        if (argc - optind < 2) usage();
        symfile = argv[optind++];
        corefile = argv[optind++];
    }
    if (argc - optind != 1) usage();
    // Above this the buffer size no longer fits the request's size word.
    long count = vembrt_parse_count(argv[optind]);
    if (count < 1 || count > VEMBRT_MAX_COUNT) usage();

    size_t bufsize = (size_t)count * VEMBRT_RECSIZE;
    unsigned char *buf = (unsigned char *)calloc((size_t)count, VEMBRT_RECSIZE);
    if (!buf) {
        perror("Memory allocation failed");
        return 1;
    }
    msgtrace_request req = {};
    req.version = ZTDEV_MSGTRACE_VERSION;
    req.reserved = 0;
    req.dflag = dflag;
    req.size = (uint32_t)bufsize;
    req.buf = (uint64_t)(uintptr_t)buf;

    tzset();
    int status = kflag ? read_dump(symfile, corefile, buf, count) : read_live(self, &req, buf, bufsize, count);
    free(buf);
    return status;
}
