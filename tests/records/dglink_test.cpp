// Linking of configuration, information and volboot replies: where each
// array lands (absolute offsets, computed by hand) and how malformed blocks
// are refused without anything written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dglink.h"
#include "vol_error.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

// A reply block under construction (malloc'd like a real reply).
struct Block {
    // The bytes start zeroed, and u32 stores a value in host byte order at any offset. dup copies
    // the bytes into a malloc'd buffer, one byte long when the block is empty so that case still
    // has a buffer to pass and free.
    std::vector<unsigned char> b;
    explicit Block(size_t n) : b(n, 0) {}
    void u32(size_t off, uint32_t v) { memcpy(&b[off], &v, 4); }
    void str(size_t off, const char* s) { memcpy(&b[off], s, strlen(s) + 1); }
    void fill(size_t off, size_t n, unsigned char c) { memset(&b[off], c, n); }
    unsigned char* dup() const {
        unsigned char* p = static_cast<unsigned char*>(malloc(b.empty() ? 1 : b.size()));
        if (!b.empty()) memcpy(p, b.data(), b.size());
        return p;
    }
};

// Reads the pointer-sized value at an offset through memcpy, so the slot need not be aligned.
uintptr_t slot(const unsigned char* blk, size_t off) {
    uintptr_t v;
    memcpy(&v, blk + off, sizeof v);
    return v;
}
// Offset a slot points at, relative to the block.
long at(const unsigned char* blk, size_t off) { return long(slot(blk, off) - uintptr_t(blk)); }

// Header offsets (counts and slots) written out independently of the table.
enum {
    // N_ holds each array's count, R_ the slot for its records, I_ the slot for its ids and M_ the
    // slot for its names. Every offset is from the start of the 1136-byte header, after which the
    // arrays begin.
    N_VOL = 432, N_PLEX = 456, N_SD = 480, N_DM = 504, N_STPOOL = 528, N_INFO = 560, N_VSET = 532,
    R_VOL = 80, R_PLEX = 104, R_SD = 128, R_DM = 152, R_STPOOL = 344, R_INFO = 192, R_VSET = 216,
    I_VOL = 424, I_PLEX = 448, I_SD = 472, I_STPOOL = 328, I_INFO = 552, I_VSET = 536,
    M_VOL = 440, M_PLEX = 464, M_SD = 488, M_STPOOL = 336, M_INFO = 568, M_VSET = 544,
};

// Flags 0x408 link only the disk media records: two 1000-byte records right after the header. R_DM
// therefore points at 1136, while the 0xAB bytes in every other slot listed stay as they were.
TEST(DgcfgLink, DiskMediaRecordPassOnly) {
    Block b(1136 + 2 * 1000);
    b.u32(N_DM, 2);
    // Every other slot carries a pattern that must survive.
    for (size_t off : {32, 56, 80, 104, 128, 192, 216, 240, 264, 304, 344, 496, 512}) b.fill(off, 8, 0xAB);
    unsigned char* p = b.dup();
    ASSERT_EQ(0, dgcfg_link(p, b.b.size(), 0x408));
    EXPECT_EQ(1136, at(p, R_DM));
    for (size_t off : {32, 56, 80, 104, 128, 192, 216, 240, 264, 304, 344, 496, 512})
        EXPECT_EQ(0, memcmp(p + off, b.b.data() + off, 8)) << "slot " << off;
    free(p);
}

TEST(DgcfgLink, VolumePlexSubdiskAllPasses) {
    // ids 1136: vol 8, plex 24, sd 40 -> 1208; names: vol 1208, plex 1240,
    // sd 1336 -> 1496; records: vol 1496, plex 2392, sd 3808 -> 6928.
    Block b(6928);
    b.u32(N_VOL, 1);
    b.u32(N_PLEX, 3);
    b.u32(N_SD, 5);
    unsigned char* p = b.dup();
    // 0x700 with the three kinds asks for ids, names and records of each, the passes that the
    // malformed cases select one at a time with 0x100, 0x200 and 0x400.
    ASSERT_EQ(0, dgcfg_link(p, b.b.size(), 0x700 | CFG_VOL | CFG_PLEX | CFG_SD));
    struct { const char* name; size_t slot; long off; } rows[] = {
        {"vol ids", I_VOL, 1136},    {"plex ids", I_PLEX, 1144},   {"sd ids", I_SD, 1168},
        {"vol names", M_VOL, 1208},  {"plex names", M_PLEX, 1240}, {"sd names", M_SD, 1336},
        {"vol recs", R_VOL, 1496},   {"plex recs", R_PLEX, 2392},  {"sd recs", R_SD, 3808},
    };
    for (const auto& r : rows) EXPECT_EQ(r.off, at(p, r.slot)) << r.name;
    const dgcfg* c = reinterpret_cast<const dgcfg*>(p);
    // The typed field cf_plexs reads the same slot as R_PLEX.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(c->cf_plexs), p + 2392);
    free(p);
}

