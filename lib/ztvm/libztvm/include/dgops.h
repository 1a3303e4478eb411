// Disk group requests: selection of the current disk group, boot and default
// names, import, deport, flush, updates, information and the configuration
// requests whose replies are linked in place (dglink.h).
//
// Results: 0 or -1 with vol_errno, or a block owned by the caller (free) or
// null with vol_errno. A configuration block linked with CFG_RECS | CFG_INFO
// also owns an information record list: release it with dgcfg_free_infos
// (dgcfg_all_free_infos) before freeing the block. Bad names and ids (too
// long, empty) fail with 75 before anything is sent.
//
// Process-wide state: _ztvm_import_id (clntipc.h), set by dg_set_current and
// dg_set_current_id and sent with every connect; the two name buffers of
// dg_get_boot and dg_get_default, each overwritten by its next call.
#pragma once

#include <stdint.h>

#include "volrecs.h"

int dg_set_current(const char *name);   // 66; 67 when there is no such disk group
int dg_set_current_id(const char *id);  // 67
char *dg_get_boot(void);                // 237: static buffer, always terminated
char *dg_get_default(void);             // 238: static buffer, always terminated
// The disk group to use: name, else ZTVM_DEFAULTDG, else the daemon's
// default; "defaultdg" means "not given" and "bootdg" the boot disk group.
// Null when the daemon cannot say.
const char *dgchoose(const char *name);

// Import (81): name, id and new name may be null; bytes7 points at 7 bytes
// and opts at three option words (opts[1..2] go out only when opts[0] holds
// 0x10); text may be null. Sent again while the daemon answers 22.
int dg_import(const char *name, const char *id, const char *newname, const unsigned char *bytes7,
              const uint32_t *opts, const char *text);
int dg_deport(const char *name);
int dg_deport_id(const char *id);
int dg_deport_rename(const char *name, const char *newname, const char *text, uint32_t flags);
int dg_deport_id_rename(const char *id, const char *newname, const char *text, uint32_t flags);
int dg_flush_name(const char *name, uint32_t flags);
int dg_flush_id(const char *id, uint32_t flags);
int dg_prop_update(const char *name, const uint32_t *opts);  // 111
int dg_set(const char *name, const uint32_t *opts);          // 113
// 175; a failure leaves the daemon's details in vol_err_volop and friends.
int dg_pr_update(const dgrec *dg, uint32_t word);
// 1 fenced, 0 not, -1 failure (the header-only configuration reply).
int dg_io_fenced(const char *name);
int dg_io_fenced_id(const char *id);

dgcfg *dg_getconfig(uint32_t flags);                      // 68, current disk group
dgcfg *dg_getconfig_name(const char *name, uint32_t flags);   // 70
dgcfg *dg_getconfig_diskdev(const char *dev, uint32_t flags); // 70
dgcfg *dg_getconfig_id(const char *id, uint32_t flags);       // 71
// 74: pattern begins with its own length, a big-endian 16-bit value.
dgcfg *dg_getconfig_search(const unsigned char *pattern, uint32_t flags);
dgcfg_all *dg_getconfig_all(uint32_t flags);              // 69, second word 2
dgcfg_all *dg_config_cache(uint32_t flags, uint32_t word); // 69, flags unmasked

dginfo *dg_get_info_name(const char *name);  // 101
dginfo *dg_get_info_id(const char *id);      // 102
