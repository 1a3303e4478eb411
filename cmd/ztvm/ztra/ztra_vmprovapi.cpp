// Configuration snapshot: tree operations, counting, the per-disk-group
// arrays, the builder entry point, release and navigation.
#include "ztra_vmprovapi.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "volpfmt.h"

// This is a weak definition, so a strong ztra_snap_calloc elsewhere in the link takes its place.
// The default returns zero-filled memory, and the code below relies on that for unset fields and
// array tails.
__attribute__((weak)) void *ztra_snap_calloc(size_t size) { return calloc(1, size); }

void *ztra_snap_xmalloc(size_t size) {
    // A zero size is raised to 4, so an empty count still yields a non-null block that can be
    // freed. On failure an error is printed and null is returned, and every caller in this file
    // checks for that null.
    void *p = ztra_snap_calloc(size ? size : 4);
    if (!p) volpfmt(stderr, VOLPFMT_ERROR, ":734:Memory allocation failure\n");
    return p;
}

namespace {

// Per entry code: record size, type bits, the kind of parent that holds it,
// and where the reader's block (name .. last property) lies in the record.
struct kind_def {
    size_t size;
    uint32_t flags;
    // parent_bit is the flag the parent entry must carry. ztra_add_entry also uses it to choose
    // between appending to the list and appending to a parent's child chain.
    uint32_t parent_bit;  // 0: the list head (disk groups)
    // from and to give the byte range copied from the caller's block: from the start of name to
    // the end of the last listed field. Flags and the entry pointer lie outside this range and are
    // set separately.
    size_t from, to;
};

// Expands to two initializers, offsetof name and the offset just past `last`, which fill
// kind_def's from and to.
#define ZTRA_BLOCK(T, last) offsetof(T, name), offsetof(T, last) + sizeof(((T *)nullptr)->last)

// ztra_add_entry indexes this table by code, so row i describes code i. Plain and orphan plexes
// share a record type but differ in their flags and in their parent: orphans hang directly off a
// disk group.
const kind_def kinds[] = {
    {sizeof(ztra_dgconfig), ZTRA_R_DG, 0, ZTRA_BLOCK(ztra_dgconfig, size)},
    {sizeof(ztra_volconfig), ZTRA_R_VOL, ZTRA_R_DG, ZTRA_BLOCK(ztra_volconfig, ztvmstate)},
    {sizeof(ztra_plexconfig), ZTRA_R_PLEX, ZTRA_R_VOL, ZTRA_BLOCK(ztra_plexconfig, ztvmstate)},
    {sizeof(ztra_sdconfig), ZTRA_R_SD, ZTRA_R_PLEX, ZTRA_BLOCK(ztra_sdconfig, usage)},
    {sizeof(ztra_diskconfig), ZTRA_R_DISK, ZTRA_R_DG, ZTRA_BLOCK(ztra_diskconfig, ztvmstate)},
    {sizeof(ztra_plexconfig), ZTRA_R_PLEX | ZTRA_R_ORPHAN, ZTRA_R_DG, ZTRA_BLOCK(ztra_plexconfig, ztvmstate)},
    {sizeof(ztra_sdconfig), ZTRA_R_SD | ZTRA_R_ORPHAN, ZTRA_R_DG, ZTRA_BLOCK(ztra_sdconfig, usage)},
};

// Every record begins with its flags and ends with its entry pointer; the
// entry pointer lies at a kind-specific place.
void set_record_entry(void *rec, int code, ztra_rec *e) {
    // Called only from ztra_add_entry after its range check. The default arm therefore covers the
    // disk code.
    switch (code) {
    case ztra_ztvm_diskgroup: static_cast<ztra_dgconfig *>(rec)->entry = e; break;
    case ztra_ztvm_volume: static_cast<ztra_volconfig *>(rec)->entry = e; break;
    case ztra_ztvm_plex:
    case ztra_ztvm_orphan_plex: static_cast<ztra_plexconfig *>(rec)->entry = e; break;
    case ztra_ztvm_subdisk:
    case ztra_ztvm_orphan_subdisk: static_cast<ztra_sdconfig *>(rec)->entry = e; break;
    default: static_cast<ztra_diskconfig *>(rec)->entry = e; break;
    }
}

// The parent record's count of this kind.
void count_in_parent(ztra_rec *parent, int code) {
    // These counts are what ztra_config_count later reads to size the arrays, so every add of a
    // counted kind must pass through here. Disk groups themselves are counted by walking the list.
    switch (code) {
    case ztra_ztvm_volume: static_cast<ztra_dgconfig *>(parent->r_obj)->vcount++; break;
    case ztra_ztvm_disk: static_cast<ztra_dgconfig *>(parent->r_obj)->diskcount++; break;
    case ztra_ztvm_orphan_plex: static_cast<ztra_dgconfig *>(parent->r_obj)->oplcount++; break;
    case ztra_ztvm_orphan_subdisk: static_cast<ztra_dgconfig *>(parent->r_obj)->osdcount++; break;
    case ztra_ztvm_plex: static_cast<ztra_volconfig *>(parent->r_obj)->plcount++; break;
    case ztra_ztvm_subdisk: static_cast<ztra_plexconfig *>(parent->r_obj)->sdcount++; break;
    default: break;
    }
}

// Every bit in `bits` must be set, and a null entry fails. Because orphan records carry
// ZTRA_R_PLEX or ZTRA_R_SD too, a test for the plain bit also matches orphans.
bool has(const ztra_rec *e, uint32_t bits) { return e && (e->r_flags & bits) == bits; }

// The kinds of records the per-disk-group arrays hold.
enum array_kind { A_VOL, A_PLEX, A_SD, A_DISK, A_OPLEX, A_OSD };

// The one test per kind shared by counting and filling: walks the disk
// group's children in tree order, stores at most `cap` records into out
// (when out is not null) and returns how many records qualify.
uint32_t collect(ztra_rec *dg, array_kind kind, void **out, uint32_t cap) {
    uint32_t n = 0;
    auto take = [&](ztra_rec *e) {
        if (out && n < cap) out[n] = e->r_obj;
        n++;
    };
    for (ztra_rec *c = dg->r_child; c; c = c->r_next) {
        switch (kind) {
        case A_VOL:
            if (has(c, ZTRA_R_VOL)) take(c);
            break;
        case A_PLEX:
            if (has(c, ZTRA_R_VOL))
                for (ztra_rec *p = c->r_child; p; p = p->r_next)
                    if (has(p, ZTRA_R_PLEX)) take(p);
            break;
        case A_SD:
            // Plex-flagged direct children of a disk group are orphan plexes, since plain plexes
            // hang off volumes. Subdisks under orphan plexes are therefore counted as well, which
            // matches the sdcount sum in ztra_config_count.
            if (has(c, ZTRA_R_PLEX)) {
                for (ztra_rec *s = c->r_child; s; s = s->r_next)
                    if (has(s, ZTRA_R_SD)) take(s);
            } else if (has(c, ZTRA_R_VOL)) {
                for (ztra_rec *p = c->r_child; p; p = p->r_next)
                    if (has(p, ZTRA_R_PLEX))
                        for (ztra_rec *s = p->r_child; s; s = s->r_next)
                            if (has(s, ZTRA_R_SD)) take(s);
            }
            break;
        case A_DISK:
            if (has(c, ZTRA_R_DISK)) take(c);
            break;
        case A_OPLEX:
            if (has(c, ZTRA_R_PLEX | ZTRA_R_ORPHAN)) take(c);
            break;
        case A_OSD:
            if (has(c, ZTRA_R_SD | ZTRA_R_ORPHAN)) take(c);
            break;
        }
    }
    return n;
}

// Sizes an array with ztra_config_count and fills it; never writes past the
// counted size, and the stored count is what was actually stored.
template <typename T>
int fill(T ***arr, uint32_t *count, ztra_rec *dg, array_kind kind, uint32_t want) {
    // A null disk group leaves *arr and *count untouched.
    if (!dg) return -1;
    // The size comes from the stored counts. A count of 0 still allocates the 4-byte minimum, so
    // *arr is non-null while *count is 0.
    uint32_t n = ztra_config_count(nullptr, dg, want);
    *arr = static_cast<T **>(ztra_snap_xmalloc(size_t(n) * sizeof(T *)));
    if (!*arr) {
        *count = 0;
        return -1;
    }
    uint32_t found = collect(dg, kind, reinterpret_cast<void **>(*arr), n);
    *count = found < n ? found : n;
    return 0;
}

// Releases each sibling together with its subtree: the record behind r_obj first, then the entry
// itself.
void free_entries(ztra_rec *e) {
    while (e) {
        ztra_rec *next = e->r_next;  // read before the entry goes
        free_entries(e->r_child);    // the tree is at most four levels deep
        free(e->r_obj);
        free(e);
        e = next;
    }
}

// A new array of the children of `e` that carry `bit`, at most n long.
void **child_array(ztra_rec *e, uint32_t bit, uint32_t n) {
    // Returns null when the entry has no children, even if n is positive.
    if (!e || !e->r_child) return nullptr;
    void **arr = static_cast<void **>(ztra_snap_xmalloc(size_t(n) * sizeof(void *)));
    if (!arr) return nullptr;
    uint32_t k = 0;
    for (ztra_rec *c = e->r_child; c && k < n; c = c->r_next)
        if (has(c, bit)) arr[k++] = c->r_obj;
    return arr;
}

}  // namespace

