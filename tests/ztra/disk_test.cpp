// ztra_disk against small descriptions and the bundled sample, and the
// object-bus connection's failure lines.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "ztra_expect.h"

using ztra_expect::hdr;

namespace {

// The header every report starts with on standard error. The listing-failure case shows it is
// printed only after the disks were listed, and the connection failures print none of it.
const std::string kHead = hdr("ztra_disk", "INFO", 5511, " ztra_disk - RESULTS \n") +
                          " ----------------------------------------------------\n\n";

// Expected finding for a disk that has a disk group, with the disk's Name and dgname values filled
// in.
std::string pass(const std::string& disk, const std::string& dg) {
    return " ztra_disk PASS:\n\t This disk (" + disk + ") is VM initialized and is in\n\t disk group (" + dg + ")\n";
}
// Expected finding for a disk in VM state 6 whose dgname is empty; the rule prints no line for
// other states without a group.
std::string violation(const std::string& disk) {
    return " ztra_disk VIOLATION:\n\t This disk (" + disk +
           ") is VM initialized but is not assigned to a\n\t disk group. We recommend that you assign it to a "
           "disk group.\n";
}
// Builds one disk object for the simulated bus description: a header line with the object id, then
// the given property lines, each written as "  name type value".
std::string disk(const std::string& id, const std::string& props) { return "object disk " + id + "\n" + props; }

// One scenario: desc is the whole bus description, out and err are the expected standard output
// and error, and status is the expected exit status.
struct Case {
    const char* name;
    std::string desc;
    std::string out, err;
    int status;
};

// Listing and property failures end the run with status 7, after whatever findings were already
// printed. Failing to create the database or register the client prints a plain line on standard
// output and exits with 4, 1 or 3 before any header. The register code is printed as a signed
// 32-bit number, so 0x80000005 shows as 2147483653 - 4294967296 = -2147483643.
TEST(FreeDiskRule, Findings) {
    // A VM-initialized disk (state 6) with an empty group is the plain violation input; the
    // failure cases reuse it so that a finding comes before the failure.
    const std::string full = "  Name wstr d1\n  ztvmstate u32 6\n  dgname str \"\"\n";
    // A property of the wrong type is read as empty or zero rather than failing, and a Name stored
    // as str instead of wstr prints as an empty name.
    const Case cases[] = {
        {"no disks", "", "", kHead + "\n", 0},
        {"disk in a group passes whatever its state",
         disk("a", "  Name wstr d1\n  ztvmstate u32 6\n  dgname str dg1\n") +
             disk("b", "  Name wstr d2\n  ztvmstate u32 0\n  dgname str dg1\n"),
         "", kHead + pass("d1", "dg1") + pass("d2", "dg1") + "\n", 0},
        {"free disk is a violation", disk("a", full), "", kHead + violation("d1") + "\n", 0},
        {"other state without group gives no line", disk("a", "  Name wstr d1\n  ztvmstate u32 4\n  dgname str \"\"\n"),
         "", kHead + "\n", 0},
        {"dgname of another type counts as empty",
         disk("a", "  Name wstr d1\n  ztvmstate u32 6\n  dgname wstr dg1\n"), "", kHead + violation("d1") + "\n", 0},
        {"state of another type counts as 0", disk("a", "  Name wstr d1\n  ztvmstate u64 6\n  dgname str \"\"\n"),
         "", kHead + "\n", 0},
        {"narrow name shows empty", disk("a", "  Name str d1\n  ztvmstate u32 6\n  dgname str \"\"\n"), "",
         kHead + violation("") + "\n", 0},
        {"listing fails", disk("a", full) + "fail list disk 0x81000101\n", "",
         hdr("ztra_disk", "ERROR", 4928, " DbGetObjects(): error, = 81000101\n"), 7},
        {"properties of the second disk fail", disk("a", full) + disk("b", full) + "fail properties b 0x81000102\n",
         "", kHead + violation("d1") + hdr("ztra_disk", "ERROR", 4937, " ObGetProperties(): get properties error = 81000102\n"),
         7},
        {"no Name", disk("a", "  ztvmstate u32 6\n  dgname str \"\"\n"), "",
         kHead + hdr("ztra_disk", "ERROR", 4941, " PsFindProperty() get disk group name error = 81000002\n"), 7},
        {"no ztvmstate", disk("a", "  Name wstr d1\n  dgname str \"\"\n"), "",
         kHead + hdr("ztra_disk", "ERROR", 6128, " PsFindProperty() disk ztvmstate error = 81000002\n"), 7},
        {"no dgname", disk("a", "  Name wstr d1\n  ztvmstate u32 6\n"), "",
         kHead + hdr("ztra_disk", "ERROR", 4940, " PsFindProperty() get dgname error = 81000002\n"), 7},
        {"access denied", disk("a", full) + "fail create-database 0x81000054\n", "Access denied\n", "", 4},
        {"database error", disk("a", full) + "fail create-database 0x81000001\n",
         "cant create database. error=81000001\n", "", 1},
        {"registration error", "fail register-client 5\n", "RegisterClient failed 5\n", "", 3},
        {"registration error with top bit", "fail register-client 0x80000005\n",
         "RegisterClient failed -2147483643\n", "", 3},
    };
    // Each case gets a fresh sandbox, so no description from an earlier case leaks in; the case
    // name tags every failed expectation.
    for (const Case& c : cases) {
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", c.desc);
        zt_test::RunResult r = sb.run({zt_test::bin_path("ztra_disk"), "run"});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

// With -v, Start comes before the header, and Done comes after the findings but before the empty
// line that closes the report.
TEST(FreeDiskRule, VerboseDoneLineBeforeTheEmptyLine) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", disk("a", "  Name wstr d1\n  ztvmstate u32 6\n  dgname str \"\"\n"));
    zt_test::RunResult r = sb.run({zt_test::bin_path("ztra_disk"), "-v", "run"});
    EXPECT_EQ(r.err, "(ztra_disk) Start...\n" + kHead + violation("d1") + "(ztra_disk) Done...\n\n");
    EXPECT_EQ(r.status, 0);
}

