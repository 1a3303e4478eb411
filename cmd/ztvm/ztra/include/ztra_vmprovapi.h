// Configuration snapshot of the rule framework: the disk groups, volumes,
// plexes, subdisks and disks read once from the object bus into a tree and
// into per-disk-group arrays of record pointers.
//
// Contract:
//  - ztra_dg_getconfig_all runs inside the connection of doconnect(). The
//    caller passes a zero-filled ztra_list_head (usually a local) and owns it
//    and the returned ztra_config; every entry, record and array belongs to
//    the snapshot and is released by ztra_free_config(head, config), which
//    also works with either argument null. The head is emptied, so a second
//    release does nothing.
//  - Null results: ztra_dg_getconfig_all when no disk group was read or memory
//    ran out (the tree may still hold entries: release it with
//    ztra_free_config(head, NULL)); the navigation helpers for a null or
//    wrong-kind argument. The arrays they return are the caller's.
//  - Out of memory prints ":734:Memory allocation failure" and goes on
//    without what needed the memory; nothing ends the program.
//  - Messages go to the standard error stream through volpfmt; the dumps
//    write plain lines on the standard output when ZTRA_OBJ_DBG /
//    ZTRA_CFG_DBG are set (read at each call).
//  - Single-threaded; nothing here keeps process-wide state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ztapi.h"

// Type bits of tree entries (r_flags) and records (flags).
#define ZTRA_R_DG 0x1
#define ZTRA_R_VOL 0x2
#define ZTRA_R_PLEX 0x4
#define ZTRA_R_SD 0x8
#define ZTRA_R_DISK 0x10
#define ZTRA_R_ORPHAN 0x10000000u  // with PLEX or SD: held directly by the disk group

// Want bits: what to read, which arrays to fill, what to pre-load.
#define ZTRA_WANT_DG 0x10000u
#define ZTRA_WANT_VOL 0x20000u
#define ZTRA_WANT_PLEX 0x40000u
#define ZTRA_WANT_SD 0x80000u
#define ZTRA_WANT_DISK 0x100000u
#define ZTRA_WANT_QRL_PATH 0x200000u
#define ZTRA_WANT_QRL_CTLR 0x400000u
#define ZTRA_WANT_QRL_ENCL 0x800000u
#define ZTRA_WANT_BASE_VOL 0x1000000u
#define ZTRA_WANT_DCO_LOG 0x2000000u
#define ZTRA_WANT_MISC 0x4000000u
#define ZTRA_WANT_GAP 0x8000000u
#define ZTRA_WANT_ORPHAN 0x10000000u
#define ZTRA_WANT_IMPORTED 0x20000000u
#define ZTRA_WANT_CACHE 0x40000000u

// Entry type codes of ztra_add_entry.
enum ztra_entry_type {
    ztra_ztvm_diskgroup = 0,
    ztra_ztvm_volume = 1,
    ztra_ztvm_plex = 2,
    ztra_ztvm_subdisk = 3,
    ztra_ztvm_disk = 4,
    ztra_ztvm_orphan_plex = 5,
    ztra_ztvm_orphan_subdisk = 6,
};