TEST(DgcfgLink, UnalignedArraysAndInfoTails) {
    // Three storage pools (684 bytes) leave the record cursor unaligned; the
    // information records (tails 0 and 5) and the volume set align to 8.
    Block b(2752);
    b.u32(N_STPOOL, 3);
    b.u32(N_INFO, 2);
    b.u32(N_VSET, 1);
    b.u32(2064 + 136, 0);
    b.u32(2224 + 136, 5);
    unsigned char* p = b.dup();
    uint32_t flags = 0x700 | CFG_STPOOL | CFG_INFO | CFG_VSET;
    ASSERT_EQ(0, dgcfg_link(p, b.b.size(), flags));
    // Ids and names keep the same order: ids at 1136, 1160 and 1176 after 24 and 16 bytes, then
    // names from 1184 in steps of 96 and 64.
    struct { const char* name; size_t slot; long off; } rows[] = {
        {"stpool ids", I_STPOOL, 1136}, {"info ids", I_INFO, 1160},   {"vset ids", I_VSET, 1176},
        {"stpool names", M_STPOOL, 1184}, {"info names", M_INFO, 1280}, {"vset names", M_VSET, 1344},
        {"stpool recs", R_STPOOL, 1376}, {"vset recs", R_VSET, 2392},
    };
    for (const auto& r : rows) EXPECT_EQ(r.off, at(p, r.slot)) << r.name;
    dgcfg* c = reinterpret_cast<dgcfg*>(p);
    // The information records are also chained as info_node entries, whose in_rec points at each
    // head and whose info_tail points just past the 160-byte head.
    info_node* n = c->cf_infos;
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(n->in_rec), p + 2064);
    EXPECT_EQ(n->in_rec->info_tail, p + 2064 + 160);
    ASSERT_NE(nullptr, n->in_next);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(n->in_next->in_rec), p + 2224);
    EXPECT_EQ(n->in_next->in_rec->info_tail, p + 2224 + 160);
    EXPECT_EQ(nullptr, n->in_next->in_next);
    // dgcfg_free_infos releases that chain and leaves cf_infos null; it is called before the block
    // itself is freed.
    dgcfg_free_infos(c, flags);
    EXPECT_EQ(nullptr, c->cf_infos);
    free(p);
}

// Each length is the exact end of what the flags ask for: 1136 + 228 ends one storage pool record,
// and an empty volume set array after it needs no rounding up to 1368.
TEST(DgcfgLink, BlocksThatEndExactly) {
    struct Row { const char* name; size_t len; uint32_t flags; uint32_t nstpool, nvset; };
    const Row rows[] = {
        // The header-only reply of the fencing test.
        {"header only", 1136, 0x1010, 0, 0},
        // An empty array after an unaligned one needs no padding.
        {"empty after unaligned", 1136 + 228, 0x400 | CFG_STPOOL | CFG_VSET, 1, 0},
        {"last array ends at the end", 1136 + 228, 0x400 | CFG_STPOOL, 1, 0},
    };
    for (const Row& r : rows) {
        Block b(r.len);
        b.u32(N_STPOOL, r.nstpool);
        b.u32(N_VSET, r.nvset);
        unsigned char* p = b.dup();
        EXPECT_EQ(0, dgcfg_link(p, r.len, r.flags)) << r.name;
        free(p);
    }
}