// Both allocations come before any linking, so a failure leaves the tree and the counts as they
// were. New entries always go at the tail, which keeps tree order the same as insertion order.
struct ztra_rec *ztra_add_entry(struct ztra_list_head *lh, struct ztra_rec *parent, const void *block, int code) {
    if (code < ztra_ztvm_diskgroup || code > ztra_ztvm_orphan_subdisk) return nullptr;
    const kind_def &k = kinds[code];
    // Only the kind of parent that holds such an object keeps the counts right.
    if (k.parent_bit ? !has(parent, k.parent_bit) : !lh) return nullptr;
    void *rec = ztra_snap_xmalloc(k.size);
    if (!rec) return nullptr;
    auto *e = static_cast<ztra_rec *>(ztra_snap_xmalloc(sizeof(ztra_rec)));
    if (!e) {
        free(rec);
        return nullptr;
    }
    if (!k.parent_bit) {
        if (lh->lh_last) lh->lh_last->r_next = e;
        else lh->lh_first = e;
        lh->lh_last = e;
        lh->lh_nent++;
        // Each disk group's r_parent becomes the list's first entry, so the first disk group is
        // its own parent.
        parent = lh->lh_first;
    } else {
        parent->r_nchild++;
        if (parent->r_last) parent->r_last->r_next = e;
        else parent->r_child = e;
        parent->r_last = e;
        count_in_parent(parent, code);
    }
    // With a null block, the record keeps its zero fill apart from the flags and the entry
    // pointer.
    if (block)
        memcpy(static_cast<char *>(rec) + k.from, static_cast<const char *>(block) + k.from, k.to - k.from);
    *static_cast<uint32_t *>(rec) = k.flags;
    set_record_entry(rec, code, e);
    e->r_flags = k.flags;
    e->r_obj = rec;
    e->r_parent = parent;
    return e;
}

