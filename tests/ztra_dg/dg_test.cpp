// ztra_dg1, ztra_dg4, ztra_dg5 and ztra_dg6 on small descriptions: findings
// at the boundaries, deported groups, no disk group, keyword texts and the
// snapshot dumps, compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "snapfix.h"
#include "ztra_expect.h"

using namespace snapfix;
using ztra_expect::hdr;

namespace {

// Dash line shared by the results header of every rule except ztra_dg1 and by the keyword blocks
// of KeywordTexts, each time preceded by one space.
const std::string kDash58 = "----------------------------------------------------------";

// Expected start of a run's report: an INFO header with the rule's RESULTS title, then a dash
// line. Only ztra_dg1 uses a shorter line followed by an empty one, so its findings start after a
// blank line, while the other rules' findings follow the dash line directly.
std::string head(const std::string& rule) {
    return hdr(rule, "INFO", 5511, " " + rule + " - RESULTS \n") +
           (rule == "ztra_dg1" ? " -------------------------------------------\n\n" : " " + kDash58 + "\n");
}
// Lead line of each passing finding; violation() gives the failing one, and both carry the rule
// name so the dg4 and dg5 helpers can reuse them.
std::string pass(const std::string& rule) { return " " + rule + " PASS:\n"; }
std::string violation(const std::string& rule) { return " " + rule + " VIOLATION:\n"; }

// The count is taken as text rather than int so a case can expect it exactly as the rule prints
// it, including a negative value such as -2147483648.
std::string dg1_pass(const std::string& g, const std::string& n) {
    return pass("ztra_dg1") + "\t Disk group (" + g + ") okay amount of disks in this disk group (" + n + ")\n";
}
std::string dg1_violation(const std::string& g, const std::string& n) {
    return violation("ztra_dg1") + "\t Disk group (" + g + ") too many disks in this disk group (" + n + ")\n";
}
// Imported and deported groups get differently worded findings whose line breaks fall in different
// places, so the two forms are separate strings; ok only chooses PASS or VIOLATION and drops or
// inserts the word not.
std::string dg4(bool ok, bool imported, const std::string& g) {
    if (imported)
        return (ok ? pass("ztra_dg4") : violation("ztra_dg4")) + "\t Disk group (" + g + ") does " +
               (ok ? "" : "not ") + "have the current\n\t disk group version\n";
    return (ok ? pass("ztra_dg4") : violation("ztra_dg4")) + "\t The deported disk group (" + g + ") does " +
           (ok ? "" : "not ") + "have the\n\t current disk group version\n";
}
std::string dg5_pass(const std::string& g, int n) {
    return pass("ztra_dg5") + "\t This disk group (" + g + ") does not have too\n\t many or too few disks in the disk group (" +
           std::to_string(n) + ")\n";
}
// The violation names no count: the rule reports a group only when it has exactly one disk, as
// SingleDisk shows with 0 and 2 disks passing.
std::string dg5_violation(const std::string& g) {
    return violation("ztra_dg5") + "\t This disk group (" + g + ") consists of only 1 disks\n";
}
// Findings of ztra_dg6 start with an empty line, unlike those of the other rules, so each expected
// text opens with a newline.
std::string dg6_pass(const std::string& g, int n) {
    return "\n ztra_dg6 PASS:\n\t This imported disk group (" + g + ") has (" + std::to_string(n) + ") disks\n";
}
std::string dg6_violation(const std::string& g) {
    return "\n ztra_dg6 VIOLATION:\n\t The disk group (" + g + ") is seen but is not imported\n";
}
// Expected after the violation for a deported group named rootdg; no parenthesis closes the group
// name, and the expectation keeps the text as the rule prints it.
std::string dg6_note(const std::string& g) {
    return " ztra_dg6 NOTE:\n\t This disk group (" + g +
           " is not imported but it is also\n\t named \"rootdg\" and must be from an older or an\n\t alternate rootdg\n";
}
using Case = ztra_expect::DescCase;
using ztra_expect::no_info;
using ztra_expect::not_valid;

// Every case goes through the shared description runner; each Case gives a name, the description
// text, the arguments after the program, the expected report and the exit status.
void run_cases(const std::vector<Case>& cases) { ztra_expect::run_desc_cases(cases); }

// dg() takes the name, then imported (1) or deported (0), the version argument and the group's
// numdisks; dg1 compares numdisks without looking at attached disks.
TEST(DiskGroupRules, TooManyDisks) {
    // A group violates once its count reaches the threshold: with the default 250, g249 passes and
    // g250 violates, and g0 covers the low end; threshold 0 makes all three violate, since 0
    // reaches 0.
    const std::string groups = dg("g249", 1, 1, 249) + dg("g250", 1, 1, 250) + dg("g0", 1, 1, 0);
    const std::string h = head("ztra_dg1");
    // Large thresholds keep only their low 32 bits, read signed: 4294967297 becomes 1, so only g0
    // passes, and 4294967295 becomes -1, so even 0 disks violate. A numdisks of 0x80000000 reads
    // as -2147483648 and passes the default. Deported and unknown groups named by -g are refused
    // with status 7, and -v brackets the report with Start and Done lines.
    run_cases({
        {"249 passes, 250 violates", groups, {"ztra_dg1", "run"},
         h + dg1_pass("g249", "249") + dg1_violation("g250", "250") + dg1_pass("g0", "0") + "\n", 0},
        {"threshold 0: every group violates", groups, {"ztra_dg1", "run", "max_disks_per_dg=0"},
         h + dg1_violation("g249", "249") + dg1_violation("g250", "250") + dg1_violation("g0", "0") + "\n", 0},
        {"threshold 251", groups, {"ztra_dg1", "run", "max_disks_per_dg=251"},
         h + dg1_pass("g249", "249") + dg1_pass("g250", "250") + dg1_pass("g0", "0") + "\n", 0},
        {"only the low 32 bits count: 2^32+1 is 1", groups, {"ztra_dg1", "run", "max_disks_per_dg=4294967297"},
         h + dg1_violation("g249", "249") + dg1_violation("g250", "250") + dg1_pass("g0", "0") + "\n", 0},
        {"a threshold of 2^32-1 is -1", dg("g0", 1, 1, 0), {"ztra_dg1", "run", "max_disks_per_dg=4294967295"},
         h + dg1_violation("g0", "0") + "\n", 0},
        {"a disk count with the top bit is negative", without(dg("neg"), "neg", "numdisks") + "  numdisks u32 0x80000000\n",
         {"ztra_dg1", "run"}, h + dg1_pass("neg", "-2147483648") + "\n", 0},
        {"deported groups are left out", dg("old", 0, 1, 300) + dg("g1", 1, 1, 1), {"ztra_dg1", "run"},
         h + dg1_pass("g1", "1") + "\n", 0},
        {"-g names a deported group", dg("old", 0, 1, 300), {"ztra_dg1", "-g", "old", "run"},
         not_valid("ztra_dg1", "old"), 7},
        {"-g names an unknown group", groups, {"ztra_dg1", "-g", "nosuch", "run"}, not_valid("ztra_dg1", "nosuch"), 7},
        {"no disk group", "", {"ztra_dg1", "run"}, no_info("ztra_dg1"), 7},
        {"-g selects one group; -v frames the run", groups, {"ztra_dg1", "-v", "-g", "g250", "run"},
         "(ztra_dg1) Start...\n" + h + dg1_violation("g250", "250") + "(ztra_dg1) Done...\n\n", 0},
    });
}

// Unlike dg1 and dg5, this rule reports deported groups too, in the deported wording, and accepts
// them under -g. Group e, whose version argument is 2 rather than 1, is expected as not current. A
// free disk outside any group still leaves nothing to report, with status 7.
TEST(DiskGroupRules, CurrentVersion) {
    const std::string h = head("ztra_dg4");
    run_cases({
        {"imported and deported, current or not",
         dg("a", 1, 1) + dg("b", 1, 0) + dg("c", 0, 1) + dg("d", 0, 0) + dg("e", 1, 2), {"ztra_dg4", "run"},
         h + dg4(true, true, "a") + dg4(false, true, "b") + dg4(true, false, "c") + dg4(false, false, "d") +
             dg4(false, true, "e") + "\n",
         0},
        {"-g names a deported group: reported", dg("a", 1, 1) + dg("d", 0, 0), {"ztra_dg4", "-g", "d", "run"},
         h + dg4(false, false, "d") + "\n", 0},
        {"no disk group, a free disk", obj("disk", "free/d1", {}, {"Name wstr d1", "ztvmstate u32 6"}), {"ztra_dg4", "run"}, no_info("ztra_dg4"), 7},
        {"no disk group, with -g", "", {"ztra_dg4", "-g", "dg01", "run"}, not_valid("ztra_dg4", "dg01"), 7},
    });
}

// Counts come from the disk records attached to a group, not from its numdisks: a group declaring
// 7 with one disk attached still violates. Only exactly one disk violates, while 0 and 2 pass.
// Deported groups are skipped, and -g refuses them.
TEST(DiskGroupRules, SingleDisk) {
    // The last case injects a failure into the group listing. The injected code is expected on the
    // group line, a different code on the disk line and on the general error, and the run then
    // ends as if no group existed, with status 7.
    const std::string h = head("ztra_dg5");
    run_cases({
        {"0, 1 and 2 disks", dg("none") + dg("one") + disks("one", 1) + dg("two") + disks("two", 2),
         {"ztra_dg5", "run"}, h + dg5_pass("none", 0) + dg5_violation("one") + dg5_pass("two", 2) + "\n", 0},
        {"the disks counted are those read, not numdisks", dg("one", 1, 1, 7) + disks("one", 1), {"ztra_dg5", "run"},
         h + dg5_violation("one") + "\n", 0},
        {"deported groups are left out", dg("old", 0) + disks("old", 1) + dg("two") + disks("two", 2),
         {"ztra_dg5", "run"}, h + dg5_pass("two", 2) + "\n", 0},
        {"-g names a deported group", dg("old", 0) + disks("old", 1), {"ztra_dg5", "-g", "old", "run"},
         not_valid("ztra_dg5", "old"), 7},
        {"no disk group", "", {"ztra_dg5", "run"}, no_info("ztra_dg5"), 7},
        {"the disk groups cannot be listed", dg("one") + "fail list diskgroup 0x81000101\n", {"ztra_dg5", "run"},
         hdr("ztra_dg5", "ERROR", 5135, "DbGetObjects(): zmpt_ztvm_diskgroup error, = 81000101\n") +
             hdr("ztra_dg5", "ERROR", 5135, "DbGetObjects(): zmpt_ztvm_disk error, = 81000008\n") +
             hdr("ztra_dg5", "ERROR", 5136, "DbGetObjects(): error, = 81000008\n") + no_info("ztra_dg5"),
         7},
    });
}

// A deported group is a violation only when disks are attached to it: dep with one disk is
// reported, empty with none is not. A deported rootdg with disks gets the violation and then the
// note, and odd, whose imported argument is 2, gets no finding at all. Findings follow the order
// of the description.
TEST(DiskGroupRules, SeenButNotImported) {
    const std::string h = head("ztra_dg6");
    run_cases({
        {"imported, deported with and without disks, deported rootdg",
         dg("imp") + disks("imp", 2) + dg("dep", 0) + disks("dep", 1) + dg("empty", 0) + dg("rootdg", 0) +
             disks("rootdg", 3) + dg("odd", 2) + disks("odd", 1),
         {"ztra_dg6", "run"},
         h + dg6_pass("imp", 2) + dg6_violation("dep") + dg6_violation("rootdg") + dg6_note("rootdg") + "\n", 0},
        {"-g names a deported group: reported", dg("imp") + dg("dep", 0) + disks("dep", 1),
         {"ztra_dg6", "-g", "dep", "run"}, h + dg6_violation("dep") + "\n", 0},
        {"no disk group", "", {"ztra_dg6", "run"}, no_info("ztra_dg6"), 7},
    });
}

// Each block is an empty line, an INFO header carrying the title, the dash line, a second INFO
// header carrying the body, and a closing empty line.
TEST(DiskGroupRules, KeywordTexts) {
    auto block = [](const std::string& rule, int num, const std::string& title, const std::string& dash,
                    int tnum, const std::string& text) {
        return "\n" + hdr(rule, "INFO", num, " " + rule + title) + dash + hdr(rule, "INFO", tnum, text) + "\n";
    };
    // Only ztra_dg1's info block uses the shorter dash line with an empty line after it; every
    // other block here uses this one.
    const std::string d58 = " " + kDash58 + "\n";
    const std::string none = " This rule does not have any user settable variables\n";
    // The help text for a rule without tunables ends with a period, while the check and list body
    // in none does not.
    const std::string noattrs = "Attributes for this command:\n\n This rule does not have any user settable variables.\n";
    // check on ztra_dg1 is expected to show 250 even when max_disks_per_dg=9 is given, so it
    // prints the built-in default rather than the argument. Both help attrs and help attributes
    // are accepted, and -h gives the topic list.
    std::vector<Case> cases = {
        {"dg1 info", "", {"ztra_dg1", "info"},
         block("ztra_dg1", 5510, " - DESCRIPTION\n", " ------------------------------------------\n\n", 8498,
               " This rule checks for disk group configurations\n\t\t\tin which the disk group has become too large\n"),
         0},
        {"dg1 list", "", {"ztra_dg1", "list"},
         block("ztra_dg1", 5512, " - TUNEABLES default values\n", d58, 6049,
               " \tmax_disks_per_dg - threshold value of the maximum number of\n\t                   disks in a disk "
               "group.  Warn if a disk\n\t                   group has more than this many of disks\n"),
         0},
        {"dg1 check shows the built-in default", "", {"ztra_dg1", "check", "max_disks_per_dg=9"},
         block("ztra_dg1", 5513, " - TUNEABLES\n", d58, 5537,
               " \tmax_disks_per_dg - (250) threshold of disks in a disk group\n"),
         0},
        {"dg1 attributes", "", {"ztra_dg1", "help", "attrs"},
         "Attributes for this command:\n\n max_disks_per_dg=number\tSet the max. number of disks in a disk group.\n", 0},
        {"dg4 info", "", {"ztra_dg4", "info"},
         block("ztra_dg4", 5510, " - DESCRIPTION\n", d58, 6054,
               " \tThis rule checks for disk groups which are not of the\n\t\t\tcurrent version and needed to be disk "
               "group upgraded.\n"),
         0},
        {"dg4 check", "", {"ztra_dg4", "check"}, block("ztra_dg4", 5513, " - TUNEABLES\n", d58, 4962, none), 0},
        {"dg5 info", "", {"ztra_dg5", "info"},
         block("ztra_dg5", 5510, " - DESCRIPTION\n", d58, 6051,
               " \tThis rule checks for disk group configurations in which\n\t\t\tit has only one VM configured disk.\n"),
         0},
        {"dg5 list", "", {"ztra_dg5", "list"}, block("ztra_dg5", 5512, " - TUNEABLES default values\n", d58, 4962, none),
         0},
        {"dg6 info", "", {"ztra_dg6", "info"},
         block("ztra_dg6", 5510, " - DESCRIPTION\n", d58, 6053,
               " \tThis rule checks for disk groups that are seen\n\t\t\tbut that are not imported.\n"),
         0},
        {"dg6 attributes", "", {"ztra_dg6", "help", "attributes"}, noattrs, 0},
        {"dg6 topics", "", {"ztra_dg6", "-h"},
         "Topics for the ztra_dg6 help command:\nUsage: ztra_dg6 help <topic>\n\n usage          Usage of the "
         "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n",
         0},
        {"dg4 options", "", {"ztra_dg4", "help", "options"},
         "Options for the ztra_dg4 command:\n\n -g diskgroup           set disk group for operation\n -d defaultsfile"
         "        add defaults from defaultsfile\n",
         0},
    };
    // Every case uses an empty description and expects status 0, so none of these keywords depends
    // on a disk group being present.
    run_cases(cases);
}

// ztra_dg5 has no tunables, so it runs even with -d naming a missing file and the unknown x=1.
// ztra_dg1 in the same sandbox, where no /etc/default/ztra is written, stops with status 5 and the
// open error before any report.
TEST(DiskGroupRules, RulesWithoutTunablesNeedNoDefaultsFile) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", dg("one") + disks("one", 1));
    zt_test::RunResult r = sb.run({zt_test::bin_path("ztra_dg5"), "-d", "/nonexistent", "run", "x=1"});
    EXPECT_EQ(r.err, head("ztra_dg5") + dg5_violation("one") + "\n");
    EXPECT_EQ(r.status, 0);
    r = sb.run({zt_test::bin_path("ztra_dg1"), "run"});
    EXPECT_EQ(r.err, hdr("ztra_dg1", "ERROR", 653, "File /etc/default/ztra: Cannot open: No such file or directory\n"));
    EXPECT_EQ(r.status, 5);
}