TEST(DgcfgAllLink, WithAndWithoutDiskAccessRecords) {
    // Two disk groups of one disk media record each (0x408).
    for (uint32_t nda : {0u, 1u}) {
        size_t first = 32 + 816 * nda;
        size_t second = first + 1136 + 1000;
        Block b(second + 1136 + 1000);
        b.u32(0, nda);
        b.u32(4, 2);
        b.u32(first + N_DM, 1);
        b.u32(second + N_DM, 1);
        b.fill(8, 8, 0xCD);
        unsigned char* p = b.dup();
        ASSERT_EQ(0, dgcfg_all_link(p, b.b.size(), 0x408)) << nda;
        dgcfg_all* a = reinterpret_cast<dgcfg_all*>(p);
        // With no disk access records ca_das stays null; with one it points at 32, right after the
        // two group slots.
        if (nda == 0) EXPECT_EQ(nullptr, a->ca_das);
        else EXPECT_EQ(reinterpret_cast<unsigned char*>(a->ca_das), p + 32);
        EXPECT_EQ(long(first), at(p, 16)) << nda;
        EXPECT_EQ(long(second), at(p, 24)) << nda;
        // dgcfg_all_dg returns group 1 at the offset its slot was linked to, and that group's own
        // arrays were linked too.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(dgcfg_all_dg(a, 1)), p + second);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(dgcfg_all_dg(a, 1)->cf_dms), p + second + 1136);
        free(p);
    }
}

// A dginfo block: head, name, id, then the arrays at multiples of 8.
Block info_block(const char* name, const char* id, uint32_t ncfg, uint32_t nlog, size_t* cfg_at,
                 size_t* log_at) {
    // The strings start at the offset in word 0, which is 104. With "dg01" and a 17-character id
    // they end at 127, so the configuration copies start at 128, and after three 80-byte copies
    // the log copies start at 368.
    size_t after = 104 + strlen(name) + 1 + strlen(id) + 1;
    size_t c = (after + 7) & ~size_t(7);
    size_t l = ncfg ? ((c + 80 * ncfg + 7) & ~size_t(7)) : c;
    // The block ends exactly after the last array present, or after the strings when both counts
    // are 0.
    Block b(nlog ? l + 44 * nlog : (ncfg ? c + 80 * ncfg : after));
    b.u32(0, 104);
    b.str(104, name);
    b.str(104 + strlen(name) + 1, id);
    b.u32(52, ncfg);
    b.u32(56, nlog);
    b.fill(88, 16, 0xEE);  // whatever the daemon left in the slots
    *cfg_at = c;
    *log_at = l;
    return b;
}

TEST(DginfoLink, ArraysAndEmptySlots) {
    struct Row { const char* name; uint32_t ncfg, nlog; };
    const Row rows[] = {{"both", 3, 2}, {"no configuration copies", 0, 2}, {"no log copies", 1, 0},
                        {"none", 0, 0}};
    // A count of 0 must leave a null pointer in place of the 0xEE bytes, and a present array must
    // be found at the offset info_block computed.
    for (const Row& r : rows) {
        size_t c, l;
        Block b = info_block("dg01", "1122334455.7.host", r.ncfg, r.nlog, &c, &l);
        unsigned char* p = b.dup();
        ASSERT_EQ(0, dginfo_link(p, b.b.size())) << r.name;
        dginfo* d = reinterpret_cast<dginfo*>(p);
        EXPECT_STREQ("dg01", d->di_name) << r.name;
        EXPECT_STREQ("1122334455.7.host", d->di_id) << r.name;
        EXPECT_EQ(r.ncfg ? reinterpret_cast<dgconfiginfo*>(p + c) : nullptr, d->di_configs) << r.name;
        EXPECT_EQ(r.nlog ? reinterpret_cast<dgloginfo*>(p + l) : nullptr, d->di_logs) << r.name;
        free(p);
    }
}

TEST(VolbootLink, ThreeStrings) {
    // Three NUL-terminated strings follow the 48-byte head from the offset in word 0: "host1" at
    // 48, "a" at 54 and "bcd" at 56, which ends the 60-byte block.
    Block b(48 + 6 + 2 + 4);
    b.u32(0, 48);
    b.str(48, "host1");
    b.str(54, "a");
    b.str(56, "bcd");
    unsigned char* p = b.dup();
    ASSERT_EQ(0, volboot_link(p, b.b.size()));
    volbootinfo* v = reinterpret_cast<volbootinfo*>(p);
    EXPECT_EQ(v->vb_hostid, reinterpret_cast<char*>(p + 48));
    EXPECT_EQ(v->vb_str2, reinterpret_cast<char*>(p + 54));
    EXPECT_EQ(v->vb_str3, reinterpret_cast<char*>(p + 56));
    free(p);
}

