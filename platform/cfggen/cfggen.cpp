// Generator of large configuration descriptions.
#include "cfggen.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

namespace cfggen {

namespace {

void add(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* out, const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        size_t at = out->size();
        out->resize(at + size_t(n) + 1);
        vsnprintf(&(*out)[at], size_t(n) + 1, fmt, again);
        out->resize(at + size_t(n));
    }
    va_end(again);
}

void plex(std::string* out, uint32_t g, const char* name, const char* parent, uint32_t ncol) {
    add(out,
        "object plex dg%u/%s\n parent dg%u/%s\n Name wstr %s\n alertflags u32 0\n ncol u32 %u\n"
        " stripe_size u32 128\n type u32 3\n ztvmstate u32 0\n",
        g, name, g, parent, name, ncol);
}

void subdisk(std::string* out, const Shape& s, uint32_t g, const char* name, const char* parent, uint32_t col,
             uint64_t disk) {
    add(out, "object subdisk dg%u/%s\n parent dg%u/%s\n", g, name, g, parent);
    if (s.disks) add(out, " parent dg%u/d%llu\n", g, (unsigned long long)(disk % s.disks));
    add(out,
        " Name wstr %s\n alertflags u32 0\n column u32 %u\n offset u64 %llu\n pl_offset u64 0\n"
        " size u64 2097152\n usage u32 8\n",
        name, col, (unsigned long long)(disk / (s.disks ? s.disks : 1)) * 2097152ull);
}


// Volume layouts of a mixed shape, one per volume in turn: each rule finds
// volumes that pass it and volumes that violate it.
constexpr uint64_t kG = 2097152, kM = 2048;  // sectors per GiB, MiB
enum { P_R5LOG, P_DRL, P_SIMPLE, P_STRIPED, P_R5DATA };
enum { U_DRL = 1, U_R5LOG = 2, U_STRIPED = 8, U_R5DATA = 16 };

struct PlexKind {
    uint32_t type;     // P_*
    uint32_t nsd;      // subdisks (columns of a striped or RAID-5 plex)
    uint32_t state;    // plex ztvmstate
    uint64_t size;     // 0: the volume's size
    bool shared_log;   // its subdisk goes on the group's shared log disk
};

struct VolKind {
    uint32_t type;     // volume layout code
    uint64_t size;
    uint32_t state;
    uint32_t haslog;
    uint32_t ncol, stripe;
    int64_t logsize;   // method 3028 result, -1: none published
    PlexKind plexes[4];
    uint32_t nplex;
};

const VolKind kinds[] = {
    {3, 2 * kG, 2, 0, 1, 0, -1, {{P_SIMPLE, 1, 0, 0, false}}, 1},                               // concat
    {2, 8 * kG, 2, 0, 4, 128, -1, {{P_STRIPED, 4, 0, 0, false}}, 1},                            // stripe
    {2, 3 * kG, 2, 0, 6, 12, -1, {{P_STRIPED, 6, 0, 0, false}}, 1},                             // odd unit
    {2, 20 * kG, 2, 0, 18, 8, -1, {{P_STRIPED, 18, 0, 0, false}}, 1},                           // too wide
    {2, 4 * kG, 2, 0, 2, 64, -1, {{P_STRIPED, 2, 0, 0, false}}, 1},                             // too narrow
    {3, 4 * kG, 2, 1, 1, 0, -1,
     {{P_SIMPLE, 1, 0, 0, false}, {P_SIMPLE, 1, 0, 0, false}, {P_DRL, 1, 0, 66, false}}, 3},   // mirror + DRL
    {3, 30 * kG, 2, 0, 1, 0, -1, {{P_SIMPLE, 1, 0, 0, false}, {P_SIMPLE, 1, 0, 0, false}}, 2},  // large mirror
    {3, 25 * kG, 2, 1, 1, 0, -1,
     {{P_SIMPLE, 1, 0, 0, false}, {P_SIMPLE, 1, 0, 0, false}, {P_DRL, 1, 0, 66, false},
      {P_DRL, 1, 0, 66, false}}, 4},                                                          // two DRLs
    {2, 512 * kM, 2, 0, 3, 128, -1, {{P_STRIPED, 3, 0, 0, false}, {P_STRIPED, 3, 0, 0, false}}, 2},
    {2, 9 * kG, 2, 0, 9, 64, -1, {{P_STRIPED, 9, 0, 0, false}, {P_STRIPED, 9, 0, 0, false}}, 2},
    {1, 8 * kG, 2, 1, 5, 32, 64 * kM, {{P_R5DATA, 5, 0, 0, false}, {P_R5LOG, 1, 0, 64 * kM, true}}, 2},
    {1, 4 * kG, 2, 0, 4, 32, 0, {{P_R5DATA, 4, 0, 0, false}}, 1},                               // no log
    {1, 40 * kG, 2, 1, 10, 32, 2 * kG, {{P_R5DATA, 10, 0, 0, false}, {P_R5LOG, 1, 0, 2 * kG, true}}, 2},
    {1, 25 * kG, 2, 1, 3, 32, 96 * kM,
     {{P_R5DATA, 3, 0, 0, false}, {P_R5LOG, 1, 0, 96 * kM, false}, {P_R5LOG, 1, 0, 96 * kM, false}}, 3},
    {4, 12 * kG, 2, 0, 3, 128, -1, {{P_STRIPED, 3, 0, 0, false}, {P_STRIPED, 3, 0, 0, false}}, 2},  // layered
    {1, 4 * kG, 10, 0, 4, 32, 0, {{P_R5DATA, 4, 2, 0, false}}, 1},                              // degraded
    {3, 1 * kG, 4, 0, 1, 0, -1, {{P_SIMPLE, 1, 6, 0, false}}, 1},                               // stopped
    {3, 1 * kG, 2, 0, 1, 0, -1, {{P_SIMPLE, 1, 0, 0, false}, {P_SIMPLE, 1, 7, 0, false}}, 2},  // failed plex
};
constexpr uint32_t kKinds = sizeof kinds / sizeof kinds[0];

uint64_t kind_objects(const VolKind& k) {
    uint64_t n = 1;
    for (uint32_t p = 0; p < k.nplex; p++) n += 1 + k.plexes[p].nsd;
    return n;
}

uint32_t usage_of(uint32_t ptype) {
    switch (ptype) {
    case P_R5LOG: return U_R5LOG;
    case P_DRL: return U_DRL;
    case P_STRIPED: return U_STRIPED;
    case P_R5DATA: return U_R5DATA;
    default: return 0;
    }
}

// One volume of a mixed shape with its plexes and subdisks; *sdno spreads
// the data subdisks over the disks, the RAID-5 logs marked shared go on one
// disk per 18 volumes, so that some disks hold several logs.
void mixed_volume(std::string* out, const Shape& s, uint32_t g, uint32_t v, uint64_t* sdno) {
    const VolKind& k = kinds[v % kKinds];
    uint32_t data = 0;
    for (uint32_t p = 0; p < k.nplex; p++)
        if (k.plexes[p].type != P_R5LOG && k.plexes[p].type != P_DRL) data++;
    add(out,
        "object volume dg%u/v%u\n parent dg%u\n Name wstr v%u\n alertflags u32 0\n hasdco bool 0\n"
        " haslog bool %u\n hassnap bool 0\n nummirrors u32 %u\n ncol u32 %u\n size u64 %llu\n"
        " stripe_size u32 %u\n type u32 %u\n ztvmstate u32 %u\n",
        g, v, g, v, k.haslog, k.type == 1 ? 1 : data, k.ncol, (unsigned long long)k.size, k.stripe, k.type,
        k.state);
    if (k.logsize >= 0) add(out, " method 3028 logsize u64 %llu\n", (unsigned long long)k.logsize);
    for (uint32_t p = 0; p < k.nplex; p++) {
        const PlexKind& pk = k.plexes[p];
        uint64_t psize = pk.size ? pk.size : k.size;
        bool striped = pk.type == P_STRIPED || pk.type == P_R5DATA;
        add(out,
            "object plex dg%u/v%u-%02u\n parent dg%u/v%u\n Name wstr v%u-%02u\n alertflags u32 0\n ncol u32 %u\n"
            " stripe_size u32 %u\n type u32 %u\n ztvmstate u32 %u\n",
            g, v, p + 1, g, v, v, p + 1, striped ? pk.nsd : 1, striped ? k.stripe : 0, pk.type, pk.state);
        for (uint32_t c = 0; c < pk.nsd; c++) {
            uint64_t disk = pk.shared_log ? (v / 18) : (*sdno)++;
            add(out, "object subdisk dg%u/v%u-%02u-%02u\n parent dg%u/v%u-%02u\n", g, v, p + 1, c + 1, g, v, p + 1);
            if (s.disks) add(out, " parent dg%u/d%llu\n", g, (unsigned long long)(disk % s.disks));
            add(out,
                " Name wstr v%u-%02u-%02u\n alertflags u32 0\n column u32 %u\n offset u64 %llu\n"
                " pl_offset u64 0\n size u64 %llu\n usage bits32 %u\n dmname str d%llu\n",
                v, p + 1, c + 1, striped ? c : 0, (unsigned long long)(disk / (s.disks ? s.disks : 1)) * 2097152ull,
                (unsigned long long)(psize / pk.nsd), usage_of(pk.type),
                (unsigned long long)(s.disks ? disk % s.disks : 0));
        }
    }
}

// A disk of a mixed shape: every 60th a spare (in the odd groups smaller
// than the data disks), the last one removed, the one
// before it without its device and kept from hot-relocation; the second
// holds a short configuration copy, the third a disabled one.
void mixed_disk(std::string* out, const Shape& s, uint32_t g, uint32_t d, bool imported) {
    bool removed = d + 1 == s.disks && s.disks > 3;
    bool lost = d + 2 == s.disks && s.disks > 3;
    bool spare = d % 60 == 59;  // half the size of the data disks in the odd groups
    char daname[32] = "";
    if (!removed && !lost) snprintf(daname, sizeof daname, "c%ut%ud0", g, d);
    add(out,
        "object disk dg%u/d%u\n parent dg%u\n Name wstr d%u\n alertflags u32 0\n daname str \"%s\"\n"
        " dgname str dg%u\n dmname str d%u\n nohotuse bool %d\n publen u64 %llu\n reserved bool 0\n"
        " spare bool %d\n unallocated u64 1048576\n ztvmstate u32 %u\n failing bool 0\n removed bool %d\n",
        g, d, g, d, daname, g, d, lost ? 1 : 0, spare && g % 2 ? 35561280ull : 71122560ull, spare ? 1 : 0,
        removed ? 0u : imported ? 4u : 7u,
        removed ? 1 : 0);
    if (d == 1) add(out, " configlen u32 512\n");
    if (d == 2) add(out, " configoff bool 1\n");
}

// After the groups of a mixed shape: a small group of one disk that is not
// at the current version (its rules pass where the large groups' fail, and
// fail where they pass), a deported group of one disk, and disks outside any
// group, one of them offline.
constexpr uint64_t kTailObjects = 5 + 2 + 4;

void mixed_tail(std::string* out) {
    add(out,
        "object diskgroup dgone\n Name wstr dgone\n imported bool 1\n alertflags u32 0\n current bool 0\n"
        " freespace u64 50331648\n numdisks u32 1\n numvolumes u32 1\n relocated bool 0\n sanflag bool 0\n"
        " shared bool 0\n size u64 71122560\n version u32 110\n method 2012 nconfig u32 1\n"
        " method 2012 nlog u32 1\n");
    add(out,
        "object volume dgone/onevol\n parent dgone\n Name wstr onevol\n alertflags u32 0\n hasdco bool 0\n"
        " haslog bool 0\n hassnap bool 0\n nummirrors u32 1\n ncol u32 1\n size u64 20971520\n"
        " stripe_size u32 0\n type u32 3\n ztvmstate u32 2\n");
    add(out,
        "object plex dgone/onevol-01\n parent dgone/onevol\n Name wstr onevol-01\n alertflags u32 0\n"
        " ncol u32 1\n stripe_size u32 0\n type u32 2\n ztvmstate u32 0\n");
    add(out,
        "object subdisk dgone/onevol-01-01\n parent dgone/onevol-01\n parent dgone/one01\n"
        " Name wstr onevol-01-01\n alertflags u32 0\n column u32 0\n offset u64 0\n pl_offset u64 0\n"
        " size u64 20971520\n usage bits32 0\n dmname str one01\n");
    add(out,
        "object disk dgone/one01\n parent dgone\n Name wstr one01\n alertflags u32 0\n daname str c99t1d0\n"
        " dgname str dgone\n dmname str one01\n nohotuse bool 0\n publen u64 71122560\n reserved bool 0\n"
        " spare bool 0\n unallocated u64 50151424\n ztvmstate u32 4\n failing bool 0\n removed bool 0\n");
    add(out,
        "object diskgroup dgold\n Name wstr dgold\n imported bool 0\n alertflags u32 0\n current bool 0\n"
        " freespace u64 71122560\n numdisks u32 1\n numvolumes u32 0\n relocated bool 0\n sanflag bool 0\n"
        " shared bool 0\n size u64 71122560\n version u32 90\n");
    add(out,
        "object disk dgold/old01\n parent dgold\n Name wstr old01\n alertflags u32 0\n daname str c97t1d0\n"
        " dgname str dgold\n dmname str old01\n nohotuse bool 0\n publen u64 71122560\n reserved bool 0\n"
        " spare bool 0\n unallocated u64 71122560\n ztvmstate u32 7\n failing bool 0\n removed bool 0\n");
    for (uint32_t i = 0; i < 4; i++)
        add(out,
            "object disk free/c98t%ud0\n Name wstr c98t%ud0\n alertflags u32 0\n daname str c98t%ud0\n"
            " dgname str \"\"\n dmname str \"\"\n nohotuse bool 0\n publen u64 71122560\n reserved bool 0\n"
            " spare bool 0\n unallocated u64 71122560\n ztvmstate u32 %u\n failing bool 0\n removed bool 0\n",
            i, i, i, i == 3 ? 1u : 6u);
}

}  // namespace

