// The volume walk shared by the volume rules, the plex visitor and the
// volume kinds.
//
// A volume rule is its data (ztra_skel.h), a `ztra_walk` and a per-volume
// function; its ztra_run_rule is `return ztra_volume_walk(&walk);`. The walk
// takes the snapshot of the -g disk group (or all), prints the heading rows,
// then per disk group hands each volume of `vol_recs`, in order, to the
// per-volume function, which prints its findings and returns whether the
// rule looks at that volume. A group where it looked at none gets the
// `none` rows (with the disk group name). Then the snapshot is released,
// the Done line printed under -v, and the report closed with ":0:\n".
//
// Process-wide state read: rulename, g_diskgroup, verbose (ztra_skel.h).
#pragma once

#include <stdint.h>

#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

// Per-volume function: prints the findings on one volume of the disk group
// `dgname`; true when the rule looks at this volume. The records live until
// the walk releases the snapshot.
typedef bool (*ztra_volume_fn)(const char *dgname, struct ztra_volconfig *vol);

struct ztra_walk {
    uint32_t want = 0;                     // ZTRA_WANT_* word; must hold ZTRA_WANT_VOL
    const struct ztra_line *heading = nullptr;  // rows after the snapshot is had (RESULTS and dash line)
    ztra_volume_fn volume = nullptr;
    const struct ztra_line *none = nullptr;     // rows for a group without looked-at volumes
};

// 0 when the report was printed; 7 without a snapshot (":5143:" with -g,
// else ":5153:", already printed). A disk group whose volume array could
// not be had (":734:" printed by the builder) gets no lines at all.
int ztra_volume_walk(const struct ztra_walk *walk);

// Calls fn(plex) for each plex of the volume, in snapshot order, through
// volume_to_plex_array; the array is released before returning. Returns the
// number of plexes visited; 0 when the volume has no plex or its plex list
// cannot be had (then fn is never called and nothing is read).
template <class F>
uint32_t ztra_for_each_plex(struct ztra_volconfig *vol, F &&fn) {
    struct ztra_plexconfig **plexes = volume_to_plex_array(vol);
    if (!plexes) return 0;
    uint32_t n = vol->plcount;
    for (uint32_t i = 0; i < n; i++)
        if (plexes[i]) fn(plexes[i]);
    free_plex_array(plexes);
    return n;
}

// The number of the volume's plexes whose type is exactly `type`; 0 when the
// plex list cannot be had.
uint32_t ztra_count_plexes(struct ztra_volconfig *vol, uint32_t type);

// Volume kinds (`type` is the ztra_vol_type code; nummirrors is read as a
// signed 32-bit number, so 0x80000000 and above is no mirror).
inline bool ztra_is_mirror(const struct ztra_volconfig *v) {  // concat, stripedpro, concatpro; 2+ mirrors
    return (v->type == ZTRA_VOL_CONCAT || v->type == ZTRA_VOL_STRIPEDPRO || v->type == ZTRA_VOL_CONCATPRO) &&
           int32_t(v->nummirrors) >= 2;
}
inline bool ztra_is_mirror_stripe(const struct ztra_volconfig *v) {  // striped or mixed, more than one mirror
    return (v->type == ZTRA_VOL_STRIPED || v->type == ZTRA_VOL_MIXED) && int32_t(v->nummirrors) > 1;
}
inline bool ztra_is_stripe(const struct ztra_volconfig *v) {
    return v->type == ZTRA_VOL_STRIPED || v->type == ZTRA_VOL_STRIPEDPRO;
}
inline bool ztra_is_raid5(const struct ztra_volconfig *v) { return v->type == ZTRA_VOL_RAID5; }
