// Configuration snapshot: reading the objects and their properties from the
// object bus into the tree, the class pre-load, and the common opening of a
// snapshot rule.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "volpfmt.h"
#include "ztra_client.h"
#include "ztra_prop.h"
#include "ztra_vmprovapi.h"

namespace {

// One property: its name, the type code it must carry, the field it fills
// in the kind's record, and the message printed when it is missing.
struct prop_def {
    // Property name looked up in the propset by ztra_find_prop.
    const char *name;
    // Type code ztra_find_prop is asked to match for this property.
    uint32_t code;
    // Byte offset of the destination field inside the kind's record; read_props adds it to the
    // block's address.
    size_t off;
    // Format printed to stderr with the failing status as its one %x argument.
    const char *missing;
};

// Takes the record type T and its field f so that offsetof derives the offset from the struct
// layout; the property name comes before the type code here, unlike the field order of prop_def.
#define P(T, f, prop, code, msg) {prop, code, offsetof(T, f), msg}

// Order matters: ztra_get_dg reads entries [0, kDgFirst) before deciding to keep a group and the
// rest only for kept groups.
const prop_def dg_props[] = {
    P(ztra_dgconfig, name, "Name", 7, ":5173:PsFindProperty() get diskgroup name error = %x\n"),
    P(ztra_dgconfig, imported, "imported", 1, ":5172:PsFindProperty() get diskgroup imported error = %x\n"),
    P(ztra_dgconfig, alertflags, "alertflags", 2, ":5192:PsFindProperty(): get diskgroup alertflags err = %x\n"),
    P(ztra_dgconfig, current, "current", 1, ":5170:PsFindProperty() get diskgroup current err = %x\n"),
    P(ztra_dgconfig, freespace, "freespace", 5, ":5193:PsFindProperty(): get diskgroup freespace err = %x\n"),
    P(ztra_dgconfig, numdisks, "numdisks", 2, ":5194:PsFindProperty(): get diskgroup numdisks err = %x\n"),
    P(ztra_dgconfig, numvolumes, "numvolumes", 2, ":5195:PsFindProperty(): get diskgroup numvolumes err = %x\n"),
    P(ztra_dgconfig, relocated, "relocated", 1, ":5174:PsFindProperty() get diskgroup relocated err = %x\n"),
    P(ztra_dgconfig, sanflag, "sanflag", 1, ":5175:PsFindProperty() get diskgroup sanflag err = %x\n"),
    P(ztra_dgconfig, shared, "shared", 1, ":5176:PsFindProperty() get diskgroup shared err = %x\n"),
    P(ztra_dgconfig, size, "size", 5, ":5196:PsFindProperty(): get diskgroup size err = %x\n"),
};
// Entries 0 and 1 of dg_props must stay Name and imported; moving another property in front would
// make the filter in ztra_get_dg test fields that are still zero.
constexpr size_t kDgFirst = 2;  // Name and imported decide whether the group is read on

// Read whole by read_children; one missing property aborts the listing of all volumes under that
// disk group.
const prop_def vol_props[] = {
    P(ztra_volconfig, name, "Name", 7, ":5181:PsFindProperty() get volume name err = %x\n"),
    P(ztra_volconfig, hasdco, "hasdco", 1, ":5178:PsFindProperty() get volume hasdco err = %x\n"),
    P(ztra_volconfig, alertflags, "alertflags", 2, ":5209:PsFindProperty(): get volume alertflags err = %x\n"),
    P(ztra_volconfig, haslog, "haslog", 1, ":5179:PsFindProperty() get volume haslog err = %x\n"),
    P(ztra_volconfig, hassnap, "hassnap", 1, ":5180:PsFindProperty() get volume hassnap err = %x\n"),
    P(ztra_volconfig, nummirrors, "nummirrors", 2, ":5183:PsFindProperty() get volume nummirrors err = %x\n"),
    P(ztra_volconfig, ncol, "ncol", 2, ":5182:PsFindProperty() get volume ncol err = %x\n"),
    P(ztra_volconfig, size, "size", 5, ":5184:PsFindProperty() get volume size err = %x\n"),
    P(ztra_volconfig, stripe_size, "stripe_size", 2, ":5185:PsFindProperty() get volume stripe_size err = %x\n"),
    P(ztra_volconfig, type, "type", 2, ":5186:PsFindProperty() get volume type err = %x\n"),
    // No message of its own: the pattern of its neighbours, without a number.
    P(ztra_volconfig, ztvmstate, "ztvmstate", 2, ":0:PsFindProperty() get volume ztvmstate err = %x\n"),
};

// Filled into ztra_plexconfig for plexes under a volume and for plexes read directly under a disk
// group.
const prop_def plex_props[] = {
    P(ztra_plexconfig, name, "Name", 7, ":5198:PsFindProperty(): get plex name err = %x\n"),
    P(ztra_plexconfig, alertflags, "alertflags", 2, ":5197:PsFindProperty(): get plex alertflags err = %x\n"),
    P(ztra_plexconfig, ncol, "ncol", 2, ":5199:PsFindProperty(): get plex ncol err = %x\n"),
    P(ztra_plexconfig, stripe_size, "stripe_size", 2, ":5200:PsFindProperty(): get plex stripe_size err = %x\n"),
    P(ztra_plexconfig, type, "type", 2, ":5201:PsFindProperty(): get plex type err = %x\n"),
    P(ztra_plexconfig, ztvmstate, "ztvmstate", 2, ":0:PsFindProperty(): get plex ztvmstate err = %x\n"),
};

const prop_def sd_props[] = {
    P(ztra_sdconfig, name, "Name", 7, ":5204:PsFindProperty(): get sd name error = %x\n"),
    P(ztra_sdconfig, alertflags, "alertflags", 2, ":5202:PsFindProperty(): get sd alertflags err = %x\n"),
    P(ztra_sdconfig, column, "column", 2, ":5203:PsFindProperty(): get sd column err = %x\n"),
    P(ztra_sdconfig, offset, "offset", 5, ":5205:PsFindProperty(): get sd offset err = %x\n"),
    P(ztra_sdconfig, pl_offset, "pl_offset", 5, ":5206:PsFindProperty(): get sd pl_offset err = %x\n"),
    P(ztra_sdconfig, size, "size", 5, ":5207:PsFindProperty(): get sd size err = %x\n"),
    P(ztra_sdconfig, usage, "usage", 2, ":5208:PsFindProperty(): get sd usage err = %x\n"),
};

// Read without a want mask, so disks never lead to further children.
const prop_def disk_props[] = {
    P(ztra_diskconfig, name, "Name", 7, ":5166:PsFindProperty() get disk name err = %x\n"),
    P(ztra_diskconfig, alertflags, "alertflags", 2, ":5188:PsFindProperty(): get disk alertflags err = %x\n"),
    P(ztra_diskconfig, daname, "daname", 6, ":5164:PsFindProperty() get daname err = %x\n"),
    P(ztra_diskconfig, dgname, "dgname", 6, ":5165:PsFindProperty() get dgname err = %x\n"),
    P(ztra_diskconfig, dmname, "dmname", 6, ":5177:PsFindProperty() get dmname err = %x\n"),
    P(ztra_diskconfig, nohotuse, "nohotuse", 1, ":5167:PsFindProperty() get disk nohotuse err = %x\n"),
    P(ztra_diskconfig, publen, "publen", 5, ":5189:PsFindProperty(): get disk publen err= %x\n"),
    P(ztra_diskconfig, reserved, "reserved", 1, ":5168:PsFindProperty() get disk reserved err = %x\n"),
    P(ztra_diskconfig, spare, "spare", 1, ":5169:PsFindProperty() get disk spare err = %x\n"),
    P(ztra_diskconfig, unallocated, "unallocated", 5, ":5190:PsFindProperty(): get disk unallocated err= %x\n"),
    P(ztra_diskconfig, ztvmstate, "ztvmstate", 2, ":5191:PsFindProperty(): get disk ztvmstate err = %x\n"),
};

#undef P

// Deduces the table length at compile time, so each table and its count stay in step;
// count_of(dg_props) is 11.
template <size_t N>
constexpr size_t count_of(const prop_def (&)[N]) {
    return N;
}

// Reads properties [from, to) of a table; 0, or the status of the first
// missing one after its message.
ZtStatus read_props(PsPropset set, const prop_def *defs, size_t from, size_t to, void *block) {
    // Stops at the first missing property; fields already written stay in the block, but every
    // caller discards it on a nonzero status.
    for (size_t i = from; i < to; i++) {
        // The value is written at block + off, so block must point at the record type the table
        // was built for.
        ZtStatus st = ztra_find_prop(set, defs[i].name, defs[i].code, static_cast<char *>(block) + defs[i].off);
        if (st != 0) {
            volpfmt(stderr, VOLPFMT_ERROR, defs[i].missing, st);
            return st;
        }
    }
    // Also 0 when from equals to, with nothing read.
    return 0;
}

// The kinds read under a parent.
struct child_kind {
    const char *cls;
    const prop_def *props;
    size_t nprops;
    const char *props_failed;  // ObGetProperties message
    // read_children picks orphan_code when bit 0 of placement is set: placement 1 gives
    // orphan_code, 0, 2 and 4 give code.
    int code, orphan_code;     // entry codes (placement 2/4 and placement 1)
};

// Volumes and disks use the same code for both, so their placement makes no difference to the
// entry.
const child_kind k_vol = {"zmpt_ztvm_volume", vol_props, count_of(vol_props),
                          ":5156:ObGetProperties() get properties err = %x\n", ztra_ztvm_volume, ztra_ztvm_volume};
const child_kind k_plex = {"zmpt_ztvm_plex", plex_props, count_of(plex_props),
                           ":5157:ObGetProperties(): get properties err = %x\n", ztra_ztvm_plex,
                           ztra_ztvm_orphan_plex};
const child_kind k_sd = {"zmpt_ztvm_subdisk", sd_props, count_of(sd_props),
                         ":5157:ObGetProperties(): get properties err = %x\n", ztra_ztvm_subdisk,
                         ztra_ztvm_orphan_subdisk};
const child_kind k_disk = {"zmpt_ztvm_disk", disk_props, count_of(disk_props),
                           ":5156:ObGetProperties() get properties err = %x\n", ztra_ztvm_disk, ztra_ztvm_disk};

// Large enough for the block of any kind.
union any_block {
    // Sized for the largest record, so one zeroed block serves whichever kind read_children is
    // reading.
    ztra_volconfig v;
    ztra_plexconfig p;
    ztra_sdconfig s;
    ztra_diskconfig d;
};

// Lists the children of class k.cls under pid, reads each child's full table into a zeroed block
// and adds an entry under parent; a kept volume then descends into its plexes (placement 2) and a
// kept plex into its subdisks (placement 4). The first failing call ends the loop with its status,
// and entries already added stay in the list.
ZtStatus read_children(const child_kind &k, ztra_rec *parent, ObId pid, ztra_list_head *lh, uint32_t want,
                       int placement) {
    uint32_t n = 0;
    ObId *ids = nullptr;
    ZtStatus st = ObGetChildObjects(client_hdb, pid, k.cls, &n, &ids);
    if (st != 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5155:ObGetChildObjects(): error = %x\n", st);
        // The id array is released on the failure path too.
        _ZtFree(ids, __FILE__, __LINE__);
        return st;
    }
    for (uint32_t i = 0; i < n; i++) {
        ObId id = ids[i];
        any_block block;
        // Zeroed per child, so nothing carries over from the previous child.
        memset(&block, 0, sizeof block);
        PsPropset set = nullptr;
        st = ObGetProperties(client_hdb, id, &set);
        if (st != 0) {
            volpfmt(stderr, VOLPFMT_ERROR, k.props_failed, st);
            _ZtFree(ids, __FILE__, __LINE__);
            return st;
        }
        st = read_props(set, k.props, 0, k.nprops, &block);
        // Destroyed before the status test so the propset is released on both paths.
        PsDestroyPropset(set);
        if (st != 0) {
            _ZtFree(ids, __FILE__, __LINE__);
            return st;
        }
        ztra_rec *e = ztra_add_entry(lh, parent, &block, (placement & 1) ? k.orphan_code : k.code);
        if (!e) continue;  // left out with everything below it
        // The kind is identified by address; the status of the nested read is ignored, so a
        // failure there leaves the remaining volumes to be read.
        if (&k == &k_vol && (want & ZTRA_WANT_PLEX)) ztra_get_plex(e, id, lh, want, 2);
        if (&k == &k_plex && (want & ZTRA_WANT_SD)) ztra_get_subdisk(e, id, lh, want, 4);
    }
    _ZtFree(ids, __FILE__, __LINE__);
    // 0 as well when the parent has no children of this class.
    return 0;
}

// Pre-load order: bit and class names.
struct preload {
    uint32_t bit;
    const char *cls;
};
// Walked in this order by ztra_cache_objects; ZTRA_WANT_MISC selects two classes.
const preload preloads[] = {
    {ZTRA_WANT_DG, "zmpt_ztvm_diskgroup"},      {ZTRA_WANT_VOL, "zmpt_ztvm_volume"},
    {ZTRA_WANT_PLEX, "zmpt_ztvm_plex"},         {ZTRA_WANT_SD, "zmpt_ztvm_subdisk"},
    {ZTRA_WANT_DISK, "zmpt_ztvm_disk"},         {ZTRA_WANT_BASE_VOL, "zmpt_ztvm_base_volume"},
    {ZTRA_WANT_DCO_LOG, "zmpt_ztvm_dco_log"},   {ZTRA_WANT_MISC, "zmpt_ztvm_misc"},
    {ZTRA_WANT_MISC, "zmpt_ztvm_region"},       {ZTRA_WANT_GAP, "zmpt_ztvm_gap"},
    {ZTRA_WANT_QRL_PATH, "zmpt_qrl_path"},      {ZTRA_WANT_QRL_CTLR, "zmpt_qrl_controller"},
    {ZTRA_WANT_QRL_ENCL, "zmpt_qrl_enclosure"},
};

}  // namespace

