// The A5000, SPARCstorage Array, Alternate Pathing and vpath plug-ins as the
// discovery layer sees them: ddlprobe, run as a real process in the sandbox,
// against the simulated path drivers (the /dev stand-in preloaded, answers
// from a driver file) and a /dev of chosen device nodes (ztdevnodes).
// Standard output is compared with the row's expected file byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devzt_testenv.h"
#include "sandbox.h"

using zt_test::Sandbox;

namespace {

const char kState[] = "/etc/zt/devsim";

struct Row {
    const char *name;
    const char *plugin;
    std::vector<std::string> options;
    const char *fixture;   // discovery fixture, under fixtures/
    const char *nodes;     // ztdevnodes node list under fixtures/ ("" none)
    const char *driver;    // driver answers under fixtures/ ("" none)
    const char *faults;    // faults file of the /dev stand-in
    const char *expected;  // under expected/
    bool preload = true;   // false: the real /dev only, no stand-in
};

const Row kRows[] = {
    // A5000
    {"sena map: duplicates, invalid and long WWNs", "libztsena.so", {}, "sena.fix", "", "", "",
     "sena.out"},
    {"sena UDID entry fails", "libztsena.so", {"-f", "6"}, "sena-one.fix", "", "", "",
     "sena-listfail.out"},
    {"sena list creation fails", "libztsena.so", {"-f", "7"}, "sena-one.fix", "", "", "",
     "sena-listfail.out"},
    {"sena loads and unloads twice", "libztsena.so", {"-c", "2"}, "sena-one.fix", "", "", "",
     "sena-twice.out"},
    // SPARCstorage Array
    {"ssa path table", "libztssa.so", {}, "ssa.fix", "", "", "", "ssa.out"},
    {"ssa list creation fails silently", "libztssa.so", {"-f", "5"}, "ssa-one.fix", "", "", "",
     "ssa-listfail.out"},
    // Alternate Pathing
    {"ap identities, metanode map and driver answers", "libztap.so", {}, "ap.fix", "ap.nodes",
     "ap.drv", "", "ap.out"},
    {"ap T3 identity list fails: the fallback identity", "libztap.so", {"-f", "6"}, "ap-one.fix",
     "ap.nodes", "ap.drv", "", "ap-t3listfail.out"},
    {"ap sub-path value fails", "libztap.so", {"-f", "14"}, "ap-one.fix", "ap.nodes",
     "ap.drv", "", "ap-appendfail.out"},
    {"ap append fails", "libztap.so", {"-f", "16"}, "ap-one.fix", "ap.nodes", "ap.drv", "",
     "ap-appendfail.out"},
    {"ap sub-paths fail with an I/O error", "libztap.so", {}, "ap-one.fix", "ap.nodes",
     "ap.drv", "ioctl /dev/ap/admin 0x51524c29 5\n", "ap-pathsfail.out"},
    {"ap metanode exchange fails", "libztap.so", {}, "ap-one.fix", "ap.nodes", "ap.drv",
     "ioctl /dev/ap/admin 0x51524c2a 22\n", "ap-none.out"},
    {"ap driver absent", "libztap.so", {}, "ap-one.fix", "ap.nodes", "ap.drv",
     "open /dev/ap/admin 2\n", "ap-none.out"},
    {"ap admin node is a FIFO", "libztap.so", {}, "ap-one.fix", "admin-fifo.nodes", "", "", "ap-none.out", false},
    {"ap admin node is a directory", "libztap.so", {}, "ap-one.fix", "admin-dir.nodes", "", "", "ap-none.out",
     false},
    {"ap metanode directory absent", "libztap.so", {}, "ap-one.fix", "none.nodes",
     "ap.drv", "", "ap-nomap.out"},
    {"ap metanode directory not a directory", "libztap.so", {}, "ap-one.fix", "ap-notdir.nodes",
     "ap.drv", "", "ap-notdir.out"},
    {"ap loads and unloads twice", "libztap.so", {"-c", "2"}, "ap-one.fix", "ap.nodes",
     "ap.drv", "", "ap-twice.out"},
    // vpath
    {"vpath serials, metanode map and driver answers", "libztvpath.so", {}, "vpath.fix",
     "vpath.nodes", "vpath.drv", "", "vpath.out"},
    {"vpath identity list fails", "libztvpath.so", {"-f", "3"}, "vpath-one.fix", "vpath.nodes",
     "vpath.drv", "", "vpath-identfail.out"},
    {"vpath append fails", "libztvpath.so", {"-f", "13"}, "vpath-one.fix", "vpath.nodes",
     "vpath.drv", "", "vpath-appendfail.out"},
    {"vpath sub-paths fail", "libztvpath.so", {}, "vpath-one.fix", "vpath.nodes",
     "vpath.drv", "ioctl /dev/vpath_config 0x51524c29 16\n", "vpath-pathsfail.out"},
    {"vpath driver absent", "libztvpath.so", {}, "vpath-one.fix", "vpath.nodes",
     "vpath.drv", "open /dev/vpath_config 2\n", "vpath-none.out"},
    {"vpath admin node is a FIFO", "libztvpath.so", {}, "vpath-one.fix", "admin-fifo.nodes", "", "",
     "vpath-none.out", false},
    {"vpath admin node is a directory", "libztvpath.so", {}, "vpath-one.fix", "admin-dir.nodes", "", "",
     "vpath-none.out", false},
    {"vpath node directory not a directory", "libztvpath.so", {}, "vpath-one.fix",
     "vpath-notdir.nodes", "vpath.drv", "", "vpath-notdir.out"},
    {"vpath loads and unloads twice", "libztvpath.so", {"-c", "2"}, "vpath-one.fix",
     "vpath.nodes", "vpath.drv", "", "vpath-twice.out"},
};

std::string fixture(const std::string &name) {
    return zt_test::source_path("tests/plugins/fixtures/" + name);
}

size_t count_lines(const std::string &text, const std::string &head, const std::string &tail) {
    size_t n = 0, pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        if (line.compare(0, head.size(), head) == 0 && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            n++;
        pos = eol + 1;
    }
    return n;
}

// Sets up the row's /dev, driver answers and faults, and runs the probe.
zt_test::RunResult run_row(Sandbox &sb, const Row &r) {
    std::string nodelist = *r.nodes ? fixture(r.nodes) : fixture("none.nodes");
    auto setup = sb.run({zt_test::bin_path("ztdevnodes"), nodelist});
    EXPECT_EQ(setup.status, 0) << setup.err;
    sb.remove(kState);
    sb.mkdir_p(kState);
    std::string driver = *r.driver ? zt_test::slurp(fixture(r.driver)) : "";
    sb.write_file(std::string(kState) + "/ap.paths", driver);
    sb.write_file(std::string(kState) + "/vpath.paths", driver);
    if (*r.faults) sb.write_file(std::string(kState) + "/faults", r.faults);

    std::vector<std::string> argv{zt_test::bin_path("ddlprobe")};
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    argv.push_back(zt_test::lib_path(r.plugin));
    argv.push_back(fixture(r.fixture));
    zt_test::RunOptions o;
    if (r.preload) o.env = zt_devzt::preload_env(kState);
    o.timeout_sec = 20;  // a plug-in blocked on a FIFO fails the row, not the run
    return sb.run(argv, o);
}

TEST(ApVpathProbe, Table) {
    Sandbox sb;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        auto res = run_row(sb, r);
        std::string want = zt_test::slurp(zt_test::source_path(std::string("tests/plugins/expected/") + r.expected));
        ASSERT_FALSE(want.empty()) << "missing expected file " << r.expected;
        EXPECT_EQ(res.out, want);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.status, 0);
        // The admin node is closed on every way out.
        std::string log = sb.read_file(std::string(kState) + "/calls.log");
        EXPECT_EQ(count_lines(log, "open ", "-> ok"), count_lines(log, "close ", "")) << log;
    }
}

