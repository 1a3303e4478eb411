// Simulated I/O daemon device, kernel requests of the client library: the
// object request 'VOLW', and the number of kernel I/O daemons 'VOLR' (read)
// and 'VOLQ' (set).
//
// State keys:
//   iod.count   number of I/O daemons (default 2)
//   iod.rlink   what 'VOLW' with the rlink-connected sub-command writes into
//               the caller's result word (default 0; absent word: not written)
// Log words:
//   VOLW  id1=<16 hex> id2=<16 hex> sub=0x... result=<address or 0>
//   VOLR  (none)    VOLQ  n=<value>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include "devzt_sim.h"
#include "ztdev_ioctl.h"
// The argument layout shared with the client library.
#include "../../lib/ztvm/libztvm/include/volrecs.h"

namespace {

// Copies in and out of the caller's memory like a driver: a bad address is
// EFAULT, not a crash.
bool copy_in(void* dst, const void* src, size_t len) {
    if (src == nullptr) return false;
    struct iovec local = {dst, len};
    struct iovec remote = {const_cast<void*>(src), len};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}
bool copy_out(void* dst, const void* src, size_t len) {
    if (dst == nullptr) return false;
    struct iovec local = {const_cast<void*>(src), len};
    struct iovec remote = {dst, len};
    return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}

void hex8(const unsigned char* p, char* out) {
    for (int i = 0; i < 8; i++) snprintf(out + 2 * i, 3, "%02x", p[i]);
}

void describe_volw(const devzt_call* c, char* out, size_t cap) {
    vol_objreq rq;
    if (!copy_in(&rq, c->arg, sizeof rq)) {
        snprintf(out, cap, "arg=fault");
        return;
    }
    char a[17], b[17];
    hex8(rq.or_id1, a);
    hex8(rq.or_id2, b);
    snprintf(out, cap, "id1=%s id2=%s sub=0x%x result=%s", a, b, (unsigned)rq.or_subcmd,
             rq.or_result ? "set" : "null");
}

int act_volw(const devzt_call* c) {
    vol_objreq rq;
    if (!copy_in(&rq, c->arg, sizeof rq)) {
        errno = EFAULT;
        return -1;
    }
    if (rq.or_subcmd != VOL_OBJ_RLINK_CONNECTED) {
        errno = EINVAL;
        return -1;
    }
    int v = (int)devzt_state_get_int("iod.rlink", 0);
    if (!copy_out(rq.or_result, &v, sizeof v)) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

int act_volr(const devzt_call* c) {
    int n = (int)devzt_state_get_int("iod.count", 2);
    if (!copy_out(c->arg, &n, sizeof n)) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

void describe_volq(const devzt_call* c, char* out, size_t cap) {
    snprintf(out, cap, "n=%d", (int)(intptr_t)c->arg);
}

int act_volq(const devzt_call* c) {
    int n = (int)(intptr_t)c->arg;
    if (n < 0) {
        errno = EINVAL;
        return -1;
    }
    devzt_state_put_int("iod.count", n);
    return 0;
}

const devzt_handler kRows[] = {
    {ZTDEV_IOD_PATH, ZTDEV_VOLW, describe_volw, act_volw},
    {ZTDEV_IOD_PATH, ZTDEV_VOLR, nullptr, act_volr},
    {ZTDEV_IOD_PATH, ZTDEV_VOLQ, describe_volq, act_volq},
};

static_assert(ZTDEV_VOLW == VOL_IOCTL_VOLW && ZTDEV_VOLR == VOL_IOCTL_VOLR && ZTDEV_VOLQ == VOL_IOCTL_VOLQ,
              "one set of command words");

}  // namespace

DEVZT_REGISTER(kRows)
