// Reading the configuration snapshot through the object-bus stand-in: tree,
// arrays and counts for the want words the rules use, the missing-property
// messages, listing failures, the pre-load, and running out of memory. Each
// case runs in a child process inside the sandbox.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "snapdesc.h"
#include "snapfix.h"
#include "volpfmt.h"
#include "ztra_client.h"
#include "ztra_vmprovapi.h"

using namespace snapfix;

// The snapshot's allocator, failing on its fail_at-th call (counted from 1).
static int g_fail_at = -1, g_calls = 0;
void *ztra_snap_calloc(size_t size) {
    if (++g_calls == g_fail_at) return nullptr;
    return calloc(1, size);
}

namespace {

struct Snap {
    explicit Snap(std::string d, uint32_t w = 0x701f0000, const char *n = nullptr) : desc(std::move(d)), want(w), name(n) {}
    std::string desc;
    uint32_t want = 0x701f0000;
    const char *name = nullptr;
    std::vector<std::string> env;  // NAME=value set in the child
    int fail_at = -1;
};

// Builds the snapshot as a rule does and prints the dumps, then the tree and
// the arrays (snapdesc) on standard output.
zt_test::RunResult build(const Snap &s) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", s.desc);
    // The lambda runs in the child and captures s by reference; the test reads back the child's
    // standard output, standard error and exit status as out, err and status.
    return sb.in_sandbox([&s] {
        // putenv makes the string itself part of the environment, so each entry must outlive the
        // child's run; s.env does, since the caller's Snap outlives build. The variables are set
        // before connecting, so the dump switches already see them.
        for (const std::string &e : s.env) putenv(const_cast<char *>(e.c_str()));
        volsetcat("ztvm.mesg");
        // This label is the "ztra:snap" that err() puts in every expected error line.
        volsetlabel("ztra:snap");
        // Reset inside the child so fail_at counts allocator calls from here on, whatever the
        // parent process did.
        g_fail_at = s.fail_at;
        g_calls = 0;
        doconnect();
        // Zeroed so the list starts empty; ztra_dg_getconfig_all fills it with one record per
        // selected group.
        ztra_list_head lh = {};
        // A null name reads every group; the returned configuration can be null, which snapdesc
        // shows as "config none" while the list may still hold a tree.
        ztra_config *cfg = ztra_dg_getconfig_all(&lh, s.name, s.want);
        // Both dumps print only when their environment switch is set; they come before the
        // snapdesc pictures, which is why DumpSwitches compares the text before "head nent=".
        ztra_print_list(&lh);
        print_config_all(cfg);
        // The pictures below are printed after disconnecting, so they come from the snapshot in
        // memory alone.
        dodisconnect();
        fputs((snapdesc::tree(lh) + snapdesc::arrays(cfg)).c_str(), stdout);
        // Release takes both the list and the configuration, including the cases where the
        // configuration is null but the tree was built.
        ztra_free_config(&lh, cfg);
        return 0;
    });
}

// Builds one expected standard-error line, the text carrying its own newline; for example err(734,
// "Memory allocation failure\n") gives "ZtVM ztra:snap ERROR K-5-1-734 Memory allocation
// failure\n".
std::string err(int num, const std::string &text) {
    return "ZtVM ztra:snap ERROR K-5-1-" + std::to_string(num) + " " + text;
}

// The full picture for example("dg01"): nchild=7 is 2 volumes + 1 unassociated plex + 1
// unassociated subdisk + 3 disks, and each volume has two plexes of one subdisk each.
const std::string kExampleTree =
    "head nent=1\n"
    "dg dg01 flags=1 nchild=7 vcount=2 diskcount=3 oplcount=1 osdcount=1 parent=dg01 imported=1\n"
    "  vol vol01 nchild=2 plcount=2\n"
    "    plex vol01-01 nchild=1 sdcount=1\n"
    "      sd vol01-01-01 flags=8\n"
    "    plex vol01-02 nchild=1 sdcount=1\n"
    "      sd vol01-02-01 flags=8\n"
    "  vol vol02 nchild=2 plcount=2\n"
    "    plex vol02-01 nchild=1 sdcount=1\n"
    "      sd vol02-01-01 flags=8\n"
    "    plex vol02-02 nchild=1 sdcount=1\n"
    "      sd vol02-02-01 flags=8\n"
    "  opl opl01 flags=10000004 nchild=1 sdcount=1\n"
    "    sd opl01-01 flags=8\n"
    "  osd osd01 flags=10000008\n"
    "  disk disk1 flags=10\n"
    "  disk disk2 flags=10\n"
    "  disk disk3 flags=10\n";