// The exchange the AP plug-in has with its driver for one claim, as the
// simulated driver saw it: the path's device number, then its metanode's
// with the 4096-byte buffer.
TEST(ApVpathProbe, ApDriverExchange) {
    Sandbox sb;
    const Row r = {"", "libztap.so", {}, "ap-one.fix", "ap.nodes", "ap.drv", "", ""};
    auto res = run_row(sb, r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(sb.read_file(std::string(kState) + "/calls.log"),
              "open /dev/ap/admin 0x80900 -> ok\n"
              "close /dev/ap/admin\n"
              "open /dev/ap/admin 0x80900 -> ok\n"
              "ioctl /dev/ap/admin 0x51524c2a path=0x80000a -> 0\n"
              "ioctl /dev/ap/admin 0x51524c29 meta=0x1900012 size=4096 -> 0\n"
              "close /dev/ap/admin\n");
}

// A driver that reports more sub-paths than the buffer holds: the plug-ins
// read the 1024 the buffer holds, in the driver's order.
TEST(ApVpathProbe, SubPathCountClamped) {
    struct Case {
        const char *plugin, *fixture, *nodes, *meta;
        bool vpath;  // vpath clears the three lowest bits, AP subtracts 2
    };
    const Case cases[] = {
        {"libztap.so", "ap-one.fix", "ap.nodes", "0x01900012", false},
        {"libztvpath.so", "vpath-one.fix", "vpath.nodes", "0x01e00062", true},
    };
    Sandbox sb;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plugin);
        std::string driver = std::string("path 0x0080000a ") + c.meta + "\npath 0x0080060a " + c.meta +
                             "\nmeta " + c.meta;
        std::string want;
        for (uint32_t i = 0; i < 1030; i++) {
            uint32_t sub = 0x00900000u + 8 * i + 2;
            driver += " " + std::to_string(sub);
            uint32_t shown = c.vpath ? (sub & ~7u) : sub - 2;
            if (i < 1024) want += std::string(i ? "  TPD_SUBPATH+=" : "  TPD_SUBPATH=") + std::to_string(shown) + "d\n";
        }
        driver += "\n";
        auto setup = sb.run({zt_test::bin_path("ztdevnodes"), fixture(c.nodes)});
        ASSERT_EQ(setup.status, 0) << setup.err;
        sb.remove(kState);
        sb.mkdir_p(kState);
        sb.write_file(std::string(kState) + (c.vpath ? "/vpath.paths" : "/ap.paths"), driver);
        zt_test::RunOptions o;
        o.env = zt_devzt::preload_env(kState);
        auto res = sb.run({zt_test::bin_path("ddlprobe"), zt_test::lib_path(c.plugin), fixture(c.fixture)}, o);
        EXPECT_EQ(res.status, 0) << res.err;
        size_t from = res.out.find("  TPD_SUBPATH=");
        size_t to = res.out.find("unload\n");
        ASSERT_NE(from, std::string::npos) << res.out;
        ASSERT_NE(to, std::string::npos) << res.out;
        EXPECT_EQ(res.out.substr(from, to - from), want);
    }
}