// Asks for every object of cls and throws the ids away; on failure the connection is closed before
// the message is printed, and the status is returned.
ZtStatus ztra_fetch_objects(const char *cls) {
    uint32_t n = 0;
    ObId *ids = nullptr;
    ZtStatus st = DbGetObjects(client_hdb, cls, &n, &ids);
    _ZtFree(ids, __FILE__, __LINE__);  // the listing only makes the service load the class
    if (st == 0) return 0;
    dodisconnect();
    volpfmt(stderr, VOLPFMT_ERROR, ":5135:DbGetObjects(): %s error, = %x\n", cls, st);
    return st;
}

// Always returns 0, whatever the individual fetches returned.
int ztra_cache_objects(uint32_t want) {
    for (const preload &p : preloads)
        if (want & p.bit) ztra_fetch_objects(p.cls);  // a failure does not stop the sequence
    return 0;
}

// dgname may be null, which keeps every disk group.
ZtStatus ztra_build_object_list(struct ztra_list_head *lh, const char *dgname, uint32_t want) {
    return ztra_get_dg(dgname, lh, want);
}

ZtStatus ztra_get_dg(const char *dgname, struct ztra_list_head *lh, uint32_t want) {
    uint32_t n = 0;
    ObId *ids = nullptr;
    // Lists every disk group; the filtering by name and import state is done below, one group at a
    // time.
    ZtStatus st = DbGetObjects(client_hdb, "zmpt_ztvm_diskgroup", &n, &ids);
    if (st != 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5136:DbGetObjects(): error, = %x\n", st);
        _ZtFree(ids, __FILE__, __LINE__);
        return st;
    }
    for (uint32_t i = 0; i < n; i++) {
        ObId id = ids[i];
        ztra_dgconfig block;
        memset(&block, 0, sizeof block);
        PsPropset set = nullptr;
        st = ObGetProperties(client_hdb, id, &set);
        if (st != 0) {
            volpfmt(stderr, VOLPFMT_ERROR, ":5156:ObGetProperties() get properties err = %x\n", st);
            _ZtFree(ids, __FILE__, __LINE__);
            return st;
        }
        // Only Name and imported are read first, so a group that is filtered out costs two
        // lookups.
        st = read_props(set, dg_props, 0, kDgFirst, &block);
        if (st == 0) {
            // A null dgname matches any name; with ZTRA_WANT_IMPORTED set, only imported == 1
            // passes. Example: dgname "a" and a group named "b" are skipped without error.
            if ((dgname && strcmp(block.name, dgname) != 0) ||
                ((want & ZTRA_WANT_IMPORTED) && block.imported != 1)) {
                PsDestroyPropset(set);
                continue;
            }
            // The remaining nine properties are read only for a kept group.
            st = read_props(set, dg_props, kDgFirst, count_of(dg_props), &block);
        }
        // A missing property in either read ends the whole build with that status; groups added
        // earlier remain in lh.
        if (st != 0) {
            PsDestroyPropset(set);
            _ZtFree(ids, __FILE__, __LINE__);
            return st;
        }
        // A null entry skips the group's children, but the propset is still destroyed below.
        ztra_rec *e = ztra_add_dg(lh, &block);
        if (e) {
            // A failure below the group ends that kind under that parent only.
            if (want & ZTRA_WANT_VOL) ztra_get_volume(e, id, lh, want);
            // Placement 1 marks plexes and subdisks found directly under the group, so
            // read_children gives them the orphan entry codes.
            if (want & ZTRA_WANT_PLEX) ztra_get_plex(e, id, lh, want, 1);
            if (want & ZTRA_WANT_SD) ztra_get_subdisk(e, id, lh, want, 1);
            if (want & ZTRA_WANT_DISK) ztra_get_disk(e, id, lh);
        }
        // The propset is kept until the children are read, then released.
        PsDestroyPropset(set);
    }
    _ZtFree(ids, __FILE__, __LINE__);
    return 0;
}

