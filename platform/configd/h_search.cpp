// Search (request 46): records whose names match a pattern.
//
// Word 0 of the request is ignored; the pattern (fnmatch syntax, empty
// matches everything) selects records by name. With a disk group selected
// (the client's import id) only its records are searched. The sample
// description has subdisks, plexes and volumes; the other types count 0.
#include <fnmatch.h>
#include <string.h>

#include "cfgdesc.h"
#include "configd.h"
#include "volframe.h"
#include "volrecs.h"

namespace {

using ztsim::Reply;
using ztsim::Request;

// make_record sizes each record with vol_search_recsz and writes at struct offsets. These checks
// keep the two in agreement at compile time.
static_assert(vol_search_recsz[VOL_SW_SD] == sizeof(sdrec), "sdrec");
static_assert(vol_search_recsz[VOL_SW_PLEX] == sizeof(plexrec), "plexrec");
static_assert(vol_search_recsz[VOL_SW_VOL] == sizeof(volrec), "volrec");
static_assert(vol_search_recsz[VOL_SW_RLINK] == sizeof(reprec), "reprec");
static_assert(vol_search_recsz[VOL_SW_RVG] == sizeof(rvolrec), "rvolrec");
static_assert(vol_search_recsz[VOL_SW_VSET] == sizeof(vsetrec), "vsetrec");
static_assert(vol_search_recsz[VOL_SW_DCO] == sizeof(dcorec), "dcorec");
static_assert(vol_search_recsz[VOL_SW_SNAP] == sizeof(snaprec), "snaprec");
static_assert(vol_search_recsz[VOL_SW_CACHE] == sizeof(cacherec), "cacherec");

uint32_t count_children(const cfgdesc::Object& o, const char* cls) {
    const auto& d = ztsim::config();
    uint32_t n = 0;
    for (uint32_t ch : o.children)
        if (d.objects[ch].cls == cls) n++;
    return n;
}

// One record of a searched type for object obj.
std::string make_record(int word, uint32_t obj) {
    std::string name = ztsim::object_name(obj);
    const cfgdesc::Object& o = ztsim::config().objects[obj];
    std::string rec(vol_search_recsz[word], '\0');
    size_t name_off = 0;
    if (word == VOL_SW_SD) {
        name_off = offsetof(sdrec, sd_name);
    } else if (word == VOL_SW_PLEX) {
        name_off = offsetof(plexrec, pl_name);
        uint32_t nsd = count_children(o, "subdisk");
        memcpy(&rec[offsetof(plexrec, pl_nsd)], &nsd, 4);
    } else {
        name_off = offsetof(volrec, v_name);
        uint32_t np = count_children(o, "plex");
        memcpy(&rec[offsetof(volrec, v_nplex)], &np, 4);
    }
    // At most 31 bytes are copied. The record starts zero-filled, so the byte after a truncated
    // name stays 0.
    memcpy(&rec[name_off], name.data(), name.size() < 31 ? name.size() : 31);
    return rec;
}

void h_search(const Request& rq, Reply& rp) {
    // A fixed header of VOL_SEARCH_REQSZ bytes is followed by the pattern, and the header's PATLEN
    // word must equal the pattern length exactly.
    if (rq.len < VOL_SEARCH_REQSZ) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    vol_search_req sr;
    memcpy(&sr, rq.data, sizeof sr);
    if (sr.w[VOL_SW_PATLEN] != rq.len - VOL_SEARCH_REQSZ) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    std::string pat(reinterpret_cast<const char*>(rq.data) + VOL_SEARCH_REQSZ,
                    rq.len - VOL_SEARCH_REQSZ);
    // The pattern is cut at its first NUL, so a NUL-padded pattern works. An all-NUL pattern
    // becomes empty and matches every name.
    pat = pat.substr(0, strnlen(pat.c_str(), pat.size()));
    long dg = ztsim::dg_of_import_id(rq.client->import_id);

    static const struct {
        int word;
        const char* cls;
    } kinds[] = {{VOL_SW_SD, "subdisk"}, {VOL_SW_PLEX, "plex"}, {VOL_SW_VOL, "volume"}};
    // Indexed by search word. Only the three words in kinds ever get entries.
    std::vector<uint32_t> found[13];
    const auto& d = ztsim::config();
    for (const auto& k : kinds) {
        const std::vector<uint32_t>* objs = d.of_class(k.cls);
        if (!objs) continue;
        for (uint32_t obj : *objs) {
            if (dg >= 0 && ztsim::dg_of_object(obj) != dg) continue;
            if (!pat.empty() && fnmatch(pat.c_str(), ztsim::object_name(obj).c_str(), 0) != 0)
                continue;
            found[k.word].push_back(obj);
        }
    }
    // Counts for words 1 to 11 are written in full before any records, whatever the room.
    for (int w = 1; w <= 11; w++) rp.u32((uint32_t)found[w].size());
    // Sections follow vol_search_wire_order. Each carries at most sr.w[w] records, the room the
    // client gave for that word, and ends with VOL_SECT_MARKER even when empty.
    for (int s = 0; s < VOL_SEARCH_NSECT; s++) {
        int w = vol_search_wire_order[s];
        size_t room = sr.w[w];
        for (size_t i = 0; i < found[w].size() && i < room; i++) rp.payload += make_record(w, found[w][i]);
        rp.u32(VOL_SECT_MARKER);
    }
}

const ztsim::HandlerEntry table[] = {{VOLREQ_SEARCH, h_search}};
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
