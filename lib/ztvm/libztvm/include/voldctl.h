// Daemon control, cluster requests and the kernel requests on the I/O daemon
// device "/dev/zt/iod".
//
// Results are 0 or -1 with vol_errno (the daemon's status), or a block owned
// by the caller (free) or null. Device failures leave errno set.
// Process-wide state: the daemon channel (clntipc.h) and the descriptor that
// vol_object_ioctl opens on first use and keeps for the life of the process.
#pragma once

#include <stdint.h>

#include "volrecs.h"

int voldctl_init(const char *text);        // 92
int voldctl_hostid(const char *text);      // 93
int voldctl_default_dg(const char *text);  // 94
int voldctl_boot_dg(const char *text);     // 95
// Shared sender of 92 and 93: u32 length with the NUL, the text with it.
int init_or_hostid(uint32_t code, const char *text);
// 96: the volboot contents, linked (volrecs.h); null with vol_errno.
volbootinfo *voldctl_get_volboot(void);
int voldctl_vold_enable(void);   // 97
int voldctl_vold_disable(void);  // 98
int voldctl_vold_status(void);   // 99
// 100: 0 also when the daemon went away after the request was sent; the
// request is never sent again over a new connection.
int voldctl_vold_stop(void);
int voldctl_initqrl(void);       // 110
// 227: the payload is w1, w2, w3, w3 (16 bytes). The reply block is the
// caller's.
void *ipc_getconfig_all(uint32_t w1, uint32_t w2, uint32_t w3);
// 249: prints the cluster message log on the standard output; nothing when
// the request fails.
void voldctl_get_msgdump(void);

int volclust_join(void);                                   // 124
int volclust_init(const char *text, uint32_t word);        // 125
int volclust_stop(void);                                   // 126
int volclust_set_role(uint32_t role, const void *bytes16); // 127
int volclust_get_info(void *buf);        // 142: VOLCLUST_INFO_SIZE bytes
int volclust_get_dgpolicies(void *buf);  // 143: VOLCLUST_DGPOLICIES_SIZE bytes

// The kernel object request ('VOLW'): the ioctl's result, or -1 when the
// device cannot be opened.
int vol_object_ioctl(const void *id1, const void *id2, uint32_t subcmd, int *result);
// 1 when the driver reports the rlink connected, else 0.
int rlink_get_conn_state(const void *id1, const void *id2);
// Raise the number of kernel I/O daemons to n (never lowers it): 0, or -1
// when the device cannot be opened or an ioctl fails.
int setiodaemoncount(int n);
