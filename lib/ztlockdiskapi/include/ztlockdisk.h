/* libztldrgn: lock-disk API and cluster request socket, for programs outside
 * the volume manager that use the lock disks of a cluster.
 *
 * Conventions:
 *  - C linkage; link with -lztldrgn or dlopen "libztldrgn.so".
 *  - Every ztlockdisk_ operation returns its result and writes an error word
 *    through the caller's `error` pointer (which must not be null):
 *      open, close, init, reinit, deinit: 0 with the cluster daemon's status in
 *        the error word, or -1 with
 *          ECONNREFUSED  the daemon could not be reached (a fixed line is also
 *                        printed on standard error). The value is the
 *                        platform's own ECONNREFUSED (111 on Linux): compare
 *                        with the constant, not with a number;
 *          ZTCLUST_ENXIO (11) the exchange broke with ENXIO;
 *          ZTCLUST_EIO (1)    the exchange broke otherwise (the daemon went
 *                        away, a short reply), or the request was refused
 *                        before anything was sent (bad argument, a request
 *                        longer than 32 bits can count); errno holds the cause.
 *      read, write: 0, or the negative result of the driver's ioctl; the error
 *        word is the system error number of the call (0 after a success).
 *  - One connection per daemon request; nothing is kept between requests
 *    except the rendezvous directory and the I/O daemon device descriptor
 *    (both process-wide, fixed on first use, safe to first use from several
 *    threads). Descriptors are opened close-on-exec. A daemon that has gone
 *    away never raises SIGPIPE in the calling program.
 *  - Rendezvous: the daemon's socket is "<dir>/socket" with <dir>
 *    "/etc/zt/ztclust_request", or "<$__ZTVM_ROOT_DIR>/" followed by that
 *    path when the variable is set. The variable is read with secure_getenv:
 *    a set-user-id or set-group-id program always uses the fixed path. (The
 *    configuration daemon's client instead follows its real-user-id rule.)
 *  - Replies are written straight into the caller's buffers, in order: the
 *    daemon's status into the error word first, then the handle or the record.
 *    After a broken exchange those buffers may hold part of a reply.
 */
#ifndef ZTLOCKDISK_H
#define ZTLOCKDISK_H

#include <stdint.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZTLOCKDISK_API __attribute__((visibility("default")))
#else
#define ZTLOCKDISK_API
#endif

#define ZTCLUST_EIO 1
#define ZTCLUST_ENXIO 11

/* Names of lock disks: at most this many characters are sent. */
#define ZTLOCKDISK_NAME_MAX 31

/* The daemon's record of a lock disk, returned by init and reinit and given
 * back to open; its content is the daemon's. */
typedef struct lockdisk_record {
    unsigned char bytes[80];
} lockdisk_record;

/* Daemon requests. `handle` receives the lock-disk handle. */
ZTLOCKDISK_API int ztlockdisk_open(const lockdisk_record *record, int32_t *handle, int *error);
ZTLOCKDISK_API int ztlockdisk_close(int32_t handle, int *error);
/* name: at most ZTLOCKDISK_NAME_MAX characters are sent; data: datalen bytes
 * (may be null when datalen is 0); record receives the daemon's record. */
ZTLOCKDISK_API int ztlockdisk_init(const char *name, const void *data, uint32_t datalen, lockdisk_record *record, int *error);
ZTLOCKDISK_API int ztlockdisk_reinit(const char *name, const void *data, uint32_t datalen, lockdisk_record *record, int *error);
ZTLOCKDISK_API int ztlockdisk_deinit(uint32_t arg, int *error);

/* Lock-disk I/O through the I/O daemon device; request: four words whose
 * meaning is the driver's. */
ZTLOCKDISK_API int ztlockdisk_read(int32_t handle, const uint32_t request[4], int *error);
ZTLOCKDISK_API int ztlockdisk_write(int32_t handle, const uint32_t request[4], int *error);

/* Handle cells: 4-byte cells a caller may keep handles in. A new cell holds
 * 0 (fd_alloc) or the value (fd_alloc_set); null when no memory is left.
 * There is no release operation: a cell lives until the process ends (it
 * came from malloc, so free() is safe if the caller must). fd_get of a null
 * cell is -1. */
ZTLOCKDISK_API int32_t *ztlockdisk_fd_alloc(void);
ZTLOCKDISK_API int32_t *ztlockdisk_fd_alloc_set(int32_t value);
ZTLOCKDISK_API int32_t ztlockdisk_fd_get(const int32_t *cell);

/* The request socket. ztclust_open: a connected socket, or -1 with errno
 * (ENAMETOOLONG when the socket path does not fit an AF_UNIX address).
 * ztclust_send: sends one request (32-bit payload length and code in the
 * host's byte order, then the pieces) and reads the reply pieces in full;
 * returns 0, ZTCLUST_ENXIO or ZTCLUST_EIO. ztclust_close: closes the socket. */
ZTLOCKDISK_API int ztclust_open(void);
ZTLOCKDISK_API int ztclust_send(int sock, uint32_t code, const struct iovec *request, int nrequest, const struct iovec *reply,
                 int nreply);
ZTLOCKDISK_API void ztclust_close(int sock);

/* The pass-through ioctl on "/dev/zt/iod" (opened read-write on first use and
 * kept open; a failed open is tried again on the next call): the ioctl's
 * result, or -1 with errno when the device cannot be opened. */
ZTLOCKDISK_API int zt_lockdisk_ioctl(int32_t handle, int32_t command, void *arg);

#ifdef __cplusplus
}
#endif

#endif /* ZTLOCKDISK_H */
