// ztra_disklog on small descriptions: log placement findings, the values
// that do not make a log, names, -g, every failure message, a failed
// pre-load, allocation failures, the keyword texts and the bundled sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desc.h"
#include "sandbox.h"
#include "ztra_expect.h"

using namespace busdesc;
using ztra_expect::hdr;

namespace {

// The rule name serves twice: as the first word of each command line and as the tag that hdr puts
// on every expected message.
const std::string kRule = "ztra_disklog";
const std::string kDash50 = "--------------------------------------------------";
// Every run's expected output starts with this header, a 50-dash rule and a blank line. Findings
// follow it, and a final "\n" closes the run even when there are no findings.
const std::string kHead = hdr(kRule, "INFO", 5511, " ztra_disklog - RESULTS \n") + " " + kDash50 + "\n\n";

// Wraps text in an ERROR header with the given message number, in the same way that kHead uses hdr
// for INFO.
std::string err(int num, const std::string &text) { return hdr(kRule, "ERROR", num, text); }
// The PASS text for a disk that holds exactly one log. The group and disk names appear here as the
// rule prints them, so they may be cut or empty.
std::string pass(const std::string &g, const std::string &d) {
    return " ztra_disklog PASS:\n\t Disk group (" + g + "), disk (" + d + ") has only one RAID5 log.\n";
}
// The volume, plex and subdisk names of one log, as listed under a violation.
struct Log {
    std::string vol, plex, sd;
};
// The violation header is followed by one block per log, in the order the rule met the logs. Each
// block ends with " \n", so a two-log disk gives two blocks, each ending in a space line.
std::string violation(const std::string &g, const std::string &d, const std::vector<Log> &logs) {
    std::string s =
        " ztra_disklog VIOLATION:\n\t Diskgroup (" + g + ")\n\t Disk (" + d + ") have more than one RAID5 log.\n";
    for (const Log &l : logs)
        s += "\t Volume:      (" + l.vol + ")\n\t Plex:        (" + l.plex + ")\n\t Subdisk:     (" + l.sd + ")\n \n";
    return s;
}
// Gives the names these expectations assume for an r5log description; for example, log_of("vol_a")
// yields vol_a, vol_a-02 and vol_a-02-01.
Log log_of(const std::string &v) { return {v, v + "-02", v + "-02-01"}; }
// The INFO line for an imported group with no volume that has a log subdisk on any disk. It covers
// groups without volumes, without RAID-5, or whose logs were all filtered out.
std::string none(const std::string &g) {
    return " ztra_disklog INFO:\n\t Disk group (" + g +
           ") does not have any RAID5 volumes which\n\t match the test criteria.\n";
}
// Used when -g names a group that is not found. An existing but deported group gives no message at
// all (see "-g not imported").
std::string not_valid(const std::string &g) {
    return err(5143, "Disk group (" + g + ") is not imported or is not valid.\n");
}

// rootdg: vol_a and vol_b log on d1, vol_c on d2.
const std::string kShared = group("dg") + disk("dg", "d1") + disk("dg", "d2") + r5log("dg", "vol_a", "d1") +
                            r5log("dg", "vol_b", "d2") + r5log("dg", "vol_c", "d1");

// In kShared, vol_a and vol_c log on d1 and vol_b logs on d2, so d1 is the one violation. Disks
// are reported in the order the volumes first reach them: d1 via vol_a, then d2 via vol_b.
TEST(DiskLogRule, Findings) {
    // A disk name longer than the 31 characters the rule keeps, so that truncation is really
    // exercised.
    const std::string name40 = "disk_with_a_name_of_forty_characters_xyz";
    // Guards the truncation case: if the literal lost a character, substr(0, 31) could equal the
    // full name and the case would pass without cutting anything.
    ASSERT_EQ(name40.size(), 40u);
    // Each case gives a label, the description text, the command line, the expected output and the
    // exit status. Every finding case exits 0, including violations. The narrow-name cases show
    // that str-typed Name properties come out as empty names, while the group's wstr name (built
    // by group) is kept. A group lacking Name or imported is skipped silently. With -v, the Start
    // line comes before the header and Done follows, with one extra blank line.
    ztra_expect::run_desc_cases({
            {"no disk group", "", {kRule, "run"}, kHead + "\n", 0},
            {"two logs on one disk, one on another, disks in the order first met",
             kShared,
             {kRule, "run"},
             kHead + violation("dg", "d1", {log_of("vol_a"), log_of("vol_c")}) + pass("dg", "d2") + "\n",
             0},
            {"each group reported on its own",
             kShared + group("dg2") + disk("dg2", "e1") + r5log("dg2", "vol_x", "e1"),
             {kRule, "run"},
             kHead + violation("dg", "d1", {log_of("vol_a"), log_of("vol_c")}) + pass("dg", "d2") + pass("dg2", "e1") +
                 "\n",
             0},
            {"usage 3 is not a log",
             group("dg") + disk("dg", "d1") + r5log("dg", "v", "d1", "bits32 3"),
             {kRule, "run"},
             kHead + none("dg") + "\n",
             0},
            {"usage published with code 2 counts as 0",
             group("dg") + disk("dg", "d1") + r5log("dg", "v", "d1", "u32 2"),
             {kRule, "run"},
             kHead + none("dg") + "\n",
             0},
            {"plex type of another code counts as a log plex",
             group("dg") + disk("dg", "d1") + volume("dg", "v", 1, "bool 1") + plex("dg", "v", "v-02", "u64 4") +
                 subdisk("dg", "v-02", "v-02-01", "bits32 2", "d1"),
             {kRule, "run"},
             kHead + pass("dg", "d1") + "\n",
             0},
            {"a data plex is not looked into",
             group("dg") + disk("dg", "d1") + volume("dg", "v", 1, "bool 1") + plex("dg", "v", "v-01", "u32 4") +
                 subdisk("dg", "v-01", "v-01-01", "bits32 2", "d1"),
             {kRule, "run"},
             kHead + none("dg") + "\n",
             0},
            {"haslog 0",
             group("dg") + disk("dg", "d1") + volume("dg", "v", 1, "bool 0") + plex("dg", "v", "v-02", "u32 0") +
                 subdisk("dg", "v-02", "v-02-01", "bits32 2", "d1"),
             {kRule, "run"},
             kHead + none("dg") + "\n",
             0},
            {"haslog not a boolean",
             group("dg") + disk("dg", "d1") + volume("dg", "v", 1, "u32 1") + plex("dg", "v", "v-02", "u32 0") +
                 subdisk("dg", "v-02", "v-02-01", "bits32 2", "d1"),
             {kRule, "run"},
             kHead + none("dg") + "\n",
             0},
            {"group without RAID-5",
             group("dg") + disk("dg", "d1") + volume("dg", "v", 3, "bool 1"),
             {kRule, "run"},
             kHead + none("dg") + "\n",
             0},
            {"group without volumes", group("dg"), {kRule, "run"}, kHead + none("dg") + "\n", 0},
            {"deported group gives no line",
             group("dg", 0) + disk("dg", "d1") + r5log("dg", "v", "d1"),
             {kRule, "run"},
             kHead + "\n",
             0},
            {"40-character disk name is cut to 31",
             group("dg") + disk("dg", name40) + r5log("dg", "v", name40),
             {kRule, "run"},
             kHead + pass("dg", name40.substr(0, 31)) + "\n",
             0},
            {"narrow group name is taken as empty",
             "object diskgroup dg\n  Name str dg\n  imported bool 1\n" + disk("dg", "d1") + r5log("dg", "v", "d1"),
             {kRule, "run"},
             kHead + pass("", "d1") + "\n",
             0},
            {"narrow names below are empty",
             group("dg") + "object disk dg/d1\n  parent dg\n  Name str d1\n" + volume("dg", "v", 1, "bool 1") +
                 plex("dg", "v", "v-02", "u32 0") + subdisk("dg", "v-02", "v-02-01", "bits32 2", "d1") +
                 "object volume dg/w\n  parent dg\n  Name str w\n  type u32 1\n  haslog bool 1\n" +
                 "object plex dg/w-02\n  parent dg/w\n  Name str w-02\n  type u32 0\n" +
                 "object subdisk dg/w-02-01\n  parent dg/w-02\n  parent dg/d1\n  Name str w\n  usage bits32 2\n",
             {kRule, "run"},
             kHead + violation("dg", "", {log_of("v"), {"", "", ""}}) + "\n",
             0},
            {"groups without Name or imported are passed over",
             "object diskgroup a\n  imported bool 1\nobject diskgroup b\n  Name wstr b\n" + kShared,
             {kRule, "run"},
             kHead + violation("dg", "d1", {log_of("vol_a"), log_of("vol_c")}) + pass("dg", "d2") + "\n",
             0},
            {"-g found",
             kShared + group("other") + disk("other", "e1") + r5log("other", "v", "e1"),
             {kRule, "-g", "other", "run"},
             kHead + pass("other", "e1") + "\n",
             0},
            {"-g absent", kShared, {kRule, "-g", "nosuch", "run"}, kHead + not_valid("nosuch") + "\n", 0},
            {"-g compares the whole name",
             group("dg01") + disk("dg01", "e1") + r5log("dg01", "v", "e1"),
             {kRule, "-g", "dg0", "run"},
             kHead + not_valid("dg0") + "\n",
             0},
            {"-g not imported", kShared + group("old", 0), {kRule, "-g", "old", "run"}, kHead + "\n", 0},
            {"-g with -v",
             kShared,
             {kRule, "-v", "-g", "nosuch", "run"},
             "(ztra_disklog) Start...\n" + kHead + not_valid("nosuch") + "(ztra_disklog) Done...\n\n",
             0},
        });
}

// Each failure stops the run with exit status 7 and one ERROR line. Findings already written for
// earlier groups stay in front of it. When the disk groups cannot be listed or a pre-load fails,
// not even the header appears, because these failures come before it.
TEST(DiskLogRule, FailuresEndTheRunWithTheirMessage) {
    // Used where the description leaves a property out instead of injecting a fail line, so the
    // status comes from the lookup itself.
    const std::string nf = "81000002";  // a missing property
    // Builds the "<call text> = <status>" form shared by the per-object failures. It differs from
    // the listing failures, which use the ", = " form without the leading space.
    auto e = [](int num, const std::string &what, const std::string &st) {
        return err(num, " " + what + " = " + st + "\n");
    };
    // A first group whose PASS line stays in front of the failure.
    const std::string first = group("a") + disk("a", "x1") + r5log("a", "ok", "x1");
    // Group "a" is listed first, so its PASS line is already written when group dg fails. This
    // proves that a failure does not discard earlier output.
    const std::string before = kHead + pass("a", "x1");
    // A group with one disk and no volumes. The hand-written objects that follow each omit exactly
    // one property.
    const std::string base = group("dg") + disk("dg", "d1");
    // Some messages name a different property than the one removed. A volume missing haslog gets
    // 4949 with the volume name text, and a disk missing Name gets 4945 with the subdisk name
    // text. The cases pin these texts exactly as the rule emits them. With -v, a failed pre-load
    // shows Start but never Done.
    ztra_expect::run_desc_cases({
                   {"disk groups cannot be listed",
                    kShared + "fail list diskgroup 0x81000101\n",
                    {kRule, "run"},
                    err(4928, " DbGetObjects(): error, = 81000101\n"),
                    7},
                   {"pre-load fails: nothing more is asked",
                    kShared + "fail list volume 0x81000102\n",
                    {kRule, "run"},
                    err(5135, "DbGetObjects(): zmpt_ztvm_volume error, = 81000102\n"),
                    7},
                   {"later pre-load fails",
                    kShared + "fail list disk 0x81000103\n",
                    {kRule, "-v", "run"},
                    "(ztra_disklog) Start...\n" + err(5135, "DbGetObjects(): zmpt_ztvm_disk error, = 81000103\n"),
                    7},
                   {"group properties",
                    first + kShared + "fail properties dg 0x81000104\n",
                    {kRule, "run"},
                    before + e(4937, "ObGetProperties(): get properties error", "81000104"),
                    7},
                   {"volumes of the group",
                    first + kShared + "fail children dg volume 0x81000105\n",
                    {kRule, "run"},
                    before + e(4932, "ObGetChildObjects(): error", "81000105"),
                    7},
                   {"volume properties",
                    first + kShared + "fail properties dg/vol_b 0x81000106\n",
                    {kRule, "run"},
                    before + e(4936, "ObGetProperties() get volume properties error", "81000106"),
                    7},
                   {"volume type",
                    first + base + "object volume dg/v\n  parent dg\n  Name wstr v\n  haslog bool 1\n",
                    {kRule, "run"},
                    before + e(4950, "PsFindProperty() get volume type error", nf),
                    7},
                   {"volume name",
                    first + base + "object volume dg/v\n  parent dg\n  type u32 1\n  haslog bool 1\n",
                    {kRule, "run"},
                    before + e(4949, "PsFindProperty() get volume name error", nf),
                    7},
                   {"volume haslog reports the name message",
                    first + base + volume("dg", "v", 1, ""),
                    {kRule, "run"},
                    before + e(4949, "PsFindProperty() get volume name error", nf),
                    7},
                   {"plexes of the volume",
                    first + kShared + "fail children dg/vol_a plex 0x81000107\n",
                    {kRule, "run"},
                    before + e(4932, "ObGetChildObjects(): error", "81000107"),
                    7},
                   {"plex properties",
                    first + kShared + "fail properties dg/vol_a-02 0x81000108\n",
                    {kRule, "run"},
                    before + e(4934, "ObGetProperties() get plex properties error", "81000108"),
                    7},
                   {"plex name",
                    first + base + volume("dg", "v", 1, "bool 1") + "object plex dg/p\n  parent dg/v\n  type u32 0\n",
                    {kRule, "run"},
                    before + e(4944, "PsFindProperty() get plex name error", nf),
                    7},
                   {"plex type",
                    first + base + volume("dg", "v", 1, "bool 1") + plex("dg", "v", "p", ""),
                    {kRule, "run"},
                    before + e(4931, "ObGetChildObjects() get plex type error", nf),
                    7},
                   {"subdisks of the plex",
                    first + kShared + "fail children dg/vol_a-02 subdisk 0x81000109\n",
                    {kRule, "run"},
                    before + e(4932, "ObGetChildObjects(): error", "81000109"),
                    7},
                   {"subdisk properties",
                    first + kShared + "fail properties dg/vol_a-02-01 0x8100010a\n",
                    {kRule, "run"},
                    before + e(4935, "ObGetProperties() get properties error", "8100010a"),
                    7},
                   {"subdisk name",
                    first + base + volume("dg", "v", 1, "bool 1") + plex("dg", "v", "p", "u32 0") +
                        "object subdisk dg/s\n  parent dg/p\n  parent dg/d1\n  usage bits32 2\n",
                    {kRule, "run"},
                    before + e(4945, "PsFindProperty() get subdisk name error", nf),
                    7},
                   {"subdisk usage",
                    first + base + volume("dg", "v", 1, "bool 1") + plex("dg", "v", "p", "u32 0") +
                        subdisk("dg", "p", "s", "", "d1"),
                    {kRule, "run"},
                    before + e(4946, "PsFindProperty() get subdisk usage error", nf),
                    7},
                   {"disks of the subdisk",
                    first + kShared + "fail parents dg/vol_a-02-01 disk 0x8100010b\n",
                    {kRule, "run"},
                    before + e(4933, "ObGetParentObjects(): error", "8100010b"),
                    7},
                   {"disk properties",
                    first + kShared + "fail properties dg/d2 0x8100010c\n",
                    {kRule, "run"},
                    before + e(4935, "ObGetProperties() get properties error", "8100010c"),
                    7},
                   {"disk name reports the subdisk name message",
                    first + group("dg") + "object disk dg/d1\n  parent dg\n" + r5log("dg", "v", "d1"),
                    {kRule, "run"},
                    before + e(4945, "PsFindProperty() get subdisk name error", nf),
                    7},
               });
}

// The snapfail binary makes the allocation numbered by ZTRA_TEST_FAIL_AT fail. Each such failure
// prints the memory message plus one ERROR line, leaves out only the disk entry or log it was for,
// and the run still exits 0.
TEST(DiskLogRule, AllocationFailuresLeaveTheDiskOrTheLogOut) {
    const std::string oom = err(734, "Memory allocation failure\n");
    // Calls in order: entry d1, log vol_a, entry d2, log vol_b, log vol_c.
    struct Row {
        const char *at;
        std::string err;
    } rows[] = {
        // d1 is met again by vol_c, after d2
        {"1", kHead + oom + err(5109, " disk list malloc err\n") + pass("dg", "d2") + pass("dg", "d1") + "\n"},
        {"2", kHead + oom + err(5111, " parent malloc err\n") + pass("dg", "d1") + pass("dg", "d2") + "\n"},
        {"5", kHead + oom + err(5111, " parent malloc err\n") + pass("dg", "d1") + pass("dg", "d2") + "\n"},
        {"4", kHead + oom + err(5111, " parent malloc err\n") +
                  violation("dg", "d1", {log_of("vol_a"), log_of("vol_c")}) + "\n"},
    };
    // Row "1" loses d1's entry. vol_c then meets d1 again after d2, creating a new entry that
    // holds only vol_c, so d2 passes first and d1 then passes. Rows "2" and "5" lose vol_a's or
    // vol_c's log, leaving d1 one log. Row "4" loses vol_b's log, so d2 has no log and gets no
    // line.
    for (const Row &r : rows) {
        // A fresh sandbox per row keeps each run's description and output apart from the other
        // rows.
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", kShared);
        zt_test::RunOptions o;
        o.env = {std::string("ZTRA_TEST_FAIL_AT=") + r.at};
        zt_test::RunResult res = sb.run({zt_test::bin_path("zttest_ztra_disklog_snapfail"), "run"}, o);
        EXPECT_EQ(res.err, r.err) << r.at;
        EXPECT_EQ(res.status, 0) << r.at;
    }
    // The only log's entry or parent cannot be had.
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", group("dg") + disk("dg", "d1") + r5log("dg", "v", "d1"));
    zt_test::RunOptions o;
    o.env = {"ZTRA_TEST_FAIL_AT=1"};
    zt_test::RunResult res = sb.run({zt_test::bin_path("zttest_ztra_disklog_snapfail"), "run"}, o);
    EXPECT_EQ(res.err, kHead + oom + err(5109, " disk list malloc err\n") + none("dg") + "\n");
    o.env = {"ZTRA_TEST_FAIL_AT=2"};
    res = sb.run({zt_test::bin_path("zttest_ztra_disklog_snapfail"), "run"}, o);
    EXPECT_EQ(res.err, kHead + oom + err(5111, " parent malloc err\n") + "\n");  // the entry without a log is not shown
}

TEST(DiskLogRule, KeywordsWithoutTunables) {
    // Unlike kDash50, this rule carries its own leading space and newline, and it is 58 dashes
    // long.
    const std::string dash58 = " ----------------------------------------------------------\n";
    const std::string info =
        "\n" + hdr(kRule, "INFO", 5510, " ztra_disklog - DESCRIPTION\n") + " " + kDash50 + "\n\n" +
        hdr(kRule, "INFO", 7175, " This rule checks that a physical disk has at most\n\t\t\tone associated log\n") +
        "\n";
    // The list and check keywords both end with this line, since the rule defines no tunables.
    const std::string novars = hdr(kRule, "INFO", 4962, " This rule does not have any user settable variables\n");
    // One sandbox serves every row. Only the run row reads the description.
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", kShared);
    ztra_expect::run_rows(
        sb, {
                {"info", {kRule, "info"}, "", info, 0},
                {"list",
                 {kRule, "list"},
                 "",
                 "\n" + hdr(kRule, "INFO", 5512, " ztra_disklog - TUNEABLES default values\n") + dash58 + novars + "\n",
                 0},
                {"check",
                 {kRule, "check"},
                 "",
                 "\n" + hdr(kRule, "INFO", 5513, " ztra_disklog - TUNEABLES\n") + dash58 + novars + "\n",
                 0},
                {"help attrs",
                 {kRule, "help", "attrs"},
                 "",
                 "Attributes for this command:\n\n This rule does not have any user settable variables.\n",
                 0},
                {"help options",
                 {kRule, "help", "options"},
                 "",
                 "Options for the ztra_disklog command:\n\n -g diskgroup           set disk group for operation\n -d "
                 "defaultsfile        add defaults from defaultsfile\n",
                 0},
                // Run words and -d are ignored and no defaults file is needed.
                {"run ignores words and -d",
                 {kRule, "-d", "/nonexistent", "run", "x=1"},
                 "",
                 kHead + violation("dg", "d1", {log_of("vol_a"), log_of("vol_c")}) + pass("dg", "d2") + "\n",
                 0},
            });
}

// Pins the first findings of the bundled sample exactly and leaves the rest of the output open. It
// also checks that nothing goes to standard output, that the status is 0 and that the output ends
// in a newline.
TEST(DiskLogRule, BundledSample) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.compare(0, kHead.size(), kHead), 0);
    // rootdg's disk07 holds the logs of vol_r5 and vol_r5big, disk08 to disk10 one each.
    const std::string root = violation("rootdg", "disk07", {log_of("vol_r5"), log_of("vol_r5big")}) +
                             pass("rootdg", "disk08") + pass("rootdg", "disk09") + pass("rootdg", "disk10");
    // On mismatch, the first 2000 characters are printed to show where the output diverged.
    EXPECT_EQ(r.err.compare(kHead.size(), root.size(), root), 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.substr(r.err.size() - 1), "\n");
}

}  // namespace
