// The snapshot of a generated large configuration: counts, arrays and order
// stay exact at scale (long child chains under one disk group).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdesc.h"
#include "cfggen.h"
#include "sandbox.h"
#include "simctl.h"
#include "ztra_client.h"
#include "ztra_vmprovapi.h"

namespace {

TEST(SnapshotScale, GeneratedConfiguration) {
    cfggen::Shape s;
    s.groups = 3;
    s.volumes = 700;
    s.plexes = 2;
    s.subdisks = 3;
    s.disks = 400;
    s.orphans = 25;
    s.deported = 1;
    std::string text;
    cfggen::generate(s, &text);
    // Per group: the group itself, 9 per volume (1 volume, 2 plexes, 2×3 subdisks), 400 disks and
    // 5 per orphan (an unassociated plex, its 3 subdisks and one unassociated subdisk); times 3
    // groups, the deported one included.
    ASSERT_EQ(cfggen::objects(s), 3u * (1 + 700 * 9 + 400 + 25 * 5));
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", text);
    zt_test::RunResult r = sb.in_sandbox([&s] {
        doconnect();
        ztra_list_head lh = {};
        // Fills lh with the entry tree and returns the per-group record arrays; the lambda
        // releases both at its end.
        ztra_config *cfg = ztra_dg_getconfig_all(&lh, nullptr, 0x701f0000);
        dodisconnect();
        int bad = 0;
        auto check = [&bad](bool ok, const char *what, uint32_t g) {
            if (!ok) printf("group %u: %s\n", g, what), bad++;
        };
        // Deported groups are left out of the snapshot, so 3 - 1 = 2 groups are expected in both
        // the arrays and the list head.
        uint32_t imported = s.groups - s.deported;
        check(cfg && cfg->ndg == imported && lh.lh_nent == imported, "group count", 0);
        uint64_t objects = 0;
        for (uint32_t g = 0; cfg && g < cfg->ndg; g++) {
            const ztra_dgrecs *rs = cfg->dgrecs[g];
            const ztra_dgconfig *d = rs->dg_rec;
            check(d->vcount == s.volumes && rs->nvol_recs == s.volumes, "volumes", g);
            check(rs->nplex_recs == s.volumes * s.plexes, "plexes", g);
            // Subdisks of unassociated plexes share the subdisk array: (700×2 + 25)×3 = 4275.
            check(rs->nsd_recs == (s.volumes * s.plexes + s.orphans) * s.subdisks, "subdisks", g);
            check(rs->ndisk_recs == s.disks && d->diskcount == s.disks, "disks", g);
            check(rs->norphan_plex_recs == s.orphans && rs->norphan_sd_recs == s.orphans, "orphans", g);
            // Direct children of the group entry are each volume, each unassociated plex and
            // subdisk, and each disk: 700 + 50 + 400 = 1150.
            check(d->entry->r_nchild == s.volumes + 2 * s.orphans + s.disks, "children", g);
            // Bus order is kept in every array.
            char want[64];
            for (uint32_t v = 0; v < rs->nvol_recs; v++) {
                snprintf(want, sizeof want, "v%u", v);
                // The comma expression records the failure and returns 1 from the lambda, ending
                // the run at the first misplaced name so one bad group does not print thousands of
                // lines.
                if (strcmp(rs->vol_recs[v]->name, want) != 0) return check(false, "volume order", g), 1;
            }
            for (uint32_t k = 0; k < rs->ndisk_recs; k++) {
                snprintf(want, sizeof want, "d%u", k);
                if (strcmp(rs->disk_recs[k]->name, want) != 0) return check(false, "disk order", g), 1;
            }
            // Names carry two-digit, one-based plex and subdisk numbers, so the last volume
            // subdisk is v699-02-03 at index 700×2×3 - 1 = 4199; the unassociated plexes' subdisks
            // follow it.
            snprintf(want, sizeof want, "v%u-%02u-%02u", s.volumes - 1, s.plexes, s.subdisks);
            check(strcmp(rs->sd_recs[s.volumes * s.plexes * s.subdisks - 1]->name, want) == 0, "last sd", g);
            // The array ends with the third subdisk of the 25th unassociated plex, numbered from
            // 0.
            check(strcmp(rs->sd_recs[rs->nsd_recs - 1]->name, "op24-03") == 0, "orphan plex sd last", g);
            // Per imported group: 1 + 700 + 1400 + 4275 + 400 + 25 + 25 = 6826, a third of
            // cfggen::objects(s).
            objects += 1 + rs->nvol_recs + rs->nplex_recs + rs->nsd_recs + rs->ndisk_recs + rs->norphan_plex_recs +
                       rs->norphan_sd_recs;
        }
        printf("objects %llu\n", (unsigned long long)objects);
        ztra_free_config(&lh, cfg);
        // The number of failed checks becomes the exit status, which must be 0.
        return bad;
    });
    EXPECT_EQ(r.err, "");
    // Two imported groups of 6826 objects each print objects 13652.
    EXPECT_EQ(r.out, "objects " + std::to_string(cfggen::objects(s) / 3 * 2) + "\n");
    EXPECT_EQ(r.status, 0);
}

// The generator program: its output loads and holds the objects it says.
TEST(SnapshotScale, GeneratorCommand) {
    zt_test::Sandbox sb;
    const std::string usage =
        "usage: ztcfggen [-m] [-g groups] [-v volumes] [-p plexes] [-s subdisks] [-d disks] [-o orphans] "
        "[-x deported]\n"
        "       ztcfggen -n objects [-m] [-g groups] [-x deported]\n"
        "  -m: volumes of every layout in turn, spares, removed and failed disks, copies\n";
    // Each row runs the generator with its arguments; objects is the count the printed description
    // must load to.
    struct Row {
        const char *name;
        std::vector<std::string> args;
        uint64_t objects;  // 0: a usage error
    } rows[] = {
        {"explicit shape", {"-g", "2", "-v", "3", "-p", "2", "-s", "2", "-d", "4", "-o", "1", "-x", "1"},
         2 * (1 + 3 * 7 + 4 + 4)},
        {"about n objects", {"-n", "1000", "-g", "3"}, cfggen::objects(cfggen::shape_for(1000, 3))},
        {"mixed layouts, about n objects", {"-m", "-n", "5000", "-g", "2"},
         cfggen::objects(cfggen::shape_for(5000, 2, true))},
        // 18 layouts of 153 objects, then a concat (3) and a stripe of 4 (6);
        // after the group a one-disk group (5 objects), a deported one (2)
        // and 4 free disks
        {"mixed layouts, a cycle and a part", {"-m", "-v", "20", "-d", "30", "-o", "1", "-s", "2"},
         1 + 153 + 3 + 6 + 30 + 4 + 5 + 2 + 4},
        {"defaults: one empty group", {}, 1},
        {"not a number", {"-v", "x"}, 0},
        {"negative", {"-v", "-1"}, 0},
        {"trailing characters", {"-d", "12k"}, 0},
        {"too large", {"-v", "10000001"}, 0},
        {"an operand", {"extra"}, 0},
        {"an unknown option", {"-q"}, 0},
    };
    for (const Row &row : rows) {
        std::vector<std::string> argv = {zt_test::bin_path("ztcfggen")};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        zt_test::RunResult r = sb.run(argv);
        if (!row.objects) {
            EXPECT_EQ(r.out, "") << row.name;
            // getopt's own line comes first for an unknown option
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), usage.size())), usage) << row.name;
            EXPECT_EQ(r.status, 2) << row.name;
            continue;
        }
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.status, 0) << row.name;
        cfgdesc::Description d;
        std::string e;
        // The output must parse as a description; on failure e carries the reason and the whole
        // test stops.
        ASSERT_TRUE(cfgdesc::load_text(r.out, "gen.cfg", &d, &e)) << row.name << ": " << e;
        EXPECT_EQ(d.objects.size(), row.objects) << row.name;
    }
    // Shapes above the limit are refused before anything is written, also
    // when the count would not fit in 64 bits (2^64 + 262145 objects).
    struct Big {
        const char *name;
        std::vector<std::string> args;
    } big[] = {
        {"just above the limit", {"-v", "4000000"}},
        {"beyond 64 bits", {"-v", "262144", "-p", "8388608", "-s", "8388607"}},
    };
    for (const Big &row : big) {
        std::vector<std::string> argv = {zt_test::bin_path("ztcfggen")};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        zt_test::RunResult r = sb.run(argv);
        EXPECT_EQ(r.out, "") << row.name;
        // Both shapes are refused with the same message and nothing on stdout, so the oversized
        // count does not wrap into a small accepted one.
        EXPECT_EQ(r.err, "ztcfggen: more than 4000000 objects\n") << row.name;
        EXPECT_EQ(r.status, 2) << row.name;
    }
    // The count saturates at UINT64_MAX for a shape whose true count exceeds 64 bits.
    EXPECT_EQ(cfggen::objects(cfggen::Shape{10000000, 10000000, 10000000, 10000000, 0, 0, 0}), UINT64_MAX);

    // With two groups and -x 1, the last group, dg1, is the deported one.
    zt_test::RunResult r = sb.run({zt_test::bin_path("ztcfggen"), "-g", "2", "-v", "1", "-x", "1"});
    EXPECT_NE(r.out.find("object diskgroup dg0\n Name wstr dg0\n imported bool 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("object diskgroup dg1\n Name wstr dg1\n imported bool 0\n"), std::string::npos);
}

// Every rule program runs to its end on a description generated without -m,
// the daemon's rules included: nothing the programs read is missing (the
// copy counts ztra_dg2 asks the provider for above all).
TEST(SnapshotScale, EveryRuleOnPlainDescription) {
    zt_test::Sandbox sb;
    // Three groups, the last deported, with 7 disks each; without -m only the plain shape is
    // generated.
    zt_test::RunResult gen =
        sb.run({zt_test::bin_path("ztcfggen"), "-g", "3", "-v", "2", "-p", "2", "-s", "2", "-d", "7", "-x", "1"});
    ASSERT_EQ(gen.status, 0) << gen.err;
    sb.write_file("/etc/zt/simconfig.cfg", gen.out);
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");  // the built-in defaults
    // The rule programs need the daemon; a positive result is required before any of them runs.
    ASSERT_GT(ztsim_test::start_configd(sb), 0);
    // ZT_RULE_PROGRAMS is a whitespace-separated list of program names, read one word at a time.
    std::istringstream rules(ZT_RULE_PROGRAMS);
    std::string rule;
    int ran = 0;
    while (rules >> rule) {
        zt_test::RunResult r = sb.run({zt_test::bin_path(rule), "run"});
        EXPECT_EQ(r.status, 0) << rule << ":\n" << r.err;
        EXPECT_EQ(r.err.find(" ERROR "), std::string::npos) << rule << ":\n" << r.err;
        // Only dg0 and dg1 are checked because dg2 is deported.
        if (rule == "ztra_dg2") {
            // 7 disks and the 5 copies the daemon places on the first disks
            for (const char *dg : {"dg0", "dg1"})
                EXPECT_NE(r.err.find(std::string(" ztra_dg2 PASS:\n\t This disk group (") + dg +
                                     ") contains (5) online\n\t disk config-copies and (5) online disk logs and\n"
                                     "\t has (7) disks which are within the recommended guidelines.\n"),
                          std::string::npos)
                    << dg << ":\n" << r.err;
        }
        ran++;
    }
    // Guards against an empty or shortened program list passing with nothing run.
    EXPECT_GE(ran, 21);
}

}  // namespace
