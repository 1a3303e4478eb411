// Copies between a caller's memory and the stand-in's (see devzt_sim.h).
#include <stdint.h>
#include <sys/uio.h>
#include <unistd.h>

#include "devzt_sim.h"

// Reads through process_vm_readv on this same process, so an unmapped source gives false instead
// of a crash; address 0 and a short read also give false.
bool devzt_copy_in(void* dst, uint64_t src, size_t len) {
    if (src == 0) return false;
    struct iovec local = {dst, len};
    struct iovec remote = {(void*)(uintptr_t)src, len};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}

bool devzt_copy_out(uint64_t dst, const void* src, size_t len) {
    // A zero-length copy succeeds even to address 0, so a handler may copy out zero records to a
    // null buffer.
    if (len == 0) return true;
    if (dst == 0) return false;
    struct iovec local = {const_cast<void*>(src), len};
    struct iovec remote = {(void*)(uintptr_t)dst, len};
    return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}