// Thin wrappers that fix the code. ztra_add_entry reads lh only for disk groups and reads the
// parent only for the other kinds.
struct ztra_rec *ztra_add_dg(struct ztra_list_head *lh, const struct ztra_dgconfig *b) {
    return ztra_add_entry(lh, nullptr, b, ztra_ztvm_diskgroup);
}
struct ztra_rec *ztra_add_vol(struct ztra_list_head *lh, struct ztra_rec *p, const struct ztra_volconfig *b) {
    return ztra_add_entry(lh, p, b, ztra_ztvm_volume);
}
struct ztra_rec *ztra_add_plex(struct ztra_list_head *lh, struct ztra_rec *p, const struct ztra_plexconfig *b) {
    return ztra_add_entry(lh, p, b, ztra_ztvm_plex);
}
struct ztra_rec *ztra_add_sd(struct ztra_list_head *lh, struct ztra_rec *p, const struct ztra_sdconfig *b) {
    return ztra_add_entry(lh, p, b, ztra_ztvm_subdisk);
}
struct ztra_rec *ztra_add_disk(struct ztra_list_head *lh, struct ztra_rec *p, const struct ztra_diskconfig *b) {
    return ztra_add_entry(lh, p, b, ztra_ztvm_disk);
}
struct ztra_rec *ztra_add_orphan_plex(struct ztra_list_head *lh, struct ztra_rec *p,
                                      const struct ztra_plexconfig *b) {
    return ztra_add_entry(lh, p, b, ztra_ztvm_orphan_plex);
}
struct ztra_rec *ztra_add_orphan_subdisk(struct ztra_list_head *lh, struct ztra_rec *p,
                                         const struct ztra_sdconfig *b) {
    return ztra_add_entry(lh, p, b, ztra_ztvm_orphan_subdisk);
}

