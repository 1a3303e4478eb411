// The lock-disk API: daemon requests over the cluster request socket, and
// read and write through the I/O daemon device's pass-through ioctl.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ztclust_wire.h"
#include "ztdev_ioctl.h"
#include "ztlockdisk.h"

// Replies copy sizeof(lockdisk_record) bytes straight into the caller's record, so the public type
// must match the wire size exactly.
static_assert(sizeof(lockdisk_record) == kLockdiskRecordSize, "lockdisk_record is 80 bytes");

namespace {

const char kNoConnOpen[] = "ZtVM ERROR K-5-2-9166 lockdisk_open: Can't connect to ztclustipc\n";
const char kNoConnClose[] = "ZtVM ERROR K-5-2-9163 lockdisk_close: Cannot connect to ztclustipc \n";
const char kNoConnInit[] = "ZtVM ERROR K-5-2-9165 lockdisk_init: Can't connect to ztclustipc\n";
const char kNoConnDeinit[] = "ZtVM ERROR K-5-2-9164 lockdisk_deinit: Cannot connect to ztclustipc \n";
const char kNoConnReinit[] = "ZtVM ERROR K-5-2-9167 lockdisk_reinit: Can't connect to ztclustipc\n";

// The I/O daemon device: opened on first use and kept. g_iod_lock only
// serialises the first open, so concurrent first users open it once.
int g_iod = -1;  // read with __atomic_load_n; written under g_iod_lock
pthread_mutex_t g_iod_lock = PTHREAD_MUTEX_INITIALIZER;

// The fast path reads the descriptor without the lock; only a thread that sees none takes the lock
// and checks again, so concurrent first users open the device once. A failed open leaves g_iod at
// -1, so the next call tries again.
int iod_fd() {
    int fd = __atomic_load_n(&g_iod, __ATOMIC_ACQUIRE);
    if (fd >= 0) return fd;
    pthread_mutex_lock(&g_iod_lock);
    fd = g_iod;
    if (fd < 0) {
        fd = open(ZTDEV_IOD_PATH, O_RDWR | O_CLOEXEC);
        if (fd >= 0) __atomic_store_n(&g_iod, fd, __ATOMIC_RELEASE);
    }
    // errno from open is kept across the unlock so the caller of zt_lockdisk_ioctl sees why the
    // device could not be opened.
    int err = errno;
    pthread_mutex_unlock(&g_iod_lock);
    errno = err;
    return fd;
}

// Refusal before anything is sent: no line, error 1, errno the cause.
int refuse(int* error, int cause) {
    errno = cause;
    *error = ZTCLUST_EIO;
    return -1;
}

// One daemon request on its own connection. reply[0] must be the caller's
// error word, so the daemon's status lands there.
int request(const char* noconn, uint32_t code, const iovec* req, int nreq, const iovec* reply, int nreply,
            int* error) {
    // Every request gets a fresh connection, closed before returning whatever the outcome.
    int sock = ztclust_open();
    if (sock < 0) {
        fputs(noconn, stderr);
        *error = ECONNREFUSED;
        return -1;
    }
    int rc = ztclust_send(sock, code, req, nreq, reply, nreply);
    // errno is saved across ztclust_close so the caller still sees the exchange's cause.
    int err = errno;
    ztclust_close(sock);
    errno = err;
    // On failure, ztclust_send's ZTCLUST_ENXIO or ZTCLUST_EIO replaces any status already written
    // into the error word; on success the word holds the daemon's status, placed there through
    // reply[0].
    if (rc != 0) {
        *error = rc;
        return -1;
    }
    return 0;
}

int init_request(const char* noconn, uint32_t code, const char* name, const void* data, uint32_t datalen,
                 lockdisk_record* record, int* error) {
    // With no error word there is nowhere to report, so the call returns -1 without touching
    // errno.
    if (!error) return -1;
    if (!name || !record || (datalen && !data)) return refuse(error, EINVAL);
    // The sum is taken in 64 bits so it cannot wrap: a datalen of 0xFFFFFFFF plus the header
    // exceeds UINT32_MAX and is refused with EMSGSIZE.
    if ((uint64_t)sizeof(lockdisk_init_header) + datalen > UINT32_MAX) return refuse(error, EMSGSIZE);
    lockdisk_init_header hdr;
    // Zeroing first means a short name is padded with zeros and no stale stack bytes are sent; at
    // most ZTLOCKDISK_NAME_MAX characters are copied, without a terminator.
    memset(&hdr, 0, sizeof hdr);
    memcpy(hdr.name, name, strnlen(name, ZTLOCKDISK_NAME_MAX));
    hdr.datalen = datalen;
    iovec req[2] = {{&hdr, sizeof hdr}, {const_cast<void*>(data), datalen}};
    iovec reply[2] = {{error, sizeof(int32_t)}, {record, sizeof *record}};
    return request(noconn, code, req, 2, reply, 2, error);
}

int lockdisk_io(uint32_t command, int32_t handle, const uint32_t r[4], int* error) {
    if (!error) return -1;
    if (!r) {
        *error = EINVAL;
        return -1;
    }
    // Two zero words lead, then the request words in the order 3, 2, 0, 1, then a trailing zero.
    lockdisk_io_arg io = {{0, 0, r[3], r[2], r[0], r[1], 0}};
    // errno is cleared first so the error word reads 0 after a call that succeeds without setting
    // it.
    errno = 0;
    int rc = zt_lockdisk_ioctl(handle, (int32_t)command, &io);
    *error = errno;
    // Negative ioctl results pass through; any non-negative result becomes 0.
    return rc < 0 ? rc : 0;
}

}  // namespace

