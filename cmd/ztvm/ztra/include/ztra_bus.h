// Walking the object bus without the snapshot, for the rules that list the
// disk groups and the objects below them themselves.
//
// Contract:
//  - Everything runs inside the connection of doconnect() and passes
//    client_hdb. Messages go to the standard error stream through volpfmt.
//  - A walk keeps what it holds in a zero-filled ztra_bus_walk: per level (disk
//    group, volume, plex, subdisk, disk) the id list and the property set in
//    hand, and the two sets of a provider call. ztra_bus_fail releases all
//    of it, so every failure path is one call.
//  - Single-threaded; no process-wide state beyond the connection.
#pragma once

#include <stdint.h>

#include "ztapi.h"
#include "ztra_prop.h"

enum { ZTRA_BUS_DG, ZTRA_BUS_VOL, ZTRA_BUS_PLEX, ZTRA_BUS_SD, ZTRA_BUS_DISK, ZTRA_BUS_DEPTH };

struct ztra_bus_walk {
    ObId *ids[ZTRA_BUS_DEPTH];      // id list of each level, or null
    uint32_t n[ZTRA_BUS_DEPTH];     // its count
    PsPropset sets[ZTRA_BUS_DEPTH]; // property set of the object in hand, or null
    PsPropset in, out;               // provider call sets, or null
};

// Lists the children (ObGetChildObjects) or the parents (ObGetParentObjects)
// of `id` of class `cls` into level `level`, releasing a list held there.
ZtStatus ztra_bus_children(struct ztra_bus_walk *w, int level, ObId id, const char *cls);
ZtStatus ztra_bus_parents(struct ztra_bus_walk *w, int level, ObId id, const char *cls);
// Gets the property set of `id` into level `level`, releasing one held there.
ZtStatus ztra_bus_props(struct ztra_bus_walk *w, int level, ObId id);
// Releases the property set / the id list of one level.
void ztra_bus_drop_set(struct ztra_bus_walk *w, int level);
void ztra_bus_drop_ids(struct ztra_bus_walk *w, int level);
// Releases the two sets of a provider call.
void ztra_bus_drop_call(struct ztra_bus_walk *w);
// Releases everything the walk holds.
void ztra_bus_release(struct ztra_bus_walk *w);

// The failure exit of a walk: prints `msg` with the status (VOLPFMT_ERROR),
// releases everything held, disconnects and returns 7.
int ztra_bus_fail(struct ztra_bus_walk *w, const char *msg, ZtStatus status);

// Opens a walk: connects, lists the disk groups into level 0 and pre-loads
// the classes of `preload` (null-terminated) in order. Returns 0, or 7 when
// the disk groups cannot be listed (":4928:" after the disconnect) or a
// pre-load failed (ztra_fetch_objects has printed ":5135:" and disconnected);
// after either no further object-bus call is made.
int ztra_bus_start(struct ztra_bus_walk *w, const char *const *preload);

// Reads disk group i of level 0: its property set into level 0, "Name" into
// `name` (ZTRA_NAMELEN) and "imported". Returns 1 when the group is to be
// checked (imported, and named by -g when -g was given), 0 when it is passed
// over (a missing "Name" or "imported", another name, not imported; its set
// is released), 7 after ":4937:" and the failure exit. Sets *found when -g
// names the group, before the imported test.
int ztra_bus_group(struct ztra_bus_walk *w, uint32_t i, char *name, int *found);

// Calls provider method `method` of `id` (interface zmpt_ztvm_guid) with two
// new sets, an empty input set w->in and the output set w->out, releasing
// sets held there. Returns the status of the call (or of a set's creation).
ZtStatus ztra_bus_call(struct ztra_bus_walk *w, ObId id, uint32_t method);

// The INFO line of a disk group without a RAID-5 volume to look at.
void ztra_bus_no_raid5(const char *dgname);

// Checks one disk group that ztra_bus_group selected; returns 0, or 7 after
// the failure exit.
typedef int (*ztra_bus_group_fn)(struct ztra_bus_walk *w, ObId dgid, const char *dgname);
struct ztra_line;
// A whole rule check: ztra_bus_start with `preload`, the `heading` rows,
// each selected disk group through `check` (its set released after), then
// ztra_bus_finish. Returns 0, or 7 when the walk failed.
int ztra_bus_run(const char *const *preload, const struct ztra_line *heading, ztra_bus_group_fn check);

// Closes a walk that ran through: releases what is held, disconnects, prints
// ":5143:" when -g named no group, the Done line with -v and the closing
// empty line. Returns 0.
int ztra_bus_finish(struct ztra_bus_walk *w, int found);