ZtStatus ztra_get_volume(struct ztra_rec *dg, ObId dgid, struct ztra_list_head *lh, uint32_t want) {
    // Placement 0 selects the ordinary volume entry code.
    return read_children(k_vol, dg, dgid, lh, want, 0);
}

ZtStatus ztra_get_plex(struct ztra_rec *parent, ObId pid, struct ztra_list_head *lh, uint32_t want, int placement) {
    return read_children(k_plex, parent, pid, lh, want, placement);
}

ZtStatus ztra_get_subdisk(struct ztra_rec *parent, ObId pid, struct ztra_list_head *lh, uint32_t want,
                          int placement) {
    return read_children(k_sd, parent, pid, lh, want, placement);
}

ZtStatus ztra_get_disk(struct ztra_rec *dg, ObId dgid, struct ztra_list_head *lh) {
    // A want of 0 means disks never descend further.
    return read_children(k_disk, dg, dgid, lh, 0, 0);
}

// Connects, builds the configuration, prints the list and the configuration, then disconnects
// before judging the result; a null result gets a message naming dgname, or a general one when
// dgname is null.
struct ztra_config *ztra_rule_snapshot(struct ztra_list_head *lh, const char *dgname, uint32_t want) {
    doconnect();
    ztra_config *cfg = ztra_dg_getconfig_all(lh, dgname, want);
    ztra_print_list(lh);
    print_config_all(cfg);
    dodisconnect();
    if (cfg) return cfg;
    if (dgname) volpfmt(stderr, VOLPFMT_ERROR, ":5143:Disk group (%s) is not imported or is not valid.\n", dgname);
    else volpfmt(stderr, VOLPFMT_ERROR, ":5153:No disk group information can be retrieved\n");
    ztra_free_config(lh, nullptr);  // a tree may be left when memory ran out
    return nullptr;
}
