// ztra_disklog: a physical disk should hold at most one RAID-5 log subdisk.
// Walks the object bus itself: disk group, RAID-5 volumes with a log, their
// log plexes, the log subdisks and the disks under them.
#include <stdio.h>
#include <stdlib.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_bus.h"

#define DASHES50 "--------------------------------------------------"
// The size check keeps the dash row at 50, as pasted into both heading rows.
static_assert(sizeof DASHES50 == 51, "50 hyphens");

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8465: " DASHES50 "\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":7175: This rule checks that a physical disk has at most\n\t\t\tone associated log\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_disklog",
    .help_topics_no = 7251,
    .help_options_no = 7215,
    .info = info_block,
};

// One log subdisk found on a disk.
struct dl_parent_entry {
    // Volume, plex and subdisk names along the path to the disk, each held in ZTRA_NAMELEN bytes.
    char volname[ZTRA_NAMELEN];
    char plexname[ZTRA_NAMELEN];
    char sdname[ZTRA_NAMELEN];
    // next ends the list with null; prev makes a ring back to the tail so appends need no walk.
    struct dl_parent_entry *next;
    struct dl_parent_entry *prev;  // first entry: the last one
};

// One disk met under a log subdisk; the id lives in the entry, so nothing
// but the entry itself can fail to be allocated.
struct dl_disk_entry {
    // The disk's object id, the key dl_find_disk matches with ObCompareId.
    ObId id;
    char dgname[ZTRA_NAMELEN];
    char diskname[ZTRA_NAMELEN];
    // Number of parent entries added, which decides PASS (1) or VIOLATION (above 1) when printing.
    int nparents;
    struct dl_parent_entry *parents;
    struct dl_disk_entry *next;
    struct dl_disk_entry *prev;  // first entry: the last one
};

// count is the number of disk entries, not of log subdisks; zero means no RAID-5 log subdisk was
// recorded on any disk.
struct dl_list {
    struct dl_disk_entry *first;
    int count;
};

// The names come from ZTRA_NAMELEN fields already; the copy stays bounded.
static void copy_name(char *field, const char *name) { snprintf(field, ZTRA_NAMELEN, "%s", name); }

// Linear search from the first entry; a nonzero ObCompareId result counts as a match, and null
// means the disk is new.
static struct dl_disk_entry *dl_find_disk(struct dl_disk_entry *first, ObId id) {
    for (dl_disk_entry *e = first; e; e = e->next)
        if (ObCompareId(id, e->id)) return e;
    return nullptr;
}

// Fills the id and names and appends e at the tail; next, parents and nparents are not set here,
// so they stay as the allocation left them.
static void dl_add_disk(struct dl_list *dl, struct dl_disk_entry *e, ObId id, const char *dgname,
                        const char *diskname) {
    e->id = id;
    copy_name(e->dgname, dgname);
    copy_name(e->diskname, diskname);
    if (!dl->first) {
        dl->first = e;
        e->prev = e;
    } else {
        // Tail append through the ring: with A alone (A.prev = A), adding B sets A.next = B,
        // B.prev = A and A.prev = B.
        dl_disk_entry *last = dl->first->prev;
        last->next = e;
        e->prev = last;
        dl->first->prev = e;
    }
    dl->count++;
}

// On allocation failure a message is printed and -1 returned; the disk entry stays in the list
// with its count unchanged.
static int dl_add_parent(struct dl_disk_entry *e, const char *volname, const char *plexname, const char *sdname) {
    auto *p = static_cast<dl_parent_entry *>(ztra_snap_xmalloc(sizeof(dl_parent_entry)));
    if (!p) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5111: parent malloc err\n");
        return -1;
    }
    copy_name(p->volname, volname);
    copy_name(p->plexname, plexname);
    copy_name(p->sdname, sdname);
    if (!e->parents) {
        e->parents = p;
        p->prev = p;
    } else {
        // Same tail append as dl_add_disk, within one disk's parent list.
        dl_parent_entry *last = e->parents->prev;
        last->next = p;
        p->prev = last;
        e->parents->prev = p;
    }
    e->nparents++;
    return 0;
}