// The vpath map built on demand: the node directory appears only after the
// load, and eight threads ask for the vendor information at once. The map is
// then complete (every metanode of the driver is found), and under the
// sanitizers nothing of it is lost or freed twice.
TEST(ApVpathProbe, VpathMapBuiltOnDemandByConcurrentCallers) {
    Sandbox sb;
    std::string nodelist = zt_test::slurp(fixture("vpath.nodes"));
    for (size_t at; (at = nodelist.find("/dev/rdsk/")) != std::string::npos;) nodelist.replace(at, 10, "/dev/rdsk.later/");
    sb.write_file("/etc/zt/later.nodes", nodelist);
    auto setup = sb.run({zt_test::bin_path("ztdevnodes"), "/etc/zt/later.nodes"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    sb.mkdir_p(kState);
    sb.write_file(std::string(kState) + "/vpath.paths", zt_test::slurp(fixture("vpath.drv")));
    zt_test::RunOptions o;
    o.env = zt_devzt::preload_env(kState);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        if (round) {
            ASSERT_EQ(sb.run({"/bin/mv", "/dev/rdsk", "/dev/rdsk.later"}).status, 0);
        }
        auto res = sb.run({zt_test::bin_path("vpath_threads"), zt_test::lib_path("libztvpath.so"),
                           fixture("vpath.fix")}, o);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.out,
                  "vendor_info same table\n"
                  "claim /dev/rdsk/c6t0d0s2 0 vpath12\n"
                  "claim /dev/rdsk/c6t1d0s2 0 vpath3\n"
                  "claim /dev/rdsk/c6t2d0s2 0 vpathc\n"
                  "claim /dev/rdsk/c6t3d0s2 1 -\n"
                  "claim /dev/rdsk/c6t4d0s2 1 -\n"
                  "claim /dev/rdsk/c6t5d0s2 1 -\n"
                  "claim /dev/rdsk/c6t6d0s2 1 -\n"
                  "claim /dev/rdsk/c6t7d0s2 1 -\n"
                  "claim /dev/rdsk/c7t0d0s2 1 -\n"
                  "claim /dev/rdsk/c7t1d0s2 1 -\n"
                  "claim /dev/rdsk/c7t2d0s2 1 -\n"
                  "claim /dev/rdsk/c7t3d0s2 1 -\n"
                  "claim /dev/rdsk/c7t4d0s2 1 -\n"
                  "unload 0\n");
    }
}