uint64_t objects(const Shape& s) {
    // Saturating, so that no shape wraps round to a small count and slips
    // past the caller's size limit.
    auto mul = [](uint64_t a, uint64_t b) {
        uint64_t r;
        return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
    };
    auto add = [](uint64_t a, uint64_t b) {
        uint64_t r;
        return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
    };
    uint64_t vols;
    if (s.mixed) {
        uint64_t cycle = 0;
        for (const VolKind& k : kinds) cycle += kind_objects(k);
        vols = mul(s.volumes / kKinds, cycle);
        for (uint32_t v = 0; v < s.volumes % kKinds; v++) vols = add(vols, kind_objects(kinds[v]));
    } else {
        vols = mul(s.volumes, add(1, mul(s.plexes, add(1, s.subdisks))));
    }
    uint64_t per_group = add(add(add(1, vols), s.disks), mul(s.orphans, add(2, s.subdisks)));
    return add(mul(s.groups, per_group), s.mixed ? kTailObjects : 0);
}

uint32_t mixed_kinds() { return kKinds; }

Shape shape_for(uint64_t n, uint32_t groups, bool mixed) {
    Shape s;
    s.groups = groups ? groups : 1;
    s.plexes = 2;
    s.subdisks = 2;
    s.orphans = 10;
    s.mixed = mixed;
    uint64_t per_group = n / s.groups;
    uint64_t fixed = 1 + uint64_t(s.orphans) * (2 + s.subdisks);
    // each volume brings its objects and one disk
    uint64_t per_vol = 8;
    if (mixed) {
        uint64_t cycle = 0;
        for (const VolKind& k : kinds) cycle += kind_objects(k) + 1;
        per_vol = (cycle + kKinds - 1) / kKinds;
    }
    s.volumes = per_group > fixed ? uint32_t((per_group - fixed) / per_vol) : 0;
    s.disks = s.volumes;
    return s;
}

