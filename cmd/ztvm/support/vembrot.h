// Kernel message trace dump: record layouts and the steps of vembrot64.
//
// The driver keeps a ring of 128-byte trace records in its own (big-endian)
// byte order; every field is decoded explicitly from the bytes. The trace
// request handed to the ioctl is in host order.
//
// No process-wide state here; the message formatter's is the caller's.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kvm.h"
#include "ztdev_ioctl.h"

// Trace record as the kernel lays it out (offsets are what binds; the
// integers are big-endian and never read through these members directly).
struct msgtrace_entry {
    uint8_t flags;  // bit 0: sent; bit 1: success
    uint8_t type;
    uint8_t comp;
    uint8_t cmd;
    uint8_t err;
    uint8_t src;
    uint8_t dst;
    uint8_t node;
    int32_t msgid;
    int32_t size;
    int64_t time_sec;
    int64_t time_nsec;
    uint8_t unused[36];
    uint32_t dg;
    uint32_t rid0;
    uint32_t rid1;
    int64_t repeat;
    int64_t latest_sec;
    int64_t latest_nsec;
    uint8_t data[24];
};
static_assert(sizeof(msgtrace_entry) == ZTDEV_MSGTRACE_RECSIZE, "trace record is 128 bytes");
static_assert(offsetof(msgtrace_entry, msgid) == 8 && offsetof(msgtrace_entry, size) == 12 &&
                  offsetof(msgtrace_entry, time_sec) == 16 && offsetof(msgtrace_entry, time_nsec) == 24 &&
                  offsetof(msgtrace_entry, dg) == 68 && offsetof(msgtrace_entry, rid0) == 72 &&
                  offsetof(msgtrace_entry, rid1) == 76 && offsetof(msgtrace_entry, repeat) == 80 &&
                  offsetof(msgtrace_entry, latest_sec) == 88 &&
                  offsetof(msgtrace_entry, latest_nsec) == 96 && offsetof(msgtrace_entry, data) == 104,
              "trace record field offsets");

#define VEMBRT_RECSIZE ((size_t)sizeof(msgtrace_entry))
// Largest count whose buffer size fits the request's 32-bit size word.
#define VEMBRT_MAX_COUNT 16777215L

// The trace request (struct msgtrace_request, host order) and the ioctl word
// are the driver's interface, shared with the device stand-in.
#define VOLKMSGTRACE ZTDEV_VOLKMSGTRACE
#define VEMBRT_INFO_DEV ZTDEV_INFO_PATH

// A record decoded to host values.
struct vembrt_rec {
    bool sent, ok;
    unsigned type, comp, cmd, err, src, dst, node;
    int32_t msgid, size;
    int64_t time_sec, time_nsec;
    uint32_t dg, rid0, rid1;
    int64_t repeat;
    int64_t latest_sec, latest_nsec;
    uint8_t data[24];
};

void vembrt_decode(const unsigned char *raw, vembrt_rec *out);

// Prints the table of nrec records from buf (nrec * 128 bytes). curr and
// start are the ring's current and starting indexes (-1: none).
void vembrt_print_table(FILE *fp, const unsigned char *buf, size_t nrec, long curr, long start);

// Count operand the way atoi reads it (blanks, sign, leading digits; the rest
// ignored), saturating instead of overflowing. 0 when there are no digits.
long vembrt_parse_count(const char *s);

// 1 when the tool may run here (release below "5.10", or "/dev/zt/config"
// opens for reading), else 0.
int vembrt_command_supported(void);

// 1: path is a 64-bit ELF file; 0: another ELF class; -1: cannot be opened
// or read as ELF.
int is_objfile_64bit(const char *path);

// Post-mortem reading. Results name the step that failed.
enum vembrt_dump_status {
    VEMBRT_DUMP_OK = 0,
    VEMBRT_DUMP_COUNT,    // vol_kmsg_trace_count unreadable
    VEMBRT_DUMP_CURR,     // vol_kmsg_trace_curr unreadable
    VEMBRT_DUMP_START,    // vol_kmsg_trace_start unreadable
    VEMBRT_DUMP_POINTER,  // vol_kmsg_trace unreadable
    VEMBRT_DUMP_BUFFER,   // the records unreadable
};

// The symbols looked up with -k, in kvm_nlist order, with the empty last
// entry. The caller's copy is filled by kvm_nlist.
enum { VEMBRT_SYM_TRACE, VEMBRT_SYM_COUNT, VEMBRT_SYM_CURR, VEMBRT_SYM_START, VEMBRT_NSYMS };
void vembrt_symbols(struct nlist nl[VEMBRT_NSYMS + 1]);

struct vembrt_ring {
    int32_t count;  // records in the kernel's ring (may be garbage)
    int32_t curr;
    int32_t start;
};

// Reads the ring's count and indexes.
vembrt_dump_status vembrt_dump_indices(kvm_t *kd, const struct nlist *nl, vembrt_ring *ring);
// Number of records to show: the smaller of count and the ring's count; a
// negative ring count holds none.
size_t vembrt_dump_nrec(long count, const vembrt_ring *ring);
// Reads the ring pointer, then nrec records into buf (nrec * 128 bytes).
vembrt_dump_status vembrt_dump_records(kvm_t *kd, const struct nlist *nl, unsigned char *buf,
                                       size_t nrec);