// The wide Name holds d, e-acute and the euro sign as UTF-8 bytes, and what gets printed depends
// on the locale the program runs in.
TEST(FreeDiskRule, MultibyteNamesInAUtf8Locale) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg",
                  disk("a", "  Name wstr d\xc3\xa9\xe2\x82\xac\n  ztvmstate u32 6\n  dgname str \"\"\n"));
    zt_test::RunOptions o;
    // Only this run gets the UTF-8 locale; the second run passes no options and so runs in the C
    // locale.
    o.env = {"LC_ALL=C.UTF-8"};
    zt_test::RunResult r = sb.run({zt_test::bin_path("ztra_disk"), "run"}, o);
    // The narrow copy has room for one byte per wide character: "d", "\u00e9"
    // (2 bytes) fit in 3 bytes plus terminator, the euro sign (3 bytes) does not.
    EXPECT_EQ(r.err, kHead + violation("d\xc3\xa9") + "\n");
    // In the C locale the name is cut before the first character it cannot hold.
    r = sb.run({zt_test::bin_path("ztra_disk"), "run"});
    EXPECT_EQ(r.err, kHead + violation("d") + "\n");
}

// Runs the bundled sample and checks only the shape of the report: the header first, the number of
// PASS lines, and the three free disks at the end.
TEST(FreeDiskRule, BundledSample) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    zt_test::RunResult r = sb.run({zt_test::bin_path("ztra_disk"), "run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // ASSERT stops the test here, so the later searches never run on output that lacks the header.
    ASSERT_EQ(r.err.compare(0, kHead.size(), kHead), 0);
    size_t passes = 0, pos = 0;
    while ((pos = r.err.find(" ztra_disk PASS:\n", pos)) != std::string::npos) passes++, pos++;
    // every disk of a group passes: 24 + 300 + 7 + 2 + 1
    EXPECT_EQ(passes, 334u);
    std::string tail = violation("c2t0d0") + violation("c2t1d0") + violation("c2t2d0") + "\n";
    // Guards the substr below, which would throw if the output were shorter than the expected
    // tail.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_NE(r.err.find(pass("disk24", "rootdg")), std::string::npos);  // removed disk keeps its group
}

}  // namespace