// Each requested bit that applies overwrites r, so the last one in the order DG, VOL, PLEX, DISK,
// SD wins. For example, VOL|DISK on a disk group returns diskcount. When ZTRA_WANT_ORPHAN is set,
// plexes and subdisks are counted as orphans only, not added to the others. A null or mismatched
// entry leaves r at its earlier value.
uint32_t ztra_config_count(struct ztra_list_head *lh, struct ztra_rec *e, uint32_t want) {
    uint32_t r = 0;
    bool orphan = want & ZTRA_WANT_ORPHAN;
    if (want & ZTRA_WANT_DG) {
        r = 0;
        // Walks the list instead of reading lh_nent. A null lh gives 0.
        for (ztra_rec *d = lh ? lh->lh_first : nullptr; d; d = d->r_next) r++;
    }
    if ((want & ZTRA_WANT_VOL) && has(e, ZTRA_R_DG)) r = static_cast<ztra_dgconfig *>(e->r_obj)->vcount;
    if (want & ZTRA_WANT_PLEX) {
        if (has(e, ZTRA_R_DG) && orphan) {
            r = collect(e, A_OPLEX, nullptr, 0);
        } else if (has(e, ZTRA_R_DG)) {
            r = 0;
            for (ztra_rec *c = e->r_child; c; c = c->r_next)
                if (has(c, ZTRA_R_VOL)) r += static_cast<ztra_volconfig *>(c->r_obj)->plcount;
        } else if (has(e, ZTRA_R_VOL)) {
            r = static_cast<ztra_volconfig *>(e->r_obj)->plcount;
        }
    }
    if ((want & ZTRA_WANT_DISK) && has(e, ZTRA_R_DG)) r = static_cast<ztra_dgconfig *>(e->r_obj)->diskcount;
    if (want & ZTRA_WANT_SD) {
        if (has(e, ZTRA_R_DG) && orphan) {
            r = collect(e, A_OSD, nullptr, 0);
        } else if (has(e, ZTRA_R_DG)) {
            r = 0;
            for (ztra_rec *c = e->r_child; c; c = c->r_next) {
                if (has(c, ZTRA_R_PLEX)) r += static_cast<ztra_plexconfig *>(c->r_obj)->sdcount;
                if (has(c, ZTRA_R_VOL))
                    for (ztra_rec *p = c->r_child; p; p = p->r_next)
                        if (has(p, ZTRA_R_PLEX)) r += static_cast<ztra_plexconfig *>(p->r_obj)->sdcount;
            }
        } else if (has(e, ZTRA_R_PLEX)) {
            r = static_cast<ztra_plexconfig *>(e->r_obj)->sdcount;
        }
    }
    return r;
}

