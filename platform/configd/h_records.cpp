// Record requests of the simulated daemon: summary, names of one type,
// records by name, children, the current disk group record and the disk
// access requests. Everything is answered for the client's current disk
// group (recmodel.h); a client without one gets status 67.
#include <string.h>

#include "configd.h"
#include "recmodel.h"
#include "volrecs.h"
#include "volreqblk.h"

namespace {

using ztsim::Reply;
using ztsim::Request;
using namespace ztsim::rec;

// Returned both when the client has no current disk group and when a looked-up name, parent or
// disk group is not there.
constexpr uint32_t kNoRecord = 67;     // "Record not in disk group"
// Only h_names uses this, for a type word that is missing from its table.
constexpr uint32_t kBadType = 86;      // "Invalid record type for operation"

uint32_t code_of(const Request &rq) { return rq.code; }

// Which kind a by-names request asks for.
Kind by_names_kind(uint32_t code) {
    // Any code not listed maps to kCache. That is how VOLREQ_CACHE_GET, which is registered with
    // h_by_names but has no case here, gets its kind.
    switch (code) {
    case VOLREQ_SD_GET: return kSd;
    case VOLREQ_PLEX_GET: return kPlex;
    case VOLREQ_VOL_GET: return kVol;
    case VOLREQ_RLINK_GET: return kRlink;
    case VOLREQ_RVG_GET: return kRvg;
    case VOLREQ_DM_GET: return kDm;
    case VOLREQ_DA_GET: return kDa;
    case VOLREQ_DCO_GET: return kDco;
    case VOLREQ_SNAP_GET: return kSnap;
    case VOLREQ_STPOOL_GET: return kStpool;
    case VOLREQ_VSET_GET: return kVset;
    default: return kCache;
    }
}

// Positional answer: one record per name asked (all zero for an unknown
// name), the count being the number actually found.
void h_by_names(const Request &rq, Reply &rp) {
    uint32_t n;
    // The request is a u32 count n followed by n name slots of 32 bytes, and the length must match
    // exactly. For example, n=2 needs 4+64=68 bytes. The product is taken in size_t so a large n
    // does not wrap in 32 bits.
    if (!ztsim::get_u32(rq, 0, &n) || rq.len != 4 + size_t(n) * 32) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    Kind k = by_names_kind(code_of(rq));
    long dg = current_dg(rq);
    // Disk access records belong to no disk group: objects() ignores dg for kDa. So DA lookups go
    // ahead even when dg is -1.
    if (dg < 0 && k != kDa) {
        rp.status = kNoRecord;
        return;
    }
    std::string recs;
    uint32_t found = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Each slot is read only up to its first NUL (field uses strnlen), so a name that fills
        // all 32 bytes with no NUL is taken whole.
        long o = find(k, dg, field(rq.data + 4 + 32 * size_t(i), 32));
        if (o < 0) {
            // An unknown name still takes its zero-filled slot, so reply slot i always answers
            // name i.
            recs.append(kind(k).size, '\0');
            continue;
        }
        found++;
        std::string r = make_record(k, uint32_t(o));
        r.resize(kind(k).size);  // an information record goes without its tail
        recs += r;
    }
    // Reply: the found count, then one slot per name asked. Asking 3 names with 1 known gives
    // found=1 and 3 slots of kind(k).size bytes each.
    rp.u32(found);
    rp.payload += recs;
}

// Describes one child request: the parent kind to find by name, the child kind to list, and which
// children to keep.
struct ChildReq {
    uint32_t code;
    Kind parent, child;
    int filter;  // 0 all, 1 only log volumes, 2 no log volumes, 3 only spares
};
// h_children looks this up by linear search on the request code.
const ChildReq kChildren[] = {
    {VOLREQ_VOL_GET_PLEX, kVol, kPlex, 0},       {VOLREQ_PLEX_GET_SD, kPlex, kSd, 0},
    {VOLREQ_RVG_GET_LOGVOL, kRvg, kVol, 1},      {VOLREQ_RVG_GET_DATAVOL, kRvg, kVol, 2},
    {VOLREQ_RVG_GET_RLINK, kRvg, kRlink, 0},     {VOLREQ_DCO_GET_SNAP, kDco, kSnap, 0},
    {VOLREQ_STPOOL_GET_DM, kStpool, kDm, 0},     {VOLREQ_STPOOL_GET_SPARE, kStpool, kDm, 3},
    {VOLREQ_STPOOL_GET_VOL, kStpool, kVol, 0},   {VOLREQ_STPOOL_GET_INFO, kStpool, kInfo, 0},
    {VOLREQ_VSET_GET_VOLS, kVset, kVol, 0},
};

