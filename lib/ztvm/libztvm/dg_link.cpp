// Linking of configuration, disk group information and volboot replies.
//
// Every linker walks its block twice with the same code: once only to check
// that everything it would place lies inside the block, then to store the
// pointers. The daemon's counts are not trusted: a block that does not hold
// what its header announces is a protocol error, never an overrun.
#include "dglink.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vol_error.h"

// Each row gives a type's flag bit, its record size and the dgcfg offsets of its count, id-array
// pointer, name-array pointer and record pointer. Within each pass the linker lays out arrays in
// row order, so reordering rows changes where arrays are expected in the block.
const dgcfg_type dgcfg_types[DGCFG_NTYPES] = {
    {CFG_RVG, sizeof(rvolrec), offsetof(dgcfg, cf_nrvg), offsetof(dgcfg, cf_rvg_ids),
     offsetof(dgcfg, cf_rvg_names), offsetof(dgcfg, cf_rvgs)},
    {CFG_RLINK, sizeof(reprec), offsetof(dgcfg, cf_nrlink), offsetof(dgcfg, cf_rlink_ids),
     offsetof(dgcfg, cf_rlink_names), offsetof(dgcfg, cf_rlinks)},
    {CFG_DCO, sizeof(dcorec), offsetof(dgcfg, cf_ndco), offsetof(dgcfg, cf_dco_ids),
     offsetof(dgcfg, cf_dco_names), offsetof(dgcfg, cf_dcos)},
    {CFG_SNAP, sizeof(snaprec), offsetof(dgcfg, cf_nsnap), offsetof(dgcfg, cf_snap_ids),
     offsetof(dgcfg, cf_snap_names), offsetof(dgcfg, cf_snaps)},
    {CFG_CACHE, sizeof(cacherec), offsetof(dgcfg, cf_ncache), offsetof(dgcfg, cf_cache_ids),
     offsetof(dgcfg, cf_cache_names), offsetof(dgcfg, cf_caches)},
    {CFG_VOL, sizeof(volrec), offsetof(dgcfg, cf_nvol), offsetof(dgcfg, cf_vol_ids),
     offsetof(dgcfg, cf_vol_names), offsetof(dgcfg, cf_vols)},
    {CFG_PLEX, sizeof(plexrec), offsetof(dgcfg, cf_nplex), offsetof(dgcfg, cf_plex_ids),
     offsetof(dgcfg, cf_plex_names), offsetof(dgcfg, cf_plexs)},
    {CFG_SD, sizeof(sdrec), offsetof(dgcfg, cf_nsd), offsetof(dgcfg, cf_sd_ids),
     offsetof(dgcfg, cf_sd_names), offsetof(dgcfg, cf_sds)},
    {CFG_DM, sizeof(dmrec), offsetof(dgcfg, cf_ndm), offsetof(dgcfg, cf_dm_ids),
     offsetof(dgcfg, cf_dm_names), offsetof(dgcfg, cf_dms)},
    {CFG_STPOOL, sizeof(stpoolrec), offsetof(dgcfg, cf_nstpool), offsetof(dgcfg, cf_stpool_ids),
     offsetof(dgcfg, cf_stpool_names), offsetof(dgcfg, cf_stpools)},
    {CFG_INFO, sizeof(inforec), offsetof(dgcfg, cf_ninfo), offsetof(dgcfg, cf_info_ids),
     offsetof(dgcfg, cf_info_names), offsetof(dgcfg, cf_infos)},
    {CFG_VSET, sizeof(vsetrec), offsetof(dgcfg, cf_nvset), offsetof(dgcfg, cf_vset_ids),
     offsetof(dgcfg, cf_vset_names), offsetof(dgcfg, cf_vsets)},
};

