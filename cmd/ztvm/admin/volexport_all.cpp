// ztexport all: apply the assignment table in bulk, one set request per
// disk group and volume.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dglink.h"
#include "dgops.h"
#include "dgsup.h"
#include "die.h"
#include "getrec.h"
#include "vol_number.h"
#include "volassignfile.h"
#include "volexport.h"
#include "volname.h"
#include "volpfmt.h"

namespace ztexport {

namespace {

// Table read when g_tabfile holds no path from -d.
const char kDefaultTable[] = "/etc/zt/kjw/vstab";

// Reports one reader result other than VS_OK. An empty table is an error, each malformed line only
// a warning, and any code not listed here is reported as an invalid line.
void file_error(int result) {
    switch (result) {
    case VS_END: volpfmt(stderr, VOLPFMT_ERROR, ":5362: no entries in file\n"); break;
    case VS_TOOLONG: volpfmt(stderr, VOLPFMT_WARNING, ":5356: format error: line too long\n"); break;
    case VS_TOOMANY: volpfmt(stderr, VOLPFMT_WARNING, ":5358: format error: too many fields in line\n"); break;
    case VS_MISSING: volpfmt(stderr, VOLPFMT_WARNING, ":5357: format error: missing fields in line\n"); break;
    default: volpfmt(stderr, VOLPFMT_WARNING, ":5355: format error: invalid line\n"); break;
    }
}

// Fills the entry's disk group and volume from its GUID text.
void find_volume(AssignmentEntry* e) {
    // An all-zero GUID is rejected with a warning, and the entry is left as it was read.
    static const vol_guid zero{};
    vol_guid g = strtovolguid(e->guid, nullptr);
    if (memcmp(&g, &zero, sizeof g) == 0) {
        volpfmt(stderr, VOLPFMT_WARNING, ":5354: format error: bad volume guid\n");
        return;
    }
    // The whole configuration is fetched on each call and freed below. An entry whose GUID matches
    // no SAN volume also stays as read.
    dgcfg_all* cfg = dg_getconfig_all(CFG_RECS | 0x10 | CFG_VOL);
    if (cfg == nullptr) {
        volpfmt(stderr, VOLPFMT_WARNING, ":5366: volume guid not found\n");
        return;
    }
    const dgrec* dg = nullptr;
    // On a match, the volume name and the group's dg_name2 are copied in. These give the entry the
    // disk group and volume that do_all groups by.
    const volrec* v = guid_lookup(cfg, &g, &dg);
    if (v != nullptr) {
        vol_field_copy(e->vol, v->v_name, sizeof v->v_name);
        vol_field_copy(e->dg, dg->dg_name2, sizeof dg->dg_name2);
    }
    free(cfg);
}

// Orders by disk group, then by volume, using ztvmnamecmp, so that entries for the same pair end
// up next to each other after sorting.
bool vsassignless(const AssignmentEntry& a, const AssignmentEntry& b) {
    int c = ztvmnamecmp(a.dg, b.dg);
    if (c == 0) c = ztvmnamecmp(a.vol, b.vol);
    return c < 0;
}

// Maps the file's policy code to the pair that policy_pair gives for its word; VS_POLICY_RO, for
// example, gives limit 1 and access 1. Any code other than the four named falls through to RW.
void entry_pair(int policy, uint32_t* limit, uint32_t* access) {
    switch (policy) {
    case VS_POLICY_R: policy_pair("R", limit, access); break;
    case VS_POLICY_NONE: policy_pair("NONE", limit, access); break;
    case VS_POLICY_RO: policy_pair("RO", limit, access); break;
    case VS_POLICY_RR: policy_pair("RR", limit, access); break;
    default: policy_pair("RW", limit, access); break;
    }
}

// One set request for the n entries of one disk group and volume.
int send_set(const AssignmentEntry* first, size_t n) {
    // The group's info is fetched only to test that the group exists. When it does not, 9 is
    // returned and nothing is sent.
    dginfo* info = dg_get_info_name(first->dg);
    if (info == nullptr) {
        volpfmt(stderr, VOLPFMT_ERROR, ":9641: dg %s: not found\n", first->dg);
        return 9;
    }
    free(info);
    // Makes the group current, which global_dgrec and getvolrec below rely on.
    dgsetup(first->dg, 1);

    // Sized for all n entries. Entries whose volume is missing are skipped, so only the first
    // `built` records are filled.
    size_t len = change_len(n);
    AssignmentRequest* rq = static_cast<AssignmentRequest*>(xmalloc(len));
    rq->aq_op = ASSIGN_OP_SET;
    rq->aq_dgkey[0] = global_dgrec->dg_key[0];
    rq->aq_dgkey[1] = global_dgrec->dg_key[1];
    AssignmentRecord* r = reinterpret_cast<AssignmentRecord*>(rq + 1);
    uint32_t built = 0;
    for (size_t i = 0; i < n; i++) {
        volrec* v = getvolrec(first[i].vol);
        if (v == nullptr) {
            volpfmt(stderr, VOLPFMT_ERROR, ":9642: volume %s: not found\n", first[i].vol);
            continue;
        }
        AssignmentRecord* rec = &r[built++];
        rec->ar_volkey = v->v_key;
        get_host_name(first[i].client, rec->ar_host);
        entry_pair(first[i].policy, &rec->ar_policy_limit, &rec->ar_policy_access);
        rec->ar_state = 0;
    }
    // Every volume was missing, so nothing is sent and 11 is returned.
    if (built == 0) {
        free(rq);
        return 11;
    }
    // The count and the length use built, not n: with n = 3 and one volume missing, two records go
    // out in change_len(2) bytes.
    rq->aq_count = built;
    int err = send_change(rq, change_len(built));
    free(rq);
    return err;
}

}  // namespace

int do_all(action* ap, int argc, char** argv) {
    // A table that cannot be opened, or that holds no valid line, ends the program with status 11.
    AssignmentTable* t = vsOpenDataFile(g_tabfile ? g_tabfile : kDefaultTable, "r");
    if (t == nullptr) die(11);

    AssignmentEntry e;
    size_t count = 0;
    // The first pass only counts the valid entries and reports each bad line, so the array can be
    // sized exactly.
    for (int r = vsGetFirstEntry(t, &e); r != VS_END; r = vsGetNextEntry(t, &e)) {
        if (r == VS_OK)
            count++;
        else
            file_error(r);
    }
    if (count == 0) die(11);

    // Keeps count * sizeof(AssignmentEntry) from wrapping before the allocation.
    if (count > SIZE_MAX / sizeof(AssignmentEntry)) nomem();
    AssignmentEntry* entries = static_cast<AssignmentEntry*>(xmalloc(count * sizeof(AssignmentEntry)));
    size_t stored = 0;
    // The second pass rereads the table from its first entry and copies the valid ones. It stops
    // at count, so the array cannot be overrun if the file grew in between.
    for (int r = vsGetFirstEntry(t, &e); r != VS_END && stored < count; r = vsGetNextEntry(t, &e))
        if (r == VS_OK) entries[stored++] = e;
    // If the two passes find a different number of valid entries, the program ends through
    // usage().
    if (stored != count) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5360: internal: record count mismatch\n");
        usage();
    }

    // Entries read without a volume name are resolved from their GUID text.
    for (size_t i = 0; i < count; i++)
        if (entries[i].vol[0] == '\0') find_volume(&entries[i]);
    // Stable, so that the entries of one group keep their file order.
    std::stable_sort(entries, entries + count, vsassignless);

    int failed = 0;
    size_t i = 0;
    // Each run [i, j) of equal disk group and volume becomes one request. For example, sorted
    // entries (dg1,vA), (dg1,vA), (dg1,vB) send two requests, of 2 records and 1 record.
    while (i < count) {
        if (entries[i].dg[0] == '\0') {  // a GUID that named no volume
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < count && ztvmnamecmp(entries[j].dg, entries[i].dg) == 0 &&
               ztvmnamecmp(entries[j].vol, entries[i].vol) == 0)
            j++;
        int st = send_set(&entries[i], j - i);
        // A failing group does not stop the rest. The last nonzero status is kept and becomes the
        // exit status.
        if (st != 0) failed = st;
        i = j;
    }
    vsCloseDataFile(t);
    free(entries);
    if (failed != 0) die_code(failed);
    return 0;
}

}  // namespace ztexport
