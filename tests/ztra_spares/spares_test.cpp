// ztra_spares against the simulated daemon and the object bus serving the
// same small description: the count findings at their boundaries, the size
// finding, the divisors refused before the probe, the disks without a device
// on the standard output, and the daemon's failures, compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "simctl.h"
#include "snapfix.h"
#include "ztra_expect.h"

using snapfix::dg;
using snapfix::obj;
using ztra_expect::hdr;

namespace {

const std::string kRule = "ztra_spares";
// Expected opening of every report: an INFO header with the RESULTS title, a dash line and an
// empty line.
const std::string kHead =
    hdr(kRule, "INFO", 10255, " ztra_spares - RESULTS \n-----------------------------------------\n\n");
const std::string kEnd = " \n";  // the line after a finding

// A disk of group g. flags: the description's disk booleans set to 1 (a
// property named twice keeps the last value).
std::string disk(const std::string& g, const std::string& name, int spare, const std::string& publen = "1000",
                 const std::string& daname = "c0", const std::vector<std::string>& flags = {}) {
    // A daname of c0 is a marker replaced by c0 followed by the disk name, so each disk gets its
    // own device. Any other value is written as given, and DisksWithoutDevice uses this for disks
    // without a device.
    std::vector<std::string> props = {"Name wstr " + name,
                                      "alertflags u32 0",
                                      "daname str \"" + (daname == "c0" ? "c0" + name : daname) + "\"",
                                      "dgname str " + g,
                                      "dmname str " + name,
                                      "nohotuse bool 0",
                                      "publen u64 " + publen,
                                      "reserved bool 0",
                                      "spare bool " + std::to_string(spare),
                                      "unallocated u64 10",
                                      "ztvmstate u32 4"};
    for (const std::string& f : flags) props.push_back(f + " bool 1");
    return obj("disk", g + "/" + name, {g}, props);
}

// n disks of which the first s are spares, all of the same size.
std::string group(const std::string& g, int n, int s) {
    // The group is imported, with numdisks n and disks d1..dn that all have the default size 1000
    // and their own device; for example, group("g", 10, 1) makes d1 the only spare.
    std::string d = dg(g, 1, 1, n);
    for (int i = 1; i <= n; i++) d += disk(g, "d" + std::to_string(i), i <= s);
    return d;
}

std::string N(long long v) { return std::to_string(v); }

// l is the recommended minimum of spares the rule derives from n. The case names give its values:
// 10 disks give 1, 15 give 2 because the remainder rounds up, 200 would give 20 but are capped at
// 8, and 0 disks still give 1.
std::string lower_violation(const std::string& g, int n, int s, int l) {
    return " ztra_spares VIOLATION:\n\t This disk group (" + g + ") has (" + N(n) + ") disk(s) and (" + N(s) +
           ") allocated\n\t as spare disks. It is recommended that a disk group with\n\t (" + N(n) +
           ") disk(s) have at least (" + N(l) + ") disk(s) allocated as spare\n\t disks.\n" + kEnd;
}
// This PASS appears only when s exceeds l. When s equals l, no lower line is printed and
// plain_pass follows the upper finding instead, as in n 10, s 1 with l 1.
std::string lower_pass(const std::string& g, int n, int s, int l) {
    return " ztra_spares PASS:\n\t This disk group (" + g +
           ") meets the minimum requirement of\n\t having more than 10% of it's disks allocated as spares.\n\t This "
           "disk group (" + g + ") has (" + N(n) + ") disk(s) and (" + N(s) +
           ") disk(s)\n\t allocated as spare disks, which is greater than the\n\t recommended number of spare disks (" +
           N(l) + ").\n" + kEnd;
}
// u is the recommended count of spares from the upper divisor: 200 disks give 10, 10 give 1, and
// with divisor 1 three disks give 4.
std::string upper_pass(const std::string& g, int n, int s, int u) {
    return " ztra_spares PASS:\n\t This disk group (" + g +
           ") meets the minimum requirement of not\n\t having more than a maximum of 3 spare disks, and if more\n\t "
           "than 3 spare disks are allocated, then the number of spares\n\t should not be more than 20% of all the "
           "disks in the disk group.\n\t This disk group (" + g + ") has (" + N(n) + ") disk(s) and (" + N(s) +
           ")\n\t allocated as spare disks. Ideally, it is recommended that a\n\t disk group with (" + N(n) +
           ") disk(s) have (" + N(u) + ") disk(s)\n\t allocated as spare disks.\n" + kEnd;
}
// Expected only with more than three spares that are also more than a fifth of the disks: n 200
// passes with 40 spares and fails with 41, and n 4 with 4 spares fails.
std::string upper_violation(const std::string& g, int n, int s, int u) {
    return " ztra_spares VIOLATION:\n\t This disk group (" + g + ") has (" + N(n) + ") disk(s) and (" + N(s) +
           ")\n\t allocated as spare disks. It is recommended that a\n\t disk group with (" + N(n) + ") disk(s) have (" +
           N(u) + ") disk(s)\n\t allocated as spare disks.\n" + kEnd;
}
std::string plain_pass(const std::string& g, int n, int s) {
    return " ztra_spares PASS:\n\t This disk group (" + g + ") has (" + N(n) + ") disks and (" + N(s) +
           ")\n\t allocated as spare disks\n" + kEnd;
}
// Compares the largest spare with the largest non-spare. This PASS is the only finding not
// followed by kEnd, so a report that ends with it goes straight to the closing newline.
std::string size_pass(const std::string& g, const std::string& spare, const std::string& other) {
    return " ztra_spares PASS:\n\t This disk group (" + g + ") the largest spare disk is of\n\t VM size (" + spare +
           "), which is larger or equal to the\n\t largest non-spare disk of VM size (" + other +
           ").  It is\n\t recommended that there are spare disks available\n\t which are at least as large as the "
           "largest non-spare\n\t disk.\n";
}
std::string size_violation(const std::string& g, const std::string& spare, const std::string& other) {
    return " ztra_spares VIOLATION:\n\t This disk group (" + g + ") the largest spare disk is of\n\t VM size (" + spare +
           "), which is smaller than the largest\n\t non-spare disk of VM size (" + other +
           ").  It is recommended\n\t that there are spare disks available which are at least\n\t as large as the "
           "largest non-spare disk.\n" + kEnd;
}
// Refusal printed for a divisor outside 1..2147483647, with the argument echoed as typed.
std::string out_of_range(const std::string& v) {
    return hdr(kRule, "ERROR", 337, v + ": Length number is out of range\n");
}

// One run of ztra_spares: the description served by the simulated daemon, the arguments, the
// expected standard output and error, and the exit status.
struct Case {
    const char* name;
    std::string desc;
    std::vector<std::string> argv;  // after the program
    std::string out, err;
    int status;
    // Options for the simulated daemon, such as -i code:status=value to make a request of that
    // code fail.
    std::vector<std::string> daemon = {};  // daemon options (injections)
    // False for runs that must end before the probe or that test the daemon's absence; the daemon
    // is then not started.
    bool daemon_up = true;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", c.desc);
        // Each case gets an empty TUNEABLE section so the defaults file opens and the built-in
        // divisors apply.
        sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
        if (c.daemon_up) {
            // ASSERT returns from run_cases itself, so a daemon that fails to start also ends
            // every remaining case, not just this one.
            ASSERT_GT(ztsim_test::start_configd(sb, c.daemon), 0);
        }
        std::vector<std::string> argv = {zt_test::bin_path(kRule)};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        zt_test::RunOptions o;
        // Each run is bounded at 30 seconds.
        o.timeout_sec = 30;
        zt_test::RunResult r = sb.run(argv, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// The size every disk made by group() has, through disk()'s default publen.
const std::string kSize = "1000";

TEST(SparesRule, CountBoundaries) {
    // With equal sizes, a group with spares gets the size PASS, a group with no spares gets no
    // size line, and a group of only spares compares against a non-spare size of 0. With both
    // divisors at 2147483647, both recommendations fall to 1. Under -v, Done comes before the
    // closing newline.
    std::vector<Case> cases = {
        {"n 10, s 1", group("g", 10, 1), {"run"}, "",
         kHead + upper_pass("g", 10, 1, 1) + plain_pass("g", 10, 1) + size_pass("g", kSize, kSize) + "\n", 0},
        {"n 10, s 0", group("g", 10, 0), {"run"}, "",
         kHead + lower_violation("g", 10, 0, 1) + upper_pass("g", 10, 0, 1) + "\n", 0},
        {"n 15, s 2: a remainder of 5 rounds up", group("g", 15, 2), {"run"}, "",
         kHead + upper_pass("g", 15, 2, 2) + plain_pass("g", 15, 2) + size_pass("g", kSize, kSize) + "\n", 0},
        {"n 15, s 1", group("g", 15, 1), {"run"}, "",
         kHead + lower_violation("g", 15, 1, 2) + upper_pass("g", 15, 1, 2) + size_pass("g", kSize, kSize) + "\n", 0},
        {"n 200, s 9: lower 20 capped at 8", group("g", 200, 9), {"run"}, "",
         kHead + lower_pass("g", 200, 9, 8) + upper_pass("g", 200, 9, 10) + size_pass("g", kSize, kSize) + "\n", 0},
        {"n 200, s 40: a fifth of the disks", group("g", 200, 40), {"run"}, "",
         kHead + lower_pass("g", 200, 40, 8) + upper_pass("g", 200, 40, 10) + size_pass("g", kSize, kSize) + "\n", 0},
        {"n 200, s 41", group("g", 200, 41), {"run"}, "",
         kHead + lower_pass("g", 200, 41, 8) + upper_violation("g", 200, 41, 10) + size_pass("g", kSize, kSize) + "\n",
         0},
        {"n 10, s 3: at most 3 always passes", group("g", 10, 3), {"run"}, "",
         kHead + lower_pass("g", 10, 3, 1) + upper_pass("g", 10, 3, 1) + size_pass("g", kSize, kSize) + "\n", 0},
        {"n 4, s 4: only spares", group("g", 4, 4), {"run"}, "",
         kHead + lower_pass("g", 4, 4, 1) + upper_violation("g", 4, 4, 1) + size_pass("g", kSize, "0") + "\n", 0},
        {"no disks", dg("g", 1, 1, 0), {"run"}, "",
         kHead + lower_violation("g", 0, 0, 1) + upper_pass("g", 0, 0, 1) + "\n", 0},
        {"lower divisor 1 gives n + 1, capped at 8", group("g", 10, 1), {"run", "min_disk_spare_ratio=1"}, "",
         kHead + lower_violation("g", 10, 1, 8) + upper_pass("g", 10, 1, 8) + size_pass("g", kSize, kSize) + "\n", 0},
        {"upper divisor 1: n 3, s 3", group("g", 3, 3), {"run", "max_disk_spare_ratio=1"}, "",
         kHead + lower_pass("g", 3, 3, 1) + upper_pass("g", 3, 3, 4) + size_pass("g", kSize, "0") + "\n", 0},
        {"divisors of 2147483647", group("g", 10, 1),
         {"run", "max_disk_spare_ratio=2147483647", "min_disk_spare_ratio=2147483647"}, "",
         kHead + upper_pass("g", 10, 1, 1) + plain_pass("g", 10, 1) + size_pass("g", kSize, kSize) + "\n", 0},
        {"groups in order, -v: Done before the closing line", group("a", 10, 0) + group("b", 10, 1), {"-v", "run"}, "",
         "(ztra_spares) Start...\n" + kHead + lower_violation("a", 10, 0, 1) + upper_pass("a", 10, 0, 1) +
             upper_pass("b", 10, 1, 1) + plain_pass("b", 10, 1) + size_pass("b", kSize, kSize) +
             "(ztra_spares) Done...\n\n",
         0},
    };
    run_cases(cases);
}

// Setting min_disk_spare_ratio to the disk count keeps the lower recommendation at 1, so these
// cases isolate the size finding. A spare of 1999 against a non-spare of 2000 violates, and d3 of
// size 5 is not the largest. Sizes compare unsigned, so the spare of 2^63 beats 1000 while being
// printed as negative, and spares of size 0 give no size line.
TEST(SparesRule, Sizes) {
    const std::string big = "9223372036854775808";  // the top bit: larger unsigned, negative as printed
    run_cases({
        {"a smaller spare", dg("g") + disk("g", "d1", 0, "2000") + disk("g", "d2", 1, "1999") + disk("g", "d3", 0, "5"),
         {"run", "min_disk_spare_ratio=3"}, "",
         kHead + upper_pass("g", 3, 1, 1) + plain_pass("g", 3, 1) + size_violation("g", "1999", "2000") + "\n", 0},
        {"the largest of several spares; equal sizes pass",
         dg("g") + disk("g", "d1", 1, "10") + disk("g", "d2", 0, "30") + disk("g", "d3", 1, "30"),
         {"run", "min_disk_spare_ratio=3"}, "",
         kHead + lower_pass("g", 3, 2, 1) + upper_pass("g", 3, 2, 1) + size_pass("g", "30", "30") + "\n", 0},
        {"sizes compare unsigned", dg("g") + disk("g", "d1", 0, "1000") + disk("g", "d2", 1, big),
         {"run", "min_disk_spare_ratio=2"}, "",
         kHead + upper_pass("g", 2, 1, 1) + plain_pass("g", 2, 1) + size_pass("g", "-9223372036854775808", "1000") +
             "\n",
         0},
        {"spares of size 0: no size line", dg("g") + disk("g", "d1", 1, "0") + disk("g", "d2", 0, "10"),
         {"run", "min_disk_spare_ratio=2"}, "", kHead + upper_pass("g", 2, 1, 1) + plain_pass("g", 2, 1) + "\n", 0},
    });
}

// Divisors whose value is not 1..2147483647 end the run before the probe,
// the first of the table first.
TEST(SparesRule, RefusedDivisors) {
    const std::string g = group("g", 10, 1);
    // Unlike the ztra_dg1 threshold, which keeps only its low 32 bits, 4294967316 is refused whole
    // rather than read as 20. The max divisor is checked before the min one, and -v prints Start
    // before the refusal; every refusal exits with status 2.
    run_cases({
        {"0", g, {"run", "min_disk_spare_ratio=0"}, "", out_of_range("0"), 2, {}, false},
        {"2^31", g, {"run", "max_disk_spare_ratio=2147483648"}, "", out_of_range("2147483648"), 2, {}, false},
        {"2^32 + 20 although its low 32 bits are 20", g, {"run", "min_disk_spare_ratio=4294967316"}, "",
         out_of_range("4294967316"), 2, {}, false},
        {"2^32 - 1", g, {"run", "max_disk_spare_ratio=4294967295"}, "", out_of_range("4294967295"), 2, {}, false},
        {"both: the first of the table, whatever the word order", g,
         {"-v", "run", "min_disk_spare_ratio=0", "max_disk_spare_ratio=2147483648"}, "",
         "(ztra_spares) Start...\n" + out_of_range("2147483648"), 2, {}, false},
    });
}

// Disks without a device: "name state[ qualifier]" on the standard output
// after the report, in the daemon's order.
TEST(SparesRule, DisksWithoutDevice) {
    // rootdg has one disk with a device and three without. gone, removed and reserved, prints
    // removed reserved; lost, failing and a spare, prints failed spare; and plain, with no flag,
    // prints just failed.
    const std::string root = dg("rootdg", 1, 1, 4) + disk("rootdg", "r1", 0) +
                             disk("rootdg", "gone", 0, "1000", "", {"removed", "reserved"}) +
                             disk("rootdg", "lost", 1, "1000", "", {"failing"}) +
                             disk("rootdg", "plain", 0, "1000", "");
    // other has no spares: hot shows failing rather than nohotuse, rsvd shows allocrsvd, and rm
    // shows only removed.
    const std::string other = dg("other", 1, 1, 4) + disk("other", "o1", 0) +
                              disk("other", "hot", 0, "1000", "", {"failing", "nohotuse"}) +
                              disk("other", "rsvd", 0, "1000", "", {"allocrsvd"}) +
                              disk("other", "rm", 0, "1000", "", {"removed"});
    // Disks without a device still count in the findings: rootdg has 4 disks and 1 spare, the
    // failing lost.
    const std::string rootfind = kHead + upper_pass("rootdg", 4, 1, 1) + plain_pass("rootdg", 4, 1) +
                                 size_pass("rootdg", kSize, kSize);
    // No kHead here, because other's findings follow rootdg's in the same report; with -g other
    // the header is added in front.
    const std::string otherfind = lower_violation("other", 4, 0, 1) + upper_pass("other", 4, 0, 1);
    run_cases({
        {"every group", root + other, {"run"},
         "gone removed reserved\nlost failed spare\nplain failed\nhot failed failing\nrsvd failed allocrsvd\n"
         "rm removed\n",
         rootfind + otherfind + "\n", 0},
        {"reserved and spare: the first qualifier in order",
         dg("g", 1, 1, 2) + disk("g", "d1", 0) + disk("g", "both", 1, "1000", "", {"reserved"}), {"run"},
         "both failed reserved\n",
         kHead + upper_pass("g", 2, 1, 1) + plain_pass("g", 2, 1) + size_pass("g", kSize, kSize) + "\n", 0},
        {"-g names a group other than the daemon's default", root + other, {"-g", "other", "run"},
         "hot failed failing\nrsvd failed allocrsvd\nrm removed\n", kHead + otherfind + "\n", 0},
    });
}

// The daemon step asks for the disk media records of every group, or of the
// -g group by its name, never for the channel's current group.
TEST(SparesRule, RequestsOnTheWire) {
    // Four bytes of a value in the host's byte order, since the logged payloads are compared raw.
    auto u32s = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::string desc = group("rootdg", 10, 1) + group("other", 10, 1);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "-g other" : "every group");
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", desc);
        sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
        // -l makes the daemon log each request to that file so the test can read them back
        // afterwards.
        ASSERT_GT(ztsim_test::start_configd(sb, {"-l", "/etc/zt/reqlog"}), 0);
        std::vector<std::string> argv = {zt_test::bin_path(kRule), "run"};
        if (named) argv.insert(argv.begin() + 1, {"-g", "other"});
        zt_test::RunResult r = sb.run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        auto log = ztsim_test::read_reqlog(sb.host_path("/etc/zt/reqlog"));
        // Requests are split by code: 69 is expected for the every-group form and 70 for the
        // by-name form, going by which one each run produces.
        auto all = ztsim_test::of_code(log, 69), by_name = ztsim_test::of_code(log, 70);
        if (named) {
            EXPECT_TRUE(all.empty());
            ASSERT_EQ(by_name.size(), 1u);
            // std::string("other", 6) copies six bytes, so the expected name carries its
            // terminating NUL, and the 6 before it is that length.
            EXPECT_EQ(by_name[0].payload, u32s(0x418) + u32s(6) + std::string("other", 6));
        } else {
            EXPECT_TRUE(by_name.empty());
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].payload, u32s(0x418) + u32s(2));
        }
    }
}

