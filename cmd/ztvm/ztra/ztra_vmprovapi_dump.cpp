// Configuration snapshot: diagnostic dumps on the standard output.
#include <stdio.h>
#include <stdlib.h>

#include "ztra_vmprovapi.h"

namespace {

// Indexed by volume type. The null slot is handled like an out-of-range code: print_word shows the
// number and "unknown".
const char *const vol_types[] = {"unknown", "RAID5", "striped", "concat", "stripedpro",
                                 "concatpro", "relayout", nullptr, "mixed"};
const char *const plex_types[] = {"raid5log", "drl", "simple", "striped", "raid5data", "snapshot"};
const char *const plex_states[] = {"attached", "attaching", "recovering", "recoverable", "snapinprogress",
                                   "snapready", "stopped", "failed", "unusable", "invalid",
                                   "temporary", "uninitialized", "relayout", "disabled"};
const char *const disk_types[] = {"sliced", "simple", "nopriv", "no_da"};
const char *const disk_states[] = {"disconnected", "offline", "notsetup", "notinitialized",
                                   "imported", "noattrs", "free", "deported",
                                   "locked", "inactive", "importfailed", "foreignowned"};

// Looked up by exact match, not by a bit test. A state of 2|8 = 10 finds no word, so its number is
// printed instead.
struct bit_word {
    uint32_t value;
    const char *word;
};
const bit_word vol_states[] = {{1, "uninitialized"}, {2, "started"}, {4, "stopped"},
                               {8, "degraded"},      {16, "unusable"}, {32, "missing"}};
const bit_word sd_usages[] = {{1, "drl"},          {2, "raid5_log"},  {4, "dco"},
                              {8, "striped_data"}, {16, "raid5_data"}, {32, "snapshot"}};

template <size_t N>
const char *word_of(const char *const (&table)[N], uint32_t code) {
    // Any code at or past the table's length yields null.
    return code < N ? table[code] : nullptr;
}
template <size_t N>
const char *word_of(const bit_word (&table)[N], uint32_t code) {
    for (const bit_word &b : table)
        if (b.value == code) return b.word;
    return nullptr;
}

// "\t <label>: (<word>)"; a code without a word shows its number first.
void print_word(const char *label, const char *word, uint32_t code) {
    if (!word) {
        printf("%d\n", int(code));
        word = "unknown";
    }
    printf("\t %s: (%s)\n", label, word);
}

// Any value turns the dump on, the empty string included, because only presence is tested.
bool enabled(const char *var) { return getenv(var) != nullptr; }

}  // namespace

// Prints three levels below each disk group and only when ZTRA_OBJ_DBG is set. Direct children are
// matched by flag in the order VOL, DISK, PLEX, SD. Every plex directly under a disk group is an
// orphan, hence the "OPL" label.
void ztra_print_list(struct ztra_list_head *lh) {
    if (!enabled("ZTRA_OBJ_DBG") || !lh || !lh->lh_first) return;
    for (ztra_rec *dg = lh->lh_first; dg; dg = dg->r_next) {
        if (dg->r_flags & ZTRA_R_DG) {
            auto *r = static_cast<ztra_dgconfig *>(dg->r_obj);
            printf("Diskgroup: (%s)\n", r->name);
            printf("# of child objects (%d)\n", int(dg->r_nchild));
            printf("# of volumes (%d)\n", int(r->vcount));
        }
        for (ztra_rec *c = dg->r_child; c; c = c->r_next) {
            uint32_t f = c->r_flags;
            if (f & ZTRA_R_VOL) {
                auto *r = static_cast<ztra_volconfig *>(c->r_obj);
                printf("VOL: vr2->r_flags = (%x)\n", f);
                printf("\tVolume: (%s)\n", r->name);
                printf("\t    # of child objects (%d)\n", int(c->r_nchild));
                printf("\t    # of plexes (%d)\n", int(r->plcount));
            } else if (f & ZTRA_R_DISK) {
                auto *r = static_cast<ztra_diskconfig *>(c->r_obj);
                printf("DISK: vr2->r_flags = (%x)\n", f);
                printf("\tDisk: (%s)\n", r->name);
                printf("\t    # of child objects (%d)\n", int(c->r_nchild));
            } else if (f & ZTRA_R_PLEX) {
                auto *r = static_cast<ztra_plexconfig *>(c->r_obj);
                printf("OPL: vr2->r_flags = (%x)\n", f);
                printf("\tOrphan plex: (%s)\n", r->name);
                printf("\t    # of child objects (%d)\n", int(c->r_nchild));
                printf("\t    # of subdisks (%d)\n", int(r->sdcount));
            } else if (f & ZTRA_R_SD) {
                auto *r = static_cast<ztra_sdconfig *>(c->r_obj);
                printf("OSD: vr2->r_flags = (%x)\n", f);
                printf("\tOrphan subdisk: (%s)\n", r->name);
                printf("\t    # of child objects (%d)\n", int(c->r_nchild));
            }
            for (ztra_rec *g = c->r_child; g; g = g->r_next) {
                if (g->r_flags & ZTRA_R_PLEX) {
                    auto *r = static_cast<ztra_plexconfig *>(g->r_obj);
                    printf("\t\tPlex: (%s)\n", r->name);
                    printf("\t\t    # of child objects (%d)\n", int(g->r_nchild));
                    printf("\t\t    # of subdisks (%d)\n", int(r->sdcount));
                } else {
                    auto *r = static_cast<ztra_sdconfig *>(g->r_obj);
                    printf("\t\tSUBDISK: (%s)\n", r->name);
                    printf("\t\t    # of child objects (%d)\n", int(g->r_nchild));
                    printf("\t\t    # of disk (%d)\n", int(r->ndisks));
                }
                // Every great-grandchild is read as a subdisk, which fits volume, plex and subdisk
                // nesting.
                for (ztra_rec *s = g->r_child; s; s = s->r_next) {
                    auto *r = static_cast<ztra_sdconfig *>(s->r_obj);
                    printf("\t\t\tSubdisk: (%s)\n", r->name);
                    printf("\t\t\t# of disks (%d)\n", int(r->ndisks));
                }
            }
        }
    }
}