// With the default want word every kind is read; the arrays put the unassociated plex's subdisk
// opl01-01 in sd but keep opl01 out of plex and osd01 out of sd.
TEST(SnapshotRead, ExampleWithEveryKind) {
    zt_test::RunResult r = build(Snap(example("dg01")));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kExampleTree +
                         "config ndg=1\n"
                         "set dg01 vol=[vol01,vol02] plex=[vol01-01,vol01-02,vol02-01,vol02-02]"
                         " sd=[vol01-01-01,vol01-02-01,vol02-01-01,vol02-02-01,opl01-01] disk=[disk1,disk2,disk3]"
                         " oplex=[opl01] osd=[osd01]\n");
    EXPECT_EQ(r.status, 0);
}

// Same description in every row; only the want word changes, and what it leaves out shows in both
// the tree counts and the absent(0) arrays.
TEST(SnapshotRead, WantWords) {
    struct Row {
        const char *name;
        uint32_t want;
        std::string out;
    } rows[] = {
        {"groups, volumes, plexes, imported, pre-load: unassociated plex in the tree, not in an array", 0x60070000,
         "head nent=1\n"
         "dg dg01 flags=1 nchild=3 vcount=2 diskcount=0 oplcount=1 osdcount=0 parent=dg01 imported=1\n"
         "  vol vol01 nchild=2 plcount=2\n"
         "    plex vol01-01 nchild=0 sdcount=0\n"
         "    plex vol01-02 nchild=0 sdcount=0\n"
         "  vol vol02 nchild=2 plcount=2\n"
         "    plex vol02-01 nchild=0 sdcount=0\n"
         "    plex vol02-02 nchild=0 sdcount=0\n"
         "  opl opl01 flags=10000004 nchild=0 sdcount=0\n"
         "config ndg=1\n"
         "set dg01 vol=[vol01,vol02] plex=[vol01-01,vol01-02,vol02-01,vol02-02] sd=absent(0) disk=absent(0)"
         " oplex=absent(0) osd=absent(0)\n"},
        {"groups only", 0x50010000,
         "head nent=1\n"
         "dg dg01 flags=1 nchild=0 vcount=0 diskcount=0 oplcount=0 osdcount=0 parent=dg01 imported=1\n"
         "config ndg=1\n"
         "set dg01 vol=absent(0) plex=absent(0) sd=absent(0) disk=absent(0) oplex=absent(0) osd=absent(0)\n"},
        {"disks and subdisks without plexes: only the unassociated subdisk", 0x10190000,
         "head nent=1\n"
         "dg dg01 flags=1 nchild=4 vcount=0 diskcount=3 oplcount=0 osdcount=1 parent=dg01 imported=1\n"
         "  osd osd01 flags=10000008\n"
         "  disk disk1 flags=10\n"
         "  disk disk2 flags=10\n"
         "  disk disk3 flags=10\n"
         "config ndg=1\n"
         "set dg01 vol=absent(0) plex=absent(0) sd=[] disk=[disk1,disk2,disk3] oplex=absent(0) osd=[osd01]\n"},
    };
    // Each row builds in its own child, so one row's output never leaks into the next.
    for (const Row &row : rows) {
        Snap s{example("dg01")};
        s.want = row.want;
        zt_test::RunResult r = build(s);
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
    }
}

