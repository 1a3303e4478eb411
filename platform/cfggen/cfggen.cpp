// Generator of large configuration descriptions.
#include "cfggen.h"

#include <stdarg.h>
#include <stdio.h>

namespace cfggen {

namespace {

void add(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out->append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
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
    uint64_t per_vol = add(1, mul(s.plexes, add(1, s.subdisks)));
    uint64_t per_group = add(add(add(1, mul(s.volumes, per_vol)), s.disks), mul(s.orphans, add(2, s.subdisks)));
    return mul(s.groups, per_group);
}

Shape shape_for(uint64_t n, uint32_t groups) {
    Shape s;
    s.groups = groups ? groups : 1;
    s.plexes = 2;
    s.subdisks = 2;
    s.orphans = 10;
    uint64_t per_group = n / s.groups;
    uint64_t fixed = 1 + uint64_t(s.orphans) * (2 + s.subdisks);
    // each volume brings 7 objects and one disk
    s.volumes = per_group > fixed ? uint32_t((per_group - fixed) / 8) : 0;
    s.disks = s.volumes;
    return s;
}

void generate(const Shape& s, std::string* out) {
    char name[64], parent[64];
    for (uint32_t g = 0; g < s.groups; g++) {
        bool imported = g + s.deported < s.groups;
        add(out,
            "object diskgroup dg%u\n Name wstr dg%u\n imported bool %d\n alertflags u32 0\n current bool 1\n"
            " freespace u64 %llu\n numdisks u32 %u\n numvolumes u32 %u\n relocated bool 0\n sanflag bool 0\n"
            " shared bool 0\n size u64 %llu\n",
            g, g, imported ? 1 : 0, (unsigned long long)s.disks * 1048576ull, s.disks, s.volumes,
            (unsigned long long)s.disks * 71122560ull);
        uint64_t sdno = 0;  // spreads the subdisks over the disks
        for (uint32_t v = 0; v < s.volumes; v++) {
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
        for (uint32_t d = 0; d < s.disks; d++)
            add(out,
                "object disk dg%u/d%u\n parent dg%u\n Name wstr d%u\n alertflags u32 0\n daname str c%ut%ud0\n"
                " dgname str dg%u\n dmname str d%u\n nohotuse bool 0\n publen u64 71122560\n reserved bool 0\n"
                " spare bool 0\n unallocated u64 1048576\n ztvmstate u32 %u\n",
                g, d, g, d, g, d, g, d, imported ? 4u : 7u);
    }
}

}  // namespace cfggen