// Each wrapper pairs an array kind with the want bits whose count sizes it, so fill's count and
// collect agree kind by kind.
int find_vol_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg) {
    return fill(&rs->vol_recs, &rs->nvol_recs, dg, A_VOL, ZTRA_WANT_VOL);
}
int find_plex_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg) {
    return fill(&rs->plex_recs, &rs->nplex_recs, dg, A_PLEX, ZTRA_WANT_PLEX);
}
int find_sd_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg) {
    return fill(&rs->sd_recs, &rs->nsd_recs, dg, A_SD, ZTRA_WANT_SD);
}
int find_disk_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg) {
    return fill(&rs->disk_recs, &rs->ndisk_recs, dg, A_DISK, ZTRA_WANT_DISK);
}
int find_orphan_plex_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg) {
    return fill(&rs->orphan_plex_recs, &rs->norphan_plex_recs, dg, A_OPLEX, ZTRA_WANT_PLEX | ZTRA_WANT_ORPHAN);
}
int find_orphan_sd_recs(struct ztra_dgrecs *rs, struct ztra_rec *dg) {
    return fill(&rs->orphan_sd_recs, &rs->norphan_sd_recs, dg, A_OSD, ZTRA_WANT_SD | ZTRA_WANT_ORPHAN);
}

// The disk-group pointers sit in a trailing array after the header. If any record set fails to
// allocate, those already made are freed and null is returned. With no disk groups, only the
// header is allocated and ndg is 0.
struct ztra_config *ztra_alloc_config(struct ztra_list_head *lh) {
    uint32_t n = ztra_config_count(lh, nullptr, ZTRA_WANT_DG);
    auto *cfg = static_cast<ztra_config *>(
        ztra_snap_xmalloc(sizeof(ztra_config) + size_t(n) * sizeof(ztra_dgrecs *)));
    if (!cfg) return nullptr;
    for (uint32_t i = 0; i < n; i++) {
        cfg->dgrecs[i] = static_cast<ztra_dgrecs *>(ztra_snap_xmalloc(sizeof(ztra_dgrecs)));
        if (!cfg->dgrecs[i]) {
            while (i > 0) free(cfg->dgrecs[--i]);
            free(cfg);
            return nullptr;
        }
    }
    cfg->ndg = n;  // so that releasing it at once frees every record set
    return cfg;
}

// Steps run in order: optional caching, building the list, allocating one record set per disk
// group, then filling the arrays that want asks for. A null result can still leave entries in the
// list, and ztra_free_config(lh, nullptr) releases them.
struct ztra_config *ztra_dg_getconfig_all(struct ztra_list_head *lh, const char *dgname, uint32_t want) {
    if (!lh) return nullptr;
    if (want & ZTRA_WANT_CACHE) ztra_cache_objects(want);
    ztra_build_object_list(lh, dgname, want);  // what was read before a failure is kept
    if (lh->lh_nent == 0) return nullptr;
    ztra_config *cfg = ztra_alloc_config(lh);
    if (!cfg) return nullptr;
    // Recounted from the same list that sized the allocation, so the loop stays within dgrecs.
    cfg->ndg = ztra_config_count(lh, nullptr, ZTRA_WANT_DG);
    ztra_rec *e = lh->lh_first;
    for (uint32_t i = 0; i < cfg->ndg && e; i++, e = e->r_next) {
        ztra_dgrecs *rs = cfg->dgrecs[i];
        rs->dg_rec = static_cast<ztra_dgconfig *>(e->r_obj);
        // Results are ignored. A failed array allocation leaves that array null with a count of 0,
        // which the release and the dumps both accept.
        if (want & ZTRA_WANT_VOL) find_vol_recs(rs, e);
        if (want & ZTRA_WANT_PLEX) find_plex_recs(rs, e);
        if ((want & ZTRA_WANT_PLEX) && (want & ZTRA_WANT_ORPHAN)) find_orphan_plex_recs(rs, e);
        if (want & ZTRA_WANT_DISK) find_disk_recs(rs, e);
        if (want & ZTRA_WANT_SD) find_sd_recs(rs, e);
        if ((want & ZTRA_WANT_SD) && (want & ZTRA_WANT_ORPHAN)) find_orphan_sd_recs(rs, e);
    }
    return cfg;
}