enum ztra_vol_type {
    ZTRA_VOL_UNKNOWN = 0, ZTRA_VOL_RAID5 = 1, ZTRA_VOL_STRIPED = 2, ZTRA_VOL_CONCAT = 3,
    ZTRA_VOL_STRIPEDPRO = 4, ZTRA_VOL_CONCATPRO = 5, ZTRA_VOL_RELAYOUT = 6, ZTRA_VOL_MIXED = 8,
};
enum ztra_vol_state {
    ZTRA_VOL_UNINITIALIZED = 1, ZTRA_VOL_STARTED = 2, ZTRA_VOL_STOPPED = 4, ZTRA_VOL_DEGRADED = 8,
    ZTRA_VOL_UNUSABLE = 16, ZTRA_VOL_MISSING = 32,
};
enum ztra_plex_type {
    ZTRA_PLEX_RAID5LOG = 0, ZTRA_PLEX_DRL = 1, ZTRA_PLEX_SIMPLE = 2, ZTRA_PLEX_STRIPED = 3,
    ZTRA_PLEX_RAID5DATA = 4, ZTRA_PLEX_SNAPSHOT = 5,
};
enum ztra_plex_state {
    ZTRA_PLEX_ATTACHED = 0, ZTRA_PLEX_ATTACHING, ZTRA_PLEX_RECOVERING, ZTRA_PLEX_RECOVERABLE,
    ZTRA_PLEX_SNAPINPROGRESS, ZTRA_PLEX_SNAPREADY, ZTRA_PLEX_STOPPED, ZTRA_PLEX_FAILED, ZTRA_PLEX_UNUSABLE,
    ZTRA_PLEX_INVALID, ZTRA_PLEX_TEMPORARY, ZTRA_PLEX_UNINITIALIZED, ZTRA_PLEX_RELAYOUT, ZTRA_PLEX_DISABLED,
};
enum ztra_sd_usage {
    ZTRA_SD_DRL = 1, ZTRA_SD_RAID5_LOG = 2, ZTRA_SD_DCO = 4, ZTRA_SD_STRIPED_DATA = 8,
    ZTRA_SD_RAID5_DATA = 16, ZTRA_SD_SNAPSHOT = 32,
};
enum ztra_disk_type { ZTRA_DISK_SLICED = 0, ZTRA_DISK_SIMPLE, ZTRA_DISK_NOPRIV, ZTRA_DISK_NO_DA };
enum ztra_disk_state {
    ZTRA_DISK_DISCONNECTED = 0, ZTRA_DISK_OFFLINE, ZTRA_DISK_NOTSETUP, ZTRA_DISK_NOTINITIALIZED,
    ZTRA_DISK_IMPORTED, ZTRA_DISK_NOATTRS, ZTRA_DISK_FREE, ZTRA_DISK_DEPORTED, ZTRA_DISK_LOCKED,
    ZTRA_DISK_INACTIVE, ZTRA_DISK_IMPORTFAILED, ZTRA_DISK_FOREIGNOWNED,
};

#define ZTRA_NAMELEN 32  // text fields: at most 31 characters and the terminator

// One tree entry per object.
struct ztra_rec {
    uint32_t r_flags;          // type bits
    struct ztra_rec *r_next;   // next entry under the same parent (disk groups: next group)
    void *r_obj;               // the record
    struct ztra_rec *r_child;  // first child
    uint32_t r_nchild;
    struct ztra_rec *r_parent; // disk groups: the first disk-group entry
    struct ztra_rec *r_last;   // last child, so that appending never walks the chain
};

struct ztra_list_head {
    struct ztra_rec *lh_first;
    uint32_t lh_nent;
    struct ztra_rec *lh_last;  // last disk-group entry
};

// Records. Each begins with `flags` and ends with `entry`; the fields from
// `name` to the last property field are the block the reader fills.
struct ztra_dgconfig {
    uint32_t flags;
    char name[ZTRA_NAMELEN];
    uint32_t alertflags;
    int8_t current;    // 1: has the current disk group version
    int64_t freespace;
    int8_t imported;   // 1: imported, otherwise deported
    uint32_t numdisks;
    uint32_t numvolumes;
    int8_t relocated;
    int8_t sanflag;
    int8_t shared;
    int64_t size;
    uint32_t vcount, diskcount, oplcount, osdcount;  // entries added under the group
    struct ztra_rec *entry;
};

struct ztra_volconfig {
    uint32_t flags;
    char name[ZTRA_NAMELEN];
    uint32_t alertflags;
    int8_t hasdco, haslog, hassnap;
    uint32_t nummirrors;
    uint32_t ncol;
    int64_t size;
    uint32_t stripe_size;
    uint32_t type;       // ztra_vol_type
    uint32_t ztvmstate;  // ztra_vol_state
    uint32_t plcount;
    struct ztra_rec *entry;
    struct ztra_volconfig *vnext;  // set only by ztra_traverse_vol_level
};

