// Kernel memory access: read symbols and memory of a kernel image.
//
// This machine has no kernel memory library, so the image is always a saved
// one: a symbol file (an ELF object whose symbol values are kernel addresses)
// and a crash dump in the project's segment format (docs/vembrot.md, "Dump
// format"). Every multi-byte field of that format is big-endian.
//
// Contract:
//  - kvm_open: corefile must name a readable dump whose header and segment
//    table are sound; namelist is only remembered (a bad one shows up in
//    kvm_nlist). swapfile is ignored. flag must be O_RDONLY. errstr is the
//    caller's label; the stand-in prints nothing itself, so the caller's own
//    message is the only line a failure writes. Null on failure (errno set).
//    The handle maps the dump read-only; kvm_close releases it.
//  - kvm_nlist: fills n_value (and n_type, n_scnum) of every entry up to the
//    first one whose n_name is null or empty; an entry not found gets all
//    zeroes. Returns the number not found, or -1 when the symbol file cannot
//    be read as ELF.
//  - kvm_read: copies up to nbytes of kernel memory from addr on; it stops at
//    the first byte no segment holds. Returns the bytes copied, or -1 when
//    not even the first byte is held. Never reads outside the dump file.
//  - No process-wide state; a handle is used from one thread at a time.
#pragma once

#include <fcntl.h>
#include <nlist.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvm kvm_t;

kvm_t *kvm_open(const char *namelist, const char *corefile, const char *swapfile, int flag,
                const char *errstr);
int kvm_close(kvm_t *kd);
int kvm_nlist(kvm_t *kd, struct nlist *nl);
ssize_t kvm_read(kvm_t *kd, uintptr_t addr, void *buf, size_t nbytes);

// Stand-in extras for tests and fuzzing.

// A handle over a dump image held in memory (copied). namelist may be null
// (kvm_nlist then fails). Null when the image is malformed.
kvm_t *ztkvm_open_image(const void *data, size_t size, const char *namelist);

// One segment of kernel memory to write into a dump.
struct ztkvm_segment {
    uint64_t addr;     // kernel address of the first byte
    const void *data;  // the bytes, as the kernel holds them
    uint64_t len;
};

// Writes a version-1 dump holding the segments, in order. 0, or -1 (errno).
int ztkvm_write_dump(const char *path, const struct ztkvm_segment *segs, size_t nsegs);

#ifdef __cplusplus
}
#endif
