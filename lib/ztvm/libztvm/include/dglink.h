// Linking of the variable-size configuration replies in place: the offsets
// and counts of a reply block become pointers into the same block.
//
// Each linker first checks the whole block against its length (every array,
// record head and tail, string and its NUL must lie inside it; a cursor may
// end exactly at the end) and only then writes any pointer. On a malformed
// block it returns -1 with vol_errno 3 and has written and allocated nothing;
// the caller still owns the block. On success it returns 0.
//
// Information record lists are separate allocations (info_node); if a node
// cannot be allocated the process prints a fixed line and exits with status 5.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "volrecs.h"

// One dgcfg filling the block: arrays from offset 1136 as flags select.
int dgcfg_link(void *blk, size_t len, uint32_t flags);
// A dgcfg_all block with the disk groups linked with flags.
int dgcfg_all_link(void *blk, size_t len, uint32_t flags);
// A dginfo block (empty arrays get null slots).
int dginfo_link(void *blk, size_t len);
// A volbootinfo block.
int volboot_link(void *blk, size_t len);

// Release the information record list of cfg linked with flags (and set its
// slot to null). Does nothing unless flags held both CFG_RECS and CFG_INFO,
// since the slot is the daemon's otherwise; a null cfg does nothing.
void dgcfg_free_infos(dgcfg *cfg, uint32_t flags);
// The same for every disk group of a dgcfg_all.
void dgcfg_all_free_infos(dgcfg_all *all, uint32_t flags);

// Offset of the first array of a dgcfg block: 1136 aligned up to 8.
inline size_t dgcfg_data_start() { return (DGCFG_HDRSIZE + 7u) & ~size_t(7); }
inline size_t vol_align8(size_t v) { return (v + 7u) & ~size_t(7); }
