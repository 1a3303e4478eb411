// Fuzz target over the reply linkers: byte 0 picks the linker, bytes 1-4
// the configuration flags, the rest is the reply block, copied into an
// allocation of exactly its size so that any read past it is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "dglink.h"

[[noreturn]] void die(int status) { exit(status); }

// Touch the last byte of every array a linked dgcfg points at, and every
// information record tail, as a reader would.
static void walk_cfg(const dgcfg* c, uint32_t flags) {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(c);
    volatile unsigned char sink = 0;
    for (const dgcfg_type& t : dgcfg_types) {
        if (!(flags & t.bit)) continue;
        uint32_t n;
        memcpy(&n, base + t.count_off, 4);
        const uint16_t slots[3] = {t.ids_off, t.names_off, t.recs_off};
        const uint32_t pass[3] = {CFG_IDS, CFG_NAMES, CFG_RECS};
        const size_t width[3] = {8, 32, t.recsize};
        for (int k = 0; k < 3; k++) {
            if (!(flags & pass[k]) || n == 0) continue;
            if (k == 2 && t.bit == CFG_INFO) {
                for (const info_node* i = c->cf_infos; i; i = i->in_next) {
                    sink = sink + i->in_rec->_r0[0];
                    if (i->in_rec->info_taillen) sink = sink + i->in_rec->info_tail[i->in_rec->info_taillen - 1];
                }
                continue;
            }
            const unsigned char* a;
            memcpy(&a, base + slots[k], sizeof a);
            sink = sink + a[size_t(n) * width[k] - 1];
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint8_t kind = data[0];
    uint32_t flags;
    memcpy(&flags, data + 1, 4);
    size_t len = size - 5;
    unsigned char* blk = static_cast<unsigned char*>(malloc(len ? len : 1));
    if (len) memcpy(blk, data + 5, len);
    switch (kind % 4) {
    case 0:
        if (dgcfg_link(blk, len, flags) == 0) {
            walk_cfg(reinterpret_cast<dgcfg*>(blk), flags);
            dgcfg_free_infos(reinterpret_cast<dgcfg*>(blk), flags);
        }
        break;
    case 1:
        if (dgcfg_all_link(blk, len, flags) == 0) {
            dgcfg_all* a = reinterpret_cast<dgcfg_all*>(blk);
            for (uint32_t i = 0; i < a->ca_ndg; i++) walk_cfg(dgcfg_all_dg(a, i), flags);
            dgcfg_all_free_infos(a, flags);
        }
        break;
    case 2: {
        if (dginfo_link(blk, len) == 0) {
            // Walk what was linked, as a caller would.
            dginfo* d = reinterpret_cast<dginfo*>(blk);
            volatile size_t n = strlen(d->di_name) + strlen(d->di_id);
            for (uint32_t i = 0; i < d->di_nconfig; i++) n = n + d->di_configs[i].ci_state;
            for (uint32_t i = 0; i < d->di_nlog; i++) n = n + d->di_logs[i].li_flags;
            (void)n;
        }
        break;
    }
    default:
        if (volboot_link(blk, len) == 0) {
            volbootinfo* v = reinterpret_cast<volbootinfo*>(blk);
            volatile size_t n = strlen(v->vb_hostid) + strlen(v->vb_str2) + strlen(v->vb_str3);
            (void)n;
        }
        break;
    }
    free(blk);
    return 0;
}