// ---- malformed blocks: code 3, nothing written ----

enum Kind { CFG, ALL, INFO, BOOT };
// Each case keeps its block so that the bytes after the call can be compared with it.
struct Bad {
    const char* name;
    Kind kind;
    uint32_t flags;
    Block block;
};

Block cfg_with(size_t len, std::vector<std::pair<size_t, uint32_t>> words) {
    Block b(len);
    for (auto& w : words) b.u32(w.first, w.second);
    return b;
}

std::vector<Bad> bad_blocks() {
    // The volume set in "record after unaligned array" must start at 1368, since the storage pool
    // ends at 1364, so it needs 1728 bytes against the 1724 given. The huge counts and tails must
    // be refused rather than wrap.
    std::vector<Bad> v;
    v.push_back({"cfg shorter than its header", CFG, 0x1010, Block(1135)});
    v.push_back({"cfg empty", CFG, 0, Block(0)});
    v.push_back({"id array one byte short", CFG, 0x100 | CFG_VOL, cfg_with(1136 + 15, {{N_VOL, 2}})});
    v.push_back({"name array one byte short", CFG, 0x200 | CFG_DM, cfg_with(1136 + 31, {{N_DM, 1}})});
    v.push_back({"record array one byte short", CFG, 0x400 | CFG_VOL, cfg_with(1136 + 895, {{N_VOL, 1}})});
    v.push_back({"huge count", CFG, 0x400 | CFG_DM, cfg_with(1136 + 1000, {{N_DM, 0xffffffffu}})});
    v.push_back({"record after unaligned array", CFG, 0x400 | CFG_STPOOL | CFG_VSET,
                 cfg_with(1136 + 228 + 360, {{N_STPOOL, 1}, {N_VSET, 1}})});
    // An information head needs 160 bytes and a tail of 5 needs five more, so 159 and 164 are each
    // one byte short.
    v.push_back({"info head short", CFG, 0x400 | CFG_INFO, cfg_with(1136 + 159, {{N_INFO, 1}})});
    v.push_back({"info tail short", CFG, 0x400 | CFG_INFO,
                 cfg_with(1136 + 164, {{N_INFO, 1}, {1136 + 136, 5}})});
    v.push_back({"info tail huge", CFG, 0x400 | CFG_INFO,
                 cfg_with(1136 + 200, {{N_INFO, 1}, {1136 + 136, 0xfffffff0u}})});
    v.push_back({"second info head past the end", CFG, 0x400 | CFG_INFO,
                 cfg_with(1136 + 160 + 100, {{N_INFO, 2}})});
    // A tail of 5 in the middle puts the next head 168 bytes on, not 165:
    // this block would hold it at 165 but is one byte short at 168.
    v.push_back({"info head after a middle tail of 5 one byte short", CFG, 0x400 | CFG_INFO,
                 cfg_with(1136 + 168 + 160 - 1, {{N_INFO, 2}, {1136 + 136, 5}})});
    // An all-groups block needs 16 bytes of head, 8 per group slot, 816 per disk access record and
    // 1136 per group header, and each case here is one byte or one group short.
    v.push_back({"all shorter than its head", ALL, 0x408, Block(15)});
    v.push_back({"all pointer area short", ALL, 0x408, cfg_with(16 + 15, {{4, 2}})});
    v.push_back({"all huge disk group count", ALL, 0x408, cfg_with(64, {{4, 0xffffffffu}})});
    v.push_back({"all disk access array short", ALL, 0x408, cfg_with(16 + 815, {{0, 1}})});
    v.push_back({"all disk group header short", ALL, 0x408, cfg_with(24 + 1135, {{4, 1}})});
    v.push_back({"all second disk group missing", ALL, 0x408, cfg_with(32 + 1136, {{4, 2}})});
    v.push_back({"all disk group arrays short", ALL, 0x408,
                 cfg_with(24 + 1136 + 999, {{4, 1}, {24 + N_DM, 1}})});
    v.push_back({"info shorter than its head", INFO, 0, Block(103)});
    // String offsets must point past the 104-byte head and before the block's end; 120 is the end
    // of a 120-byte block.
    v.push_back({"info string offset in the head", INFO, 0, cfg_with(120, {{0, 16}})});
    v.push_back({"info string offset past the end", INFO, 0, cfg_with(120, {{0, 120}})});
    v.push_back({"info string offset huge", INFO, 0, cfg_with(120, {{0, 0xffffffffu}})});
    {
        Block b(110);
        b.u32(0, 104);
        // The name runs to the end of the block without a NUL.
        b.fill(104, 6, 'x');
        v.push_back({"info name without NUL", INFO, 0, b});
    }
    {
        Block b(110);
        b.u32(0, 104);
        b.str(104, "dg");
        // The name "dg" ends at 106, and the id's bytes from 107 run to the end without a NUL.
        b.fill(107, 3, 'x');
        v.push_back({"info id without NUL", INFO, 0, b});
    }
    {
        size_t c, l;
        Block b = info_block("dg", "id", 2, 0, &c, &l);
        // Dropping the last byte cuts the last array: the configuration copies in one case and the
        // log copies in the other.
        b.b.pop_back();
        v.push_back({"info configuration copies short", INFO, 0, b});
        Block b2 = info_block("dg", "id", 1, 3, &c, &l);
        b2.b.pop_back();
        v.push_back({"info log copies short", INFO, 0, b2});
    }
    v.push_back({"boot shorter than its head", BOOT, 0, Block(47)});
    // A boot string offset of 40 lies inside the 48-byte head.
    v.push_back({"boot string offset in the head", BOOT, 0, cfg_with(60, {{0, 40}})});
    {
        Block b(54);
        b.u32(0, 48);
        b.str(48, "h");
        b.str(50, "s");
        // The third string, "zz", fills the end of the block without a NUL, and in the next block
        // nothing follows "h".
        b.fill(52, 2, 'z');
        v.push_back({"boot third string without NUL", BOOT, 0, b});
        Block b2(50);
        b2.u32(0, 48);
        b2.str(48, "h");
        v.push_back({"boot second string missing", BOOT, 0, b2});
    }
    return v;
}