TEST(SnapshotRead, GroupsSelectionAndImport) {
    // dgA gets one disk, dgB is made with 0 and reads back as imported=0 with two disks, dgC has
    // no children; every group names dgA as its parent.
    const std::string three = dg("dgA") + disks("dgA", 1) + dg("dgB", 0) + disks("dgB", 2) + dg("dgC");
    struct Row {
        const char *name;
        std::string desc;
        const char *dgname;
        uint32_t want;
        std::string out;
    } rows[] = {
        {"three groups: each group's parent is the first", three, nullptr, 0x50110000,
         "head nent=3\n"
         "dg dgA flags=1 nchild=1 vcount=0 diskcount=1 oplcount=0 osdcount=0 parent=dgA imported=1\n"
         "  disk disk1 flags=10\n"
         "dg dgB flags=1 nchild=2 vcount=0 diskcount=2 oplcount=0 osdcount=0 parent=dgA imported=0\n"
         "  disk disk1 flags=10\n"
         "  disk disk2 flags=10\n"
         "dg dgC flags=1 nchild=0 vcount=0 diskcount=0 oplcount=0 osdcount=0 parent=dgA imported=1\n"
         "config ndg=3\n"
         "set dgA vol=absent(0) plex=absent(0) sd=absent(0) disk=[disk1] oplex=absent(0) osd=absent(0)\n"
         "set dgB vol=absent(0) plex=absent(0) sd=absent(0) disk=[disk1,disk2] oplex=absent(0) osd=absent(0)\n"
         "set dgC vol=absent(0) plex=absent(0) sd=absent(0) disk=[] oplex=absent(0) osd=absent(0)\n"},
        {"imported only leaves the deported group out", three, nullptr, 0x70110000,
         "head nent=2\n"
         "dg dgA flags=1 nchild=1 vcount=0 diskcount=1 oplcount=0 osdcount=0 parent=dgA imported=1\n"
         "  disk disk1 flags=10\n"
         "dg dgC flags=1 nchild=0 vcount=0 diskcount=0 oplcount=0 osdcount=0 parent=dgA imported=1\n"
         "config ndg=2\n"
         "set dgA vol=absent(0) plex=absent(0) sd=absent(0) disk=[disk1] oplex=absent(0) osd=absent(0)\n"
         "set dgC vol=absent(0) plex=absent(0) sd=absent(0) disk=[] oplex=absent(0) osd=absent(0)\n"},
        {"a name selects that group alone", three, "dgB", 0x50110000,
         "head nent=1\n"
         "dg dgB flags=1 nchild=2 vcount=0 diskcount=2 oplcount=0 osdcount=0 parent=dgB imported=0\n"
         "  disk disk1 flags=10\n"
         "  disk disk2 flags=10\n"
         "config ndg=1\n"
         "set dgB vol=absent(0) plex=absent(0) sd=absent(0) disk=[disk1,disk2] oplex=absent(0) osd=absent(0)\n"},
        {"the name is compared exactly", three, "dgb", 0x50110000, "head nent=0\nconfig none\n"},
        {"a deported group asked by name with imported only", three, "dgB", 0x70110000, "head nent=0\nconfig none\n"},
        {"no disk group on the bus", obj("disk", "free/c2t0d0", {}, {"Name wstr c2t0d0", "ztvmstate u32 6"}), nullptr, 0x701f0000, "head nent=0\nconfig none\n"},
    };
    for (const Row &row : rows) {
        // Brace initialisation calls the explicit three-argument constructor; a null dgname reads
        // all groups.
        Snap s{row.desc, row.want, row.dgname};
        zt_test::RunResult r = build(s);
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
    }
}

