// Text picture of a configuration snapshot, for exact comparison in tests.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "ztra_vmprovapi.h"

namespace snapdesc {

// The format attribute lets the compiler check each call's arguments against its format string.
inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    // Output longer than 255 characters is truncated to fit the fixed buffer.
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Null prints as "-"; the cast to the group record serves every kind because of that shared
// layout.
inline const char* name_of(const ztra_rec* e) {
    // Every record has its 32-byte name right after the flags word.
    return e ? static_cast<const ztra_dgconfig*>(e->r_obj)->name : "-";
}

// One line per entry, indented by depth: kind, name, children and the kind's
// own counts; a disk group also names its parent entry.
inline std::string tree(const ztra_list_head& lh) {
    std::string s = fmt("head nent=%u\n", lh.lh_nent);
    for (const ztra_rec* g = lh.lh_first; g; g = g->r_next) {
        auto* d = static_cast<const ztra_dgconfig*>(g->r_obj);
        s += fmt("dg %s flags=%x nchild=%u vcount=%u diskcount=%u oplcount=%u osdcount=%u parent=%s imported=%d\n",
                 d->name, g->r_flags, g->r_nchild, d->vcount, d->diskcount, d->oplcount, d->osdcount,
                 name_of(g->r_parent), d->imported);
        for (const ztra_rec* c = g->r_child; c; c = c->r_next) {
            // Broken back-links are written into the text so an exact comparison fails on them.
            if (c->r_parent != g) s += "  BAD PARENT\n";
            // Kind is chosen by flag bits in the order volume, plex, subdisk; a group child with
            // none of them is printed as a disk.
            if (c->r_flags & ZTRA_R_VOL)
                s += fmt("  vol %s nchild=%u plcount=%u\n", name_of(c), c->r_nchild,
                         static_cast<const ztra_volconfig*>(c->r_obj)->plcount);
            else if (c->r_flags & ZTRA_R_PLEX)
                s += fmt("  opl %s flags=%x nchild=%u sdcount=%u\n", name_of(c), c->r_flags, c->r_nchild,
                         static_cast<const ztra_plexconfig*>(c->r_obj)->sdcount);
            else if (c->r_flags & ZTRA_R_SD)
                s += fmt("  osd %s flags=%x\n", name_of(c), c->r_flags);
            else
                s += fmt("  disk %s flags=%x\n", name_of(c), c->r_flags);
            for (const ztra_rec* p = c->r_child; p; p = p->r_next) {
                if (p->r_parent != c) s += "    BAD PARENT\n";
                // Below a group child, anything that is not a plex is printed as a subdisk.
                if (p->r_flags & ZTRA_R_PLEX)
                    s += fmt("    plex %s nchild=%u sdcount=%u\n", name_of(p), p->r_nchild,
                             static_cast<const ztra_plexconfig*>(p->r_obj)->sdcount);
                else
                    s += fmt("    sd %s flags=%x\n", name_of(p), p->r_flags);
                // The third level holds only subdisks; a wrong parent is marked on the same line.
                for (const ztra_rec* q = p->r_child; q; q = q->r_next)
                    s += fmt("      sd %s flags=%x%s\n", name_of(q), q->r_flags, q->r_parent == p ? "" : " BAD PARENT");
            }
        }
    }
    return s;
}

template <typename T>
std::string names(const char* label, T** arr, uint32_t n) {
    // A null array prints as absent with its count, telling an array never filled apart from an
    // empty one, which prints [].
    if (!arr) return fmt(" %s=absent(%u)", label, n);
    std::string s = fmt(" %s=[", label);
    for (uint32_t i = 0; i < n; i++) s += std::string(i ? "," : "") + arr[i]->name;
    return s + "]";
}

// One line per record set.
inline std::string arrays(const ztra_config* cfg) {
    if (!cfg) return "config none\n";
    std::string s = fmt("config ndg=%u\n", cfg->ndg);
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs* r = cfg->dgrecs[i];
        // A set whose group record was not filled in prints "-".
        s += fmt("set %s", r->dg_rec ? r->dg_rec->name : "-");
        s += names("vol", r->vol_recs, r->nvol_recs) + names("plex", r->plex_recs, r->nplex_recs) +
             names("sd", r->sd_recs, r->nsd_recs) + names("disk", r->disk_recs, r->ndisk_recs) +
             names("oplex", r->orphan_plex_recs, r->norphan_plex_recs) +
             names("osd", r->orphan_sd_recs, r->norphan_sd_recs) + "\n";
    }
    return s;
}

}  // namespace snapdesc