// A missing property counts as 0. Since prop_num returns its default for text-typed properties, a
// text "srl" also counts as 0.
bool keep(uint32_t obj, int filter) {
    switch (filter) {
    case 1: return prop_num(obj, "srl", 0) != 0;
    case 2: return prop_num(obj, "srl", 0) == 0;
    case 3: return prop_num(obj, "spare", 0) != 0;
    default: return true;
    }
}

// The count of all children, and as many records as the room holds.
void h_children(const Request &rq, Reply &rp) {
    // The request must be exactly one vol_children_req. Its first 32 bytes are read as the parent
    // name, and cr_room caps how many records are returned.
    if (rq.len != sizeof(vol_children_req)) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    vol_children_req cr;
    memcpy(&cr, rq.data, sizeof cr);
    // Every code h_children is registered for has an entry in kChildren, so c is set before it is
    // dereferenced.
    const ChildReq *c = nullptr;
    for (const ChildReq &e : kChildren)
        if (e.code == rq.code) c = &e;
    long dg = current_dg(rq);
    // Having no current disk group gives the same status 67 as an unknown parent.
    long parent = dg < 0 ? -1 : find(c->parent, dg, field(rq.data, 32));
    if (parent < 0) {
        rp.status = kNoRecord;
        return;
    }
    std::vector<uint32_t> kids;
    for (uint32_t o : children(uint32_t(parent), c->child))
        if (keep(o, c->filter)) kids.push_back(o);
    // The count covers all kept children, even those that do not fit. With 5 kept and cr_room 2,
    // the reply says 5 and carries 2 records.
    rp.u32(uint32_t(kids.size()));
    for (size_t i = 0; i < kids.size() && i < cr.cr_room; i++) {
        std::string r = make_record(c->child, kids[i]);
        // For VOLREQ_STPOOL_GET_INFO the child kind is kInfo, whose make_record appends a tail.
        // The resize drops it so each record has the fixed size.
        r.resize(kind(c->child).size);
        rp.payload += r;
    }
}

void h_names(const Request &rq, Reply &rp) {
    uint32_t type, room;
    // The request is exactly two u32 words: the record type and the room, which is the maximum
    // number of names to return.
    if (rq.len != 8 || !ztsim::get_u32(rq, 0, &type) || !ztsim::get_u32(rq, 4, &room)) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    // Only these types can be listed. Any other type word, including disk access, DCO, snap and
    // info, gets kBadType.
    static const struct { uint32_t type; Kind k; } types[] = {
        {VOL_TYPE_SD, kSd},         {VOL_TYPE_PLEX, kPlex},   {VOL_TYPE_VOL, kVol},
        {VOL_TYPE_CACHE, kCache},   {VOL_TYPE_RLINK, kRlink}, {VOL_TYPE_RVG, kRvg},
        {VOL_TYPE_STPOOL, kStpool}, {VOL_TYPE_VSET, kVset},   {VOL_TYPE_DM, kDm}};
    const Kind *k = nullptr;
    for (const auto &t : types)
        if (t.type == type) k = &t.k;
    if (k == nullptr) {
        rp.status = kBadType;
        return;
    }
    long dg = current_dg(rq);
    if (dg < 0) {
        rp.status = kNoRecord;
        return;
    }
    std::vector<uint32_t> objs = objects(*k, dg);
    // The total count comes first, then at most room names, each written into a 32-byte field.
    rp.u32(uint32_t(objs.size()));
    for (size_t i = 0; i < objs.size() && i < room; i++) rp.text(name_of(objs[i]), 32);
}

// Only the nine listed sum_count words are filled from the current disk group. The memset leaves
// every other word of sumrec at zero.
void h_summary(const Request &rq, Reply &rp) {
    long dg = current_dg(rq);
    if (dg < 0) {
        rp.status = kNoRecord;
        return;
    }
    sumrec s;
    memset(&s, 0, sizeof s);
    static const struct { int word; Kind k; } words[] = {
        {SUM_VOL, kVol},     {SUM_PLEX, kPlex},   {SUM_SD, kSd},         {SUM_DM, kDm},     {SUM_RVG, kRvg},
        {SUM_RLINK, kRlink}, {SUM_STPOOL, kStpool}, {SUM_VSET, kVset}, {SUM_CACHE, kCache}};
    for (const auto &w : words) s.sum_count[w.word] = uint32_t(objects(w.k, dg).size());
    rp.bytes(&s, sizeof s);
}