TEST(SparesRule, DaemonFailures) {
    const std::string g = group("g", 10, 1) + dg("old", 0);
    // The findings are printed before the daemon request, so a refused request shows the whole
    // report and then the error.
    const std::string report = kHead + upper_pass("g", 10, 1, 1) + plain_pass("g", 10, 1) +
                               size_pass("g", kSize, kSize) + "\n";
    // Without a daemon the run ends with status 3 before -g is checked; with one, -g old is
    // refused with status 7. An injected refusal of request code 1 gives status 4, of code 69
    // status 5, and of code 70 status 11.
    run_cases({
        {"no daemon", g, {"run"}, "",
         hdr(kRule, "ERROR", 684, "IPC failure: Configuration daemon is not accessible\n"), 3, {}, false},
        {"no daemon, -g of a deported group: the probe comes first", g, {"-g", "old", "run"}, "",
         hdr(kRule, "ERROR", 684, "IPC failure: Configuration daemon is not accessible\n"), 3, {}, false},
        {"-g of a deported group", g, {"-g", "old", "run"}, "",
         ztra_expect::not_valid(kRule, "old"), 7},
        {"connect refused: the channel's failure report", g, {"run"}, "",
         hdr(kRule, "ERROR", 10128, " Configuration daemon can't speak protocol version\n"), 4, {"-i", "1:status=11"}},
        {"all disk groups refused", g, {"run"}, "",
         report + hdr(kRule, "ERROR", 462, "Cannot get records from ztconfigd: Memory allocation failure\n"), 5,
         {"-i", "69:status=12"}},
        {"the named group refused", g, {"-g", "g", "run"}, "",
         report + hdr(kRule, "ERROR", 462, "Cannot get records from ztconfigd: Record not in disk group\n"), 11,
         {"-i", "70:status=67"}},
    });
}

