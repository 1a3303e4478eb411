// Records of the simulated daemon, built from the description.
#include "recmodel.h"

#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include <map>

#include "cfgdesc.h"
#include "volrecs.h"

namespace ztsim {
namespace rec {

namespace {

// Indexed by Kind, so the order must follow the enum. DM and DA both use class "disk". objects()
// tells DA apart by a non-empty daname.
const KindInfo kKinds[kNKinds] = {
    {"volume", sizeof(volrec)},   {"plex", sizeof(plexrec)},     {"subdisk", sizeof(sdrec)},
    {"disk", sizeof(dmrec)},      {"disk", sizeof(darec)},       {"diskgroup", sizeof(dgrec)},
    {"rvg", sizeof(rvolrec)},     {"rlink", sizeof(reprec)},     {"dco", sizeof(dcorec)},
    {"snap", sizeof(snaprec)},    {"cache", sizeof(cacherec)},   {"vset", sizeof(vsetrec)},
    {"stpool", sizeof(stpoolrec)}, {"info", sizeof(inforec)},
};

// Filled by set_imported. An entry here takes precedence over the description's "imported"
// property.
std::map<uint32_t, bool> imported_override;

const cfgdesc::Object &obj_at(uint32_t obj) { return config().objects[obj]; }

void put32(std::string &r, size_t off, uint32_t v) { memcpy(&r[off], &v, 4); }
// Copies at most width-1 bytes into the zero-filled record so the last byte of the field stays 0.
// Longer names are truncated.
void put_name(std::string &r, size_t off, const std::string &s, size_t width = 32) {
    memcpy(&r[off], s.data(), s.size() < width - 1 ? s.size() : width - 1);
}

uint32_t count(uint32_t obj, Kind k) { return uint32_t(children(obj, k).size()); }

// A stable GUID per object unless the description gives one ("guid" str in
// the braced text form).
void put_guid(std::string &r, size_t off, uint32_t obj) {
    vol_guid g{};
    std::string t = prop_text(obj, "guid");
    unsigned v[11];
    // All eleven fields must parse. A partial match falls back to the generated GUID.
    if (!t.empty() && sscanf(t.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &v[0], &v[1], &v[2], &v[3],
                             &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]) == 11) {
        g.time_low = v[0];
        g.time_mid = uint16_t(v[1]);
        g.time_hi_and_version = uint16_t(v[2]);
        g.clock_seq_hi_and_reserved = uint8_t(v[3]);
        g.clock_seq_low = uint8_t(v[4]);
        for (int i = 0; i < 6; i++) g.node[i] = uint8_t(v[5 + i]);
    } else {
        g.time_low = obj + 1;
        g.time_mid = 0x5a54;
        g.time_hi_and_version = 0x1000;
        g.clock_seq_hi_and_reserved = 0x80;
        g.node[5] = 1;
    }
    memcpy(&r[off], &g, sizeof g);
}

}  // namespace

const KindInfo &kind(Kind k) { return kKinds[k]; }

std::string name_of(uint32_t obj) { return object_name(obj); }

// A missing or text-typed property yields dflt, so callers that test for nonzero treat both as 0.
uint64_t prop_num(uint32_t obj, const char *name, uint64_t dflt) {
    const cfgdesc::Prop *p = obj_at(obj).find(name);
    if (p == nullptr || p->type == cfgdesc::kStr || p->type == cfgdesc::kWstr) return dflt;
    return p->num;
}

// Returns the text member whatever the property type, and an empty string when the property is
// missing.
std::string prop_text(uint32_t obj, const char *name) {
    const cfgdesc::Prop *p = obj_at(obj).find(name);
    return p ? p->text : std::string();
}

// The record is zero-filled at its kind's fixed size. Only kInfo grows past it.
std::string make_record(Kind k, uint32_t obj) {
    std::string r(kKinds[k].size, '\0');
    std::string nm = name_of(obj);
    switch (k) {
    case kVol: {
        put_name(r, offsetof(volrec, v_name), nm);
        uint32_t type = uint32_t(prop_num(obj, "type", 0));
        uint32_t flags = uint32_t(prop_num(obj, "v_flags", 0));
        // Volume types 4 and 5 add VOL_V_LAYERED on top of any v_flags from the description.
        if (type == 4 || type == 5) flags |= VOL_V_LAYERED;
        put32(r, offsetof(volrec, v_flags), flags);
        put32(r, offsetof(volrec, v_nplex), count(obj, kPlex));
        put_guid(r, offsetof(volrec, v_guid), obj);
        // The default key is obj+1, which is nonzero and distinct for each object.
        put32(r, offsetof(volrec, v_key), uint32_t(prop_num(obj, "key", obj + 1)));
        break;
    }
    case kPlex:
        put_name(r, offsetof(plexrec, pl_name), nm);
        put32(r, offsetof(plexrec, pl_nsd), count(obj, kSd));
        break;
    case kSd: put_name(r, offsetof(sdrec, sd_name), nm); break;
    case kDm: {
        put_name(r, offsetof(dmrec, dm_daname), prop_text(obj, "daname"));
        put_name(r, offsetof(dmrec, dm_name), nm);
        static const struct { const char *prop; uint32_t bit; } bits[] = {
            {"reserved", DM_F_RESERVED}, {"spare", DM_F_SPARE},         {"failing", DM_F_FAILING},
            {"nohotuse", DM_F_NOHOTUSE}, {"allocrsvd", DM_F_ALLOCRSVD}, {"removed", DM_F_REMOVED}};
        uint32_t f = 0;
        for (const auto &b : bits)
            if (prop_num(obj, b.prop, 0)) f |= b.bit;
        put32(r, offsetof(dmrec, dm_flags), f);
        break;
    }
    case kDa: put_name(r, offsetof(darec, da_name), prop_text(obj, "daname")); break;
    case kDg: {
        put_name(r, offsetof(dgrec, dg_name), nm);
        put_name(r, offsetof(dgrec, dg_name2), nm);
        put32(r, offsetof(dgrec, dg_key), uint32_t(prop_num(obj, "key", obj + 1)));
        put32(r, offsetof(dgrec, dg_key) + 4, 0);
        r[offsetof(dgrec, dg_iofenced)] = char(prop_num(obj, "iofenced", 0) ? 1 : 0);
        // dg_id uses a 65-byte width, so up to 64 bytes of the id are copied.
        put_name(r, offsetof(dgrec, dg_id), prop_text(obj, "dgid"), 65);
        put32(r, offsetof(dgrec, dg_flags), prop_num(obj, "sanflag", 0) ? DG_F_SAN : 0);
        break;
    }
    case kRvg:
        put_name(r, offsetof(rvolrec, rv_name), nm);
        put32(r, offsetof(rvolrec, rv_nrlink), count(obj, kRlink));
        put32(r, offsetof(rvolrec, rv_ndatavol), count(obj, kVol));
        break;
    case kRlink: put_name(r, offsetof(reprec, rp_name), nm); break;
    case kDco: {
        std::string vol = prop_text(obj, "volname");
        // An explicit "volname" wins. Otherwise the first parent of class volume supplies the
        // name.
        for (uint32_t p : obj_at(obj).parents)
            if (vol.empty() && obj_at(p).cls == "volume") vol = name_of(p);
        put_name(r, offsetof(dcorec, dco_volname), vol);
        put_name(r, offsetof(dcorec, dco_name), nm);
        put32(r, offsetof(dcorec, dco_nsnap), count(obj, kSnap));
        break;
    }
    case kSnap: break;
    case kCache: put_name(r, offsetof(cacherec, c_volname), prop_text(obj, "volname")); break;
    case kVset:
        put_name(r, offsetof(vsetrec, vs_name), nm);
        put32(r, offsetof(vsetrec, vs_nvol), count(obj, kVol));
        break;
    case kStpool: {
        put_name(r, offsetof(stpoolrec, sp_name), nm);
        uint32_t spares = 0;
        for (uint32_t d : children(obj, kDm))
            if (prop_num(d, "spare", 0)) spares++;
        put32(r, offsetof(stpoolrec, sp_ndm), count(obj, kDm));
        put32(r, offsetof(stpoolrec, sp_nspare), spares);
        put32(r, offsetof(stpoolrec, sp_nvol), count(obj, kVol));
        put32(r, offsetof(stpoolrec, sp_ninfo), count(obj, kInfo));
        break;
    }
    case kInfo: {
        std::string tail = prop_text(obj, "tail");
        put32(r, offsetof(inforec, info_taillen), uint32_t(tail.size()));
        // The tail follows the fixed part, and info_taillen gives its length. Callers needing
        // fixed-size slots resize the record back.
        r += tail;
        break;
    }
    case kNKinds: break;
    }
    return r;
}

std::vector<uint32_t> imported_dgs() {
    std::vector<uint32_t> v;
    for (uint32_t dg : objects(kDg, -1))
        if (dg_imported(dg)) v.push_back(dg);
    return v;
}

// With no override, a disk group counts as imported unless its description sets "imported" to 0.
bool dg_imported(uint32_t dg) {
    auto it = imported_override.find(dg);
    if (it != imported_override.end()) return it->second;
    return prop_num(dg, "imported", 1) != 0;
}

void set_imported(uint32_t dg, bool on) { imported_override[dg] = on; }

long dg_by_name(const std::string &name) {
    for (uint32_t dg : objects(kDg, -1))
        if (name_of(dg) == name) return long(dg);
    return -1;
}

// An empty id never matches, even against disk groups with no "dgid".
long dg_by_id(const std::string &id) {
    for (uint32_t dg : objects(kDg, -1))
        if (!id.empty() && prop_text(dg, "dgid") == id) return long(dg);
    return -1;
}

// The client's import id is tried first, then the disk group named by default_dg_name(). The group
// must also be imported, so with no client and "rootdg" not imported the result is -1.
long current_dg(const Request &rq) {
    long dg = rq.client ? dg_of_import_id(rq.client->import_id) : -1;
    if (dg < 0) dg = dg_by_name(default_dg_name());
    if (dg < 0 || !dg_imported(uint32_t(dg))) return -1;
    return dg;
}

// For kDa, dg is ignored and only disks with a daname are kept. For kDg, dg is ignored. Other
// kinds keep objects whose dg_of_object equals dg. Order follows of_class.
std::vector<uint32_t> objects(Kind k, long dg) {
    std::vector<uint32_t> v;
    const std::vector<uint32_t> *all = config().of_class(kKinds[k].cls);
    if (all == nullptr) return v;
    for (uint32_t o : *all) {
        if (k == kDa) {
            if (!prop_text(o, "daname").empty()) v.push_back(o);
            continue;
        }
        if (k == kDg || dg_of_object(o) == dg) v.push_back(o);
    }
    return v;
}

// Returns the first match in objects() order. DA records are matched by daname, not object name.
long find(Kind k, long dg, const std::string &name) {
    for (uint32_t o : objects(k, dg)) {
        std::string n = k == kDa ? prop_text(o, "daname") : name_of(o);
        if (n == name) return long(o);
    }
    return -1;
}

// Lists only direct children of the given class, in description order.
std::vector<uint32_t> children(uint32_t parent, Kind k) {
    std::vector<uint32_t> v;
    for (uint32_t c : obj_at(parent).children)
        if (obj_at(c).cls == kKinds[k].cls) v.push_back(c);
    return v;
}

// Returns a mutable static starting as "rootdg". It is separate from default_dg_name(), so
// changing one leaves the other alone.
std::string &boot_dg_name() {
    static std::string s = "rootdg";
    return s;
}

std::string &default_dg_name() {
    static std::string s = "rootdg";
    return s;
}

// Initialized once from uname's nodename, or "localhost" if uname fails. main's -H assigns through
// this reference.
std::string &volboot_hostid() {
    static std::string s = [] {
        struct utsname u;
        return uname(&u) == 0 ? std::string(u.nodename) : std::string("localhost");
    }();
    return s;
}

bool &daemon_enabled() {
    static bool on = true;
    return on;
}

// Takes at most width bytes and stops at the first NUL. With no NUL, all width bytes are kept.
std::string field(const unsigned char *p, size_t width) {
    return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), width));
}

}  // namespace rec
}  // namespace ztsim
