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
#include <unistd.h>

#include "devzt_sim.h"
#include "ztdev_ioctl.h"

namespace {

// Largest ring the simulated driver keeps.
constexpr size_t kMaxRingRecords = 4096;

void describe_trace(const devzt_call* call, char* out, size_t cap) {
    msgtrace_request req;
    if (!devzt_copy_in(&req, (uintptr_t)call->arg, sizeof req)) {
        snprintf(out, cap, "arg=fault");
        return;
    }
    snprintf(out, cap, "version=%d reserved=%d dflag=%d size=%u", req.version, req.reserved, req.dflag, req.size);
}

int act_trace(const devzt_call* call) {
    msgtrace_request req;
    if (!devzt_copy_in(&req, (uintptr_t)call->arg, sizeof req)) {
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
    bool ok = devzt_copy_out(req.buf, ring, n);
    free(ring);
    if (!ok) {
        errno = EFAULT;
        return -1;
    }
    long long reported = devzt_state_get_int("info.trace_bytes", (long long)n);
    req.size = (uint32_t)reported;
    if (!devzt_copy_out((uintptr_t)call->arg, &req, sizeof req)) {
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