// Every property's message when it is missing. The property is dropped from
// the second object of its kind (the second group, the second volume, the
// second plex of vol01, the only unassociated subdisk, the second disk).
TEST(SnapshotRead, MissingPropertyMessages) {
    // The kind also indexes ids, so the enum order must match that array.
    enum Kind { DG, VOL, PLEX, SD, DISK };
    // A num of 0 gives the prefix "K-5-1-0", as for the volume and plex ztvmstate messages.
    struct Row {
        Kind kind;
        const char *prop;
        int num;
        const char *text;
    } rows[] = {
        {DG, "Name", 5173, "PsFindProperty() get diskgroup name error = 81000002\n"},
        {DG, "imported", 5172, "PsFindProperty() get diskgroup imported error = 81000002\n"},
        {DG, "alertflags", 5192, "PsFindProperty(): get diskgroup alertflags err = 81000002\n"},
        {DG, "current", 5170, "PsFindProperty() get diskgroup current err = 81000002\n"},
        {DG, "freespace", 5193, "PsFindProperty(): get diskgroup freespace err = 81000002\n"},
        {DG, "numdisks", 5194, "PsFindProperty(): get diskgroup numdisks err = 81000002\n"},
        {DG, "numvolumes", 5195, "PsFindProperty(): get diskgroup numvolumes err = 81000002\n"},
        {DG, "relocated", 5174, "PsFindProperty() get diskgroup relocated err = 81000002\n"},
        {DG, "sanflag", 5175, "PsFindProperty() get diskgroup sanflag err = 81000002\n"},
        {DG, "shared", 5176, "PsFindProperty() get diskgroup shared err = 81000002\n"},
        {DG, "size", 5196, "PsFindProperty(): get diskgroup size err = 81000002\n"},
        {VOL, "Name", 5181, "PsFindProperty() get volume name err = 81000002\n"},
        {VOL, "hasdco", 5178, "PsFindProperty() get volume hasdco err = 81000002\n"},
        {VOL, "alertflags", 5209, "PsFindProperty(): get volume alertflags err = 81000002\n"},
        {VOL, "haslog", 5179, "PsFindProperty() get volume haslog err = 81000002\n"},
        {VOL, "hassnap", 5180, "PsFindProperty() get volume hassnap err = 81000002\n"},
        {VOL, "nummirrors", 5183, "PsFindProperty() get volume nummirrors err = 81000002\n"},
        {VOL, "ncol", 5182, "PsFindProperty() get volume ncol err = 81000002\n"},
        {VOL, "size", 5184, "PsFindProperty() get volume size err = 81000002\n"},
        {VOL, "stripe_size", 5185, "PsFindProperty() get volume stripe_size err = 81000002\n"},
        {VOL, "type", 5186, "PsFindProperty() get volume type err = 81000002\n"},
        {VOL, "ztvmstate", 0, "PsFindProperty() get volume ztvmstate err = 81000002\n"},
        {PLEX, "Name", 5198, "PsFindProperty(): get plex name err = 81000002\n"},
        {PLEX, "alertflags", 5197, "PsFindProperty(): get plex alertflags err = 81000002\n"},
        {PLEX, "ncol", 5199, "PsFindProperty(): get plex ncol err = 81000002\n"},
        {PLEX, "stripe_size", 5200, "PsFindProperty(): get plex stripe_size err = 81000002\n"},
        {PLEX, "type", 5201, "PsFindProperty(): get plex type err = 81000002\n"},
        {PLEX, "ztvmstate", 0, "PsFindProperty(): get plex ztvmstate err = 81000002\n"},
        {SD, "Name", 5204, "PsFindProperty(): get sd name error = 81000002\n"},
        {SD, "alertflags", 5202, "PsFindProperty(): get sd alertflags err = 81000002\n"},
        {SD, "column", 5203, "PsFindProperty(): get sd column err = 81000002\n"},
        {SD, "offset", 5205, "PsFindProperty(): get sd offset err = 81000002\n"},
        {SD, "pl_offset", 5206, "PsFindProperty(): get sd pl_offset err = 81000002\n"},
        {SD, "size", 5207, "PsFindProperty(): get sd size err = 81000002\n"},
        {SD, "usage", 5208, "PsFindProperty(): get sd usage err = 81000002\n"},
        {DISK, "Name", 5166, "PsFindProperty() get disk name err = 81000002\n"},
        {DISK, "alertflags", 5188, "PsFindProperty(): get disk alertflags err = 81000002\n"},
        {DISK, "daname", 5164, "PsFindProperty() get daname err = 81000002\n"},
        {DISK, "dgname", 5165, "PsFindProperty() get dgname err = 81000002\n"},
        {DISK, "dmname", 5177, "PsFindProperty() get dmname err = 81000002\n"},
        {DISK, "nohotuse", 5167, "PsFindProperty() get disk nohotuse err = 81000002\n"},
        {DISK, "publen", 5189, "PsFindProperty(): get disk publen err= 81000002\n"},
        {DISK, "reserved", 5168, "PsFindProperty() get disk reserved err = 81000002\n"},
        {DISK, "spare", 5169, "PsFindProperty() get disk spare err = 81000002\n"},
        {DISK, "unallocated", 5190, "PsFindProperty(): get disk unallocated err= 81000002\n"},
        {DISK, "ztvmstate", 5191, "PsFindProperty(): get disk ztvmstate err = 81000002\n"},
    };
    // One object per kind, in Kind order, from which the row's property is dropped.
    const char *ids[] = {"dg01", "dg01/vol02", "dg01/vol01-02", "dg01/osd01", "dg01/disk2"};
    // What stays: the first object of the kind; the rest of that kind under
    // that parent is not read; the other kinds are.
    auto expected_tree = [](Kind k) {
        // Starts from the full example picture and cuts what is no longer read once the object
        // missing the property is met.
        std::string t = kExampleTree;
        // Removes from the first match of from up to the first match of to, or to the end when to
        // is empty; for VOL that drops vol02 with its plexes and subdisks and resumes at the
        // unassociated plex.
        auto cut = [&t](const std::string &from, const std::string &to) {
            size_t a = t.find(from), b = to.empty() ? t.size() : t.find(to);
            t = t.substr(0, a) + t.substr(b);
        };
        switch (k) {
        // dgA is prepended for this kind, so dg01 is the second group; with its property missing
        // it and everything after are dropped, leaving dgA alone with no children.
        case DG: return std::string("head nent=1\ndg dgA flags=1 nchild=0 vcount=0 diskcount=0 oplcount=0 "
                                    "osdcount=0 parent=dgA imported=1\n");
        case VOL: cut("  vol vol02", "  opl opl01"); break;
        case PLEX: cut("    plex vol01-02", "  vol vol02"); break;
        case SD: cut("  osd osd01", "  disk disk1"); break;
        // disk2 is the second of three disks and the last lines of the picture, so disk2 and disk3
        // go.
        case DISK: cut("  disk disk2", ""); break;
        }
        // Pairs of old and new count text; an empty new text leaves that count alone. For VOL,
        // nchild 7 becomes 6 and vcount 2 becomes 1; for DISK, nchild 7 becomes 5 and diskcount 3
        // becomes 1.
        std::string counts[][2] = {{"nchild=7 vcount=2", k == VOL ? "nchild=6 vcount=1" : ""},
                                   {"vol vol01 nchild=2 plcount=2", k == PLEX ? "vol vol01 nchild=1 plcount=1" : ""},
                                   {"oplcount=1 osdcount=1", k == SD ? "oplcount=1 osdcount=0" : ""},
                                   {"nchild=7 vcount=2 diskcount=3", k == DISK ? "nchild=5 vcount=2 diskcount=1" : ""}};
        for (auto &c : counts)
            if (!c[1].empty()) t.replace(t.find(c[0]), c[0].size(), c[1]);
        // The SD pair changes only osdcount, so the group's nchild is set apart: its first match
        // is the dg line, and the 8 characters are exactly "nchild=7".
        if (k == SD) t.replace(t.find("nchild=7"), 8, "nchild=6");
        return t;
    };
    for (const Row &row : rows) {
        std::string desc = example("dg01");
        // Putting dgA first makes dg01 the second group, the one whose property is dropped.
        if (row.kind == DG) desc = dg("dgA") + desc;
        // without() removes the property line from the named object in the description.
        Snap s{without(desc, ids[row.kind], row.prop)};
        // A failure here means the property was not in the description, so the row would prove
        // nothing; ASSERT stops the test at once.
        ASSERT_NE(s.desc, desc) << row.prop;
        zt_test::RunResult r = build(s);
        // Only the tree part is compared; the arrays that follow "config " are not checked here.
        std::string tree = r.out.substr(0, r.out.find("config "));
        std::string label = std::string(ids[row.kind]) + " " + row.prop;
        // Exactly one error line is expected per missing property.
        EXPECT_EQ(r.err, err(row.num, row.text)) << label;
        EXPECT_EQ(tree, expected_tree(row.kind)) << label;
        // A missing property is reported and skipped; the child still exits with 0.
        EXPECT_EQ(r.status, 0) << label;
    }
}