void generate(const Shape& s, std::string* out) {
    char name[64], parent[64];
    for (uint32_t g = 0; g < s.groups; g++) {
        bool imported = g + s.deported < s.groups;
        add(out,
            "object diskgroup dg%u\n Name wstr dg%u\n imported bool %d\n alertflags u32 0\n current bool 1\n"
            " freespace u64 %llu\n numdisks u32 %u\n numvolumes u32 %u\n relocated bool 0\n sanflag bool %d\n"
            " shared bool 0\n size u64 %llu\n",
            g, g, imported ? 1 : 0, (unsigned long long)s.disks * 1048576ull, s.disks, s.volumes,
            s.mixed && g == 0 ? 1 : 0, (unsigned long long)s.disks * 71122560ull);
        // Online copies as the provider reports them (ztra_dg2 reads every
        // imported group's): mixed, the even groups many, the odd ones too
        // few, with a short kernel log; plain, one on each of the first
        // disks, at most 5, where the simulated daemon places them.
        uint32_t copies = s.mixed ? (g % 2 ? 2u : 8u) : std::min(s.disks, 5u);
        add(out, " method 2012 nconfig u32 %u\n method 2012 nlog u32 %u\n", copies, copies);
        if (s.mixed && g % 2) add(out, " loglen u32 64\n");
        uint64_t sdno = 0;  // spreads the subdisks over the disks
        for (uint32_t v = 0; v < s.volumes; v++) {
            if (s.mixed) {
                mixed_volume(out, s, g, v, &sdno);
                continue;
            }
            add(out,
                "object volume dg%u/v%u\n parent dg%u\n Name wstr v%u\n alertflags u32 0\n hasdco bool 0\n"
                " haslog bool 0\n hassnap bool 0\n nummirrors u32 %u\n ncol u32 %u\n size u64 %llu\n"
                " stripe_size u32 128\n type u32 2\n ztvmstate u32 2\n",
                g, v, g, v, s.plexes, s.subdisks, (unsigned long long)s.subdisks * 2097152ull);
            for (uint32_t p = 0; p < s.plexes; p++) {
                snprintf(name, sizeof name, "v%u-%02u", v, p + 1);
                snprintf(parent, sizeof parent, "v%u", v);
                plex(out, g, name, parent, s.subdisks);
                for (uint32_t k = 0; k < s.subdisks; k++) {
                    char sd[96];
                    snprintf(sd, sizeof sd, "%s-%02u", name, k + 1);
                    subdisk(out, s, g, sd, name, k, sdno++);
                }
            }
        }
        for (uint32_t o = 0; o < s.orphans; o++) {
            snprintf(name, sizeof name, "op%u", o);
            snprintf(parent, sizeof parent, "dg%u", g);
            add(out,
                "object plex dg%u/%s\n parent dg%u\n Name wstr %s\n alertflags u32 0\n ncol u32 %u\n"
                " stripe_size u32 0\n type u32 2\n ztvmstate u32 6\n",
                g, name, g, name, s.subdisks);
            for (uint32_t k = 0; k < s.subdisks; k++) {
                char sd[96];
                snprintf(sd, sizeof sd, "%s-%02u", name, k + 1);
                subdisk(out, s, g, sd, name, k, sdno++);
            }
        }
        for (uint32_t o = 0; o < s.orphans; o++) {
            add(out, "object subdisk dg%u/os%u\n parent dg%u\n", g, o, g);
            if (s.disks) add(out, " parent dg%u/d%llu\n", g, (unsigned long long)(sdno++ % s.disks));
            add(out,
                " Name wstr os%u\n alertflags u32 0\n column u32 0\n offset u64 0\n pl_offset u64 0\n"
                " size u64 2048\n usage u32 0\n",
                o);
        }
        for (uint32_t d = 0; d < s.disks; d++) {
            if (s.mixed) {
                mixed_disk(out, s, g, d, imported);
                continue;
            }
            add(out,
                "object disk dg%u/d%u\n parent dg%u\n Name wstr d%u\n alertflags u32 0\n daname str c%ut%ud0\n"
                " dgname str dg%u\n dmname str d%u\n nohotuse bool 0\n publen u64 71122560\n reserved bool 0\n"
                " spare bool 0\n unallocated u64 1048576\n ztvmstate u32 %u\n",
                g, d, g, d, g, d, g, d, imported ? 4u : 7u);
        }
    }
    if (s.mixed) mixed_tail(out);
}

}  // namespace cfggen