// These keywords run with no daemon and no description. check shows the built-in 20 and 10 even
// when another max_disk_spare_ratio is given.
TEST(SparesRule, KeywordTexts) {
    // Dash line written right after each title, with no leading space.
    const std::string d58 = "----------------------------------------------------------";
    run_cases({
        {"check shows the built-in defaults", "", {"check", "max_disk_spare_ratio=5"}, "",
         "\n" + hdr(kRule, "INFO", 10281, " ztra_spares - TUNEABLES\n" + d58 +
                                               "\n\tmax_disk_spare_ratio - (20) max. percent of spare disks\n\t"
                                               "min_disk_spare_ratio - (10) min. percent of spare disks\n") +
             "\n",
         0, {}, false},
        {"list", "", {"list"}, "",
         "\n" + hdr(kRule, "INFO", 10264,
                    " ztra_spares - TUNEABLES default values\n" + d58 +
                        "\n\tmax_disk_spare_ratio - max. percentage of spare disks in the\n\t                       "
                        "disk group.  Warn if the number of\n\t                       spare disks is less than this "
                        "percent\n\tmin_disk_spare_ratio - min. percentage of spare disks in the\n\t              "
                        "         disk group.  Warn if the number of\n\t                       spare disks is "
                        "greater than this percent\n") +
             "\n",
         0, {}, false},
        {"info", "", {"info"}, "",
         "\n" + hdr(kRule, "INFO", 10238,
                    " ztra_spares - DESCRIPTION\n--------------------------------------------------\n\nThis rule "
                    "checks that the number of spare disks in a\ndisk group is within the \"VM best practices\" "
                    "thresholds.\n") +
             "\n",
         0, {}, false},
        {"attributes", "", {"help", "attrs"}, "",
         "Attributes for this command:\n\n max_disk_spare_ratio=number\tSet the max percent of spare disks "
         "threshold.\n min_disk_spare_ratio=number\tSet the min percent of spare disks threshold.\n",
         0, {}, false},
    });
}

// The bundled sample: rootdg's removed disk and bigdg's disk without a
// device, on the standard output.
TEST(SparesRule, BundledSample) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    // Started with no options, so the daemon serves the sample without injected failures.
    ASSERT_GT(ztsim_test::start_configd(sb), 0);
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    EXPECT_EQ(r.out, "disk24 removed\nbig150 failed nohotuse\n");
    EXPECT_EQ(r.status, 0);
    // With -g sandg no disk line is expected, so the two lines above come from other groups.
    r = sb.run({zt_test::bin_path(kRule), "-g", "sandg", "run"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