struct ztra_plexconfig {
    uint32_t flags;
    char name[ZTRA_NAMELEN];
    uint32_t alertflags;
    uint32_t ncol;
    uint32_t stripe_size;
    uint32_t type;       // ztra_plex_type
    uint32_t ztvmstate;  // ztra_plex_state
    uint32_t sdcount;
    struct ztra_rec *entry;
};

struct ztra_sdconfig {
    uint32_t flags;
    char name[ZTRA_NAMELEN];
    uint32_t alertflags;
    uint32_t column;
    int64_t offset;
    int64_t pl_offset;
    int64_t size;
    uint32_t usage;   // ztra_sd_usage bits
    uint32_t ndisks;  // always 0: nothing is added under a subdisk
    struct ztra_rec *entry;
};

struct ztra_diskconfig {
    uint32_t flags;
    char name[ZTRA_NAMELEN];
    uint32_t alertflags;
    char daname[ZTRA_NAMELEN];
    uint32_t type;  // ztra_disk_type; no property fills it
    char dgname[ZTRA_NAMELEN];
    char dmname[ZTRA_NAMELEN];
    int8_t nohotuse;
    int64_t publen;
    int8_t reserved;
    int8_t spare;
    int64_t unallocated;
    uint32_t ztvmstate;  // ztra_disk_state
    uint32_t ndisks;     // stays 0
    struct ztra_rec *entry;
};

// Per disk group; an array its want bits do not ask for stays null with 0.
struct ztra_dgrecs {
    struct ztra_dgconfig *dg_rec;
    struct ztra_volconfig **vol_recs;
    uint32_t nvol_recs;
    struct ztra_plexconfig **plex_recs;  // plexes of the volumes
    uint32_t nplex_recs;
    struct ztra_sdconfig **sd_recs;      // subdisks of every plex in the tree
    uint32_t nsd_recs;
    struct ztra_diskconfig **disk_recs;
    uint32_t ndisk_recs;
    struct ztra_plexconfig **orphan_plex_recs;
    uint32_t norphan_plex_recs;
    struct ztra_sdconfig **orphan_sd_recs;
    uint32_t norphan_sd_recs;
};

struct ztra_config {
    uint32_t ndg;
    struct ztra_dgrecs *dgrecs[];  // ndg record sets in list order
};

// The snapshot's allocator, also for rules that keep lists of their own: a
// zero-filled block of size (4 bytes for 0), or null after ":734:Memory
// allocation failure"; never ends the program. ztra_snap_calloc, behind it,
// is weak so that a test program can make it fail on purpose.
void *ztra_snap_xmalloc(size_t size);
void *ztra_snap_calloc(size_t size);

// Builder and release.
struct ztra_config *ztra_dg_getconfig_all(struct ztra_list_head *lh, const char *dgname, uint32_t want);
void ztra_free_config(struct ztra_list_head *lh, struct ztra_config *cfg);
void ztra_free_list(struct ztra_list_head *lh);
struct ztra_config *ztra_alloc_config(struct ztra_list_head *lh);
uint32_t ztra_config_count(struct ztra_list_head *lh, struct ztra_rec *entry, uint32_t want);

