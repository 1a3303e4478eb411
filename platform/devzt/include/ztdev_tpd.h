/* Exchange interface of the other vendors' multipath drivers (Alternate
 * Pathing, vpath) as the path-driver plug-ins and the device stand-in
 * (platform/devzt/dev_tpd.cpp) both see it, and the 32-bit device numbers
 * those drivers and the plug-ins work with.
 *
 * Conventions:
 *  - Layouts are for a 64-bit machine and fixed (static_asserts below); the
 *    words are in the host's byte order.
 *  - Device numbers are 32 bits throughout: 14 bits of major number above
 *    18 bits of minor number, the slice in the low bits of the minor. A
 *    Linux dev_t whose major or minor does not fit has no 32-bit form.
 */
#ifndef ZTDEV_TPD_H
#define ZTDEV_TPD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#define ZTDEV_AP_ADMIN_PATH "/dev/ap/admin"
#define ZTDEV_VPATH_ADMIN_PATH "/dev/vpath_config"

/* Which metanode a path belongs to (arg: struct qrl_get_metanode *). */
#define QRL_XCHG_GET_METANODE 0x51524C2AUL
/* The sub-paths of a metanode (arg: struct qrl_get_paths *). */
#define QRL_XCHG_GET_PATHS 0x51524C29UL

/* Buffer size the plug-ins always pass to QRL_XCHG_GET_PATHS, and so the
 * most sub-paths they read. */
#define QRL_PATHS_BUFSIZE 4096U
#define QRL_PATHS_MAX (QRL_PATHS_BUFSIZE / 4U)

struct qrl_get_metanode {
    uint32_t path_dev; /* offset 0, in: the path's device number */
    uint32_t meta_dev; /* offset 4, out: its metanode's device number */
};

/* The driver writes min(sub-paths, bufsize / 4) device numbers into the
 * buffer and the number of sub-paths it has into count (which may be more
 * than it wrote). The address has a whole 8-byte slot. */
struct qrl_get_paths {
    uint32_t meta_dev; /* offset 0, in */
    uint32_t bufsize;  /* offset 4, in: bytes at buf */
    uint64_t buf;      /* offset 8, in: (uintptr_t) of a uint32_t array */
    uint32_t count;    /* offset 16, out */
    uint32_t reserved; /* offset 20, sent as 0 */
};

#define ZT_DEV32_MINORBITS 18
#define ZT_DEV32_MAXMAJ 0x3fffU
#define ZT_DEV32_MAXMIN 0x3ffffU

/* 32-bit form of a Linux device number into *out: 0, or -1 when its major
 * or minor number is too large. */
static inline int zt_dev32_from_dev(dev_t d, uint32_t *out) {
    unsigned long long maj = major(d), min = minor(d);
    if (maj > ZT_DEV32_MAXMAJ || min > ZT_DEV32_MAXMIN) return -1;
    *out = (uint32_t)((maj << ZT_DEV32_MINORBITS) | min);
    return 0;
}

/* The Linux device number of a 32-bit one (always representable). */
static inline dev_t zt_dev32_to_dev(uint32_t d) {
    return makedev(d >> ZT_DEV32_MINORBITS, d & ZT_DEV32_MAXMIN);
}

#ifdef __cplusplus
static_assert(sizeof(struct qrl_get_metanode) == 8, "qrl_get_metanode is 8 bytes");
static_assert(offsetof(struct qrl_get_metanode, meta_dev) == 4, "meta_dev at 4");
static_assert(sizeof(struct qrl_get_paths) == 24, "qrl_get_paths is 24 bytes");
static_assert(offsetof(struct qrl_get_paths, bufsize) == 4, "bufsize at 4");
static_assert(offsetof(struct qrl_get_paths, buf) == 8, "buf at 8");
static_assert(offsetof(struct qrl_get_paths, count) == 16, "count at 16");
#else
_Static_assert(sizeof(struct qrl_get_metanode) == 8, "qrl_get_metanode is 8 bytes");
_Static_assert(sizeof(struct qrl_get_paths) == 24, "qrl_get_paths is 24 bytes");
_Static_assert(offsetof(struct qrl_get_paths, buf) == 8, "buf at 8");
#endif

#endif