// Both dumps of the example disk group on standard output, before the report.
TEST(DiskGroupRules, Dumps) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", example("dg01"));
    // An empty TUNEABLE section is enough for ztra_dg1 to start; without the file it stops with
    // status 5, as the previous test shows.
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    zt_test::RunOptions o;
    // These two variables turn on the object tree dump and the record-set dump, which go to
    // standard output while the report stays on standard error.
    o.env = {"ZTRA_OBJ_DBG=1", "ZTRA_CFG_DBG=1"};
    zt_test::RunResult r = sb.run({zt_test::bin_path("ztra_dg1"), "run"}, o);
    // Tree dump of the example group: seven child objects, two volumes each with two plexes of one
    // subdisk, then the orphan plex, the orphan subdisk and the three disks; every subdisk reports
    // 0 disks.
    std::string tree = "Diskgroup: (dg01)\n# of child objects (7)\n# of volumes (2)\n";
    for (const char* v : {"vol01", "vol02"}) {
        std::string vn = v;
        tree += "VOL: vr2->r_flags = (2)\n\tVolume: (" + vn + ")\n\t    # of child objects (2)\n\t    # of plexes (2)\n";
        for (const char* p : {"-01", "-02"})
            tree += "\t\tPlex: (" + vn + p + ")\n\t\t    # of child objects (1)\n\t\t    # of subdisks (1)\n" +
                    "\t\t\tSubdisk: (" + vn + p + "-01)\n\t\t\t# of disks (0)\n";
    }
    tree += "OPL: vr2->r_flags = (10000004)\n\tOrphan plex: (opl01)\n\t    # of child objects (1)\n"
            "\t    # of subdisks (1)\n\t\tSUBDISK: (opl01-01)\n\t\t    # of child objects (0)\n\t\t    # of disk (0)\n"
            "OSD: vr2->r_flags = (10000008)\n\tOrphan subdisk: (osd01)\n\t    # of child objects (0)\n";
    for (const char* d : {"disk1", "disk2", "disk3"})
        tree += std::string("DISK: vr2->r_flags = (10)\n\tDisk: (") + d + ")\n\t    # of child objects (0)\n";
    // The record-set dump lists the same group by kind: the associated plexes exclude the orphan
    // plex, the associated subdisks include the orphan plex's opl01-01, and only osd01 counts as
    // an orphan subdisk.
    std::string sets =
        "print_config_all(): enter, # of entries = (1)\n"
        "diskgroup (dg01)\n"
        "\tnumber of volumes (2)\n\t\tvolumes (vol01)\n\t\tvolumes (vol02)\n"
        "\tnumber of associated plexes (4)\n\t\tplexes (vol01-01)\n\t\tplexes (vol01-02)\n\t\tplexes (vol02-01)\n"
        "\t\tplexes (vol02-02)\n"
        "\tnumber of orphan plexes (1)\n\t\tplexes (opl01)\n"
        "\tnumber of disks (3)\n\t\tdisks (disk1)\n\t\tdisks (disk2)\n\t\tdisks (disk3)\n"
        "\tnumber of associated subdisks (5)\n\t\tsubdisks (vol01-01-01)\n\t\tsubdisks (vol01-02-01)\n"
        "\t\tsubdisks (vol02-01-01)\n\t\tsubdisks (vol02-02-01)\n\t\tsubdisks (opl01-01)\n"
        "\tnumber of orphan subdisks (1)\n\t\torphan subdisks (osd01)\n"
        "print_config_all(): exit\n";
    EXPECT_EQ(r.out, tree + sets);
    // The dumps leave the report unchanged: three disks stay under the default 250 and pass.
    EXPECT_EQ(r.err, head("ztra_dg1") + dg1_pass("dg01", "3") + "\n");
    EXPECT_EQ(r.status, 0);

    // With no snapshot the record-set dump still runs and says so.
    sb.write_file("/etc/zt/simconfig.cfg", "");
    r = sb.run({zt_test::bin_path("ztra_dg6"), "run"}, o);
    EXPECT_EQ(r.out, "print_config_all(): enter, # of entries = (0)\nprint_config_all(): exit\n");
    EXPECT_EQ(r.err, no_info("ztra_dg6"));
    EXPECT_EQ(r.status, 7);
}