TEST(SnapshotRead, PropertyTypesAndTexts) {
    // Built by helpers, vol01 reads back as a concat volume with two mirrors and size 2048, as the
    // expected text shows.
    std::string desc = dg("dg01") + vol("dg01", "vol01");
    // ncol with code 5, a narrow Name, size with code 2, a 40-character name.
    std::string v = "object volume dg01/vol02\n  parent dg01\n  Name str vol02\n  hasdco bool 1\n"
                    "  alertflags u32 7\n  haslog bool 1\n  hassnap bool 0\n  nummirrors u32 3\n  ncol u64 4\n"
                    "  size u32 99\n  stripe_size u32 128\n  type u32 1\n  ztvmstate u32 8\n";
    // A 40-character wide Name reads back cut to its first 31 characters,
    // "abcdefghijklmnopqrstuvwxyz01234"; the u64 size 0x100000002 reads as 4294967298, and type 7
    // and state 3 print raw on their own line before "unknown".
    std::string w = "object volume dg01/vol03\n  parent dg01\n  Name wstr abcdefghijklmnopqrstuvwxyz0123456789ABCD\n"
                    "  hasdco bool 0\n  alertflags u32 0\n  haslog bool 0\n  hassnap bool 0\n  nummirrors u32 1\n"
                    "  ncol u32 2\n  size u64 0x100000002\n  stripe_size u32 0\n  type u32 7\n  ztvmstate u32 3\n";
    // Name is read from a wide string, but daname, dgname and dmname only from narrow ones, so the
    // wide daname prints as "()"; publen u64 -5 prints as -5, and ztvmstate 12 prints raw before
    // state "unknown".
    std::string d = "object disk dg01/d1\n  parent dg01\n  Name wstr d1\n  alertflags u32 0\n  daname wstr c0d1\n"
                    "  dgname str dg01\n  dmname str d1\n  nohotuse bool 1\n  publen u64 -5\n  reserved bool 0\n"
                    "  spare bool 1\n  unallocated u64 10\n  ztvmstate u32 12\n";
    // Uses its own sandbox instead of build because it prints each record's properties rather than
    // the snapdesc pictures.
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", desc + v + w + d);
    zt_test::RunResult r = sb.in_sandbox([] {
        doconnect();
        ztra_list_head lh = {};
        ztra_config *cfg = ztra_dg_getconfig_all(&lh, nullptr, 0x701f0000);
        dodisconnect();
        // Prints each group and its direct children only; grandchildren are never visited, which
        // is enough here since no volume has plexes.
        for (ztra_rec *e = lh.lh_first; e; e = e->r_next) {
            ztra_print_level(e);
            for (ztra_rec *c = e->r_child; c; c = c->r_next) ztra_print_level(c);
        }
        ztra_free_config(&lh, cfg);
        return 0;
    });
    EXPECT_EQ(r.err, "");
    // The group shows 4 children: vol01, vol02, vol03 and d1. For vol02, the narrow Name, the u64
    // ncol and the u32 size read back empty or 0.
    EXPECT_EQ(r.out,
              "Diskgroup: (dg01)\n\t alertflags: (0)\n\t current: (1)\n\t freespace: (1000)\n\t imported: (1)\n"
              "\t numdisks: (3)\n\t numvolumes: (2)\n\t relocated: (0)\n\t sanflag: (0)\n\t shared: (0)\n"
              "\t size: (5000)\n# of child objects (4)\n"
              "Volume: (vol01)\n\t alertflags: (0)\n\t hasdco: (0)\n\t haslog: (0)\n\t hassnap: (0)\n"
              "\t nummirrors: (2)\n\t ncol: (1)\n\t size: (2048)\n\t stripe_size: (0)\n\t type: (concat)\n"
              "\t state: (started)\n\t# of child objects (0)\n"
              "Volume: ()\n\t alertflags: (7)\n\t hasdco: (1)\n\t haslog: (1)\n\t hassnap: (0)\n"
              "\t nummirrors: (3)\n\t ncol: (0)\n\t size: (0)\n\t stripe_size: (128)\n\t type: (RAID5)\n"
              "\t state: (degraded)\n\t# of child objects (0)\n"
              "Volume: (abcdefghijklmnopqrstuvwxyz01234)\n\t alertflags: (0)\n\t hasdco: (0)\n\t haslog: (0)\n"
              "\t hassnap: (0)\n\t nummirrors: (1)\n\t ncol: (2)\n\t size: (4294967298)\n\t stripe_size: (0)\n"
              "7\n\t type: (unknown)\n3\n\t state: (unknown)\n\t# of child objects (0)\n"
              "Disk: (d1)\n\t alertflags: (0)\n\t daname: ()\n\t dgname: (dg01)\n\t dmname: (d1)\n\t nohotuse: (1)\n"
              "\t publen: (-5)\n\t reserved: (0)\n\t spare: (1)\n\t unallocated: (10)\n\t ztvmstate: (12)\n"
              "\t type: (sliced)\n12\n\t state: (unknown)\n\t# of child objects (0)\n");
}

