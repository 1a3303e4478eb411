// ztra_mirstripe as a real program in the sandbox: size and subdisk findings
// at their boundaries, which plex decides, the skipped volumes, its own usage
// errors and help texts, the keyword texts, volumes whose plexes cannot be
// listed, and its report on the bundled sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "snapfix.h"
#include "stripefix.h"
#include "volfix.h"
#include "ztra_expect.h"

using namespace stripefix;
using snapfix::dg;
using ztra_expect::hdr;

namespace {

// The program name serves three purposes: it is the rule name in every message header, it is the
// binary looked up by bin_path, and it is the first word of every argv.
const std::string MS = "ztra_mirstripe";
// Every run's report opens with this text: INFO message 6003 and then a 58-dash line. The cases
// below append the findings to it, and each report closes with one extra "\n".
const std::string kHead = info(MS, 6003, " ztra_mirstripe - RESULTS \n" + kDash58 + "\n");

// Expected PASS text for a checked volume, with the threshold defaulting to the built-in value. In
// the defaults case, 2097151 gets this text, while 2097152, which equals the threshold, already
// gets large(). So the finding flips at the threshold value itself.
std::string small(const std::string& g, const std::string& v, const std::string& size, const std::string& t = "2097152") {
    return " ztra_mirstripe PASS:\n\t Disk group (" + g + "), large mirror-stripe volume (" + v + ")\n\t of size (" +
           size + ") is not greater than the mirror-stripe\n\t threshold (" + t + ").\n";
}
// Expected VIOLATION text for a volume judged over the size threshold. In every case, each checked
// volume gets exactly one of small() or large(), and that line always comes before any many() line
// for the same volume.
std::string large(const std::string& g, const std::string& v, const std::string& size, const std::string& t = "2097152") {
    return " ztra_mirstripe VIOLATION:\n\t Disk group (" + g + "), large mirror-stripe volume (" + v + ")\n\t of size (" +
           size + ") is greater than the mirror-stripe\n\t threshold (" + t +
           ") and should be relayout to a\n\t stripe-mirror volume.\n";
}
// Expected subdisk-count VIOLATION text, naming one plex. With the default of 8, plexes with 9
// subdisks are named and plexes with 8 are not. Only the last striped plex is judged: nine_eight
// (9 then 8) gets no line, eight_nine (9 last) does, and then_simple names plex -01 even though a
// later simple plex has 12.
std::string many(const std::string& g, const std::string& v, const std::string& plex, const std::string& n = "8") {
    return " ztra_mirstripe VIOLATION:\n\t Disk group (" + g + "), large mirror-stripe\n\t volume (" + v +
           ") should be relayout'ed to a\n\t stripe-mirror volume, due to plex (" + plex +
           ")\n\t being comprised of more than " + n + " subdisks.\n";
}
// Printed for a group that has no volume the rule checks, whether the group has no volumes at all
// or only skipped ones.
std::string none(const std::string& g) {
    return " ztra_mirstripe INFO:\n\t Disk group (" + g + ") does not have any mirror-stripe volumes\n";
}

// A mirror-stripe volume (type 2, two mirrors) of the size with the plexes.
std::string ms(const std::string& g, const std::string& v, const std::string& size, const std::string& plexes,
               int type = kStriped, const std::string& mirrors = "2") {
    // The plex objects are appended right after their volume's object, so they are read as that
    // volume's plexes. An empty plexes text gives a volume with no plexes, as no_plexes uses. The
    // column count and stripe size are fixed at 4 and 128.
    return volume(g, v, type, "4", "128", mirrors, size) + plexes;
}
// Plex n of volume v: "<v>-0n".
std::string pl(const std::string& g, const std::string& v, int n, int type, int nsd) {
    // The suffix is "-0" followed by n, so "v-01" and "v-02" match the names that many() expects.
    return volfix::plex(g, v, v + "-0" + std::to_string(n), type, nsd);
}
std::string striped(const std::string& g, const std::string& v, int n, int nsd) {
    // A striped plex is the only plex kind whose subdisk count the cases show leading to a many()
    // finding.
    return pl(g, v, n, kPlexStriped, nsd);
}

// This is the single group of kVolumes and kSkipped, and G is passed to every expected text for
// them.
const std::string G = "dg01";
// Sizes and subdisk counts around the defaults; which plex decides.
const std::string kVolumes =
    dg(G) +
    ms(G, "s2097151", "2097151", striped(G, "s2097151", 1, 8) + striped(G, "s2097151", 2, 8)) +
    ms(G, "s2097152", "2097152", striped(G, "s2097152", 1, 9) + striped(G, "s2097152", 2, 9)) +
    ms(G, "nine_eight", "4", striped(G, "nine_eight", 1, 9) + striped(G, "nine_eight", 2, 8)) +
    ms(G, "eight_nine", "4", striped(G, "eight_nine", 1, 8) + striped(G, "eight_nine", 2, 9)) +
    ms(G, "then_simple", "4", striped(G, "then_simple", 1, 9) + pl(G, "then_simple", 2, kPlexSimple, 12) +
                                  pl(G, "then_simple", 3, kPlexDrl, 10)) +
    ms(G, "no_striped", "4", pl(G, "no_striped", 1, kPlexSimple, 10) + pl(G, "no_striped", 2, kPlexR5Log, 10)) +
    ms(G, "mixed", "0x8000000000000000", pl(G, "mixed", 1, kPlexSimple, 1) + striped(G, "mixed", 2, 10), kMixed) +
    ms(G, "empty_plex", "4", striped(G, "empty_plex", 1, 0) + striped(G, "empty_plex", 2, 0)) +
    ms(G, "no_plexes", "4", "");

// Volumes the rule does not look at: one mirror, other layouts, a mirror
// count with the top bit.
const std::string kSkipped =
    ms(G, "one", "4", striped(G, "one", 1, 9), kStriped, "1") +
    ms(G, "topmirrors", "4", striped(G, "topmirrors", 1, 9) + striped(G, "topmirrors", 2, 9), kStriped, "0x80000000") +
    ms(G, "concat", "4", striped(G, "concat", 1, 9) + striped(G, "concat", 2, 9), kConcat) +
    ms(G, "pro", "4", striped(G, "pro", 1, 9) + striped(G, "pro", 2, 9), kStripedPro) +
    ms(G, "r5", "4", striped(G, "r5", 1, 9) + striped(G, "r5", 2, 9), kRaid5) +
    ms(G, "unknown", "4", striped(G, "unknown", 1, 9) + striped(G, "unknown", 2, 9), 0);

// Each case is a name, the description text, the argv, the expected output, the exit status, and
// optionally a defaults file text. The findings follow the order of the description, and the
// kSkipped volumes add no lines anywhere.
TEST(MirrorStripe, Findings) {
    // This is how the report prints the size of mixed, 0x8000000000000000. That volume is still
    // judged large against each threshold used here, and its type 8 does not exclude it.
    const std::string top = "-9223372036854775808";
    // With both thresholds at 0, even size 4 is large, and 8-subdisk plexes count. The 0-subdisk
    // plexes of empty_plex still get no many() line, because 0 is not more than 0. In the
    // defaults-file case, thresholds of 2097153 and 10 leave only mixed as large and no plex over
    // 10, since mixed-02 has exactly 10. A deported group is skipped in silence, an empty group
    // gets none(), and an unknown or deported -g, or no group at all, exits with status 7.
    run_cases({
        {"defaults", kVolumes + kSkipped, {"ztra_mirstripe", "run"},
         kHead + small(G, "s2097151", "2097151") + large(G, "s2097152", "2097152") +
             many(G, "s2097152", "s2097152-02") + small(G, "nine_eight", "4") + small(G, "eight_nine", "4") +
             many(G, "eight_nine", "eight_nine-02") + small(G, "then_simple", "4") +
             many(G, "then_simple", "then_simple-01") + small(G, "no_striped", "4") + large(G, "mixed", top) +
             many(G, "mixed", "mixed-02") + small(G, "empty_plex", "4") + small(G, "no_plexes", "4") + "\n",
         0},
        {"thresholds 0: every volume is large, every striped plex with a subdisk has too many", kVolumes,
         {"ztra_mirstripe", "run", "large_mirror_size=0", "nsd_threshold=0"},
         kHead + large(G, "s2097151", "2097151", "0") + many(G, "s2097151", "s2097151-02", "0") +
             large(G, "s2097152", "2097152", "0") + many(G, "s2097152", "s2097152-02", "0") +
             large(G, "nine_eight", "4", "0") + many(G, "nine_eight", "nine_eight-02", "0") +
             large(G, "eight_nine", "4", "0") + many(G, "eight_nine", "eight_nine-02", "0") +
             large(G, "then_simple", "4", "0") + many(G, "then_simple", "then_simple-01", "0") +
             large(G, "no_striped", "4", "0") + large(G, "mixed", top, "0") + many(G, "mixed", "mixed-02", "0") +
             large(G, "empty_plex", "4", "0") + large(G, "no_plexes", "4", "0") + "\n",
         0},
        {"thresholds from the defaults file", kVolumes, {"ztra_mirstripe", "run"},
         kHead + small(G, "s2097151", "2097151", "2097153") + small(G, "s2097152", "2097152", "2097153") +
             small(G, "nine_eight", "4", "2097153") + small(G, "eight_nine", "4", "2097153") +
             small(G, "then_simple", "4", "2097153") + small(G, "no_striped", "4", "2097153") +
             large(G, "mixed", top, "2097153") + small(G, "empty_plex", "4", "2097153") +
             small(G, "no_plexes", "4", "2097153") + "\n",
         0, "[TUNEABLE]\nztra_mirstripe,large_mirror_size=2097153\nztra_mirstripe,nsd_threshold=10\n"},
        {"only skipped volumes", dg(G) + kSkipped, {"ztra_mirstripe", "run"}, kHead + none(G) + "\n", 0},
        {"a group without volumes, a deported group, a group with one",
         dg("e") + dg("old", 0) + ms("old", "v", "4", "") + dg("b") + ms("b", "v", "4", striped("b", "v", 1, 9)),
         {"ztra_mirstripe", "run"}, kHead + none("e") + small("b", "v", "4") + many("b", "v", "v-01") + "\n", 0},
        {"-v -g of one group", dg("e") + dg("b") + ms("b", "v", "4", ""), {"ztra_mirstripe", "-v", "-g", "b", "run"},
         start(MS) + kHead + small("b", "v", "4") + done(MS) + "\n", 0},
        {"-g the same name twice", dg("e") + dg("b"), {"ztra_mirstripe", "-g", "b", "-g", "b", "run"},
         kHead + none("b") + "\n", 0},
        {"no disk group", "", {"ztra_mirstripe", "run"}, no_info(MS), 7},
        {"-g unknown", dg("e"), {"ztra_mirstripe", "-g", "x", "run"}, not_valid(MS, "x"), 7},
        {"-g deported", dg("e") + dg("old", 0), {"ztra_mirstripe", "-g", "old", "run"}, not_valid(MS, "old"), 7},
    });
}

// Option errors print a getopt-style line prefixed with the binary path, then "Incorrect usage"
// and the short usage, and exit with status 2. A second, different -g is error 4930 with status 1,
// while repeating the same -g is accepted.
TEST(MirrorStripe, UsageAndHelp) {
    // This full path is what appears in the getopt messages, so it must match the program's
    // argv[0].
    const std::string bin = zt_test::bin_path(MS);
    const std::string opts = "[-g diskgroup] [-d file]";
    const std::string short_usage = ztra_expect::short_usage(MS, MS, opts);
    const std::string incorrect = hdr(MS, "ERROR", 693, "Incorrect usage\n");
    const std::string topics =
        "Topics for the help command:\nUsage: ztra_mirstripe help <topic>\n\n usage          Usage of the command.\n"
        " options        Options to the command.\n attrs          Attributes for allocation.\n";
    // The info, list and check texts are each wrapped in one blank line before and one after.
    auto block = [](const std::string& body) { return "\n" + body + "\n"; };
    // Help topics are matched by case, so "Usage" is refused with error 1104 plus the topic list,
    // yet the status is still 0. The check case expects the built-in (1g) and (8), even though the
    // defaults file sets large_mirror_size=5 and the run words set nsd_threshold=1.
    run_cases({
        {"unknown letter", "", {MS, "-x", "run"}, bin + ": invalid option -- 'x'\n" + incorrect + short_usage, 2},
        {"missing option argument", "", {MS, "-g"},
         bin + ": option requires an argument -- 'g'\n" + incorrect + short_usage, 2},
        {"unknown keyword: the full usage", "", {MS, "walk"}, ztra_expect::full_usage(MS, MS, opts), 2},
        {"no keyword", "", {MS, "-v"}, incorrect + short_usage, 2},
        {"a second, different -g", "", {MS, "-g", "a", "-g", "b", "run"},
         hdr(MS, "ERROR", 4930, " Multiple disk groups cannot be specified\n") + short_usage, 1},
        {"topics", "", {MS, "-h"}, topics, 0},
        {"help usage", "", {MS, "help", "usage"}, ztra_expect::full_usage(MS, MS, opts), 0},
        {"help options", "", {MS, "help", "options"},
         "Options for the ztra_mirstripe command:\n\n -g diskgroup           set disk group for operation\n"
         " -d defaultsfile        add defaults from defaultsfile\n",
         0},
        {"help attrs", "", {MS, "help", "attrs"},
         "Attributes for this command:\n\n large_mirror_size=size\t\tSet the max. large_mirror threshold size.\n"
         " nsd_threshold=number\t\tSet the the min. number of subdisks value.\n",
         0},
        {"unknown topic", "", {MS, "help", "Usage"},
         hdr(MS, "ERROR", 1104, "Unrecognized help topic\n") + "\n\n" + topics, 0},
        {"info", "", {MS, "info"},
         block(info(MS, 6000, " ztra_mirstripe - DESCRIPTION\n" + kDash58 +
                                  "\n\tThis rule checks for large mirror-striped volumes\n\twhich should be relayout as "
                                  "striped-mirrors instead\n")),
         0},
        {"list", "", {MS, "list"},
         block(info(MS, 6004, " ztra_mirstripe - TUNEABLES default values\n" + kDash58 +
                                  "\n\tlarge_mirror_size - large mirror-stripe threshold size\n\t                    Warn "
                                  "if a mirror-stripe volume is larger\n\t                    than this amount.\n\t"
                                  "nsd_threshold - large mirror-stripe num of subdisk threshold\n\t                Warn "
                                  "if a mirror-stripe volume has greater\n\t                than this amount of "
                                  "subdisks.\n")),
         0},
        {"check shows the built-in defaults", "", {MS, "check", "nsd_threshold=1"},
         block(info(MS, 13302, " ztra_mirstripe - TUNEABLES\n:7539: " + kDash58 +
                                   "\n\tlarge_mirror_size - (1g) volume check size\n\tnsd_threshold - (8) number of "
                                   "subdisks\n")),
         0, "[TUNEABLE]\nztra_mirstripe,large_mirror_size=5\n"},
    });
}

// Plex lists that cannot be had, and a group whose volume array could not be
// allocated, through the snapshot allocator of a test build of the program
// (zttest_ztra_mirstripe_snapfail): ZTRA_TEST_COUNT_CALLS prints how many
// blocks the run asked for, ZTRA_TEST_FAIL_AT=n makes the n-th of them fail.
TEST(MirrorStripe, AllocationFailures) {
    // The same sandbox is reused for both descriptions. Only simconfig.cfg is rewritten between
    // them.
    zt_test::Sandbox sb;
    // An empty tuneable section, so the built-in thresholds apply. That is why volume a, at
    // 4194304, is large against 2097152.
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    // This build links the allocator from snapfail.cpp, which counts calls and can fail one of
    // them on request.
    const std::string bin = zt_test::bin_path("zttest_ztra_mirstripe_snapfail");
    // The report prints this text where an allocation failed, and the run still exits with status
    // 0.
    const std::string oom = hdr(MS, "ERROR", 734, "Memory allocation failure\n");
    // Each run gets exactly one test variable in its environment.
    auto run = [&](const std::string& env) {
        zt_test::RunOptions o;
        o.env = {env};
        return sb.run({bin, "run"}, o);
    };
    // The report goes to the error stream, so standard output starts with "calls=" printed at
    // exit. If no digits follow, the lambda returns 0, and the arithmetic below would then point
    // at no real call.
    auto count = [&] {
        zt_test::RunResult r = run("ZTRA_TEST_COUNT_CALLS=1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.compare(0, 6, "calls="), 0) << r.out;
        return r.out.size() > 6 ? std::stoi(r.out.substr(6)) : 0;
    };

    // Two mirror-stripe volumes: the plex lists are the last two blocks, asked
    // for volume by volume after the snapshot was built.
    sb.write_file("/etc/zt/simconfig.cfg",
                  dg(G) + ms(G, "a", "4194304", striped(G, "a", 1, 9) + striped(G, "a", 2, 9)) +
                      ms(G, "b", "4", striped(G, "b", 1, 9) + striped(G, "b", 2, 9)));
    // Counting is redone for each description, because the number of blocks depends on how many
    // groups and volumes it has.
    const int total = count();
    // total - 1 is volume a's plex list. The error is printed before a's size line, a gets no
    // many() line, and b is reported in full.
    zt_test::RunResult r = run("ZTRA_TEST_FAIL_AT=" + std::to_string(total - 1));
    EXPECT_EQ(r.err, kHead + oom + large(G, "a", "4194304") + small(G, "b", "4") + many(G, "b", "b-02") + "\n");
    EXPECT_EQ(r.status, 0);
    // total is b's plex list. Volume a is reported in full, then the error, then only b's size
    // finding.
    r = run("ZTRA_TEST_FAIL_AT=" + std::to_string(total));
    EXPECT_EQ(r.err, kHead + large(G, "a", "4194304") + many(G, "a", "a-02") + oom + small(G, "b", "4") + "\n");
    EXPECT_EQ(r.status, 0);

    // Two groups: five arrays per group, volumes first, then one plex list
    // per mirror-stripe volume. The first group's volume array fails: that
    // group gets no lines at all.
    sb.write_file("/etc/zt/simconfig.cfg", dg("a") + ms("a", "v", "4", striped("a", "v", 1, 9)) + dg("b") +
                                               ms("b", "v", "4", striped("b", "v", 1, 9)));
    // With six blocks per group counted back from the end, total2 - 11 is the first block of group
    // a, which is its volume array. The error then comes before even kHead.
    const int total2 = count();
    r = run("ZTRA_TEST_FAIL_AT=" + std::to_string(total2 - 11));
    EXPECT_EQ(r.err, oom + kHead + small("b", "v", "4") + many("b", "v", "v-01") + "\n");
    EXPECT_EQ(r.status, 0);
}

// Runs the real program on the sample description from the source tree, with no fixtures.
TEST(MirrorStripe, BundledSample) {
    zt_test::Sandbox sb;
    // The sample is copied in as it stands, so a change to that file changes what this test
    // expects.
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    zt_test::RunResult r = sb.run({zt_test::bin_path(MS), "run"});
    const std::string g = "rootdg";
    // Standard output stays empty, because the whole report is written to the error stream.
    EXPECT_EQ(r.out, "");
    // The cut keeps rootdg's findings and drops everything from the line before bigdg's first
    // finding, so later groups can change without touching this check.
    EXPECT_EQ(sample_rootdg_part(r.err, "bigdg"),
              kHead + large(g, "vol_mirstripe", "12582912") + large(g, "vol_mixed", "4194304") +
                  small(g, "vol_msmall", "1048576") + large(g, "vol_ms9", "18874368") + many(g, "vol_ms9", "vol_ms9-02"));
    // The last two groups of the sample have no mirror-stripe volumes, followed by the closing
    // newline.
    const std::string tail = none("sandg") + none("onedg") + "\n";
    // Guards the substr below, which would throw on an error text shorter than tail.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
