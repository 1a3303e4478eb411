/* Volume driver ioctl interface: command words and argument layouts of the
 * driver's device nodes under /dev/zt, as the product and the device stand-in
 * (platform/devzt) both see them.
 *
 * Conventions:
 *  - Every layout here is for a 64-bit machine and is fixed: sizes and offsets
 *    carry static_asserts, and both sides include this one header.
 *  - Words are in the host's byte order.
 *  - Further device families add their words and layouts below, each in its
 *    own section.
 */
#ifndef ZTDEV_IOCTL_H
#define ZTDEV_IOCTL_H

#include <stddef.h>
#include <stdint.h>

#define ZTDEV_IOD_PATH "/dev/zt/iod"
#define ZTDEV_INFO_PATH "/dev/zt/info"
#define ZTDEV_CONFIG_PATH "/dev/zt/config"

/* ---- I/O daemon device: kernel requests of the client library ---- */
#define ZTDEV_VOLW 0x564F4C57UL /* kernel object request */
#define ZTDEV_VOLR 0x564F4C52UL /* read the number of I/O daemons (arg: int *) */
#define ZTDEV_VOLQ 0x564F4C51UL /* set the number of I/O daemons (arg: the int) */

/* ---- I/O daemon device: pass-through requests (lock disks) ---- */
#define ZTDEV_IOD_PASSTHRU 0x564F4C58UL
#define ZTDEV_LOCKDISK_READ 0x564F4D2DU
#define ZTDEV_LOCKDISK_WRITE 0x564F4D2EU

/* Argument of ZTDEV_IOD_PASSTHRU: the lock-disk handle, the pass-through
 * command and the address of that command's own argument. The address has
 * a whole 8-byte slot at offset 8 so no pointer is ever cut to 32 bits. */
struct iod_passthru_arg {
    int32_t handle;   /* offset 0 */
    int32_t command;  /* offset 4 */
    uint64_t address; /* offset 8: (uintptr_t) of the command's argument */
};

/* Argument of ZTDEV_LOCKDISK_READ and ZTDEV_LOCKDISK_WRITE: seven words built
 * from the caller's four-word request r[0..3]. Words 0 and 1 are the
 * driver's own and are sent as zero. */
struct lockdisk_io_arg {
    uint32_t word[7]; /* 0, 0, r[3], r[2], r[0], r[1], 0 */
};

#ifdef __cplusplus
static_assert(sizeof(struct iod_passthru_arg) == 16, "iod_passthru_arg is 16 bytes");
static_assert(offsetof(struct iod_passthru_arg, handle) == 0, "handle at 0");
static_assert(offsetof(struct iod_passthru_arg, command) == 4, "command at 4");
static_assert(offsetof(struct iod_passthru_arg, address) == 8, "address at 8");
static_assert(sizeof(struct lockdisk_io_arg) == 28, "lockdisk_io_arg is 28 bytes");
#else
_Static_assert(sizeof(struct iod_passthru_arg) == 16, "iod_passthru_arg is 16 bytes");
_Static_assert(offsetof(struct iod_passthru_arg, address) == 8, "address at 8");
_Static_assert(sizeof(struct lockdisk_io_arg) == 28, "lockdisk_io_arg is 28 bytes");
#endif

/* ---- Info device: message trace (layout owned by the trace tool's section) ---- */
#define ZTDEV_VOLKMSGTRACE 0x564F4CE3UL

/* Argument of ZTDEV_VOLKMSGTRACE. The driver copies up to `size` bytes of
 * whole 128-byte trace records (in its own big-endian layout) to `buf` and
 * returns in `size` the bytes it placed. */
#define ZTDEV_MSGTRACE_VERSION 8
#define ZTDEV_MSGTRACE_RECSIZE 128
struct msgtrace_request {
    int32_t version;  /* offset 0: ZTDEV_MSGTRACE_VERSION */
    int32_t reserved; /* offset 4: the driver's; callers send zero */
    int32_t dflag;    /* offset 8: 1 with the tool's -d, else 0 */
    uint32_t size;    /* offset 12: in: buffer bytes; out: bytes placed */
    uint64_t buf;     /* offset 16: (uintptr_t) of the buffer */
};

#ifdef __cplusplus
static_assert(sizeof(struct msgtrace_request) == 24, "msgtrace_request is 24 bytes");
static_assert(offsetof(struct msgtrace_request, dflag) == 8, "dflag at 8");
static_assert(offsetof(struct msgtrace_request, size) == 12, "size at 12");
static_assert(offsetof(struct msgtrace_request, buf) == 16, "buf at 16");
#else
_Static_assert(sizeof(struct msgtrace_request) == 24, "msgtrace_request is 24 bytes");
_Static_assert(offsetof(struct msgtrace_request, buf) == 16, "buf at 16");
#endif

#endif /* ZTDEV_IOCTL_H */
