// ztra_dg2 on small descriptions: configuration copies against the number of
// disks at each boundary, unsigned and signed comparisons, the default
// numbers, deported groups, -g, every failure message and the bundled sample.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "desc.h"
#include "sandbox.h"
#include "ztra_expect.h"

using namespace busdesc;
using ztra_expect::hdr;

namespace {

// The rule's name does two jobs: run_desc_cases turns it into the built program's path as argv[0],
// and hdr puts it in every message header.
const std::string kRule = "ztra_dg2";
// Header written to standard error before any finding; only a failure to list disk groups or disks
// ends a run before this header is printed.
const std::string kHead =
    hdr(kRule, "INFO", 5511, " ztra_dg2 - RESULTS \n") + " ----------------------------------------------\n";

// An ERROR message from this rule with the full header, as used for an unknown -g group and for
// every failure below.
std::string err(int num, const std::string &text) { return hdr(kRule, "ERROR", num, text); }
// The two counts are strings so a case can expect a count printed as signed, such as "-2147483648"
// for a stored 2^31; the disk count is an int.
std::string pass(const std::string &g, const std::string &nc, const std::string &nl, int nd) {
    return " ztra_dg2 PASS:\n\t This disk group (" + g + ") contains (" + nc + ") online\n\t disk config-copies and (" +
           nl + ") online disk logs and\n\t has (" + std::to_string(nd) +
           ") disks which are within the recommended guidelines.\n";
}
// Finding for a group whose nconfig and nlog are both 0; the "whatever the disks" case expects it
// for 41 disks and for none.
std::string dflt(const std::string &g) {
    return " ztra_dg2 PASS:\n\t This disk group (" + g +
           ") has the default number\n\t disk config-copy (0) and disk log (0)\n";
}
// Finding expected in the rows when a group of at most 4 disks has fewer copies than disks, e.g. 3
// disks with 2 copies or 4 with 3.
std::string few(const std::string &g, int nc, int nl, int nd) {
    // The disk count appears twice in the text, once as the count and once as the recommended
    // number of copies.
    const std::string d = std::to_string(nd);
    return " ztra_dg2 VIOLATION:\n\t This disk group (" + g + ") contains (" + std::to_string(nc) +
           ") online\n\t disk config-copies and (" + std::to_string(nl) + ") online disk logs but\n\t only (" + d +
           ") disks. We recommend that you increase the\n\t number of config copies to at least " + d + " .\n";
}
// Expected for 5 to 40 disks with fewer than 4 copies, e.g. 5 disks and 3 copies; nc is a string
// for the same signed-print case as in pass.
std::string below4(const std::string &g, const std::string &nc, int nl, int nd) {
    return " ztra_dg2 VIOLATION:\n\t This disk group (" + g + ") contains only (" + nc +
           ") online\n\t disk config-copies and (" + std::to_string(nl) + ") online disk logs but\n\t it contains (" +
           std::to_string(nd) + ") disks. We recommend that you\n\t increase the disk config-copies to at least 4. \n";
}
// Expected for 41 or more disks with fewer than 8 copies; the 2^31 case passes INT_MIN, whose
// to_string is "-2147483648".
std::string below8(const std::string &g, int nc, int nl, int nd) {
    return " ztra_dg2 VIOLATION:\n\t This disk group (" + g + ") contains only (" + std::to_string(nc) +
           ") online\n\t disk config-copies and (" + std::to_string(nl) + ") online disk logs but\n\t has (" +
           std::to_string(nd) +
           ") disks. We recommend that you increase the\n\t number of disk config-copies to at "
           "least 8.\n";
}

// A disk group with `ndisks` disks and method 2012 properties (lines as given).
std::string dg(const std::string &g, int ndisks, const std::string &method, int imported = 1) {
    // The method lines are indented and follow the group's own lines, so they are properties of
    // the group rather than of the disks that come after; an empty `method` leaves the group with
    // no provider method.
    std::string s = group(g, imported) + method;
    // Disks are named d0, d1, …; with ndisks 0 the group stands alone.
    for (int i = 0; i < ndisks; i++) s += disk(g, "d" + std::to_string(i));
    return s;
}
// Both counts are written as u32; another type, as in "counts of another type are 0", is read as
// 0.
std::string copies(const std::string &nconfig, const std::string &nlog) {
    return "  method 2012 nconfig u32 " + nconfig + "\n  method 2012 nlog u32 " + nlog + "\n";
}

// Each row varies the disk count and nconfig with nlog fixed at 2, placing cases on each side of
// the 4-disk, 5-to-40 and 41-disk boundaries.
TEST(ConfigCopiesRule, Findings) {
    struct Row {
        int disks, nconfig;
        std::string expect;
    } rows[] = {
        {3, 3, pass("g", "3", "2", 3)}, {3, 2, few("g", 2, 2, 3)},        {4, 4, pass("g", "4", "2", 4)},
        {5, 4, pass("g", "4", "2", 5)}, {5, 3, below4("g", "3", 2, 5)},   {40, 4, pass("g", "4", "2", 40)},
        {41, 7, below8("g", 7, 2, 41)}, {41, 8, pass("g", "8", "2", 41)}, {1, 1, pass("g", "1", "2", 1)},
        {4, 3, few("g", 3, 2, 4)},
    };
    // Every row case has the same name, so a failing row is told apart only by its expected and
    // actual text.
    std::vector<ztra_expect::DescCase> cases;
    for (const Row &r : rows)
        cases.push_back({"disks and copies",
                         dg("g", r.disks, copies(std::to_string(r.nconfig), "2")),
                         {kRule, "run"},
                         kHead + r.expect + "\n",
                         0});
    // Each case runs in its own fresh sandbox; findings never change the status, which stays 0.
    ztra_expect::run_desc_cases(cases);
    // The 2^31 cases show the comparison kind: 2147483648 with 3 disks passes as unsigned, yet
    // with 5 or 41 disks it is printed and compared as signed and gives a violation. The -g cases
    // show a deported group is silent while an unknown name, or a prefix of a real one, gives
    // error 5143 inside the report and still exits 0.
    ztra_expect::run_desc_cases({
            {"no disk group", "", {kRule, "run"}, kHead + "\n", 0},
            {"0 and 0 is the default whatever the disks",
             dg("g", 41, copies("0", "0")) + dg("h", 0, copies("0", "0")),
             {kRule, "run"},
             kHead + dflt("g") + dflt("h") + "\n",
             0},
            {"nlog 2 with 0 disks gives no line", dg("g", 0, copies("0", "2")), {kRule, "run"}, kHead + "\n", 0},
            {"nlog is never compared", dg("g", 3, copies("3", "0")), {kRule, "run"}, kHead + pass("g", "3", "0", 3) + "\n", 0},
            {"nconfig 2^31 with 3 disks compares unsigned",
             dg("g", 3, copies("2147483648", "1")),
             {kRule, "run"},
             kHead + pass("g", "-2147483648", "1", 3) + "\n",
             0},
            {"nconfig 2^31 with 5 disks compares signed",
             dg("g", 5, copies("2147483648", "1")),
             {kRule, "run"},
             kHead + below4("g", "-2147483648", 1, 5) + "\n",
             0},
            {"nconfig 2^31 with 41 disks compares signed",
             dg("g", 41, copies("2147483648", "1")),
             {kRule, "run"},
             kHead + below8("g", INT_MIN, 1, 41) + "\n",
             0},
            {"counts of another type are 0",
             dg("g", 3, "  method 2012 nconfig u64 3\n  method 2012 nlog bool 1\n"),
             {kRule, "run"},
             kHead + dflt("g") + "\n",
             0},
            {"deported group gives no line and no provider call",
             dg("g", 3, "", 0) + "fail method g 2012 0x81000123\n",
             {kRule, "run"},
             kHead + "\n",
             0},
            {"narrow name is empty",
             "object diskgroup g\n  Name str g\n  imported bool 1\n" + copies("0", "0"),
             {kRule, "run"},
             kHead + dflt("") + "\n",
             0},
            {"groups without Name or imported are passed over",
             "object diskgroup a\n  imported bool 1\nobject diskgroup b\n  Name wstr b\n" +
                 dg("g", 1, copies("1", "1")),
             {kRule, "run"},
             kHead + pass("g", "1", "1", 1) + "\n",
             0},
            {"-g found",
             dg("g", 3, copies("2", "2")) + dg("h", 3, copies("3", "3")),
             {kRule, "-g", "h", "run"},
             kHead + pass("h", "3", "3", 3) + "\n",
             0},
            {"-g absent",
             dg("g", 3, copies("3", "3")),
             {kRule, "-g", "nosuch", "run"},
             kHead + err(5143, "Disk group (nosuch) is not imported or is not valid.\n") + "\n",
             0},
            {"-g deported", dg("g", 3, copies("3", "3"), 0), {kRule, "-g", "g", "run"}, kHead + "\n", 0},
            {"-g compares the whole name",
             dg("dg01", 3, copies("3", "3")),
             {kRule, "-g", "dg0", "run"},
             kHead + err(5143, "Disk group (dg0) is not imported or is not valid.\n") + "\n",
             0},
            {"-v",
             dg("g", 3, copies("3", "3")),
             {kRule, "-v", "run"},
             "(ztra_dg2) Start...\n" + kHead + pass("g", "3", "3", 3) + "(ztra_dg2) Done...\n\n",
             0},
            // Each headerless line under its own id, through a catalogue
            // that shows the id and the arguments of each text.
            {"every finding under its id",
             dg("d", 3, copies("0", "0")) + dg("p", 3, copies("3", "2")) + dg("f", 3, copies("2", "2")) +
                 dg("m", 5, copies("3", "2")) + dg("l", 41, copies("7", "2")),
             {kRule, "-v", "run"},
             "[5117] ztra_dg2\n" + hdr(kRule, "INFO", 5511, " ztra_dg2 - RESULTS \n") + "[8469]\n" +
                 "[5516] ztra_dg2\n[6260] d 0 0\n" + "[5516] ztra_dg2\n[6256] p 3 2 3\n" +
                 "[6032] ztra_dg2 f 2 2 3 3\n" + "[5517] ztra_dg2\n[13592] m 3 2 5\n" +
                 "[5517] ztra_dg2\n[6257] l 7 2 41\n" + "[5116] ztra_dg2\n\n",
             0, "[TUNEABLE]\n", true},
        });
}

// Each failure ends the run with status 7 and its message, printing the code in hex without "0x";
// findings for groups already checked stay in the output.
TEST(ConfigCopiesRule, FailuresEndTheRunWithTheirMessage) {
    // Group a sorts before g and has one disk and one copy, so its pass line is printed before g's
    // failure is reached.
    const std::string first = dg("a", 1, copies("1", "1"));
    // The two listing failures expect only the error, so they happen before kHead; the others
    // expect this prefix.
    const std::string before = kHead + pass("a", "1", "1", 1);
    const std::string g = dg("g", 3, copies("3", "3"));
    // A "fail" line makes the named simulated call return that code, while a missing method or
    // property gives a fixed code (81000006 or 81000002).
    ztra_expect::run_desc_cases({
                                    {"disk groups cannot be listed",
                                     g + "fail list diskgroup 0x81000101\n",
                                     {kRule, "run"},
                                     err(4928, " DbGetObjects(): error, = 81000101\n"),
                                     7},
                                    {"pre-load fails: nothing more is asked",
                                     g + "fail list disk 0x81000102\n",
                                     {kRule, "run"},
                                     err(5135, "DbGetObjects(): zmpt_ztvm_disk error, = 81000102\n"),
                                     7},
                                    {"group properties",
                                     first + g + "fail properties g 0x81000103\n",
                                     {kRule, "run"},
                                     before + err(4937, " ObGetProperties(): get properties error = 81000103\n"),
                                     7},
                                    {"provider call fails",
                                     first + g + "fail method g 2012 0x81000104\n",
                                     {kRule, "run"},
                                     before + err(4938, " PrCallDispatch() : error=81000104\n"),
                                     7},
                                    {"no provider method",
                                     first + dg("g", 3, ""),
                                     {kRule, "run"},
                                     before + err(4938, " PrCallDispatch() : error=81000006\n"),
                                     7},
                                    {"nconfig missing",
                                     first + dg("g", 3, "  method 2012 nlog u32 3\n"),
                                     {kRule, "run"},
                                     before + err(4942, " PsFindProperty() get disk group nconfig error = 81000002\n"),
                                     7},
                                    {"nlog missing",
                                     first + dg("g", 3, "  method 2012 nconfig u32 3\n"),
                                     {kRule, "run"},
                                     before + err(4943, " PsFindProperty() get disk group nlog error = 81000002\n"),
                                     7},
                                    {"disks of the group",
                                     first + g + "fail children g disk 0x81000105\n",
                                     {kRule, "run"},
                                     before + err(4932, " ObGetChildObjects(): error = 81000105\n"),
                                     7},
                                });
}

// The rows share one sandbox, since run_rows does not make its own; uid stays 0 in each.
TEST(ConfigCopiesRule, KeywordsWithoutTunables) {
    zt_test::Sandbox sb;
    // The run row below expects a pass for this group, so the description must be written before
    // run_rows.
    sb.write_file("/etc/zt/simconfig.cfg", dg("g", 3, copies("3", "3")));
    // info and help write only to standard error, and run still gives its report with an unused -d
    // path and an extra word after the keyword.
    ztra_expect::run_rows(
        sb, {
                {"info",
                 {kRule, "info"},
                 "",
                 "\n" + hdr(kRule, "INFO", 5510, " ztra_dg2 - DESCRIPTION\n") +
                     " -------------------------------------------\n" +
                     hdr(kRule, "INFO", 6150,
                         " This rule checks for disk group configurations in which\n\t\t\tthe disk group has too many "
                         "or too "
                         "few disk group\n\t\t\tconfiguration copies and if the disk group has too\n\t\t\tmany or too "
                         "few disk "
                         "group log copies.\n") +
                     "\n",
                 0},
                {"help topics",
                 {kRule, "help"},
                 "",
                 "Topics for the ztra_dg2 help command:\nUsage: ztra_dg2 help <topic>\n\n usage          Usage of the "
                 "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n",
                 0},
                {"run ignores words and -d",
                 {kRule, "-d", "/nonexistent", "run", "x=1"},
                 "",
                 kHead + pass("g", "3", "3", 3) + "\n",
                 0},
            });
}

// Checks the rule against the sample description kept with the sources, by parts of the report
// rather than its whole text.
TEST(ConfigCopiesRule, BundledSample) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    // No -g, so every imported group in the sample is checked.
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    EXPECT_EQ(r.status, 0);
    // ASSERT stops the test here, since the searches below mean little if the report does not
    // start with the header.
    ASSERT_EQ(r.err.compare(0, kHead.size(), kHead), 0);
    // Searches rather than compares, because the sample holds further groups whose lines are not
    // fixed here.
    EXPECT_NE(r.err.find(pass("rootdg", "5", "5", 24)), std::string::npos);
    EXPECT_NE(r.err.find(below8("bigdg", 2, 2, 300)), std::string::npos);
    // olddg is deported in the sample, so its name must not appear anywhere in the report.
    EXPECT_EQ(r.err.find("(olddg)"), std::string::npos);  // deported
}

}  // namespace
