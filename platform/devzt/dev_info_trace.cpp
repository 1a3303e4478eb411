// Simulated info device, message trace: the ioctl ZTDEV_VOLKMSGTRACE.
//
// The simulated driver's ring is the state file "info.trace": whole 128-byte
// records in the driver's own (big-endian) layout, oldest first; no file is
// an empty ring. The driver copies as many whole records as fit the caller's
// buffer and returns their byte count. A test that needs a driver reporting
// some other count writes it to "info.trace_bytes".
//
// Call log words: version=V reserved=R dflag=D size=S (the request as given).

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include "devzt_sim.h"
#include "ztdev_ioctl.h"

namespace {

// Largest ring the simulated driver keeps.
constexpr size_t kMaxRingRecords = 4096;

// Copies between the caller's memory and ours without trusting the address,
// as a driver's copy-in and copy-out do: a bad address is EFAULT, not a crash.
bool copy_in(void* dst, uint64_t src, size_t len) {
    if (src == 0) return false;
    struct iovec local = {dst, len};
    struct iovec remote = {(void*)(uintptr_t)src, len};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}

bool copy_out(uint64_t dst, const void* src, size_t len) {
    if (len == 0) return true;
    if (dst == 0) return false;
    struct iovec local = {const_cast<void*>(src), len};
    struct iovec remote = {(void*)(uintptr_t)dst, len};
    return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}

void describe_trace(const devzt_call* call, char* out, size_t cap) {
    msgtrace_request req;
    if (!copy_in(&req, (uintptr_t)call->arg, sizeof req)) {
        snprintf(out, cap, "arg=fault");
        return;
    }
    snprintf(out, cap, "version=%d reserved=%d dflag=%d size=%u", req.version, req.reserved, req.dflag, req.size);
}

int act_trace(const devzt_call* call) {
    msgtrace_request req;
    if (!copy_in(&req, (uintptr_t)call->arg, sizeof req)) {
        errno = EFAULT;
        return -1;
    }
    if (req.version != ZTDEV_MSGTRACE_VERSION) {
        errno = EINVAL;
        return -1;
    }
    const size_t cap = kMaxRingRecords * ZTDEV_MSGTRACE_RECSIZE;
    unsigned char* ring = (unsigned char*)malloc(cap);
    if (!ring) {
        errno = ENOMEM;
        return -1;
    }
    ssize_t have = devzt_state_read("info.trace", ring, cap);
    size_t n = have > 0 ? (size_t)have : 0;
    if (n > req.size) n = req.size;
    n -= n % ZTDEV_MSGTRACE_RECSIZE;
    bool ok = copy_out(req.buf, ring, n);
    free(ring);
    if (!ok) {
        errno = EFAULT;
        return -1;
    }
    long long reported = devzt_state_get_int("info.trace_bytes", (long long)n);
    req.size = (uint32_t)reported;
    if (!copy_out((uintptr_t)call->arg, &req, sizeof req)) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

const devzt_handler kRows[] = {
    {ZTDEV_INFO_PATH, ZTDEV_VOLKMSGTRACE, describe_trace, act_trace},
};

}  // namespace

DEVZT_REGISTER(kRows)
