// Walking the object bus without the snapshot: what a walk holds, its
// failure exit, and the steps the rules share.
#include "ztra_bus.h"

#include <stdio.h>
#include <string.h>

#include "volpfmt.h"
#include "ztra_client.h"
#include "ztra_skel.h"

// The level's previous id list is released before the call fills n and ids again, so repeated
// walks at one level do not pile up lists.
ZtStatus ztra_bus_children(struct ztra_bus_walk *w, int level, ObId id, const char *cls) {
    ztra_bus_drop_ids(w, level);
    return ObGetChildObjects(client_hdb, id, cls, &w->n[level], &w->ids[level]);
}

ZtStatus ztra_bus_parents(struct ztra_bus_walk *w, int level, ObId id, const char *cls) {
    ztra_bus_drop_ids(w, level);
    return ObGetParentObjects(client_hdb, id, cls, &w->n[level], &w->ids[level]);
}

// As with ids, the previous property set of this level is dropped before the new one is stored.
ZtStatus ztra_bus_props(struct ztra_bus_walk *w, int level, ObId id) {
    ztra_bus_drop_set(w, level);
    return ObGetProperties(client_hdb, id, &w->sets[level]);
}

// The pointer is reset so that a later drop or release does not destroy the same set twice.
void ztra_bus_drop_set(struct ztra_bus_walk *w, int level) {
    PsDestroyPropset(w->sets[level]);
    w->sets[level] = nullptr;
}

void ztra_bus_drop_ids(struct ztra_bus_walk *w, int level) {
    _ZtFree(w->ids[level], __FILE__, __LINE__);
    w->ids[level] = nullptr;
    w->n[level] = 0;
}

void ztra_bus_drop_call(struct ztra_bus_walk *w) {
    PsDestroyPropset(w->in);
    PsDestroyPropset(w->out);
    w->in = w->out = nullptr;
}

// Releases the deepest level first, then the method-call sets; every pointer ends up null.
void ztra_bus_release(struct ztra_bus_walk *w) {
    for (int l = ZTRA_BUS_DEPTH - 1; l >= 0; l--) {
        ztra_bus_drop_set(w, l);
        ztra_bus_drop_ids(w, l);
    }
    ztra_bus_drop_call(w);
}

// Releases and disconnects before returning 7, the rule's failure status. Callers return it
// straight away and must not use the bus again.
int ztra_bus_fail(struct ztra_bus_walk *w, const char *msg, ZtStatus status) {
    volpfmt(stderr, VOLPFMT_ERROR, msg, status);
    ztra_bus_release(w);
    dodisconnect();
    return 7;
}

// doconnect itself ends the program if it cannot connect. Level 0 receives every disk-group id.
// preload is a null-terminated list of class names, fetched in order.
int ztra_bus_start(struct ztra_bus_walk *w, const char *const *preload) {
    doconnect();
    ZtStatus st = DbGetObjects(client_hdb, "zmpt_ztvm_diskgroup", &w->n[0], &w->ids[0]);
    if (st != 0) {
        dodisconnect();
        volpfmt(stderr, VOLPFMT_ERROR, ":4928: DbGetObjects(): error, = %x\n", st);
        ztra_bus_release(w);
        return 7;
    }
    for (; preload && *preload; preload++) {
        if (ztra_fetch_objects(*preload) != 0) {
            // Printed and disconnected already: nothing more may ask the bus.
            ztra_bus_release(w);
            return 7;
        }
    }
    return 0;
}

// Returns 1 when the group is imported and selected, leaving its property set at ZTRA_BUS_DG for
// the check. Returns 0 to skip the group, with its set dropped. Returns 7 after ztra_bus_fail. A
// group lacking Name or imported is skipped without touching found. `name` must hold ZTRA_NAMELEN
// bytes.
int ztra_bus_group(struct ztra_bus_walk *w, uint32_t i, char *name, int *found) {
    ZtStatus st = ztra_bus_props(w, ZTRA_BUS_DG, w->ids[ZTRA_BUS_DG][i]);
    if (st != 0) return ztra_bus_fail(w, ":4937: ObGetProperties(): get properties error = %x\n", st);
    int8_t imported = 0;
    PsPropset set = w->sets[ZTRA_BUS_DG];
    if (ztra_find_prop(set, "Name", PS_TYPE_WSTRING, name) != 0 ||
        ztra_find_prop(set, "imported", PS_TYPE_BOOLEAN, &imported) != 0) {
        ztra_bus_drop_set(w, ZTRA_BUS_DG);
        return 0;
    }
    if (g_diskgroup) {
        if (strcmp(name, g_diskgroup) != 0) {
            ztra_bus_drop_set(w, ZTRA_BUS_DG);
            return 0;
        }
        *found = 1;  // also when the group is not imported
    }
    if (imported != 1) {
        ztra_bus_drop_set(w, ZTRA_BUS_DG);
        return 0;
    }
    return 1;
}

// Both sets are recreated on each call after the previous pair is destroyed. The result is the
// first creation failure, or else the dispatch status; r1 and r2 are discarded.
ZtStatus ztra_bus_call(struct ztra_bus_walk *w, ObId id, uint32_t method) {
    ztra_bus_drop_call(w);
    ZtStatus st = PsCreatePropset(&w->in);
    if (st == 0) st = PsCreatePropset(&w->out);
    if (st != 0) return st;
    uint32_t r1 = 0, r2 = 0;
    return PrCallDispatch(client_hdb, id, zmpt_ztvm_guid, 0, method, w->in, w->out, 0, 0, 0, 0, &r1, &r2);
}

void ztra_bus_no_raid5(const char *dgname) {
    volpfmt(stderr, VOLPFMT_PLAIN,
            ":6006: %s INFO:\n\t Disk group (%s) does not have any RAID5 volumes which\n\t match the test criteria.\n",
            rulename, dgname);
}

// Always returns 0. The :5143 message appears only when -g named no group seen in ztra_bus_group.
int ztra_bus_finish(struct ztra_bus_walk *w, int found) {
    ztra_bus_release(w);
    dodisconnect();
    if (g_diskgroup && !found)
        volpfmt(stderr, VOLPFMT_ERROR, ":5143:Disk group (%s) is not imported or is not valid.\n", g_diskgroup);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}

// When check returns non-zero, the run returns 7 at once with nothing released or disconnected
// here; ztra_bus_fail does that. Each group's set is dropped before the next group is read.
int ztra_bus_run(const char *const *preload, const struct ztra_line *heading, ztra_bus_group_fn check) {
    int found = 0;
    ztra_bus_walk w = {};
    if (ztra_bus_start(&w, preload) != 0) return 7;
    ztra_print_rows(heading, nullptr);
    for (uint32_t i = 0; i < w.n[ZTRA_BUS_DG]; i++) {
        char dgname[ZTRA_NAMELEN];
        int r = ztra_bus_group(&w, i, dgname, &found);
        if (r == 7) return 7;
        if (r == 0) continue;
        if (check(&w, w.ids[ZTRA_BUS_DG][i], dgname) != 0) return 7;
        ztra_bus_drop_set(&w, ZTRA_BUS_DG);
    }
    return ztra_bus_finish(&w, found);
}
