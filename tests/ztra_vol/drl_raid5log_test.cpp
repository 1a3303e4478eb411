// ztra_drl1, ztra_drl2, ztra_raid5log1 and ztra_raid5log3 as processes on
// small descriptions: findings at the boundaries, skipped volume kinds, the
// per-group lines, failures, keyword texts, running out of memory and the
// bundled sample, compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "snapfix.h"
#include "volfix.h"
#include "ztra_expect.h"

using snapfix::dg;
using volfix::plex;
using volfix::volume;
using ztra_expect::hdr;

namespace {

// Fifty-eight dashes; the keyword texts put this line, with a leading space, under every TUNEABLES
// heading of all four rules.
const std::string kDash58 = "----------------------------------------------------------";
// Rows that need a defaults file use this section line alone, or append a "rule,name=value" line
// to it; so no tunable is set unless a row adds one.
const std::string D = "[TUNEABLE]\n";  // a defaults file that sets nothing

// Numbers given to volfix::plex as each plex's kind. The tests add DRL and R5LOG plexes as logs
// and SIMPLE or R5DATA plexes as data, and check which of them each rule counts.
enum { R5LOG = 0, DRL = 1, SIMPLE = 2, STRIPED = 3, R5DATA = 4 };

// n dashes; the cast keeps a negative n from reaching the size_t constructor as an int.
std::string dashes(int n) { return std::string(size_t(n), '-'); }

// The RESULTS heading, then a line of dashes under it whose length depends on the rule: 42 for
// ztra_drl1, 41 for ztra_raid5log3, and 47 for the two others (ztra_drl2, ztra_raid5log1). Each is
// followed by a blank line.
std::string head(const std::string& rule) {
    int n = rule == "ztra_drl1" ? 42 : rule == "ztra_raid5log3" ? 41 : 47;
    return hdr(rule, "INFO", 5511, " " + rule + " - RESULTS \n") + " " + dashes(n) + "\n\n";
}
// Printed only with -v, after the findings; the matching "Start..." line comes before the heading.
std::string done(const std::string& rule) { return "(" + rule + ") Done...\n"; }

// Findings, with the texts' own spelling.
std::string about(const std::string& g, const std::string& v, const std::string& size) {
    // The lead shared by the drl1 and drl2 findings that do not say "large"; size is the text as
    // printed, so a negative size is passed as its signed form.
    return "\t Disk group (" + g + ") mirror volume (" + v + ") of size\n\t (" + size + ")";
}
// Skip line of ztra_drl1; t is the threshold in use, e.g. "2097152" for the built-in 1g.
std::string drl1_small(const std::string& g, const std::string& v, const std::string& size, const std::string& t) {
    return " ztra_drl1 INFO:\n" + about(g, v, size) + " is skipped because it is less than\n\t the mirror_threshold size of (" +
           t + ")\n";
}
std::string drl1_pass(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_drl1 PASS:\n" + about(g, v, size) + " has a DRL log\n";
}
std::string drl1_violation(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_drl1 VIOLATION:\n" + about(g, v, size) + " does not have a DRL log\n";
}
std::string drl1_none(const std::string& g) {
    return " ztra_drl1 INFO:\n\t Disk group (" + g + ") does not have any mirror volumes\n";
}
// Skip line of ztra_drl2, worded differently from ztra_drl1's, with its own threshold t.
std::string drl2_small(const std::string& g, const std::string& v, const std::string& size, const std::string& t) {
    return " ztra_drl2 INFO:\n" + about(g, v, size) + " was found and the size was under the\n\t test criteria size of (" + t +
           ")\n";
}
// Lead of the drl2 findings about volumes at or above the threshold.
std::string large(const std::string& g, const std::string& v, const std::string& size) {
    return "\t Disk group (" + g + ") large mirror volume (" + v + ") of size\n\t (" + size + ")";
}
std::string drl2_pass(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_drl2 PASS:\n" + large(g, v, size) + " has DRL's mirrored\n";
}
std::string drl2_unmirrored(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_drl2 VIOLATION:\n" + large(g, v, size) + " does not have DRL's mirrored\n";
}
// Unlike every other finding header here, this one has no colon after VIOLATION; outputs are
// compared exactly, so the text must keep it that way.
std::string drl2_nolog(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_drl2 VIOLATION\n" + about(g, v, size) + " does not have a DRL log\n";
}
std::string drl2_none(const std::string& g) {
    return " ztra_drl2 INFO:\n\t Disk group (" + g + ") does not have any mirror volumes\n";
}
// "RAID5  log" has two spaces, as the rule prints it.
std::string r5_pass(const std::string& g, const std::string& v) {
    return " ztra_raid5log1 PASS:\n\t Disk group (" + g + ") RAID5 volume (" + v + ") has a RAID5  log\n";
}
// Shared by ztra_raid5log1 and ztra_raid5log3; the latter prints it for large volumes whose haslog
// is not 1, instead of the mirrored-logs finding.
std::string r5_nolog(const std::string& rule, const std::string& g, const std::string& v) {
    return " " + rule + " VIOLATION:\n\t Disk group (" + g + ") RAID5 volume (" + v + ") does not have a log\n";
}
// Printed once for each group that has no RAID-5 volume, by both RAID-5 rules.
std::string r5_none(const std::string& rule, const std::string& g) {
    return " " + rule + " INFO:\n\t Disk group (" + g + ") does not have any RAID5 volumes\n";
}
// The wording "is less the minimum" is the rule's own and is compared exactly.
std::string r53_small(const std::string& g, const std::string& v, const std::string& size, const std::string& t) {
    return " ztra_raid5log3 INFO:\n\t Disk group (" + g + ") RAID5 volume (" + v + ") found but the size\n\t (" + size +
           ") is less the minimum RAID5 volume size for this\n\t test (" + t + ").\n";
}
std::string r53_pass(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_raid5log3 PASS:\n\t Disk group (" + g + ") large RAID5 volume (" + v + ") of size (" + size +
           ")\n\t has RAID5 logs mirrored\n";
}
std::string r53_unmirrored(const std::string& g, const std::string& v, const std::string& size) {
    return " ztra_raid5log3 VIOLATION:\n\t Disk group (" + g + ") large RAID5 volume (" + v + ") of size\n\t (" + size +
           ") does not have RAID5 logs mirrored\n";
}
// A mirror volume of two simple plexes (the kind both DRL rules look at).
std::string mirror(const std::string& g, const std::string& v, const std::string& size, const std::string& haslog,
                   const std::vector<int>& logs = {}) {
    // Two mirrors, each a SIMPLE plex named v-01 and v-02. haslog is passed as text, so rows can
    // store 0, 1, 2 or 255 in the bool.
    std::string s = volume(g, v, {"nummirrors u32 2", "size u64 " + size, "haslog bool " + haslog}) +
                    plex(g, v, v + "-01", SIMPLE) + plex(g, v, v + "-02", SIMPLE);
    // Extra plexes, one per entry of logs, are numbered from 3: {DRL, DRL} adds v-03 and v-04. The
    // name is built as "-0" plus k, so it only stays two digits up to seven extras.
    int k = 3;
    for (int t : logs) s += plex(g, v, v + "-0" + std::to_string(k++), t);
    return s;
}
std::string raid5(const std::string& g, const std::string& v, const std::string& size, const std::string& haslog,
                  int logplexes = 0) {
    // Type 1 with four columns and a single R5DATA data plex v-01. logplexes R5LOG plexes follow
    // as v-02, v-03 and so on.
    std::string s = volume(g, v, {"type u32 1", "ncol u32 4", "size u64 " + size, "haslog bool " + haslog}) +
                    plex(g, v, v + "-01", R5DATA, 4);
    for (int i = 0; i < logplexes; i++) s += plex(g, v, v + "-0" + std::to_string(i + 2), R5LOG);
    return s;
}

using Case = ztra_expect::DescCase;
using ztra_expect::no_info;
using ztra_expect::not_valid;

// Each Case gives a row name, the description text, the arguments, the expected text, the exit
// status and, for some rows, a defaults file or std::nullopt.
void run_cases(const std::vector<Case>& cases) { ztra_expect::run_desc_cases(cases); }

// Volumes that no DRL rule looks at: wrong types, one mirror, a mirror count
// with the top bit (negative).
std::string not_mirrors(const std::string& g) {
    // Every size is 99999999, above both the 1g and 20g thresholds, so these volumes add no line
    // only because of their kind. That covers types 2, 1, 6, 8 and 0, a single mirror, and a
    // mirror count of 0x80000000. A group holding only these volumes gets the "does not have any
    // mirror volumes" line.
    return volume(g, "striped2", {"type u32 2", "nummirrors u32 2", "size u64 99999999"}) +
           volume(g, "raid5", {"type u32 1", "nummirrors u32 2", "size u64 99999999"}) +
           volume(g, "relayout", {"type u32 6", "nummirrors u32 2", "size u64 99999999"}) +
           volume(g, "mixed", {"type u32 8", "nummirrors u32 2", "size u64 99999999"}) +
           volume(g, "unknown", {"type u32 0", "nummirrors u32 2", "size u64 99999999"}) +
           volume(g, "single", {"nummirrors u32 1", "size u64 99999999"}) +
           volume(g, "topbit", {"nummirrors u32 0x80000000", "size u64 99999999"});
}

// 2097152 is the built-in 1g threshold. "below" (one less) is skipped, and "at" (equal) is judged,
// so the comparison counts equality as large. Only haslog 1 with a DRL plex passes; 2 and 255 are
// violations. Type 4 with three mirrors is judged like the rest. A size of 0x8000000000000000 is
// printed as -9223372036854775808.
TEST(DrlRules, MirrorVolumesWithoutLog) {
    const std::string g = dg("g") + mirror("g", "below", "2097151", "0") + mirror("g", "at", "2097152", "0") +
                          mirror("g", "logged", "2097152", "1", {DRL}) + mirror("g", "log2", "2097152", "2", {DRL}) +
                          mirror("g", "logff", "2097152", "255", {DRL}) +
                          volume("g", "pro", {"type u32 4", "nummirrors u32 3", "size u64 4194304", "haslog bool 1"}) +
                          volume("g", "cpro", {"type u32 5", "nummirrors u32 2", "size u64 4194304"}) +
                          volume("g", "huge", {"nummirrors u32 2", "size u64 0x8000000000000000"}) + not_mirrors("g");
    const std::string h = head("ztra_drl1");
    // Lines printed in every case, in description order; only the line for "below" differs between
    // rows.
    const std::string common = drl1_violation("g", "at", "2097152") + drl1_pass("g", "logged", "2097152") +
                               drl1_violation("g", "log2", "2097152") + drl1_violation("g", "logff", "2097152") +
                               drl1_pass("g", "pro", "4194304") + drl1_violation("g", "cpro", "4194304") +
                               drl1_violation("g", "huge", "-9223372036854775808");
    // Status 7 is expected for a deported or unknown -g group and for a description with no
    // imported group. The -v row also shows groups reported in description order, with the empty
    // groups first.
    run_cases({
        {"threshold 1g: below is skipped, at it is large; haslog is exactly 1", g, {"ztra_drl1", "run"},
         h + drl1_small("g", "below", "2097151", "2097152") + common + "\n", 0},
        {"mirror_threshold=0 makes every mirror large", g, {"ztra_drl1", "run", "mirror_threshold=0"},
         h + drl1_violation("g", "below", "2097151") + common + "\n", 0},
        {"groups without mirror volumes, -g of one, -v", dg("empty") + dg("other") + not_mirrors("other") + g,
         {"ztra_drl1", "-v", "run"},
         "(ztra_drl1) Start...\n" + h + drl1_none("empty") + drl1_none("other") +
             drl1_small("g", "below", "2097151", "2097152") + common + done("ztra_drl1") + "\n",
         0},
        {"-g selects one imported group", dg("empty") + g, {"ztra_drl1", "-g", "empty", "run"},
         h + drl1_none("empty") + "\n", 0},
        {"-g of a deported group", dg("old", 0) + mirror("old", "m", "9999999", "0"), {"ztra_drl1", "-g", "old", "run"},
         not_valid("ztra_drl1", "old"), 7},
        {"-g of an unknown group", g, {"ztra_drl1", "-g", "nosuch", "run"}, not_valid("ztra_drl1", "nosuch"), 7},
        {"no disk group", "", {"ztra_drl1", "run"}, no_info("ztra_drl1"), 7},
        {"only deported groups", dg("old", 0), {"ztra_drl1", "run"}, no_info("ztra_drl1"), 7},
    });
}

// The threshold is 41943040 (20g). A large mirror passes only with haslog 1 and at least two DRL
// plexes of its own. "nolog2" and "haslog2" have two DRL plexes but haslog 0 or 2, so they get
// both the unmirrored and the no-log lines. R5LOG plexes do not count, and neither does the
// group-level plex opl-drl. "huge" passes although its DRL plexes are -01 and -03 with a simple
// plex between them.
TEST(DrlRules, MirroredDrlOfLargeMirrors) {
    const std::string g =
        dg("g") + mirror("g", "below", "41943039", "0") + mirror("g", "two", "41943040", "1", {DRL, DRL}) +
        mirror("g", "one", "41943040", "1", {DRL}) + mirror("g", "nolog2", "41943040", "0", {DRL, DRL}) +
        mirror("g", "haslog2", "41943040", "2", {DRL, DRL}) + mirror("g", "r5logs", "41943040", "1", {R5LOG, R5LOG}) +
        volume("g", "noplex", {"nummirrors u32 2", "size u64 41943040", "haslog bool 1"}) +
        mirror("g", "withopl", "41943040", "1", {DRL}) + plex("g", "g", "opl-drl", DRL) +
        volume("g", "huge", {"type u32 5", "nummirrors u32 2", "size u64 0x8000000000000000", "haslog bool 1"}) +
        plex("g", "huge", "huge-01", DRL) + plex("g", "huge", "huge-02", SIMPLE) + plex("g", "huge", "huge-03", DRL) +
        not_mirrors("g");
    const std::string h = head("ztra_drl2");
    // Findings for the large volumes, the same in both threshold rows.
    const std::string large_ones =
        drl2_pass("g", "two", "41943040") + drl2_unmirrored("g", "one", "41943040") +
        drl2_unmirrored("g", "nolog2", "41943040") + drl2_nolog("g", "nolog2", "41943040") +
        drl2_unmirrored("g", "haslog2", "41943040") + drl2_nolog("g", "haslog2", "41943040") +
        drl2_unmirrored("g", "r5logs", "41943040") + drl2_unmirrored("g", "noplex", "41943040") +
        drl2_unmirrored("g", "withopl", "41943040") + drl2_pass("g", "huge", "-9223372036854775808");
    // With large_mirror_size=0, "below" is judged like the others: haslog 0 gives it both
    // violations. The last row sets the threshold to 100 through the defaults file alone, so a
    // size-100 volume is large.
    run_cases({
        {"threshold 20g; DRL plexes of the volume's own, counted only with a log", g, {"ztra_drl2", "run"},
         h + drl2_small("g", "below", "41943039", "41943040") + large_ones + "\n", 0},
        {"large_mirror_size=0", g, {"ztra_drl2", "run", "large_mirror_size=0"},
         h + drl2_unmirrored("g", "below", "41943039") + drl2_nolog("g", "below", "41943039") + large_ones + "\n", 0},
        {"a group without volumes, one with other kinds", dg("empty") + dg("other") + not_mirrors("other"),
         {"ztra_drl2", "run"}, h + drl2_none("empty") + drl2_none("other") + "\n", 0},
        {"-v: Done after the findings", dg("g") + mirror("g", "one", "41943040", "1", {DRL}),
         {"ztra_drl2", "-v", "-g", "g", "run"},
         "(ztra_drl2) Start...\n" + h + drl2_unmirrored("g", "one", "41943040") + done("ztra_drl2") + "\n", 0},
        {"-g of a deported group", dg("old", 0), {"ztra_drl2", "-g", "old", "run"}, not_valid("ztra_drl2", "old"), 7},
        {"no disk group", "", {"ztra_drl2", "run"}, no_info("ztra_drl2"), 7},
        {"the defaults file sets the threshold", dg("g") + mirror("g", "m", "100", "0"), {"ztra_drl2", "run"},
         h + drl2_unmirrored("g", "m", "100") + drl2_nolog("g", "m", "100") + "\n", 0,
         D + "ztra_drl2,large_mirror_size=100\n"},
    });
}

// Only volumes of type 1 are judged; the mirror and the striped volume add no line although both
// have haslog 1. Any haslog other than exactly 1 is a violation, even when a log plex is there.
TEST(Raid5LogRules, LogPresence) {
    const std::string g = dg("g") + raid5("g", "logged", "100", "1", 1) + raid5("g", "nolog", "100", "0") +
                          raid5("g", "log2", "100", "2", 1) + raid5("g", "logff", "100", "255", 1) +
                          mirror("g", "mirror", "100", "1", {DRL}) +
                          volume("g", "striped", {"type u32 2", "haslog bool 1"});
    const std::string h = head("ztra_raid5log1");
    // Rows that omit the defaults field get a plain defaults file. The nullopt row shows
    // ztra_raid5log1 runs without one: it has no tunables, so -d, run words and another rule's bad
    // value never stop it.
    run_cases({
        {"haslog exactly 1 passes; the last volume not RAID-5 adds no line", g, {"ztra_raid5log1", "run"},
         h + r5_pass("g", "logged") + r5_nolog("ztra_raid5log1", "g", "nolog") +
             r5_nolog("ztra_raid5log1", "g", "log2") + r5_nolog("ztra_raid5log1", "g", "logff") + "\n",
         0},
        {"groups without RAID-5 volumes", dg("empty") + dg("other") + mirror("other", "m", "100", "0"),
         {"ztra_raid5log1", "run"}, h + r5_none("ztra_raid5log1", "empty") + r5_none("ztra_raid5log1", "other") + "\n", 0},
        {"no tunables: run words and -d ignored, no defaults file needed", dg("g") + raid5("g", "r", "100", "1"),
         {"ztra_raid5log1", "-v", "-d", "/nonexistent", "run", "large_vol_size=x"},
         "(ztra_raid5log1) Start...\n" + h + r5_pass("g", "r") + done("ztra_raid5log1") + "\n", 0, std::nullopt},
        {"a bad value for another rule in the defaults file", dg("g") + raid5("g", "r", "100", "0"),
         {"ztra_raid5log1", "run"}, h + r5_nolog("ztra_raid5log1", "g", "r") + "\n", 0,
         D + "ztra_raid5log3,large_vol_size=x\n"},
        {"-g of an unknown group", g, {"ztra_raid5log1", "-g", "nosuch", "run"}, not_valid("ztra_raid5log1", "nosuch"),
         7},
        {"no disk group", "", {"ztra_raid5log1", "run"}, no_info("ztra_raid5log1"), 7},
    });
}

// With haslog 1, at least two R5LOG plexes of the volume's own are needed to pass. With haslog 0
// or 2 the volume gets the no-log line, whatever its plexes. DRL plexes and the group-level
// opl-log are not counted.
TEST(Raid5LogRules, MirroredLogsOfLargeRaid5) {
    const std::string g = dg("g") + raid5("g", "below", "41943039", "0") + raid5("g", "two", "41943040", "1", 2) +
                          raid5("g", "one", "41943040", "1", 1) + raid5("g", "nolog", "41943040", "0", 2) +
                          raid5("g", "log2", "41943040", "2", 2) +
                          volume("g", "noplex", {"type u32 1", "size u64 41943040", "haslog bool 1"}) +
                          raid5("g", "drls", "41943040", "1") + plex("g", "drls", "drls-02", DRL) +
                          plex("g", "drls", "drls-03", DRL) + plex("g", "g", "opl-log", R5LOG) +
                          raid5("g", "huge", "0x8000000000000000", "1", 2) + mirror("g", "mirror", "99999999", "1", {DRL});
    const std::string h = head("ztra_raid5log3");
    // In the 2147483648 row below, "huge" still passes although its size prints as negative. So
    // the rule compares the size as unsigned and prints it as signed.
    const std::string large_ones = r53_pass("g", "two", "41943040") + r53_unmirrored("g", "one", "41943040") +
                                   r5_nolog("ztra_raid5log3", "g", "nolog") + r5_nolog("ztra_raid5log3", "g", "log2") +
                                   r53_unmirrored("g", "noplex", "41943040") + r53_unmirrored("g", "drls", "41943040") +
                                   r53_pass("g", "huge", "-9223372036854775808");
    // A value that is no size in the defaults file gives ERROR 334 and status 2, with no heading.
    // A missing defaults file gives ERROR 653 and status 5. Both errors come before any group is
    // read.
    run_cases({
        {"threshold 20g; log plexes of the volume's own, only with a log", g, {"ztra_raid5log3", "run"},
         h + r53_small("g", "below", "41943039", "41943040") + large_ones + "\n", 0},
        {"large_vol_size=0", g, {"ztra_raid5log3", "run", "large_vol_size=0"},
         h + r5_nolog("ztra_raid5log3", "g", "below") + large_ones + "\n", 0},
        {"a group without RAID-5 volumes after one with", g + dg("empty"), {"ztra_raid5log3", "run", "large_vol_size=2147483648"},
         h + r53_small("g", "below", "41943039", "2147483648") + r53_small("g", "two", "41943040", "2147483648") +
             r53_small("g", "one", "41943040", "2147483648") + r53_small("g", "nolog", "41943040", "2147483648") +
             r53_small("g", "log2", "41943040", "2147483648") + r53_small("g", "noplex", "41943040", "2147483648") +
             r53_small("g", "drls", "41943040", "2147483648") + r53_pass("g", "huge", "-9223372036854775808") +
             r5_none("ztra_raid5log3", "empty") + "\n",
         0},
        {"a value that is no size in the defaults file", g, {"ztra_raid5log3", "run"},
         hdr("ztra_raid5log3", "ERROR", 334, "x: Invalid length specification\n"), 2,
         D + "ztra_raid5log3,large_vol_size=x\n"},
        {"no defaults file", g, {"ztra_raid5log3", "run"},
         hdr("ztra_raid5log3", "ERROR", 653, "File /etc/default/ztra: Cannot open: No such file or directory\n"), 5, std::nullopt},
        {"-g of a deported group", dg("old", 0), {"ztra_raid5log3", "-g", "old", "run"},
         not_valid("ztra_raid5log3", "old"), 7},
        {"no disk group", "", {"ztra_raid5log3", "run"}, no_info("ztra_raid5log3"), 7},
    });
}

TEST(VolumeRules, KeywordTexts) {
    // Shorthand for an INFO header line with the rule's message number.
    auto I = [](const std::string& rule, int num, const std::string& text) { return hdr(rule, "INFO", num, text); };
    const std::string d58 = " " + kDash58 + "\n";
    // Per rule: the expected info, list and check texts, each framed by newlines when the case is
    // built, and the help attrs text as printed.
    struct Row {
        std::string rule;
        std::string info, list, check, attrs;
    } rows[] = {
        {"ztra_drl1",
         I("ztra_drl1", 5510, " ztra_drl1 - DESCRIPTION\n") + " " + dashes(39) + "\n\n" +
             I("ztra_drl1", 6151, " This rule checks for large mirror volumes which do\n\t\t\tnot have an associated DRL log\n"),
         I("ztra_drl1", 5512, " ztra_drl1 - TUNEABLES default values\n") + d58 +
             "\tmirror_threshold - large mirror threshold size\n\t                   Warn if a mirror is of greater\n\t"
             "                   than this size and does not have\n\t                   an attached DRL log.\n",
         I("ztra_drl1", 5513, " ztra_drl1 - TUNEABLES\n") + d58 +
             I("ztra_drl1", 5539, " \tmirror_threshold - (1g) mirror volume check size\n"),
         "Attributes for this command:\n\n mirror_threshold=number\tSet the mirror volume threshold check size.\n"},
        {"ztra_drl2",
         I("ztra_drl2", 5510, " ztra_drl2 - DESCRIPTION\n") + " " + dashes(48) + "\n\n" +
             I("ztra_drl2", 6056, " \tThis rule checks for large mirror volumes which do\n\t\t\tnot have DRL log mirrored\n"),
         I("ztra_drl2", 5512, " ztra_drl2 - TUNEABLES default values\n") + d58 +
             I("ztra_drl2", 6047,
               " \tlarge_mirror_size - large mirror-stripe threshold size\n\t                    Warn if a mirror-stripe "
               "volume is larger\n\t                    than this amount.\n"),
         I("ztra_drl2", 5513, " ztra_drl2 - TUNEABLES\n") + d58 +
             I("ztra_drl2", 5534, " \tlarge_mirror_size - (20g) volume check size\n"),
         "Attributes for this command:\n\n large_mirror_size=number\tSet the large mirror-stripe threshold size.\n"},
        {"ztra_raid5log1",
         I("ztra_raid5log1", 5510, " ztra_raid5log1 - DESCRIPTION\n") + dashes(51) + "\n\n" +
             "This rule checks for RAID-5 volumes which do not have\n\t\t\tan associated log\n",
         I("ztra_raid5log1", 5512, " ztra_raid5log1 - TUNEABLES default values\n") + d58 +
             I("ztra_raid5log1", 7176, " This rule does not have any user setable variables\n"),
         I("ztra_raid5log1", 5513, " ztra_raid5log1 - TUNEABLES\n") + d58 +
             I("ztra_raid5log1", 7176, " This rule does not have any user setable variables\n"),
         "Attributes for this command:\n\n This rule does not have any user settable variables.\n"},
        {"ztra_raid5log3",
         I("ztra_raid5log3", 5510, " ztra_raid5log3 - DESCRIPTION\n") + " " + dashes(39) + "\n\n" +
             I("ztra_raid5log3", 6152,
               " This rule checks for large RAID5 volumes which do\n\t\t\tnot have the RAID5 log mirrored.\n"),
         I("ztra_raid5log3", 5512, " ztra_raid5log3 - TUNEABLES default values\n") + d58 +
             I("ztra_raid5log3", 5894, " \tlarge_vol_size - large RAID5 volume threshold size\n") +
             " \t                  Warn if a RAID5 volume with a non-mirrored\n\t                  RAID5 log is greater "
             "than this amount.\n",
         I("ztra_raid5log3", 5513, " ztra_raid5log3 - TUNEABLES\n") + d58 +
             I("ztra_raid5log3", 5535, " \tlarge_vol_size - (20g) volume check size\n"),
         "Attributes for this command:\n\n large_vol_size=number\t\tSet the large RAID5 volume threshold size.\n"},
    };
    std::vector<Case> cases;
    // Six keyword cases per rule, none of them with a description, so none of these texts needs a
    // disk group.
    for (const Row& r : rows) {
        const std::string& n = r.rule;
        cases.push_back({"info", "", {n, "info"}, "\n" + r.info + "\n", 0});
        cases.push_back({"list", "", {n, "list"}, "\n" + r.list + "\n", 0});
        // The check row passes run words for both names and sets large_mirror_size=1 for this rule
        // in the defaults file. The expected text still shows the built-in defaults such as "(1g)"
        // and "(20g)", so check ignores both sources.
        cases.push_back({"check shows the built-in defaults", "", {n, "check", "large_vol_size=1", "mirror_threshold=1"},
                         "\n" + r.check + "\n", 0, D + n + ",large_mirror_size=1\n"});
        // help attrs prints its text with no surrounding blank lines, unlike info, list and check.
        cases.push_back({"help attrs", "", {n, "help", "attrs"}, r.attrs, 0});
        cases.push_back({"topics", "", {n, "help"},
                         "Topics for the " + n + " help command:\nUsage: " + n +
                             " help <topic>\n\n usage          Usage of the command.\n options        Options to the "
                             "command.\n attrs          Attributes for allocation.\n",
                         0});
        cases.push_back({"options", "", {n, "help", "options"},
                         "Options for the " + n + " command:\n\n -g diskgroup           set disk group for operation\n"
                                                  " -d defaultsfile        add defaults from defaultsfile\n",
                         0});
    }
    run_cases(cases);
}

// The snapshot allocator fails on purpose: each row is run once to count
// the allocations, then again with the last one failing.
TEST(VolumeRules, RunningOutOfMemory) {
    // prog names a separate build of the rule; err is the exact expected standard error of the
    // failing run.
    struct Row {
        const char* name;
        const char* prog;
        std::string desc;
        std::string err;
    } rows[] = {
        // The plex list of a large volume is the run's last allocation:
        // without it no DRL or log plex is counted, so no PASS.
        {"drl2: no plex list, DRLs unmirrored", "zttest_ztra_drl2_snapfail",
         dg("g") + mirror("g", "big", "41943040", "1", {DRL, DRL}),
         head("ztra_drl2") + hdr("ztra_drl2", "ERROR", 734, "Memory allocation failure\n") +
             drl2_unmirrored("g", "big", "41943040") + "\n"},
        {"raid5log3: no plex list, logs unmirrored", "zttest_ztra_raid5log3_snapfail",
         dg("g") + raid5("g", "big", "41943040", "1", 2),
         head("ztra_raid5log3") + hdr("ztra_raid5log3", "ERROR", 734, "Memory allocation failure\n") +
             r53_unmirrored("g", "big", "41943040") + "\n"},
        // The second group's volume array is the last allocation: that group
        // gets no line rather than "does not have any mirror volumes".
        {"drl1: no volume array for a group", "zttest_ztra_drl1_snapfail",
         dg("a") + mirror("a", "m", "4194304", "0") + dg("b") + mirror("b", "n", "4194304", "0"),
         hdr("ztra_drl1", "ERROR", 734, "Memory allocation failure\n") + head("ztra_drl1") +
             drl1_violation("a", "m", "4194304") + "\n"},
    };
    for (const Row& r : rows) {
        // A fresh sandbox per row, so a file written for one program cannot reach the next.
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", r.desc);
        sb.write_file("/etc/default/ztra", D);
        zt_test::RunOptions count;
        // In this mode the program prints "calls=" and the count of its allocations on standard
        // output.
        count.env = {"ZTRA_TEST_COUNT_CALLS=1"};
        zt_test::RunResult c = sb.run({zt_test::bin_path(r.prog), "run"}, count);
        // compare(0, 6, ...) is 0 only when the output starts with "calls="; the ASSERT stops the
        // row before stol could throw on other text.
        ASSERT_EQ(c.out.compare(0, 6, "calls="), 0) << r.name << ": " << c.out;
        ASSERT_EQ(c.status, 0) << r.name;
        zt_test::RunOptions fail;
        // stol reads the digits after the prefix and stops at the trailing newline. With 17 calls,
        // for example, ZTRA_TEST_FAIL_AT=17 makes the seventeenth allocation, the last one, fail.
        fail.env = {"ZTRA_TEST_FAIL_AT=" + std::to_string(std::stol(c.out.substr(6)))};
        zt_test::RunResult f = sb.run({zt_test::bin_path(r.prog), "run"}, fail);
        EXPECT_EQ(f.out, "") << r.name;
        EXPECT_EQ(f.err, r.err) << r.name;
        // The failed allocation is reported but does not change the exit status, which stays 0.
        EXPECT_EQ(f.status, 0) << r.name;
    }
}

// The root group of the bundled sample gives each rule findings of both kinds.
TEST(VolumeRules, BundledSample) {
    zt_test::Sandbox sb;
    // The sample is read from the source tree and written where the rules read their description.
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    sb.write_file("/etc/default/ztra", D);
    // The sample's root group; every rule runs with -g rootdg.
    const std::string r = "rootdg";
    struct Row {
        const char* rule;
        std::string err;
    } rows[] = {
        {"ztra_drl1", drl1_violation(r, "vol_mirror", "62914560") + drl1_pass(r, "vol_mirdrl", "8388608") +
                          drl1_pass(r, "vol_mirdrl2", "52428800") + drl1_pass(r, "vol_bigmir", "83886080") +
                          drl1_violation(r, "vol_layered", "25165824") + drl1_violation(r, "vol_concatpro", "6291456") +
                          drl1_violation(r, "vol_dco", "4194304") + drl1_violation(r, "vol_failed", "2097152")},
        {"ztra_drl2", drl2_unmirrored(r, "vol_mirror", "62914560") + drl2_nolog(r, "vol_mirror", "62914560") +
                          drl2_small(r, "vol_mirdrl", "8388608", "41943040") + drl2_pass(r, "vol_mirdrl2", "52428800") +
                          drl2_unmirrored(r, "vol_bigmir", "83886080") +
                          drl2_small(r, "vol_layered", "25165824", "41943040") +
                          drl2_small(r, "vol_concatpro", "6291456", "41943040") +
                          drl2_small(r, "vol_dco", "4194304", "41943040") +
                          drl2_small(r, "vol_failed", "2097152", "41943040")},
        {"ztra_raid5log1", r5_pass(r, "vol_r5") + r5_nolog("ztra_raid5log1", r, "vol_r5nolog") +
                               r5_pass(r, "vol_r5big") + r5_pass(r, "vol_r5huge") + r5_pass(r, "vol_r5narrow") +
                               r5_nolog("ztra_raid5log1", r, "vol_degraded")},
        {"ztra_raid5log3", r53_small(r, "vol_r5", "16777216", "41943040") +
                               r53_small(r, "vol_r5nolog", "8388608", "41943040") +
                               r53_pass(r, "vol_r5big", "62914560") + r53_unmirrored(r, "vol_r5huge", "83886080") +
                               r53_small(r, "vol_r5narrow", "4194304", "41943040") +
                               r53_small(r, "vol_degraded", "8388608", "41943040")},
    };
    for (const Row& row : rows) {
        // No run options and no -d, so each rule uses the plain defaults file written above.
        zt_test::RunResult res = sb.run({zt_test::bin_path(row.rule), "-g", "rootdg", "run"});
        EXPECT_EQ(res.out, "") << row.rule;
        // Findings go to standard error, so standard output must stay empty while the heading, the
        // findings and the final newline are compared exactly.
        EXPECT_EQ(res.err, head(row.rule) + row.err + "\n") << row.rule;
        EXPECT_EQ(res.status, 0) << row.rule;
    }
}

}  // namespace
