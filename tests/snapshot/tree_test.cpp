// Tree operations of the configuration snapshot without the object bus:
// adding entries, counting, the arrays, navigation and release.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "snapdesc.h"
#include "ztra_vmprovapi.h"

namespace {

// Returns a zeroed block with the name copied; the memset and the size-1 limit keep the name
// terminated even when it is too long.
template <typename T>
T named(const char *name) {
    T b;
    memset(&b, 0, sizeof b);
    strncpy(b.name, name, sizeof b.name - 1);
    return b;
}

// The example disk group built by hand: two volumes of two plexes with one
// subdisk each, an unassociated plex with one subdisk, an unassociated
// subdisk and three disks; plus a second, empty disk group.
struct Example {
    ztra_list_head lh = {};
    ztra_rec *dg = nullptr, *dg2 = nullptr, *vol[2] = {}, *plex[4] = {}, *sd[4] = {}, *opl = nullptr,
             *oplsd = nullptr, *osd = nullptr, *disk[3] = {};
    // Addition order fixes child order: each add appends at the end of its parent's list, so
    // sd[v*2+p] is the one subdisk of plex[v*2+p].
    Example() {
        ztra_dgconfig g = named<ztra_dgconfig>("dg01");
        g.numdisks = 3;
        dg = ztra_add_dg(&lh, &g);
        for (int v = 0; v < 2; v++) {
            std::string vn = "vol0" + std::to_string(v + 1);
            ztra_volconfig vb = named<ztra_volconfig>(vn.c_str());
            vol[v] = ztra_add_vol(&lh, dg, &vb);
            for (int p = 0; p < 2; p++) {
                std::string pn = vn + "-0" + std::to_string(p + 1);
                ztra_plexconfig pb = named<ztra_plexconfig>(pn.c_str());
                plex[v * 2 + p] = ztra_add_plex(&lh, vol[v], &pb);
                ztra_sdconfig sb = named<ztra_sdconfig>((pn + "-01").c_str());
                sd[v * 2 + p] = ztra_add_sd(&lh, plex[v * 2 + p], &sb);
            }
        }
        ztra_plexconfig ob = named<ztra_plexconfig>("opl01");
        // The unassociated plex and subdisk hang directly from the group; the plex's own subdisk
        // is added with the ordinary subdisk call.
        opl = ztra_add_orphan_plex(&lh, dg, &ob);
        ztra_sdconfig osb = named<ztra_sdconfig>("opl01-01");
        oplsd = ztra_add_sd(&lh, opl, &osb);
        ztra_sdconfig ob2 = named<ztra_sdconfig>("osd01");
        osd = ztra_add_orphan_subdisk(&lh, dg, &ob2);
        for (int d = 0; d < 3; d++) {
            ztra_diskconfig db = named<ztra_diskconfig>(("disk" + std::to_string(d + 1)).c_str());
            disk[d] = ztra_add_disk(&lh, dg, &db);
        }
        ztra_dgconfig g2 = named<ztra_dgconfig>("dg02");
        // Added last and left empty, for the zero-count cases.
        dg2 = ztra_add_dg(&lh, &g2);
    }
    // Passing no config releases only the entry tree.
    ~Example() { ztra_free_config(&lh, nullptr); }
    template <typename T>
    T *rec(ztra_rec *e) {
        return static_cast<T *>(e->r_obj);
    }
};

// nchild=7 counts the group's direct children: 2 volumes, the unassociated plex and subdisk, and 3
// disks; imported=0 because named zeroes the block.
TEST(SnapshotTree, AddingKeepsOrderCountsAndParents) {
    Example x;
    EXPECT_EQ(snapdesc::tree(x.lh),
              "head nent=2\n"
              "dg dg01 flags=1 nchild=7 vcount=2 diskcount=3 oplcount=1 osdcount=1 parent=dg01 imported=0\n"
              "  vol vol01 nchild=2 plcount=2\n"
              "    plex vol01-01 nchild=1 sdcount=1\n      sd vol01-01-01 flags=8\n"
              "    plex vol01-02 nchild=1 sdcount=1\n      sd vol01-02-01 flags=8\n"
              "  vol vol02 nchild=2 plcount=2\n"
              "    plex vol02-01 nchild=1 sdcount=1\n      sd vol02-01-01 flags=8\n"
              "    plex vol02-02 nchild=1 sdcount=1\n      sd vol02-02-01 flags=8\n"
              "  opl opl01 flags=10000004 nchild=1 sdcount=1\n    sd opl01-01 flags=8\n"
              "  osd osd01 flags=10000008\n"
              "  disk disk1 flags=10\n  disk disk2 flags=10\n  disk disk3 flags=10\n"
              "dg dg02 flags=1 nchild=0 vcount=0 diskcount=0 oplcount=0 osdcount=0 parent=dg01 imported=0\n");
    // Records carry their type bits and point back at their entries; the
    // block's properties were copied.
    EXPECT_EQ(x.rec<ztra_dgconfig>(x.dg)->numdisks, 3u);
    // Each record's entry field points back at the tree entry that owns it.
    EXPECT_EQ(x.rec<ztra_dgconfig>(x.dg)->entry, x.dg);
    EXPECT_EQ(x.rec<ztra_plexconfig>(x.opl)->flags, ZTRA_R_PLEX | ZTRA_R_ORPHAN);
    EXPECT_EQ(x.rec<ztra_sdconfig>(x.sd[3])->entry, x.sd[3]);
    // The head and each entry keep tail pointers to their last child.
    EXPECT_EQ(x.lh.lh_last, x.dg2);
    EXPECT_EQ(x.dg->r_last, x.disk[2]);
}

// Each row pairs a code with a parent it cannot have, or gives an unknown code; every one must
// return null.
TEST(SnapshotTree, AddingRefusesWrongParentsAndCodes) {
    Example x;
    ztra_volconfig vb = named<ztra_volconfig>("bad");
    struct Row {
        const char *name;
        ztra_rec *parent;
        int code;
    } rows[] = {
        {"volume under a volume", x.vol[0], ztra_ztvm_volume},
        {"plex under a disk group", x.dg, ztra_ztvm_plex},
        {"subdisk under a volume", x.vol[0], ztra_ztvm_subdisk},
        {"disk under a plex", x.plex[0], ztra_ztvm_disk},
        {"unassociated plex under a volume", x.vol[1], ztra_ztvm_orphan_plex},
        {"unassociated subdisk under a subdisk", x.sd[0], ztra_ztvm_orphan_subdisk},
        {"no parent", nullptr, ztra_ztvm_volume},
        {"unknown code 7", x.dg, 7},
        {"unknown code -1", x.dg, -1},
    };
    std::string before = snapdesc::tree(x.lh);
    for (const Row &r : rows) EXPECT_EQ(ztra_add_entry(&x.lh, r.parent, &vb, r.code), nullptr) << r.name;
    EXPECT_EQ(ztra_add_entry(nullptr, nullptr, &vb, ztra_ztvm_diskgroup), nullptr);
    // Refused additions leave no trace: the tree text is unchanged.
    EXPECT_EQ(snapdesc::tree(x.lh), before);
}

TEST(SnapshotTree, Counting) {
    Example x;
    struct Row {
        const char *name;
        ztra_list_head *lh;
        ztra_rec *e;
        uint32_t want;
        uint32_t count;
    } rows[] = {
        {"disk groups", &x.lh, nullptr, ZTRA_WANT_DG, 2},
        {"disk groups without head", nullptr, nullptr, ZTRA_WANT_DG, 0},
        {"volumes of a group", nullptr, x.dg, ZTRA_WANT_VOL, 2},
        {"volumes of a volume", nullptr, x.vol[0], ZTRA_WANT_VOL, 0},
        {"plexes of the group's volumes", nullptr, x.dg, ZTRA_WANT_PLEX, 4},
        {"unassociated plexes", nullptr, x.dg, ZTRA_WANT_PLEX | ZTRA_WANT_ORPHAN, 1},
        {"plexes of a volume", nullptr, x.vol[1], ZTRA_WANT_PLEX, 2},
        {"disks", nullptr, x.dg, ZTRA_WANT_DISK, 3},
        {"subdisks of every plex", nullptr, x.dg, ZTRA_WANT_SD, 5},
        {"unassociated subdisks", nullptr, x.dg, ZTRA_WANT_SD | ZTRA_WANT_ORPHAN, 1},
        {"subdisks of a plex", nullptr, x.plex[2], ZTRA_WANT_SD, 1},
        {"subdisks of an unassociated plex", nullptr, x.opl, ZTRA_WANT_SD, 1},
        {"the last kind that applies wins", &x.lh, x.dg, ZTRA_WANT_DG | ZTRA_WANT_VOL | ZTRA_WANT_DISK, 3},
        {"a kind that does not apply to the entry keeps the earlier one", &x.lh, x.vol[0],
         ZTRA_WANT_DG | ZTRA_WANT_DISK, 2},
        {"no kind", &x.lh, x.dg, ZTRA_WANT_ORPHAN, 0},
        {"empty group", nullptr, x.dg2, ZTRA_WANT_SD, 0},
    };
    // The want bits pick what to count under e; the orphan bit switches plex and subdisk counts to
    // the unassociated ones, and the group kind needs the head. Subdisks of every plex are the 4
    // under volume plexes plus opl01-01, 5 in all, without osd01. With several kinds, DG|VOL|DISK
    // on dg01 gives the disk count 3, while DG|DISK on a volume keeps the group count 2.
    for (const Row &r : rows) EXPECT_EQ(ztra_config_count(r.lh, r.e, r.want), r.count) << r.name;
}

TEST(SnapshotTree, ArraysOfAConfiguration) {
    Example x;
    // One record set per group in the list, in list order.
    ztra_config *cfg = ztra_alloc_config(&x.lh);
    ASSERT_NE(cfg, nullptr);
    ASSERT_EQ(cfg->ndg, 2u);
    ztra_dgrecs *rs = cfg->dgrecs[0];
    rs->dg_rec = x.rec<ztra_dgconfig>(x.dg);
    // Each finder fills one array of the set and returns 0.
    EXPECT_EQ(find_vol_recs(rs, x.dg), 0);
    EXPECT_EQ(find_plex_recs(rs, x.dg), 0);
    EXPECT_EQ(find_sd_recs(rs, x.dg), 0);
    EXPECT_EQ(find_disk_recs(rs, x.dg), 0);
    EXPECT_EQ(find_orphan_plex_recs(rs, x.dg), 0);
    EXPECT_EQ(find_orphan_sd_recs(rs, x.dg), 0);
    cfg->dgrecs[1]->dg_rec = x.rec<ztra_dgconfig>(x.dg2);
    EXPECT_EQ(find_vol_recs(cfg->dgrecs[1], x.dg2), 0);
    // The subdisk array holds the subdisks of every plex, the unassociated plex's last, while
    // osd01 appears only in the osd array; dg02 filled only its volume array, so the rest print
    // absent.
    EXPECT_EQ(snapdesc::arrays(cfg),
              "config ndg=2\n"
              "set dg01 vol=[vol01,vol02] plex=[vol01-01,vol01-02,vol02-01,vol02-02]"
              " sd=[vol01-01-01,vol01-02-01,vol02-01-01,vol02-02-01,opl01-01] disk=[disk1,disk2,disk3]"
              " oplex=[opl01] osd=[osd01]\n"
              "set dg02 vol=[] plex=absent(0) sd=absent(0) disk=absent(0) oplex=absent(0) osd=absent(0)\n");
    EXPECT_NE(cfg->dgrecs[1]->vol_recs, nullptr);  // asked for and empty: still allocated
    // No group entry gives -1.
    EXPECT_EQ(find_vol_recs(rs, nullptr), -1);
    // A null head frees only the arrays; the tree stays for the Example destructor.
    ztra_free_config(nullptr, cfg);
}

TEST(SnapshotTree, Navigation) {
    Example x;
    ztra_volconfig *v1 = x.rec<ztra_volconfig>(x.vol[0]);
    // Plexes come back in tree order in a new array released with free_plex_array.
    ztra_plexconfig **pl = volume_to_plex_array(v1);
    ASSERT_NE(pl, nullptr);
    EXPECT_STREQ(pl[0]->name, "vol01-01");
    EXPECT_STREQ(pl[1]->name, "vol01-02");
    free_plex_array(pl);

    // A volume with three plexes, in tree order.
    ztra_volconfig vb = named<ztra_volconfig>("vol03");
    ztra_rec *v3 = ztra_add_vol(&x.lh, x.dg, &vb);
    for (const char *n : {"p1", "p2", "p3"}) {
        ztra_plexconfig pb = named<ztra_plexconfig>(n);
        ztra_add_plex(&x.lh, v3, &pb);
    }
    pl = volume_to_plex_array(x.rec<ztra_volconfig>(v3));
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(std::string(pl[0]->name) + pl[1]->name + pl[2]->name, "p1p2p3");
    free_plex_array(pl);

    ztra_volconfig eb = named<ztra_volconfig>("empty");
    ztra_rec *ve = ztra_add_vol(&x.lh, x.dg, &eb);
    ztra_volconfig loose = named<ztra_volconfig>("loose");
    // The flag alone marks it a volume, but it was never added to the tree, so it has no entry.
    loose.flags = ZTRA_R_VOL;
    // Refused: a volume without plexes, null, a block of another kind, and a volume outside the
    // tree.
    EXPECT_EQ(volume_to_plex_array(x.rec<ztra_volconfig>(ve)), nullptr) << "no plexes";
    EXPECT_EQ(volume_to_plex_array(nullptr), nullptr);
    EXPECT_EQ(volume_to_plex_array(reinterpret_cast<ztra_volconfig *>(x.rec<ztra_plexconfig>(x.plex[0]))), nullptr)
        << "not a volume";
    EXPECT_EQ(volume_to_plex_array(&loose), nullptr) << "no entry";

    EXPECT_EQ(plex_to_volume(x.rec<ztra_plexconfig>(x.plex[3])), x.vol[1]->r_obj);
    // An unassociated plex leads up to its group's record; an unassociated subdisk likewise
    // reaches the group instead of a plex.
    EXPECT_EQ(plex_to_volume(x.rec<ztra_plexconfig>(x.opl)), x.dg->r_obj);
    EXPECT_EQ(plex_to_volume(nullptr), nullptr);
    EXPECT_EQ(subdisk_to_plex(x.rec<ztra_sdconfig>(x.sd[2])), x.plex[2]->r_obj);
    EXPECT_EQ(subdisk_to_plex(x.rec<ztra_sdconfig>(x.oplsd)), x.opl->r_obj);
    EXPECT_EQ(subdisk_to_plex(x.rec<ztra_sdconfig>(x.osd)), x.dg->r_obj);
    EXPECT_EQ(subdisk_to_plex(nullptr), nullptr);

    // The subdisk array works for an unassociated plex too; a disk block is refused.
    ztra_sdconfig **sds = plex_to_subdisk_array(x.rec<ztra_plexconfig>(x.opl));
    ASSERT_NE(sds, nullptr);
    EXPECT_STREQ(sds[0]->name, "opl01-01");
    free_subdisk_array(sds);
    EXPECT_EQ(plex_to_subdisk_array(x.rec<ztra_plexconfig>(x.disk[0])), nullptr) << "not a plex";

    // Going up from any entry ends: the first group is its own parent, and no
    // helper climbs past a disk group.
    EXPECT_EQ(x.dg->r_parent, x.dg);
    EXPECT_EQ(x.dg2->r_parent, x.dg);
}

TEST(SnapshotTree, VolumeLevelLinks) {
    Example x;
    // Links the group's volumes through vnext and returns 7, the group's nchild in the tree above;
    // the last volume's vnext stays null.
    EXPECT_EQ(ztra_traverse_vol_level(x.dg), 7u);
    ztra_volconfig *v1 = x.rec<ztra_volconfig>(x.vol[0]);
    EXPECT_EQ(v1->vnext, x.vol[1]->r_obj);
    EXPECT_EQ(x.rec<ztra_volconfig>(x.vol[1])->vnext, nullptr);
    EXPECT_EQ(ztra_traverse_vol_level(x.dg2), 0u);
    // An empty group or null yields 0.
    EXPECT_EQ(ztra_traverse_vol_level(nullptr), 0u);
}

TEST(SnapshotTree, Release) {
    ztra_free_config(nullptr, nullptr);  // nothing to do
    Example x;
    ztra_config *cfg = ztra_alloc_config(&x.lh);
    ASSERT_NE(cfg, nullptr);
    // Filling an array first checks that release frees filled arrays along with the set.
    find_sd_recs(cfg->dgrecs[0], x.dg);
    ztra_free_config(&x.lh, cfg);
    // Release empties the head, so the list can be released again or reused.
    EXPECT_EQ(x.lh.lh_first, nullptr);
    EXPECT_EQ(x.lh.lh_nent, 0u);
    ztra_free_config(&x.lh, nullptr);  // a second release finds nothing
    ztra_list_head empty = {};
    // An empty list still gets a config, with zero sets.
    ztra_config *none = ztra_alloc_config(&empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->ndg, 0u);
    ztra_free_config(&empty, none);
}

}  // namespace