// ztdevnodes replaces /dev only inside a sandbox, and rejects paths that
// would leave /dev.
TEST(ApVpathProbe, DevNodesTool) {
    Sandbox sb;
    struct Case {
        const char *name, *nodelist, *err;
        int status;
    } cases[] = {
        {"climbing out of /dev", "dir /dev/../etc\n", "ztdevnodes: /etc/zt/s.nodes:1: bad path: /dev/../etc\n", 2},
        {"outside /dev", "char /tmp/x 0x1\n", "ztdevnodes: /etc/zt/s.nodes:1: bad path: /tmp/x\n", 2},
        {"bad number", "dir /dev/ap\nchar /dev/ap/x 0x100000000\n",
         "ztdevnodes: /etc/zt/s.nodes:2: bad device number: 0x100000000\n", 2},
        {"unknown directive", "pipe /dev/x\n", "ztdevnodes: /etc/zt/s.nodes:1: bad directive: pipe\n", 2},
        {"nodes with their numbers", "char /dev/rdsk/vpath1c 0x01e00062\nblock /dev/dsk/vpath1c 0x01e00062\n", "",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sb.write_file("/etc/zt/s.nodes", c.nodelist);
        auto res = sb.run({zt_test::bin_path("ztdevnodes"), "/etc/zt/s.nodes"});
        EXPECT_EQ(res.err, c.err);
        EXPECT_EQ(res.status, c.status);
    }
    // Major 120, minor 0x62 in Linux terms; the sandbox's /dev/zt is kept.
    sb.write_file("/dev/zt/kept", "x");
    auto res = sb.run({"/bin/sh", "-c",
                       "stat -c '%F %t %T' /dev/rdsk/vpath1c /dev/dsk/vpath1c /dev/null; cat /dev/zt/kept"});
    EXPECT_EQ(res.out, "character special file 78 62\nblock special file 78 62\ncharacter special file 1 3\nx");
    EXPECT_EQ(res.status, 0);
}

}  // namespace