namespace {

// A walk over one block: in the checking walk nothing is written.
struct Walk {
    unsigned char *blk;
    size_t len;
    // blk and len bound every access. apply is false in the checking walk, where put_ptr and node
    // allocation do nothing, and true in the writing walk.
    bool apply;
};

// need bytes at off lie inside the block (off may be past the end only for
// an empty array).
bool fits(const Walk &w, size_t off, size_t need) {
    // An empty range always fits, even when the cursor already sits at or past the end, so a zero
    // count never fails.
    if (need == 0) return true;
    // off is checked against len first, so len - off cannot wrap and off + need is never computed.
    return off <= w.len && need <= w.len - off;
}

uint32_t rd32(const Walk &w, size_t off) {
    uint32_t v;
    // memcpy avoids an unaligned load and reads in host byte order. There is no bounds check here,
    // so callers read only inside ranges that fits has already accepted.
    memcpy(&v, w.blk + off, 4);
    return v;
}

void put_ptr(const Walk &w, size_t slot, const void *p) {
    // In the checking walk this does nothing, which is what leaves the block untouched until every
    // range has been proven.
    if (w.apply) memcpy(w.blk + slot, &p, sizeof p);
}

// The information records of one dgcfg from the cursor; in the applying walk
// builds the node list and stores its head at slot.
bool info_link(const Walk &w, size_t *cursor, uint32_t count, size_t slot) {
    size_t p = *cursor;
    info_node *first = nullptr, *last = nullptr;
    // Each record is an inforec header followed by info_taillen tail bytes. The next record starts
    // at vol_align8 of the end of that tail, so tails of different lengths still keep headers
    // aligned.
    for (uint32_t i = 0; i < count; i++) {
        if (!fits(w, p, sizeof(inforec))) return false;
        size_t tail = rd32(w, p + offsetof(inforec, info_taillen));
        if (!fits(w, p + sizeof(inforec), tail)) return false;
        if (w.apply) {
            // Nodes live outside the block and are allocated only in the writing walk, so freeing
            // the block alone leaks them. That walk has no error return, so an allocation failure
            // prints a message and exits the process with status 5.
            info_node *n = static_cast<info_node *>(malloc(sizeof *n));
            if (n == nullptr) {
                fputs(first == nullptr
                          ? "ZtVM ERROR K-5-2-6659 Memory allocation failure for \t\t\t\t info records list\n"
                          : "ZtVM ERROR K-5-2-6659 Memory allocation failure for \t\t\t\t\t info records list\n",
                      stderr);
                exit(5);
            }
            n->in_rec = reinterpret_cast<inforec *>(w.blk + p);
            n->in_next = nullptr;
            // Each record's info_tail is pointed at its own tail bytes inside the block.
            put_ptr(w, p + offsetof(inforec, info_tail), w.blk + p + sizeof(inforec));
            if (last) last->in_next = n;
            else first = n;
            last = n;
        }
        p = vol_align8(p + sizeof(inforec) + tail);
    }
    // With a count of 0 the slot receives null.
    put_ptr(w, slot, first);
    *cursor = p;
    return true;
}

// One dgcfg at off; *end is where its data ends (not aligned).
bool config_link(const Walk &w, size_t off, uint32_t flags, size_t *end) {
    // The header must fit before any count is read from it.
    if (!fits(w, off, DGCFG_HDRSIZE)) return false;
    size_t cur = vol_align8(off + DGCFG_HDRSIZE);
    static const struct {
        uint32_t pass;
        size_t width;  // 0: full records
    } passes[] = {{CFG_IDS, sizeof(volrid)}, {CFG_NAMES, sizeof(recname)}, {CFG_RECS, 0}};
    for (const auto &pass : passes) {
        if (!(flags & pass.pass)) continue;
        for (const dgcfg_type &t : dgcfg_types) {
            if (!(flags & t.bit)) continue;
            // The same header count sizes the type's array in every pass.
            size_t count = rd32(w, off + t.count_off);
            if (pass.width != 0) {
                size_t slot = off + (pass.pass == CFG_IDS ? t.ids_off : t.names_off);
                // Id and name arrays are packed back to back with no alignment between them.
                if (!fits(w, cur, pass.width * count)) return false;
                put_ptr(w, slot, w.blk + cur);
                cur += pass.width * count;
                continue;
            }
            // Each record array, including the info records, starts on a vol_align8 boundary.
            cur = vol_align8(cur);
            // Info records vary in length, so info_link walks them and advances cur itself.
            if (t.bit == CFG_INFO) {
                if (!info_link(w, &cur, uint32_t(count), off + t.recs_off)) return false;
                continue;
            }
            if (!fits(w, cur, t.recsize * count)) return false;
            put_ptr(w, off + t.recs_off, w.blk + cur);
            cur += t.recsize * count;
        }
    }
    *end = cur;
    return true;
}

bool all_link(const Walk &w, uint32_t flags) {
    if (!fits(w, 0, sizeof(dgcfg_all))) return false;
    size_t nda = rd32(w, offsetof(dgcfg_all, ca_nda));
    size_t ndg = rd32(w, offsetof(dgcfg_all, ca_ndg));
    // The layout is the header, one pointer slot per disk group, then nda darec entries and then
    // each disk group's dgcfg, each of the last two starting on a vol_align8 boundary. For
    // example, ndg 3 on a 64-bit build reserves 24 bytes of slots after the header.
    size_t area = sizeof(dgcfg_all) + sizeof(void *) * ndg;
    if (!fits(w, 0, area)) return false;
    size_t cur = vol_align8(area);
    if (nda != 0) {
        if (!fits(w, cur, sizeof(darec) * nda)) return false;
        put_ptr(w, offsetof(dgcfg_all, ca_das), w.blk + cur);
        cur = vol_align8(cur + sizeof(darec) * nda);
    } else {
        // When nda is 0, ca_das is set to null rather than pointing past the slots.
        put_ptr(w, offsetof(dgcfg_all, ca_das), nullptr);
    }
    for (size_t i = 0; i < ndg; i++) {
        // The slot is pointed at where this dgcfg starts. A failure of any one dgcfg fails the
        // whole block.
        put_ptr(w, sizeof(dgcfg_all) + sizeof(void *) * i, w.blk + cur);
        size_t end;
        // Every disk group is linked with the same flags.
        if (!config_link(w, cur, flags, &end)) return false;
        cur = vol_align8(end);
    }
    return true;
}

// Offset just behind the NUL of the string at off, or 0 when the string is
// not terminated inside the block.
size_t str_end(const Walk &w, size_t off) {
    // A found string always yields at least off + 1, so 0 can serve as the failure value.
    if (off >= w.len) return 0;
    const void *nul = memchr(w.blk + off, 0, w.len - off);
    if (nul == nullptr) return 0;
    return size_t(static_cast<const unsigned char *>(nul) - w.blk) + 1;
}

bool info_block_link(const Walk &w) {
    if (!fits(w, 0, sizeof(dginfo))) return false;
    size_t name = rd32(w, offsetof(dginfo, di_stroff));
    // The strings may not overlap the slots that linking writes.
    if (name < sizeof(dginfo)) return false;
    // The id string starts right after the NUL that ends the name.
    size_t id = str_end(w, name);
    if (id == 0) return false;
    size_t after = str_end(w, id);
    if (after == 0) return false;
    // The config array follows the strings and the log array follows the configs, each on a
    // vol_align8 boundary and only when its count is non-zero.
    size_t ncfg = rd32(w, offsetof(dginfo, di_nconfig));
    size_t nlog = rd32(w, offsetof(dginfo, di_nlog));
    put_ptr(w, offsetof(dginfo, di_name), w.blk + name);
    put_ptr(w, offsetof(dginfo, di_id), w.blk + id);
    size_t cur = after;
    const void *cfg = nullptr, *log = nullptr;
    if (ncfg != 0) {
        cur = vol_align8(cur);
        if (!fits(w, cur, sizeof(dgconfiginfo) * ncfg)) return false;
        cfg = w.blk + cur;
        cur += sizeof(dgconfiginfo) * ncfg;
    }
    if (nlog != 0) {
        cur = vol_align8(cur);
        if (!fits(w, cur, sizeof(dgloginfo) * nlog)) return false;
        log = w.blk + cur;
    }
    // A pointer is null when its count is 0.
    put_ptr(w, offsetof(dginfo, di_configs), cfg);
    put_ptr(w, offsetof(dginfo, di_logs), log);
    return true;
}

// Three NUL-terminated strings follow each other from vb_stroff. The third must also end inside
// the block, even though its end is not used.
bool volboot_block_link(const Walk &w) {
    if (!fits(w, 0, sizeof(volbootinfo))) return false;
    size_t s1 = rd32(w, offsetof(volbootinfo, vb_stroff));
    if (s1 < sizeof(volbootinfo)) return false;
    size_t s2 = str_end(w, s1);
    if (s2 == 0) return false;
    size_t s3 = str_end(w, s2);
    if (s3 == 0 || str_end(w, s3) == 0) return false;
    put_ptr(w, offsetof(volbootinfo, vb_hostid), w.blk + s1);
    put_ptr(w, offsetof(volbootinfo, vb_str2), w.blk + s2);
    put_ptr(w, offsetof(volbootinfo, vb_str3), w.blk + s3);
    return true;
}

// Check, then link; the check leaves the block untouched on failure.
template <typename F>
int check_then_link(void *blk, size_t len, F walk) {
    // A null block fails with vol_errno 3 before any walk. The same walk then runs twice over
    // identical input.
    Walk w{static_cast<unsigned char *>(blk), len, false};
    if (blk == nullptr || !walk(w)) {
        vol_errno = 3;
        return -1;
    }
    w.apply = true;
    // The result is ignored because the checking walk has already accepted every range this walk
    // uses.
    walk(w);
    return 0;
}

}  // namespace