// Tree operations: copy the block into a new record under parent (the head
// for a disk group). Null when memory runs out, for an unknown code, or when
// the parent is not of the kind that holds such an object.
struct ztra_rec *ztra_add_entry(struct ztra_list_head *lh, struct ztra_rec *parent, const void *block, int code);
struct ztra_rec *ztra_add_dg(struct ztra_list_head *lh, const struct ztra_dgconfig *block);
struct ztra_rec *ztra_add_vol(struct ztra_list_head *lh, struct ztra_rec *dg, const struct ztra_volconfig *block);
struct ztra_rec *ztra_add_plex(struct ztra_list_head *lh, struct ztra_rec *vol, const struct ztra_plexconfig *block);
struct ztra_rec *ztra_add_sd(struct ztra_list_head *lh, struct ztra_rec *plex, const struct ztra_sdconfig *block);
struct ztra_rec *ztra_add_disk(struct ztra_list_head *lh, struct ztra_rec *dg, const struct ztra_diskconfig *block);
struct ztra_rec *ztra_add_orphan_plex(struct ztra_list_head *lh, struct ztra_rec *dg,
                                      const struct ztra_plexconfig *block);
struct ztra_rec *ztra_add_orphan_subdisk(struct ztra_list_head *lh, struct ztra_rec *dg,
                                         const struct ztra_sdconfig *block);

// Array fillers: 0, or -1 (count 0, array null) when memory runs out.
int find_vol_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg);
int find_plex_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg);
int find_sd_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg);
int find_disk_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg);
int find_orphan_plex_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg);
int find_orphan_sd_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg);

// Navigation. Arrays are new (plcount / sdcount long, tree order) and
// released with free_plex_array / free_subdisk_array. The "to parent"
// helpers return the holding record: a volume, a plex, or the disk-group
// record for unassociated objects.
struct ztra_plexconfig **volume_to_plex_array(struct ztra_volconfig *vol);
void free_plex_array(struct ztra_plexconfig **arr);
void *plex_to_volume(struct ztra_plexconfig *plex);
void *subdisk_to_plex(struct ztra_sdconfig *sd);
struct ztra_sdconfig **plex_to_subdisk_array(struct ztra_plexconfig *plex);
void free_subdisk_array(struct ztra_sdconfig **arr);
uint32_t ztra_traverse_vol_level(struct ztra_rec *entry);

// Reading from the object bus (uses client_hdb). Statuses are object-bus
// statuses, 0 on success.
ZtStatus ztra_fetch_objects(const char *cls);  // on failure also closes the connection
int ztra_cache_objects(uint32_t want);
ZtStatus ztra_build_object_list(struct ztra_list_head *lh, const char *dgname, uint32_t want);
ZtStatus ztra_get_dg(const char *dgname, struct ztra_list_head *lh, uint32_t want);
ZtStatus ztra_get_volume(struct ztra_rec *dg, ObId dgid, struct ztra_list_head *lh, uint32_t want);
ZtStatus ztra_get_plex(struct ztra_rec *parent, ObId pid, struct ztra_list_head *lh, uint32_t want, int placement);
ZtStatus ztra_get_subdisk(struct ztra_rec *parent, ObId pid, struct ztra_list_head *lh, uint32_t want,
                          int placement);
ZtStatus ztra_get_disk(struct ztra_rec *dg, ObId dgid, struct ztra_list_head *lh);

// Diagnostic dumps (standard output).
void ztra_print_list(struct ztra_list_head *lh);  // when ZTRA_OBJ_DBG is set
void print_config_all(struct ztra_config *cfg);   // when ZTRA_CFG_DBG is set; null is allowed
void ztra_print_level(struct ztra_rec *entry);
void ztra_print_dgprops(struct ztra_dgconfig *r);
void ztra_print_volprops(struct ztra_volconfig *r);
void ztra_print_plexprops(struct ztra_plexconfig *r);
void ztra_print_sdprops(struct ztra_sdconfig *r);
void ztra_print_diskprops(struct ztra_diskconfig *r);

// The common opening of a snapshot rule: connect, build with `want` for
// dgname (the -g disk group, or null), dump, disconnect. Without a snapshot
// it prints ":5143:" (with a name) or ":5153:", releases the tree and returns
// null; the rule then returns non-zero. With one, the caller releases it with
// ztra_free_config(lh, cfg).
struct ztra_config *ztra_rule_snapshot(struct ztra_list_head *lh, const char *dgname, uint32_t want);