// Replies write exactly four bytes into the caller's int error word.
static_assert(sizeof(int) == sizeof(int32_t), "the error word is 32 bits");

extern "C" int ztlockdisk_open(const lockdisk_record* record, int32_t* handle, int* error) {
    if (!error) return -1;
    if (!record || !handle) return refuse(error, EINVAL);
    iovec req[1] = {{const_cast<lockdisk_record*>(record), sizeof *record}};
    iovec reply[2] = {{error, sizeof(int32_t)}, {handle, sizeof *handle}};
    return request(kNoConnOpen, ZTCLUST_OPEN, req, 1, reply, 2, error);
}

extern "C" int ztlockdisk_close(int32_t handle, int* error) {
    if (!error) return -1;
    iovec req[1] = {{&handle, sizeof handle}};
    iovec reply[1] = {{error, sizeof(int32_t)}};
    return request(kNoConnClose, ZTCLUST_CLOSE, req, 1, reply, 1, error);
}

extern "C" int ztlockdisk_init(const char* name, const void* data, uint32_t datalen, lockdisk_record* record,
                               int* error) {
    return init_request(kNoConnInit, ZTCLUST_INIT, name, data, datalen, record, error);
}

extern "C" int ztlockdisk_reinit(const char* name, const void* data, uint32_t datalen, lockdisk_record* record,
                                 int* error) {
    return init_request(kNoConnReinit, ZTCLUST_REINIT, name, data, datalen, record, error);
}

extern "C" int ztlockdisk_deinit(uint32_t arg, int* error) {
    if (!error) return -1;
    iovec req[1] = {{&arg, sizeof arg}};
    iovec reply[1] = {{error, sizeof(int32_t)}};
    return request(kNoConnDeinit, ZTCLUST_DEINIT, req, 1, reply, 1, error);
}

extern "C" int ztlockdisk_read(int32_t handle, const uint32_t request[4], int* error) {
    return lockdisk_io(ZTDEV_LOCKDISK_READ, handle, request, error);
}

extern "C" int ztlockdisk_write(int32_t handle, const uint32_t request[4], int* error) {
    return lockdisk_io(ZTDEV_LOCKDISK_WRITE, handle, request, error);
}

extern "C" int32_t* ztlockdisk_fd_alloc(void) { return static_cast<int32_t*>(calloc(1, sizeof(int32_t))); }

extern "C" int32_t* ztlockdisk_fd_alloc_set(int32_t value) {
    int32_t* cell = static_cast<int32_t*>(malloc(sizeof(int32_t)));
    if (cell) *cell = value;
    return cell;
}

extern "C" int32_t ztlockdisk_fd_get(const int32_t* cell) { return cell ? *cell : -1; }

extern "C" int zt_lockdisk_ioctl(int32_t handle, int32_t command, void* arg) {
    int fd = iod_fd();
    if (fd < 0) return -1;
    iod_passthru_arg pa;
    memset(&pa, 0, sizeof pa);
    pa.handle = handle;
    pa.command = command;
    // The argument's address travels as a 64-bit number in a zeroed pass-through block, so unused
    // fields reach the driver as zero.
    pa.address = (uint64_t)(uintptr_t)arg;
    return ioctl(fd, ZTDEV_IOD_PASSTHRU, &pa);
}