namespace {

// The count line is always printed. Names are skipped when the array is null or when n is not
// positive as an int, so a count of 2^31 or more prints no names.
template <typename T>
void print_names(const char *count_line, const char *item_line, T **recs, uint32_t n) {
    printf(count_line, int(n));
    if (int(n) <= 0 || !recs) return;
    for (uint32_t i = 0; i < n; i++) printf(item_line, recs[i]->name);
}

}  // namespace

// Runs only when ZTRA_CFG_DBG is set.
void print_config_all(struct ztra_config *cfg) {
    if (!enabled("ZTRA_CFG_DBG")) return;
    // A rule dumps before it looks at the result: no configuration dumps as
    // one without disk groups.
    uint32_t ndg = cfg ? cfg->ndg : 0;
    printf("print_config_all(): enter, # of entries = (%d)\n", int(ndg));
    for (uint32_t i = 0; int(ndg) > 0 && i < ndg; i++) {
        ztra_dgrecs *rs = cfg->dgrecs[i];
        // A record set without a disk-group record prints an empty name.
        printf("diskgroup (%s)\n", rs->dg_rec ? rs->dg_rec->name : "");
        print_names("\tnumber of volumes (%d)\n", "\t\tvolumes (%s)\n", rs->vol_recs, rs->nvol_recs);
        print_names("\tnumber of associated plexes (%d)\n", "\t\tplexes (%s)\n", rs->plex_recs, rs->nplex_recs);
        print_names("\tnumber of orphan plexes (%d)\n", "\t\tplexes (%s)\n", rs->orphan_plex_recs,
                    rs->norphan_plex_recs);
        print_names("\tnumber of disks (%d)\n", "\t\tdisks (%s)\n", rs->disk_recs, rs->ndisk_recs);
        print_names("\tnumber of associated subdisks (%d)\n", "\t\tsubdisks (%s)\n", rs->sd_recs, rs->nsd_recs);
        print_names("\tnumber of orphan subdisks (%d)\n", "\t\torphan subdisks (%s)\n", rs->orphan_sd_recs,
                    rs->norphan_sd_recs);
    }
    printf("print_config_all(): exit\n");
}

// Each property printer returns at once for a null record.
void ztra_print_dgprops(struct ztra_dgconfig *r) {
    if (!r) return;
    printf("Diskgroup: (%s)\n", r->name);
    printf("\t alertflags: (%d)\n", int(r->alertflags));
    printf("\t current: (%d)\n", int(r->current));
    printf("\t freespace: (%lld)\n", (long long)r->freespace);
    printf("\t imported: (%d)\n", int(r->imported));
    printf("\t numdisks: (%d)\n", int(r->numdisks));
    printf("\t numvolumes: (%d)\n", int(r->numvolumes));
    printf("\t relocated: (%d)\n", int(r->relocated));
    printf("\t sanflag: (%d)\n", int(r->sanflag));
    printf("\t shared: (%d)\n", int(r->shared));
    printf("\t size: (%lld)\n", (long long)r->size);
}