TEST(SnapshotRead, ListingAndPropertySetFailures) {
    // Each row appends a fail directive to this description: "fail list", "fail children" or "fail
    // properties", naming the class or object and the code the bus returns.
    const std::string ex = example("dg01");
    // Failing one volume's properties drops vol02 as well and leaves vcount=0; failing a subdisk
    // listing keeps the plex with nchild=0 and goes on to the next plex.
    struct Row {
        const char *name;
        std::string desc;
        uint32_t want;
        std::string err;
        // tree_has must appear in the output; tree_lacks, when not empty, must not.
        std::string tree_has, tree_lacks;
    } rows[] = {
        {"disk groups cannot be listed", ex + "fail list diskgroup 0x81000101\n", 0x301f0000,
         err(5136, "DbGetObjects(): error, = 81000101\n"), "head nent=0\n", "dg dg01"},
        {"a plex's subdisks cannot be listed: the plex stays, the next plex is read",
         ex + "fail children dg01/vol01-01 subdisk 0x81000102\n", 0x701f0000,
         err(5155, "ObGetChildObjects(): error = 81000102\n"),
         "    plex vol01-01 nchild=0 sdcount=0\n    plex vol01-02 nchild=1 sdcount=1\n      sd vol01-02-01", ""},
        {"the properties of a disk group", dg("dgA") + ex + "fail properties dg01 0x81000103\n", 0x701f0000,
         err(5156, "ObGetProperties() get properties err = 81000103\n"), "head nent=1\ndg dgA", "dg dg01"},
        {"the properties of a volume", ex + "fail properties dg01/vol01 0x81000104\n", 0x701f0000,
         err(5156, "ObGetProperties() get properties err = 81000104\n"), "nchild=5 vcount=0", "vol vol02"},
        {"the properties of a plex", ex + "fail properties dg01/opl01 0x81000105\n", 0x701f0000,
         err(5157, "ObGetProperties(): get properties err = 81000105\n"), "oplcount=0 osdcount=1", "opl01"},
        {"the properties of a subdisk", ex + "fail properties dg01/vol02-02-01 0x81000106\n", 0x701f0000,
         err(5157, "ObGetProperties(): get properties err = 81000106\n"), "    plex vol02-02 nchild=0 sdcount=0\n",
         "vol02-02-01"},
        {"the properties of a disk", ex + "fail properties dg01/disk1 0x81000107\n", 0x701f0000,
         err(5156, "ObGetProperties() get properties err = 81000107\n"), "diskcount=0", "disk disk"},
        {"a failed pre-load closes the connection; the rest still runs on it",
         ex + "fail list volume 0x81000108\n", 0x701f0000,
         err(5135, "DbGetObjects(): zmpt_ztvm_volume error, = 81000108\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_plex error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_subdisk error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_disk error, = 81000008\n") +
             err(5136, "DbGetObjects(): error, = 81000008\n"),
         "head nent=0\n", "dg01"},
        {"no pre-load without the cache bit", ex + "fail list volume 0x81000108\n", 0x301f0000, "",
         "vol vol02", ""},
        {"the misc bit pre-loads misc, then region", ex + "fail list misc 0x81000109\n", 0x44010000,
         err(5135, "DbGetObjects(): zmpt_ztvm_misc error, = 81000109\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_region error, = 81000008\n") +
             err(5136, "DbGetObjects(): error, = 81000008\n"),
         "head nent=0\n", ""},
        {"pre-load order: after the first failure every class reports the closed connection",
         ex + "fail list volume 0x8100010a\n", 0x4ffe0000,
         err(5135, "DbGetObjects(): zmpt_ztvm_volume error, = 8100010a\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_plex error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_subdisk error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_disk error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_base_volume error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_dco_log error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_misc error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_region error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_ztvm_gap error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_qrl_path error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_qrl_controller error, = 81000008\n") +
             err(5135, "DbGetObjects(): zmpt_qrl_enclosure error, = 81000008\n") +
             err(5136, "DbGetObjects(): error, = 81000008\n"),
         "head nent=0\n", ""},
    };
    for (const Row &row : rows) {
        Snap s{row.desc, row.want};
        zt_test::RunResult r = build(s);
        EXPECT_EQ(r.err, row.err) << row.name;
        // The whole output is printed on failure so the picture can be compared by eye.
        EXPECT_NE(r.out.find(row.tree_has), std::string::npos) << row.name << "\n" << r.out;
        // Skipped when empty, because find("") is 0 and the check would always fail.
        if (!row.tree_lacks.empty()) {
            EXPECT_EQ(r.out.find(row.tree_lacks), std::string::npos) << row.name;
        }
    }
}