static int dl_add_entry(struct dl_list *dl, ObId id, const char *dgname, const char *volname, const char *plexname,
                        const char *sdname, const char *diskname) {
    // A disk met again under another log subdisk reuses its entry, so its parents accumulate; two
    // log subdisks on one disk give nparents 2.
    dl_disk_entry *e = dl_find_disk(dl->first, id);
    if (!e) {
        e = static_cast<dl_disk_entry *>(ztra_snap_xmalloc(sizeof(dl_disk_entry)));
        if (!e) {
            volpfmt(stderr, VOLPFMT_ERROR, ":5109: disk list malloc err\n");
            return -1;
        }
        dl_add_disk(dl, e, id, dgname, diskname);
    }
    // The result is -1 if either allocation failed, 0 otherwise.
    return dl_add_parent(e, volname, plexname, sdname);
}

static void dl_list_print(const struct dl_list *dl) {
    // Entries print in the order disks were first met; a disk with more than one parent gets a
    // violation followed by each volume, plex and subdisk in insertion order.
    for (const dl_disk_entry *e = dl->first; e; e = e->next) {
        if (e->nparents > 1) {
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":8455: %s VIOLATION:\n\t Diskgroup (%s)\n\t Disk (%s) have more than one RAID5 log.\n", rulename,
                    e->dgname, e->diskname);
            for (const dl_parent_entry *p = e->parents; p; p = p->next) {
                volpfmt(stderr, VOLPFMT_PLAIN, ":5654:\t Volume:      (%s)\n", p->volname);
                volpfmt(stderr, VOLPFMT_PLAIN, ":5634:\t Plex:        (%s)\n", p->plexname);
                volpfmt(stderr, VOLPFMT_PLAIN, ":5635:\t Subdisk:     (%s)\n", p->sdname);
                volpfmt(stderr, VOLPFMT_PLAIN, ":0: \n");
            }
        } else if (e->nparents == 1) {
            // An entry whose only parent could not be allocated is not shown.
            volpfmt(stderr, VOLPFMT_PLAIN, ":7160: %s PASS:\n\t Disk group (%s), disk (%s) has only one RAID5 log.\n",
                    rulename, e->dgname, e->diskname);
        }
    }
}

// Frees every parent entry and disk entry, then clears the head so later use sees an empty list.
static void dl_list_free(struct dl_list *dl) {
    dl_disk_entry *e = dl->first;
    while (e) {
        dl_parent_entry *p = e->parents;
        while (p) {
            dl_parent_entry *pn = p->next;
            free(p);
            p = pn;
        }
        dl_disk_entry *en = e->next;
        free(e);
        e = en;
    }
    dl->first = nullptr;
    dl->count = 0;
}