// Frees the pointer arrays and the record sets but not the records they point to. The records
// belong to the list, which is freed whole when lh is given.
void ztra_free_config(struct ztra_list_head *lh, struct ztra_config *cfg) {
    if (cfg) {
        for (uint32_t i = 0; i < cfg->ndg; i++) {
            ztra_dgrecs *rs = cfg->dgrecs[i];
            if (!rs) continue;
            free(rs->vol_recs);
            free(rs->plex_recs);
            free(rs->sd_recs);
            free(rs->disk_recs);
            free(rs->orphan_plex_recs);
            free(rs->orphan_sd_recs);
            free(rs);
        }
        free(cfg);
    }
    if (lh) ztra_free_list(lh);
}

void ztra_free_list(struct ztra_list_head *lh) {
    if (!lh) return;
    free_entries(lh->lh_first);
    // Emptied rather than left dangling: a second release then does nothing.
    lh->lh_first = nullptr;
    lh->lh_last = nullptr;
    lh->lh_nent = 0;
}

// The result holds at most plcount pointers and is released with free_plex_array. It is null for a
// non-volume, for a record without an entry, or for a volume with no children.
struct ztra_plexconfig **volume_to_plex_array(struct ztra_volconfig *vol) {
    if (!vol || !(vol->flags & ZTRA_R_VOL) || !vol->entry) return nullptr;
    return reinterpret_cast<ztra_plexconfig **>(child_array(vol->entry, ZTRA_R_PLEX, vol->plcount));
}

void free_plex_array(struct ztra_plexconfig **arr) { free(arr); }

// Returns void* because an orphan plex's parent is a disk group, so the result is then a
// ztra_dgconfig rather than a volume.
void *plex_to_volume(struct ztra_plexconfig *plex) {
    if (!plex || !(plex->flags & ZTRA_R_PLEX) || !plex->entry || !plex->entry->r_parent) return nullptr;
    return plex->entry->r_parent->r_obj;
}

// As with plexes, an orphan subdisk's parent is its disk group, so the result is not always a
// plex.
void *subdisk_to_plex(struct ztra_sdconfig *sd) {
    if (!sd || !(sd->flags & ZTRA_R_SD) || !sd->entry || !sd->entry->r_parent) return nullptr;
    return sd->entry->r_parent->r_obj;
}

// The result holds at most sdcount pointers and is released with free_subdisk_array.
struct ztra_sdconfig **plex_to_subdisk_array(struct ztra_plexconfig *plex) {
    if (!plex || !(plex->flags & ZTRA_R_PLEX) || !plex->entry) return nullptr;
    return reinterpret_cast<ztra_sdconfig **>(child_array(plex->entry, ZTRA_R_SD, plex->sdcount));
}

void free_subdisk_array(struct ztra_sdconfig **arr) { free(arr); }

// Threads the volumes among the children through vnext, in tree order, and returns the count of
// all children. Example: children vol A, disk D, vol B return 3, with A->vnext = B and B->vnext
// null.
uint32_t ztra_traverse_vol_level(struct ztra_rec *entry) {
    if (!entry) return 0;
    uint32_t n = 0;
    ztra_volconfig *prev = nullptr;
    for (ztra_rec *c = entry->r_child; c; c = c->r_next) {
        n++;
        if (!has(c, ZTRA_R_VOL)) continue;
        auto *v = static_cast<ztra_volconfig *>(c->r_obj);
        v->vnext = nullptr;
        if (prev) prev->vnext = v;
        prev = v;
    }
    return n;
}