void ztra_print_volprops(struct ztra_volconfig *r) {
    if (!r) return;
    printf("Volume: (%s)\n", r->name);
    printf("\t alertflags: (%d)\n", int(r->alertflags));
    printf("\t hasdco: (%d)\n", int(r->hasdco));
    printf("\t haslog: (%d)\n", int(r->haslog));
    printf("\t hassnap: (%d)\n", int(r->hassnap));
    printf("\t nummirrors: (%d)\n", int(r->nummirrors));
    printf("\t ncol: (%d)\n", int(r->ncol));
    printf("\t size: (%lld)\n", (long long)r->size);
    printf("\t stripe_size: (%d)\n", int(r->stripe_size));
    // The type and state words come from the tables above, and a code without a word falls back to
    // its number.
    print_word("type", word_of(vol_types, r->type), r->type);
    print_word("state", word_of(vol_states, r->ztvmstate), r->ztvmstate);
}

void ztra_print_plexprops(struct ztra_plexconfig *r) {
    if (!r) return;
    // The orphan label depends on the ZTRA_R_ORPHAN flag copied into the record by ztra_add_entry.
    printf((r->flags & ZTRA_R_ORPHAN) ? "Orphan plex: (%s)\n" : "Plex: (%s)\n", r->name);
    printf("\t alertflags: (%d)\n", int(r->alertflags));
    printf("\t ncol: (%d)\n", int(r->ncol));
    printf("\t stripe_size: (%d)\n", int(r->stripe_size));
    print_word("type", word_of(plex_types, r->type), r->type);
    print_word("state", word_of(plex_states, r->ztvmstate), r->ztvmstate);
}

void ztra_print_sdprops(struct ztra_sdconfig *r) {
    if (!r) return;
    printf((r->flags & ZTRA_R_ORPHAN) ? "Orphan subdisk: (%s)\n" : "Subdisk: (%s)\n", r->name);
    printf("\t alertflags: (%d)\n", int(r->alertflags));
    printf("\t column: (%d)\n", int(r->column));
    printf("\t offset: (%lld)\n", (long long)r->offset);
    printf("\t pl_offset: (%lld)\n", (long long)r->pl_offset);
    printf("\t size: (%lld)\n", (long long)r->size);
    print_word("usage", word_of(sd_usages, r->usage), r->usage);
}

void ztra_print_diskprops(struct ztra_diskconfig *r) {
    if (!r) return;
    printf("Disk: (%s)\n", r->name);
    printf("\t alertflags: (%d)\n", int(r->alertflags));
    printf("\t daname: (%s)\n", r->daname);
    printf("\t dgname: (%s)\n", r->dgname);
    printf("\t dmname: (%s)\n", r->dmname);
    printf("\t nohotuse: (%d)\n", int(r->nohotuse));
    printf("\t publen: (%lld)\n", (long long)r->publen);
    printf("\t reserved: (%d)\n", int(r->reserved));
    printf("\t spare: (%d)\n", int(r->spare));
    printf("\t unallocated: (%lld)\n", (long long)r->unallocated);
    printf("\t ztvmstate: (%d)\n", int(r->ztvmstate));
    print_word("type", word_of(disk_types, r->type), r->type);
    // The same ztvmstate appears twice: once as a raw number and once here, looked up in
    // disk_states.
    print_word("state", word_of(disk_states, r->ztvmstate), r->ztvmstate);
}

// A disk group prints its child count unindented and returns. Other records are matched in the
// order VOL, PLEX, SD, DISK. A record with none of these flags prints nothing, not even its count.
void ztra_print_level(struct ztra_rec *e) {
    if (!e) return;
    uint32_t f = e->r_flags;
    if (f & ZTRA_R_DG) {
        ztra_print_dgprops(static_cast<ztra_dgconfig *>(e->r_obj));
        printf("# of child objects (%d)\n", int(e->r_nchild));
        return;
    }
    if (f & ZTRA_R_VOL) ztra_print_volprops(static_cast<ztra_volconfig *>(e->r_obj));
    else if (f & ZTRA_R_PLEX) ztra_print_plexprops(static_cast<ztra_plexconfig *>(e->r_obj));
    else if (f & ZTRA_R_SD) ztra_print_sdprops(static_cast<ztra_sdconfig *>(e->r_obj));
    else if (f & ZTRA_R_DISK) ztra_print_diskprops(static_cast<ztra_diskconfig *>(e->r_obj));
    else return;
    printf("\t# of child objects (%d)\n", int(e->r_nchild));
}