void h_dg_get(const Request &rq, Reply &rp) {
    long dg = current_dg(rq);
    if (dg < 0) {
        rp.status = kNoRecord;
        return;
    }
    rp.payload += make_record(kDg, uint32_t(dg));
}

// The 8-byte payload is an import id. Unlike current_dg, there is no fallback to the default disk
// group name, and a group that is no longer imported gives 67.
void h_dg_get_import_id(const Request &rq, Reply &rp) {
    if (rq.len != 8) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    long dg = ztsim::dg_of_import_id(rq.data);
    if (dg < 0 || !dg_imported(uint32_t(dg))) {
        rp.status = kNoRecord;
        return;
    }
    rp.payload += make_record(kDg, uint32_t(dg));
}

// Requests 235 and 258: the daemon's own block layout; here the number of
// disk access records and the records.
void h_da_all(const Request &rq, Reply &rp) {
    // Takes every disk object with a non-empty daname, whatever its disk group. Full DA records
    // are sent with no room limit.
    std::vector<uint32_t> das = objects(kDa, -1);
    rp.u32(uint32_t(das.size()));
    for (uint32_t o : das) rp.payload += make_record(kDa, o);
}

// Request 236: per name a geometry record; the caller's word is echoed in
// its first word, the disk's public length in the next two.
void h_da_geom(const Request &rq, Reply &rp) {
    uint32_t n;
    // Layout: u32 n, then n 32-byte names, then n u32 words, so the length must be 4+36n. For n=2
    // that is 76 bytes, with the words at offsets 68 and 72. An n of 0 is rejected.
    if (!ztsim::get_u32(rq, 0, &n) || n == 0 || rq.len != 4 + size_t(n) * 36) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    uint32_t found = 0;
    std::string recs;
    for (uint32_t i = 0; i < n; i++) {
        // Unknown names leave an all-zero dageom slot, keeping each slot in step with its name.
        std::string r(sizeof(dageom), '\0');
        long o = find(kDa, -1, field(rq.data + 4 + 32 * size_t(i), 32));
        if (o >= 0) {
            found++;
            uint32_t w;
            // The word for name i sits after all the names, at 4+32n+4i. The earlier exact-length
            // check guarantees it is in range.
            ztsim::get_u32(rq, 4 + 32 * size_t(n) + 4 * size_t(i), &w);
            // A disk without a numeric "publen" reports length 0.
            uint64_t len = prop_num(uint32_t(o), "publen", 0);
            memcpy(&r[0], &w, 4);
            memcpy(&r[4], &len, 8);
        }
        recs += r;
    }
    rp.u32(found);
    rp.payload += recs;
}

const ztsim::HandlerEntry table[] = {
    {VOLREQ_SUMMARY, h_summary},
    {VOLREQ_NAME, h_names},
    {VOLREQ_SD_GET, h_by_names},
    {VOLREQ_PLEX_GET, h_by_names},
    {VOLREQ_VOL_GET, h_by_names},
    {VOLREQ_RLINK_GET, h_by_names},
    {VOLREQ_RVG_GET, h_by_names},
    {VOLREQ_DM_GET, h_by_names},
    {VOLREQ_DA_GET, h_by_names},
    {VOLREQ_DCO_GET, h_by_names},
    {VOLREQ_SNAP_GET, h_by_names},
    {VOLREQ_STPOOL_GET, h_by_names},
    {VOLREQ_VSET_GET, h_by_names},
    {VOLREQ_CACHE_GET, h_by_names},
    {VOLREQ_VOL_GET_PLEX, h_children},
    {VOLREQ_PLEX_GET_SD, h_children},
    {VOLREQ_RVG_GET_LOGVOL, h_children},
    {VOLREQ_RVG_GET_DATAVOL, h_children},
    {VOLREQ_RVG_GET_RLINK, h_children},
    {VOLREQ_DCO_GET_SNAP, h_children},
    {VOLREQ_STPOOL_GET_DM, h_children},
    {VOLREQ_STPOOL_GET_SPARE, h_children},
    {VOLREQ_STPOOL_GET_VOL, h_children},
    {VOLREQ_STPOOL_GET_INFO, h_children},
    {VOLREQ_VSET_GET_VOLS, h_children},
    {VOLREQ_DG_GET, h_dg_get},
    {VOLREQ_DG_GET_IMPORT_ID, h_dg_get_import_id},
    {VOLREQ_DA_GET_ALL, h_da_all},
    {VOLREQ_DA_GET_ALLDGS, h_da_all},
    {VOLREQ_DA_GET_GEOM, h_da_geom},
};
// A namespace-scope object, so its constructor runs during static initialization with the table
// above.
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
