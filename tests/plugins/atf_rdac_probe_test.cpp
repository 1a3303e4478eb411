// The ATF and RDAC plug-ins as the discovery layer sees them: ddlprobe, run
// as a real process in a sandbox whose /dev/rdsk holds the device links of
// the row, with the kernel module list of the row. Standard output is
// compared with the expected file, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.h"

using zt_test::Sandbox;

namespace {

// What a row puts into the sandbox's /dev/rdsk.
enum Rdsk {
    kRdskEmpty,      // the directory, empty
    kRdskNodes,      // the links below
    kRdskNodesLocked // the links below, directory mode 0 (for a non-root run)
};

struct Node {
    const char *name;
    const char *target;  // null: a regular file, not a link
};

// Names in /dev/rdsk and where they point. The last component of an ATF
// target begins with "atf@"; its text between the last ',' and the last ':'
// is the made-up LUN identifier.
const Node kNodes[] = {
    {"c1t2d3s2", "../../devices/pseudo/atf@0/atf@2,3:c,raw"},
    {"c1t2d3s0", "../../devices/pseudo/atf@0/atf@2,3:a,raw"},
    {"c1t2d4s2", "../../devices/pci@1f,0/sd@4,0:c,raw"},
    {"c3t0d0s2", nullptr},
    {"c3t1d0s2", "atf@5"},
    {"c2t0d0s2", "../../devices/pseudo/atf@1/atf@0,0:c,raw"},
    {"c2t0d0s", "../../devices/pseudo/atf@1/atf@0,0:c"},
    {"c2t0d0s22", "../../devices/pseudo/atf@1/atf@0,0:w,raw"},
    {"c4t0d0s2", "../../devices/pseudo/atf@0/atf@4,11:c,raw"},
    {"c4t1d0s2", "../../devices/pseudo/atf@0/atf@4,1:c,raw"},
    {"c4t2d0s2", "../../devices/pseudo/atf@0/atf@4,2:c,raw"},
    {"c4t3d0s2", "../../devices/pseudo/atf@0/atf@4,3:c,raw"},
    {"c3t2d0s2", "../../devices/pseudo/atf@7"},
    {"atfnode", "../../devices/pseudo/atf@9:c"},
    {"c4t4d0s2", "../../devices/pseudo/atf@0/atf@4,4:c,raw"},
    {"c4t5d0s2", "../../devices/pseudo/atf@0/atf@4,5:c,raw"},
    {"c4t6d0s2", "../../devices/pseudo/atf@0/atf@4,6:c,raw"},
    {"c4t7d0s2", "../../devices/pseudo/atf@0/atf@4,7:c,raw"},
    {"c4t8d0s2", "../../devices/pseudo/atf@0/atf@4,8:c,raw"},
    {"c4t9d0s2", "../../devices/pseudo/atf@0/atf@4,9:c,raw"},
    {"c9t9d9s2", ""},  // replaced by a target of 1100 bytes
};

std::string long_target() {
    return "../../devices/" + std::string(1100 - 30, 'x') + "/pseudo/atf@9/atf@9,9:c";
}

// The row's /dev/rdsk, made inside the sandbox's own /dev (ztdevnodes), so
// that nothing is created under the machine's /dev.
void fill_rdsk(const Sandbox &sb, Rdsk how) {
    std::string nodelist = "dir /dev/rdsk\n";
    if (how != kRdskEmpty) {
        for (const Node &n : kNodes) {
            std::string path = std::string("/dev/rdsk/") + n.name;
            if (!n.target)
                nodelist += "file " + path + "\n";
            else
                nodelist += "link " + path + " " + (*n.target ? n.target : long_target()) + "\n";
        }
    }
    sb.write_file("/etc/zt/rdsk.nodes", nodelist);
    auto setup = sb.run({zt_test::bin_path("ztdevnodes"), "/etc/zt/rdsk.nodes"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    if (how == kRdskNodesLocked) {
        auto lock = sb.run({"/bin/chmod", "0", "/dev/rdsk"});
        ASSERT_EQ(lock.status, 0) << lock.err;
    }
}

struct Row {
    const char *name;
    const char *plugin;
    std::vector<std::string> options;
    const char *fixture;   // under fixtures/
    const char *modules;   // module list under fixtures/, or null for none
    Rdsk rdsk;
    uid_t uid;
    const char *expected;  // under expected/
    int status;
};

const char kAtf[] = "libztatf.so";
const char kRdac[] = "libztrdac.so";
const char kPresent[] = "modules-present.txt";
const char kLoading[] = "modules-loading.txt";
const char kAbsent[] = "modules-absent.txt";

const Row kRows[] = {
    {"atf present: hidden disks in name order, then every kind of path claimed", kAtf, {}, "atf.fix",
     kPresent, kRdskNodes, 0, "atf.out", 0},
    {"atf loaded but not installed: nine pairs only", kAtf, {}, "empty.fix", kLoading, kRdskNodes, 0,
     "atf-nine.out", 0},
    {"atf module absent: nine pairs only", kAtf, {}, "empty.fix", kAbsent, kRdskNodes, 0,
     "atf-nine.out", 0},
    {"module list unreadable: nine pairs only", kAtf, {}, "empty.fix", "no-such-file", kRdskNodes,
     0, "atf-nine.out", 0},
    {"atf present, no hidden disks: no empty entry", kAtf, {}, "empty.fix", kPresent, kRdskEmpty, 0,
     "atf-nine.out", 0},
    {"atf present, /dev/rdsk unreadable", kAtf, {}, "empty.fix", kPresent, kRdskNodesLocked, 65534,
     "atf-locked.out", 0},
    {"atf module checked on every load", kAtf, {"-c", "2"}, "empty.fix", kAbsent, kRdskNodes, 0,
     "atf-twice.out", 0},
    {"one path claimed twice, then a name it begins with", kAtf,
     {"-d", "/dev/rdsk/c2t0d0s", "-d", "/dev/rdsk/c2t0d0s", "-d", "/dev/rdsk/c2t0d0s2", "-d", "/dev/rdsk/c2t0d0s22"},
     "atf.fix", kAbsent, kRdskNodes, 0, "atf-seen.out", 0},
    {"atf vendor list creation fails", kAtf, {"-f", "2", "-d", "/dev/rdsk/c1t2d3s2"}, "atf.fix", kPresent,
     kRdskNodes, 0, "atf-f2.out", 0},
    {"atf vendor pair PID and LUN entry fail", kAtf, {"-f", "3", "-d", "/dev/rdsk/c1t2d3s2"}, "atf.fix",
     kPresent, kRdskNodes, 0, "atf-f3.out", 0},
    {"atf last vendor pair fails: no hidden disks", kAtf, {"-f", "18"}, "empty.fix", kPresent, kRdskNodes,
     0, "atf-f18.out", 0},
    {"atf hidden disks entry fails", kAtf, {"-f", "19"}, "empty.fix", kPresent, kRdskNodes, 0,
     "atf-f19.out", 0},
    {"atf second hidden disk fails", kAtf, {"-f", "20"}, "empty.fix", kPresent, kRdskNodes, 0,
     "atf-f20.out", 0},
    {"atf hidden disks not appended to the list", kAtf, {"-f", "32"}, "empty.fix", kPresent, kRdskNodes,
     0, "atf-f32.out", 0},
    {"atf thirty-two calls suffice", kAtf, {"-f", "33"}, "empty.fix", kPresent, kRdskNodes, 0,
     "atf-f33.out", 0},
    {"rdac: every kind of path", kRdac, {}, "rdac.fix", nullptr, kRdskEmpty, 0, "rdac.out", 0},
    {"rdac list entries fail", kRdac, {"-f", "2", "-d", "/dev/rdsk/c1t5d0s2"}, "rdac.fix", nullptr,
     kRdskEmpty, 0, "rdac-listfail.out", 0},
    {"rdac list creation fails", kRdac, {"-f", "4", "-d", "/dev/rdsk/c1t5d0s2"}, "rdac.fix", nullptr,
     kRdskEmpty, 0, "rdac-listfail.out", 0},
};

TEST(AtfRdacProbe, Table) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        Sandbox sb;
        fill_rdsk(sb, r.rdsk);
        std::vector<std::string> argv{zt_test::bin_path("ddlprobe")};
        argv.insert(argv.end(), r.options.begin(), r.options.end());
        argv.push_back(zt_test::lib_path(r.plugin));
        argv.push_back(zt_test::source_path(std::string("tests/plugins/fixtures/") + r.fixture));
        zt_test::RunOptions opt;
        if (r.modules)
            opt.env.push_back("ZTSIM_MODULES=" +
                              zt_test::source_path(std::string("tests/plugins/fixtures/") + r.modules));
        opt.uid = r.uid;
        opt.gid = r.uid;
        auto res = sb.run(argv, opt);
        std::string want = zt_test::slurp(zt_test::source_path(std::string("tests/plugins/expected/") + r.expected));
        ASSERT_FALSE(want.empty()) << "missing expected file " << r.expected;
        EXPECT_EQ(res.out, want);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.status, r.status);
    }
}

}  // namespace