TEST(LinkMalformed, RefusedWithProtocolErrorAndUntouched) {
    // Every malformed block must give -1 with vol_errno 3 and leave each byte as dup copied it. rc
    // starts at -2, so a case that reaches no call also fails.
    for (const Bad& r : bad_blocks()) {
        unsigned char* p = r.block.dup();
        vol_errno = 0;
        int rc = -2;
        switch (r.kind) {
        case CFG: rc = dgcfg_link(p, r.block.b.size(), r.flags); break;
        case ALL: rc = dgcfg_all_link(p, r.block.b.size(), r.flags); break;
        case INFO: rc = dginfo_link(p, r.block.b.size()); break;
        case BOOT: rc = volboot_link(p, r.block.b.size()); break;
        }
        EXPECT_EQ(-1, rc) << r.name;
        EXPECT_EQ(3, vol_errno) << r.name;
        if (!r.block.b.empty()) {
            EXPECT_EQ(0, memcmp(p, r.block.b.data(), r.block.b.size())) << r.name << ": block was written";
        }
        free(p);
    }
}

TEST(LinkMalformed, OneByteMoreMakesEachValid) {
    // The short cases above differ from a valid block by their length only;
    // check two of them grow into valid blocks so the refusals are the checks.
    Block b = cfg_with(1136 + 164 + 1, {{N_INFO, 1}, {1136 + 136, 5}});
    unsigned char* p = b.dup();
    EXPECT_EQ(0, dgcfg_link(p, b.b.size(), 0x400 | CFG_INFO));
    dgcfg_free_infos(reinterpret_cast<dgcfg*>(p), 0x400 | CFG_INFO);
    free(p);
    Block b2 = cfg_with(1136 + 896, {{N_VOL, 1}});
    p = b2.dup();
    EXPECT_EQ(0, dgcfg_link(p, b2.b.size(), 0x400 | CFG_VOL));
    free(p);
}

}  // namespace