// The private allocator failing at one call: what needed the memory is left
// out and the build goes on. Calls in order: per object its record, then its
// entry (dg01 1-2, vol01 3-4, vol01-01 5-6, its subdisk 7-8, ..., disk3
// 33-34), then the configuration 35, the record set 36 and the arrays (volumes
// 37, plexes 38, unassociated plexes 39, disks 40, subdisks 41, unassociated
// subdisks 42).
TEST(SnapshotRead, OutOfMemory) {
    // Whichever call fails, the same single error line is expected.
    const std::string oom = err(734, "Memory allocation failure\n");
    // Failing at 6 drops vol01-01 with its subdisk and leaves vol01 with nchild=1; failing at 7
    // keeps the plex with nchild=0; failing at 33 drops disk3, so nchild=6 and diskcount=2;
    // failing at 35 or 36 keeps the whole tree but gives "config none".
    struct Row {
        const char *name;
        int fail_at;
        // A fragment that must appear somewhere in the tree and arrays picture.
        std::string has;  // in the tree and arrays picture
    } rows[] = {
        {"the disk group's record", 1, "head nent=0\nconfig none\n"},
        {"a plex's entry: the plex and its subdisk are left out", 6,
         "  vol vol01 nchild=1 plcount=1\n    plex vol01-02 nchild=1 sdcount=1\n"},
        {"a subdisk's record", 7, "    plex vol01-01 nchild=0 sdcount=0\n    plex vol01-02 nchild=1"},
        {"the last disk", 33, "nchild=6 vcount=2 diskcount=2"},
        {"the configuration: none, the tree stays for release", 35, "  disk disk3 flags=10\nconfig none\n"},
        {"the record set", 36, "  disk disk3 flags=10\nconfig none\n"},
        {"the plex array stays absent", 38,
         "set dg01 vol=[vol01,vol02] plex=absent(0) sd=[vol01-01-01,vol01-02-01,vol02-01-01,vol02-02-01,opl01-01]"},
        {"the unassociated subdisk array stays absent", 42, "oplex=[opl01] osd=absent(0)\n"},
    };
    for (const Row &row : rows) {
        Snap s(example("dg01"));
        // Counts from 1 over the calls made after build resets the counter; the header comment
        // above the test lists which object or array each number belongs to.
        s.fail_at = row.fail_at;
        zt_test::RunResult r = build(s);
        EXPECT_EQ(r.err, oom) << row.name;
        EXPECT_NE(r.out.find(row.has), std::string::npos) << row.name << "\n" << r.out;
        // Running out of memory is reported, and the build still finishes with status 0.
        EXPECT_EQ(r.status, 0) << row.name;
    }
}

