// ztra_redundancy on small descriptions: the volume report, the three
// levels, the range test, the resolving check, the order of the disk group
// line against the report, and an entry that cannot be allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "volfix.h"
#include "ztra_expect.h"

using namespace snapfix;
using volfix::volume;
using ztra_expect::hdr;

namespace {

// This name is used as the binary name and inside every expected header.
const std::string kRule = "ztra_redundancy";
// The results header is INFO message 5511, then a 39-dash line and a blank line. Verbose runs put
// the Start line before it.
const std::string kHead =
    hdr(kRule, "INFO", 5511, " ztra_redundancy - RESULTS \n") + " ---------------------------------------\n\n";
// This separator ends the per-volume reports and starts the level text and the PASS and VIOLATION
// sections.
const std::string kResults = "\n\n(ztra_redundancy) - RESULTS ########################################\n\n";
const std::string kD58 = " ----------------------------------------------------------\n";

// The disk group lines go to standard output, while everything else goes to the error stream. The
// order test below checks how the two interleave.
std::string dgline(const std::string& g) { return "\nDisk group: (" + g + ")\n"; }

// The report of one volume: layout word, state lines, counts, logs.
std::string report(const std::string& name, const std::string& layout, const std::vector<std::string>& states,
                   int mirrors, int ncol, bool log, bool dco) {
    // A volume with no object fields reports as concat, started, with 1 mirror and 1 column, as
    // the cat and mir lines show.
    std::string s = " \tVolume = (" + name + ")\n \t\tvolume is of type = (" + layout + ")\n \t\tvolume state is:\n";
    for (const std::string& st : states) s += " \t\t\t" + st + "\n";
    // A count of 0 leaves out its line, which is why deg shows only state lines. A mirror count of
    // 4294967295 is printed as -1, as neg shows.
    if (mirrors) s += " \t\tnumber of volume mirrors is = (" + std::to_string(mirrors) + ")\n";
    if (ncol) s += " \t\tnumber of columns in volume is = (" + std::to_string(ncol) + ")\n";
    // The log and DCO lines repeat the layout word. For example, odd, with type 7, gets "this
    // (unknown) volume has a log".
    if (log) s += " \t\tthis (" + layout + ") volume has a log\n";
    if (dco) s += " \t\tthis (" + layout + ") volume log is a DCO log\n";
    return s;
}
// One line per volume in the meet section, for the group and volume named.
std::string pass(const std::string& g, const std::string& v) {
    return " \tPASS: Diskgroup (" + g + ")\t \tVolume (" + v + ")\n";
}
// One line per volume in the fail section, in description order.
std::string violation(const std::string& g, const std::string& v) {
    return " \tVIOLATION: Diskgroup (" + g + ")\t \tVolume (" + v + ")\n";
}
const std::string kMeet = "\nThe following volumes meet the user redundancy criteria\n\n";
const std::string kFail = "\nThe following volumes do not meet the redundancy criteria\n\n";
// Level 0 classifies nothing. It prints only that all volumes meet the criteria, even for a group
// without volumes.
const std::string kLevel0 = "\n\nThe user defined redundancy criteria is volumes with NO redundancy\n"
                            "\nAll volumes meet the user redundancy criteria\n\n";
const std::string kLevel1 = "\n\nThe user defined redundancy criteria is RAID-5 volumes\n";
std::string level2() { return "\n\nThe user defined redundancy criteria is (2)-way mirrored volumes\n"; }
// Printed once for each group that has no volumes, in group order.
std::string no_volumes() { return hdr(kRule, "INFO", 7172, " Disk Group has no volumes.\n"); }

// A group with a RAID-5, a concat, a two-mirror, a layout 7, a started and
// degraded (and unusable) volume, and one whose mirror count is all ones.
const std::vector<std::string> kRaid5 = {"type u32 1", "ncol u32 5", "haslog bool 1"};
// This is the only volume that passes at level 2, because it has exactly two mirrors.
const std::vector<std::string> kTwoMirror = {"nummirrors u32 2", "hasdco bool 1"};
const std::vector<std::string> kLayout7 = {"type u32 7", "haslog bool 1", "hasdco bool 1"};
// A state of 0x3a is expected to list started, degraded and unusable, in that order.
const std::vector<std::string> kDegraded = {"type u32 2", "ztvmstate u32 0x3a", "nummirrors u32 0", "ncol u32 0"};
// Type 8 reports as "mixed", and state 1 lists only uninitialized.
const std::vector<std::string> kAllOnes = {"type u32 8", "ztvmstate u32 1", "nummirrors u32 4294967295",
                                           "ncol u32 0"};
const std::string kMixed = dg("g") + volume("g", "r5", kRaid5) + volume("g", "cat", {}) +
                           volume("g", "mir", kTwoMirror) + volume("g", "odd", kLayout7) +
                           volume("g", "deg", kDegraded) + volume("g", "neg", kAllOnes);
const std::string kMixedReport =
    report("r5", "RAID5", {"started"}, 1, 5, true, false) + report("cat", "concat", {"started"}, 1, 1, false, false) +
    report("mir", "concat", {"started"}, 2, 1, false, true) + report("odd", "unknown", {"started"}, 1, 1, true, true) +
    report("deg", "striped", {"started", "degraded", "unusable"}, 0, 0, false, false) +
    report("neg", "mixed", {"uninitialized"}, -1, 0, false, false);

// Unlike the mirror-stripe cases, each case gives standard output and the error stream separately.
struct Case {
    const char* name;
    std::string desc;
    std::vector<std::string> argv;  // after the program
    std::string out, err;
    int status;
    // An empty text means the file is not written, as the "no defaults file" case needs to get
    // error 653.
    std::string defaults = "[TUNEABLE]\n";  // "/etc/default/ztra"; none when empty
};

// Each case gets a fresh sandbox, so no description or defaults file carries over to the next
// case.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", c.desc);
        if (!c.defaults.empty()) sb.write_file("/etc/default/ztra", c.defaults);
        // The argv in a case leaves out the program, and this prepends its path.
        std::vector<std::string> argv = {zt_test::bin_path(kRule)};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        zt_test::RunResult r = sb.run(argv);
        // The case name labels each failing comparison, since all the cases run inside one test.
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

// At levels 1 and 2, a group without volumes gets the level line but no meet or fail sections, no
// Done line, and no closing newline. Level 0 always adds the closing newline. A deported group
// named with -g exits with status 7, and the group line is not printed.
TEST(RedundancyRule, Levels) {
    run_cases({
        {"level 0: everything reported, nothing classified", kMixed, {"run"}, dgline("g"),
         kHead + kMixedReport + kResults + kLevel0 + "\n", 0},
        {"level 1: RAID-5 passes", kMixed, {"run", "volume_redundancy=1"}, dgline("g"),
         kHead + kMixedReport + kResults + kLevel1 + kMeet + pass("g", "r5") + kFail + violation("g", "cat") +
             violation("g", "mir") + violation("g", "odd") + violation("g", "deg") + violation("g", "neg") + "\n",
         0},
        {"level 2: two mirrors pass; all ones is -1 and fails", kMixed, {"-v", "run", "volume_redundancy=2"},
         dgline("g"),
         "(ztra_redundancy) Start...\n" + kHead + kMixedReport + kResults + level2() + kMeet + pass("g", "mir") +
             kFail + violation("g", "r5") + violation("g", "cat") + violation("g", "odd") + violation("g", "deg") +
             violation("g", "neg") + "(ztra_redundancy) Done...\n\n",
         0},
        {"state 3: uninitialized before started", dg("g") + volume("g", "u", {"ztvmstate u32 3"}), {"run"},
         dgline("g"), kHead + report("u", "concat", {"uninitialized", "started"}, 1, 1, false, false) + kResults +
                          kLevel0 + "\n",
         0},
        {"level from the defaults file, groups in order", dg("a") + volume("a", "m", kTwoMirror) + dg("b"),
         {"run"}, dgline("a") + dgline("b"),
         kHead + report("m", "concat", {"started"}, 2, 1, false, true) + no_volumes() + kResults + level2() + kMeet +
             pass("a", "m") + kFail + "\n",
         0, "[TUNEABLE]\nztra_redundancy,volume_redundancy=2\n"},
        {"level 2 without volumes: no sections, no Done, no closing line", dg("a") + dg("b"),
         {"-v", "run", "volume_redundancy=2"}, dgline("a") + dgline("b"),
         "(ztra_redundancy) Start...\n" + kHead + no_volumes() + no_volumes() + kResults + level2(), 0},
        {"level 1 without volumes", dg("a"), {"run", "volume_redundancy=1"}, dgline("a"),
         kHead + no_volumes() + kResults + kLevel1, 0},
        {"level 0 without volumes", dg("a"), {"run"}, dgline("a"), kHead + no_volumes() + kResults + kLevel0 + "\n", 0},
        {"-g selects one group", kMixed + dg("b"), {"-g", "b", "run"}, dgline("b"),
         kHead + no_volumes() + kResults + kLevel0 + "\n", 0},
        {"-g of a deported group", dg("old", 0), {"-g", "old", "run"}, "",
         ztra_expect::not_valid(kRule, "old"), 7},
        {"no disk group", "", {"run"}, "", ztra_expect::no_info(kRule),
         7},
    });
}

TEST(RedundancyRule, RangeTest) {
    // A refused level is INFO message 8755. The whole report is skipped and the exit status is
    // 255.
    auto refused = [](const std::string& v) {
        return hdr(kRule, "INFO", 8755, "\tvolume_redundancy- (" + v + ") invalid redundancy level\n");
    };
    // 4294967296 is refused, so the level is not cut to 32 bits before the test. A level of 7
    // taken from the defaults file is refused in the same way. With -v, Start is printed but Done
    // is not.
    run_cases({
        {"3 is refused", kMixed, {"run", "volume_redundancy=3"}, "", refused("3"), 255},
        {"2^32 is refused although its low 32 bits are 0", kMixed, {"run", "volume_redundancy=4294967296"}, "",
         refused("4294967296"), 255},
        {"-v: the Start line comes first", kMixed, {"-v", "run", "volume_redundancy=3"}, "",
         "(ztra_redundancy) Start...\n" + refused("3"), 255},
        {"from the defaults file", kMixed, {"run"}, "", refused("7"), 255,
         "[TUNEABLE]\nztra_redundancy,volume_redundancy=7\n"},
    });
}

TEST(RedundancyRule, Check) {
    // Each check text appears inside a TUNEABLES block, INFO message 5513, between blank lines.
    auto block = [](const std::string& line) {
        return "\n" + hdr(kRule, "INFO", 5513, " ztra_redundancy - TUNEABLES\n") + kD58 + line + "\n";
    };
    // Check only describes the level: an invalid value shows message 8502 with status 0, where run
    // exits with status 255. For example, 4294967298 is 2^32 + 2, whose low 32 bits are 2, and it
    // is still shown as invalid. A missing defaults file is error 653 with status 5.
    run_cases({
        {"the default", "", {"check"}, "",
         block(hdr(kRule, "INFO", 8501, " \tvolume_redundancy - (0) no redundancy level check\n")), 0},
        {"1 from the defaults file", "", {"check"}, "",
         block(hdr(kRule, "INFO", 8500, " \tvolume_redundancy - (1) RAID5 redundancy level check\n")), 0,
         "[TUNEABLE]\nztra_redundancy,volume_redundancy=1\n"},
        {"2 from the run words, -v: Start but no Done", "", {"-v", "check", "volume_redundancy=2"}, "",
         "(ztra_redundancy) Start...\n" +
             block(hdr(kRule, "INFO", 8503, " \tvolume_redundancy- (2) mirror redundancy level check\n")),
         0},
        {"3 is shown as invalid, status 0", "", {"check", "volume_redundancy=3"}, "",
         block(hdr(kRule, "INFO", 8502,
                   " \tvolume_redundancy - invalid redundancy level specified (only 0, 1, or 2) is valid\n")),
         0},
        {"2^32 + 2 is not 2", "", {"check", "volume_redundancy=4294967298"}, "",
         block(hdr(kRule, "INFO", 8502,
                   " \tvolume_redundancy - invalid redundancy level specified (only 0, 1, or 2) is valid\n")),
         0},
        {"no defaults file", "", {"check"}, "",
         hdr(kRule, "ERROR", 653, "File /etc/default/ztra: Cannot open: No such file or directory\n"), 5, ""},
    });
}

// Fixed texts for the list, info and help attributes keywords. None of them reads the description.
TEST(RedundancyRule, KeywordTexts) {
    run_cases({
        {"list", "", {"list"}, "",
         "\n" + hdr(kRule, "INFO", 5512, " ztra_redundancy - TUNEABLES default values\n") + kD58 +
             hdr(kRule, "INFO", 5106, " \tvolume_redundancy - volume redundancy check\n") +
             "                       (2) - mirror redundancy check\n"
             "                       (1) - RAID5 redundancy check\n"
             "                       (0) - no redundancy level check\n\n",
         0},
        {"info", "", {"info"}, "",
         "\n" + hdr(kRule, "INFO", 5510, " ztra_redundancy - DESCRIPTION\n") +
             " -------------------------------------------------\n\n" +
             hdr(kRule, "INFO", 5017, " \tThis rule checks for volumes redundancy.\n") + "\n",
         0},
        {"attributes", "", {"help", "attributes"}, "",
         "Attributes for this command:\n\n volume_redundancy=number\tSet the redundancy level check.\n", 0},
    });
}

// Both streams into one pipe: each disk group line precedes its group's
// report lines.
TEST(RedundancyRule, DiskGroupLineOrder) {
    // Only one stream is captured here, so the test cannot tell whether a line came from standard
    // output or the error stream. Only the order is checked.
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", dg("a") + volume("a", "v", {}) + dg("b"));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    // With sh -c, the word after the script becomes $0, so the binary path is run with "run" and
    // its error stream joined to standard output.
    zt_test::RunResult r = sb.run({"/bin/sh", "-c", "\"$0\" run 2>&1", zt_test::bin_path(kRule)});
    EXPECT_EQ(r.out, kHead + dgline("a") + report("v", "concat", {"started"}, 1, 1, false, false) + dgline("b") +
                         no_volumes() + kResults + kLevel0 + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A list entry that cannot be allocated: ":734:" and that volume is left
// out of the sections; the others stay. The three entries are the run's
// last allocations: the second fails.
TEST(RedundancyRule, EntryAllocationFails) {
    // Volume b has two mirrors, so at level 2 it would pass if its entry were allocated.
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg",
                  dg("g") + volume("g", "a", {}) + volume("g", "b", kTwoMirror) + volume("g", "c", {}));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    const std::string prog = zt_test::bin_path("zttest_ztra_redundancy_snapfail");
    zt_test::RunOptions count;
    count.env = {"ZTRA_TEST_COUNT_CALLS=1"};
    zt_test::RunResult c = sb.run({prog, "run", "volume_redundancy=2"}, count);
    // The group line is written to standard output before the counter's line at exit, so "calls="
    // follows it.
    ASSERT_EQ(c.out.compare(0, dgline("g").size() + 6, dgline("g") + "calls="), 0) << c.out;
    long calls = std::stol(c.out.substr(dgline("g").size() + 6));
    zt_test::RunOptions fail;
    // The three list entries are the run's last allocations, so calls - 1 is the second of them,
    // which is b's.
    fail.env = {"ZTRA_TEST_FAIL_AT=" + std::to_string(calls - 1)};
    zt_test::RunResult r = sb.run({prog, "run", "volume_redundancy=2"}, fail);
    std::string rep = report("a", "concat", {"started"}, 1, 1, false, false) +
                      report("b", "concat", {"started"}, 2, 1, false, true);
    // The error is printed after b's report and before c's. Volume b then appears in neither
    // section, which leaves the meet section empty, and a and c fail.
    EXPECT_EQ(r.err, kHead + rep + hdr(kRule, "ERROR", 734, "Memory allocation failure\n") +
                         report("c", "concat", {"started"}, 1, 1, false, false) + kResults + level2() + kMeet + kFail +
                         violation("g", "a") + violation("g", "c") + "\n");
    EXPECT_EQ(r.out, dgline("g"));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