// Bytes after the end of the dgcfg are not checked against len, so trailing data is accepted.
int dgcfg_link(void *blk, size_t len, uint32_t flags) {
    return check_then_link(blk, len, [flags](const Walk &w) {
        size_t end;
        return config_link(w, 0, flags, &end);
    });
}

int dgcfg_all_link(void *blk, size_t len, uint32_t flags) {
    return check_then_link(blk, len, [flags](const Walk &w) { return all_link(w, flags); });
}

int dginfo_link(void *blk, size_t len) { return check_then_link(blk, len, info_block_link); }

int volboot_link(void *blk, size_t len) { return check_then_link(blk, len, volboot_block_link); }

void dgcfg_free_infos(dgcfg *cfg, uint32_t flags) {
    // Nodes exist only when the config was linked with both CFG_RECS and CFG_INFO, so the flags
    // must match those used for linking.
    if (cfg == nullptr || (flags & (CFG_RECS | CFG_INFO)) != (CFG_RECS | CFG_INFO)) return;
    info_node *n = cfg->cf_infos;
    while (n != nullptr) {
        info_node *next = n->in_next;
        free(n);
        n = next;
    }
    // cf_infos is cleared so that a second call does nothing.
    cfg->cf_infos = nullptr;
}

void dgcfg_all_free_infos(dgcfg_all *all, uint32_t flags) {
    if (all == nullptr) return;
    // The same flag test is applied to each of the ca_ndg disk groups.
    for (uint32_t i = 0; i < all->ca_ndg; i++) dgcfg_free_infos(dgcfg_all_dg(all, i), flags);
}
