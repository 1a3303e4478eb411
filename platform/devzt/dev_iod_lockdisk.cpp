// Simulated I/O daemon device, lock-disk pass-through: the ioctl
// ZTDEV_IOD_PASSTHRU carrying the lock-disk read and write commands.
//
// The simulated driver checks the argument as a driver would (copy-in of the
// pass-through argument and of the command's seven words, EFAULT on a bad
// address, EINVAL on an unknown command) and succeeds; what it was given is
// in the call log:
//   ioctl /dev/zt/iod 0x564f4c58 handle=H command=0x564f4d2d words=W0,...,W6 -> 0

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "devzt_sim.h"
#include "ztdev_ioctl.h"

namespace {

bool is_lockdisk_command(int32_t command) {
    return (uint32_t)command == ZTDEV_LOCKDISK_READ || (uint32_t)command == ZTDEV_LOCKDISK_WRITE;
}

void describe_passthru(const devzt_call* call, char* out, size_t cap) {
    iod_passthru_arg pa;
    if (!devzt_copy_in(&pa, (uintptr_t)call->arg, sizeof pa)) {
        snprintf(out, cap, "arg=fault");
        return;
    }
    int n = snprintf(out, cap, "handle=%d command=0x%x", pa.handle, (unsigned)pa.command);
    if (n < 0 || (size_t)n >= cap || !is_lockdisk_command(pa.command)) return;
    lockdisk_io_arg io;
    if (!devzt_copy_in(&io, pa.address, sizeof io)) {
        snprintf(out + n, cap - (size_t)n, " words=fault");
        return;
    }
    snprintf(out + n, cap - (size_t)n, " words=%u,%u,%u,%u,%u,%u,%u", io.word[0], io.word[1], io.word[2], io.word[3],
             io.word[4], io.word[5], io.word[6]);
}

int act_passthru(const devzt_call* call) {
    iod_passthru_arg pa;
    if (!devzt_copy_in(&pa, (uintptr_t)call->arg, sizeof pa)) {
        errno = EFAULT;
        return -1;
    }
    if (!is_lockdisk_command(pa.command)) {
        errno = EINVAL;
        return -1;
    }
    lockdisk_io_arg io;
    if (!devzt_copy_in(&io, pa.address, sizeof io)) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

const devzt_handler kRows[] = {
    {ZTDEV_IOD_PATH, ZTDEV_IOD_PASSTHRU, describe_passthru, act_passthru},
};

}  // namespace

DEVZT_REGISTER(kRows)