TEST(SnapshotRead, DumpSwitches) {
    struct Row {
        const char *name;
        std::string desc;
        std::vector<std::string> env;
        // Everything the dump switches print, that is the output before the snapdesc tree begins.
        std::string dumps;
    } rows[] = {
        {"both unset", example("dg01"), {}, ""},
        {"tree dump without a disk group", dg("dgA", 0), {"ZTRA_OBJ_DBG=1"}, ""},
        {"record-set dump without a configuration", dg("dgA", 0), {"ZTRA_CFG_DBG="},
         "print_config_all(): enter, # of entries = (0)\nprint_config_all(): exit\n"},
        {"any value switches a dump on", dg("dgA"), {"ZTRA_OBJ_DBG=", "ZTRA_CFG_DBG=no"},
         "Diskgroup: (dgA)\n# of child objects (0)\n# of volumes (0)\n"
         "print_config_all(): enter, # of entries = (1)\ndiskgroup (dgA)\n\tnumber of volumes (0)\n"
         "\tnumber of associated plexes (0)\n\tnumber of orphan plexes (0)\n\tnumber of disks (0)\n"
         "\tnumber of associated subdisks (0)\n\tnumber of orphan subdisks (0)\nprint_config_all(): exit\n"},
    };
    for (const Row &row : rows) {
        Snap s(row.desc);
        // The env strings live in s for the whole build, so the pointers putenv keeps stay valid
        // in the child.
        s.env = row.env;
        zt_test::RunResult r = build(s);
        // The snapdesc picture always starts with "head nent=", so the text before it is exactly
        // what the dumps printed.
        EXPECT_EQ(r.out.substr(0, r.out.find("head nent=")), row.dumps) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
    }
}

}  // namespace