namespace {

// Names of the objects in hand, one per level.
struct names {
    // Each walk level overwrites only its own field, so the fields hold the path in hand when a
    // disk is added.
    char dg[ZTRA_NAMELEN], vol[ZTRA_NAMELEN], plex[ZTRA_NAMELEN], sd[ZTRA_NAMELEN], disk[ZTRA_NAMELEN];
};

// Every error in the walkers goes through here, so the disk list is freed before ztra_bus_fail
// gives the return value.
int fail(ztra_bus_walk *w, dl_list *dl, const char *msg, ZtStatus st) {
    dl_list_free(dl);
    return ztra_bus_fail(w, msg, st);
}

const char kChildrenFailed[] = ":4932: ObGetChildObjects(): error = %x\n";
const char kPropsFailed[] = ":4935: ObGetProperties() get properties error = %x\n";

// The disks under one log subdisk.
int walk_disks(ztra_bus_walk *w, dl_list *dl, ObId sdid, names *nm) {
    // Disks are found as parents of the subdisk, using the disk slot of the walk.
    ZtStatus st = ztra_bus_parents(w, ZTRA_BUS_DISK, sdid, "zmpt_ztvm_disk");
    if (st != 0) return fail(w, dl, ":4933: ObGetParentObjects(): error = %x\n", st);
    for (uint32_t i = 0; i < w->n[ZTRA_BUS_DISK]; i++) {
        ObId id = w->ids[ZTRA_BUS_DISK][i];
        if ((st = ztra_bus_props(w, ZTRA_BUS_DISK, id)) != 0) return fail(w, dl, kPropsFailed, st);
        if ((st = ztra_find_prop(w->sets[ZTRA_BUS_DISK], "Name", PS_TYPE_WSTRING, nm->disk)) != 0)
            return fail(w, dl, ":4945: PsFindProperty() get subdisk name error = %x\n", st);
        dl_add_entry(dl, id, nm->dg, nm->vol, nm->plex, nm->sd, nm->disk);
        // Each disk's property set is dropped before the next, and the id list after the loop.
        ztra_bus_drop_set(w, ZTRA_BUS_DISK);
    }
    ztra_bus_drop_ids(w, ZTRA_BUS_DISK);
    return 0;
}

// The log subdisks of one log plex.
int walk_subdisks(ztra_bus_walk *w, dl_list *dl, ObId plexid, names *nm) {
    // Each level uses its own slot of the walk, which lets the nested calls below run while the
    // outer lists stay in place.
    ZtStatus st = ztra_bus_children(w, ZTRA_BUS_SD, plexid, "zmpt_ztvm_subdisk");
    if (st != 0) return fail(w, dl, kChildrenFailed, st);
    for (uint32_t i = 0; i < w->n[ZTRA_BUS_SD]; i++) {
        ObId id = w->ids[ZTRA_BUS_SD][i];
        if ((st = ztra_bus_props(w, ZTRA_BUS_SD, id)) != 0) return fail(w, dl, kPropsFailed, st);
        PsPropset set = w->sets[ZTRA_BUS_SD];
        if ((st = ztra_find_prop(set, "Name", PS_TYPE_WSTRING, nm->sd)) != 0)
            return fail(w, dl, ":4945: PsFindProperty() get subdisk name error = %x\n", st);
        uint32_t usage = 0;
        if ((st = ztra_find_prop(set, "usage", PS_TYPE_BITS32, &usage)) != 0)
            return fail(w, dl, ":4946: PsFindProperty() get subdisk usage error = %x\n", st);
        // Exactly a RAID-5 log: a word with other bits set is not one.
        if (usage == ZTRA_SD_RAID5_LOG && walk_disks(w, dl, id, nm) != 0) return 7;
        // Log and non-log subdisks alike drop their set before the next.
        ztra_bus_drop_set(w, ZTRA_BUS_SD);
    }
    ztra_bus_drop_ids(w, ZTRA_BUS_SD);
    return 0;
}

// The log plexes of one RAID-5 volume.
int walk_plexes(ztra_bus_walk *w, dl_list *dl, ObId volid, names *nm) {
    ZtStatus st = ztra_bus_children(w, ZTRA_BUS_PLEX, volid, "zmpt_ztvm_plex");
    if (st != 0) return fail(w, dl, kChildrenFailed, st);
    for (uint32_t i = 0; i < w->n[ZTRA_BUS_PLEX]; i++) {
        ObId id = w->ids[ZTRA_BUS_PLEX][i];
        if ((st = ztra_bus_props(w, ZTRA_BUS_PLEX, id)) != 0)
            return fail(w, dl, ":4934: ObGetProperties() get plex properties error = %x\n", st);
        PsPropset set = w->sets[ZTRA_BUS_PLEX];
        if ((st = ztra_find_prop(set, "Name", PS_TYPE_WSTRING, nm->plex)) != 0)
            return fail(w, dl, ":4944: PsFindProperty() get plex name error = %x\n", st);
        uint32_t type = 0;  // a plex without a usable type counts as a log plex
        if ((st = ztra_find_prop(set, "type", PS_TYPE_UINT32, &type)) != 0)
            return fail(w, dl, ":4931: ObGetChildObjects() get plex type error = %x\n", st);
        // A failure deeper down has already freed the list and reported, so this level only passes
        // 7 upward.
        if (type == ZTRA_PLEX_RAID5LOG && walk_subdisks(w, dl, id, nm) != 0) return 7;
        ztra_bus_drop_set(w, ZTRA_BUS_PLEX);
    }
    ztra_bus_drop_ids(w, ZTRA_BUS_PLEX);
    return 0;
}

// The RAID-5 volumes with a log of one disk group.
int walk_volumes(ztra_bus_walk *w, dl_list *dl, ObId dgid, names *nm) {
    ZtStatus st = ztra_bus_children(w, ZTRA_BUS_VOL, dgid, "zmpt_ztvm_volume");
    if (st != 0) return fail(w, dl, kChildrenFailed, st);
    for (uint32_t i = 0; i < w->n[ZTRA_BUS_VOL]; i++) {
        ObId id = w->ids[ZTRA_BUS_VOL][i];
        if ((st = ztra_bus_props(w, ZTRA_BUS_VOL, id)) != 0)
            return fail(w, dl, ":4936: ObGetProperties() get volume properties error = %x\n", st);
        PsPropset set = w->sets[ZTRA_BUS_VOL];
        uint32_t type = 0;
        if ((st = ztra_find_prop(set, "type", PS_TYPE_UINT32, &type)) != 0)
            return fail(w, dl, ":4950: PsFindProperty() get volume type error = %x\n", st);
        // Volumes of any other type are skipped without reading their name.
        if (type == ZTRA_VOL_RAID5) {
            if ((st = ztra_find_prop(set, "Name", PS_TYPE_WSTRING, nm->vol)) != 0)
                return fail(w, dl, ":4949: PsFindProperty() get volume name error = %x\n", st);
            int8_t haslog = 0;
            if ((st = ztra_find_prop(set, "haslog", PS_TYPE_BOOLEAN, &haslog)) != 0)
                return fail(w, dl, ":4949: PsFindProperty() get volume name error = %x\n", st);
            // Only a haslog value of exactly 1 leads into the plexes.
            if (haslog == 1 && walk_plexes(w, dl, id, nm) != 0) return 7;
        }
        ztra_bus_drop_set(w, ZTRA_BUS_VOL);
    }
    ztra_bus_drop_ids(w, ZTRA_BUS_VOL);
    return 0;
}

// One disk group: its disk list, printed and released.
int check_group(ztra_bus_walk *w, ObId dgid, const char *dgname) {
    names nm = {};
    // The group name is copied into its fixed field, cut to ZTRA_NAMELEN bytes if longer.
    snprintf(nm.dg, sizeof nm.dg, "%s", dgname);
    dl_list dl = {};
    // On failure the list was already freed by fail.
    if (walk_volumes(w, &dl, dgid, &nm) != 0) return 7;
    // A group with no disk entry gets the shared no-RAID-5 message instead of a per-disk report.
    if (dl.count == 0)
        ztra_bus_no_raid5(dgname);
    else
        dl_list_print(&dl);
    // Freed on the success path too; each group builds a fresh list.
    dl_list_free(&dl);
    return 0;
}

// Object classes handed to ztra_bus_run, ending with a null pointer.
const char *const preload[] = {"zmpt_ztvm_volume", "zmpt_ztvm_plex", "zmpt_ztvm_subdisk", "zmpt_ztvm_disk", nullptr};

const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8465: " DASHES50 "\n\n"},
    {},
};

}  // namespace

// ztra_bus_run is given the heading and check_group, which it calls with each group's id and name.
int ztra_run_rule(void) { return ztra_bus_run(preload, heading, check_group); }