// The sample runs under each of the four rules, with the threshold written as 250 in the defaults
// file. olddg is deported, so dg1 and dg5 skip it while dg4 and dg6 report it. onedg has one disk
// and is not current, so it violates both dg5 and dg4.
TEST(DiskGroupRules, BundledSample) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\nztra_dg1,max_disks_per_dg=250\n");
    struct Row {
        const char* rule;
        std::string err;
    } rows[] = {
        {"ztra_dg1", head("ztra_dg1") + dg1_pass("rootdg", "24") + dg1_violation("bigdg", "300") +
                         dg1_pass("sandg", "7") + dg1_pass("onedg", "1") + "\n"},
        {"ztra_dg4", head("ztra_dg4") + dg4(true, true, "rootdg") + dg4(true, true, "bigdg") + dg4(true, true, "sandg") +
                         dg4(false, false, "olddg") + dg4(false, true, "onedg") + "\n"},
        {"ztra_dg5", head("ztra_dg5") + dg5_pass("rootdg", 24) + dg5_pass("bigdg", 300) + dg5_pass("sandg", 7) +
                         dg5_violation("onedg") + "\n"},
        {"ztra_dg6", head("ztra_dg6") + dg6_pass("rootdg", 24) + dg6_pass("bigdg", 300) + dg6_pass("sandg", 7) +
                         dg6_violation("olddg") + dg6_pass("onedg", 1) + "\n"},
    };
    // Without the debug variables nothing is expected on standard output, and every rule exits 0
    // on the sample.
    for (const Row& row : rows) {
        zt_test::RunResult r = sb.run({zt_test::bin_path(row.rule), "run"});
        // The rule name is streamed into each failure message so a mismatch shows which row
        // failed.
        EXPECT_EQ(r.out, "") << row.rule;
        EXPECT_EQ(r.err, row.err) << row.rule;
        EXPECT_EQ(r.status, 0) << row.rule;
    }
}

}  // namespace
