// The plug-ins as the discovery layer sees them: ddlprobe, run as a real
// process, loads each plug-in, reads its vendor information, has it claim the
// devices of a fixture and unloads it. Standard output is compared with the
// expected file of the row, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"

using zt_test::Sandbox;

namespace {

// One ddlprobe run. The options come before the plug-in and the fixture. A null fixture leaves out
// both the plug-in and the fixture arguments. An err starting with '@' means its remainder must
// appear somewhere in standard error, not match it exactly.
struct Row {
    const char *name;
    const char *plugin;   // library file name, or a path when it has a '/'
    std::vector<std::string> options;
    const char *fixture;  // under fixtures/
    const char *expected; // under expected/ ("" for no output)
    const char *err;      // exact standard error
    int status;
};

// A name with a '/' is used as given, such as "/nonexistent/libztnone.so". A bare name such as
// "libztpurple.so" is looked up with lib_path among the built libraries.
std::string plugin_path(const std::string &p) {
    return p.find('/') != std::string::npos ? p : zt_test::lib_path(p);
}

// The usage text lists -c as the cycle count, -f as the name-value call to fail, and -d as a
// fixture device. Example: on t3-one.fix, failing call 10 gives t3-listfail.out, while failing
// call 11 still gives the normal t3-one.out. Exit status 1 means a usage error, 2 a device,
// fixture or load error, and 3 a reported contract breach.
const Row kRows[] = {
    {"t3 identity, array type and owner variants", "libztpurple.so", {}, "t3.fix", "t3.out", "", 0},
    {"t3 invalid serials and failing pages", "libztpurple.so", {}, "t3-fail.fix", "t3-fail.out", "", 0},
    {"t3 first entry fails", "libztpurple.so", {"-f", "1"}, "t3-one.fix", "t3-listfail.out", "", 0},
    {"t3 owner entry fails", "libztpurple.so", {"-f", "6"}, "t3-one.fix", "t3-listfail.out", "", 0},
    {"t3 unlisted UDID entry fails", "libztpurple.so", {"-f", "9"}, "t3-one.fix", "t3-listfail.out", "", 0},
    {"t3 list creation fails", "libztpurple.so", {"-f", "10"}, "t3-one.fix", "t3-listfail.out", "", 0},
    {"t3 eleven calls suffice", "libztpurple.so", {"-f", "11"}, "t3-one.fix", "t3-one.out", "", 0},
    {"lsi identity, array type and owner variants", "libztlsiinf.so", {}, "lsiinf.fix", "lsiinf.out", "", 0},
    {"lsi invalid serial and failing pages", "libztlsiinf.so", {}, "lsiinf-fail.fix", "lsiinf-fail.out", "", 0},
    {"lsi first entry fails", "libztlsiinf.so", {"-f", "1"}, "lsiinf-one.fix", "lsiinf-listfail.out", "", 0},
    {"lsi UDID entry fails", "libztlsiinf.so", {"-f", "7"}, "lsiinf-one.fix", "lsiinf-listfail.out", "", 0},
    {"lsi list creation fails", "libztlsiinf.so", {"-f", "8"}, "lsiinf-one.fix", "lsiinf-listfail.out", "", 0},
    {"lsi claims nothing of the t3 fixture but its own", "libztlsiinf.so", {"-d", "/dev/rdsk/c2t2d0s2",
     "-d", "/dev/rdsk/c1t1d0s2"}, "t3.fix", "lsiinf-on-t3.out", "", 0},
    {"hooks run on every load, list-form vendor information", "libztcontract_test.so", {"-c", "2"},
     "hooks.fix", "hooks.out", "", 0},
    {"list-form vendor information whose creation fails", "libztcontract_test.so", {"-f", "4"},
     "hooks.fix", "hooks-listfail.out", "", 0},
    {"contract breaches are reported", "libztcontract_test.so", {}, "contract.fix", "contract.out", "", 3},
    {"option without its value", "libztpurple.so", {"-c"}, nullptr, "",
     "usage: ddlprobe [-c cycles] [-f nvcall] [-d device]... plugin fixture\n", 1},
    {"zero cycles", "libztpurple.so", {"-c", "0"}, "t3-one.fix", "",
     "usage: ddlprobe [-c cycles] [-f nvcall] [-d device]... plugin fixture\n", 1},
    {"unknown device", "libztpurple.so", {"-d", "/dev/rdsk/c0t0d0s2"}, "t3-one.fix", "",
     "ddlprobe: /dev/rdsk/c0t0d0s2: no such device in the fixture\n", 2},
    {"missing plug-in", "/nonexistent/libztnone.so", {}, "t3-one.fix", "",
     "ddlprobe: /nonexistent/libztnone.so: cannot open shared object file: No such file or directory\n", 2},
    {"a library without the exports", "libztscsi.so", {}, "t3-one.fix", "", "@missing export vendor_info\n", 2},
};

TEST(Probe, Table) {
    Sandbox sb;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> argv{zt_test::bin_path("ddlprobe")};
        argv.insert(argv.end(), r.options.begin(), r.options.end());
        // Without a fixture the plug-in is left off too. In the "-c" row this makes -c the last
        // word, so it has no value and the usage text is printed.
        if (r.fixture) {
            argv.push_back(plugin_path(r.plugin));
            argv.push_back(zt_test::source_path(std::string("tests/plugins/fixtures/") + r.fixture));
        }
        auto res = sb.run(argv);
        // The expected file is read only when one is named; "" means no output at all.
        std::string want = *r.expected ? zt_test::slurp(zt_test::source_path(
                                             std::string("tests/plugins/expected/") + r.expected))
                                       : "";
        // A named expected file that reads back empty is treated as missing. Otherwise it would
        // silently stand for "no output".
        ASSERT_TRUE(!*r.expected || !want.empty()) << "missing expected file " << r.expected;
        EXPECT_EQ(res.out, want);
        // The '@' is skipped, and only the rest of the text is searched for.
        if (r.err[0] == '@') {
            // The path in the message depends on the build tree.
            EXPECT_NE(res.err.find(r.err + 1), std::string::npos) << res.err;
        } else {
            EXPECT_EQ(res.err, r.err);
        }
        EXPECT_EQ(res.status, r.status);
    }
}

// Fixture errors name the file and line and stop the probe before loading.
TEST(Probe, BadFixture) {
    Sandbox sb;
    sb.write_file("/etc/zt/bad.fix", "device /dev/rdsk/c1t0d0s2\npage 0x83 0g\n");
    auto res = sb.run({zt_test::bin_path("ddlprobe"), zt_test::lib_path("libztpurple.so"), "/etc/zt/bad.fix"});
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ddlprobe: /etc/zt/bad.fix:2: bad hexadecimal bytes\n");
    EXPECT_EQ(res.status, 2);
    // A fixture file that does not exist also stops the probe with status 2, and the message
    // carries the system error text.
    res = sb.run({zt_test::bin_path("ddlprobe"), zt_test::lib_path("libztpurple.so"), "/etc/zt/none.fix"});
    EXPECT_EQ(res.err, "ddlprobe: /etc/zt/none.fix: No such file or directory\n");
    EXPECT_EQ(res.status, 2);
}

}  // namespace
