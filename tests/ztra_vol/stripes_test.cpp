// ztra_stripes1, ztra_stripes2 and ztra_raid5 as real programs in the sandbox:
// findings at the boundaries and for the top-bit values, the limits of the
// stripe unit, the skipped layouts, no or unknown disk groups, the keyword
// texts, and their reports on the bundled sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "snapfix.h"
#include "stripefix.h"
#include "ztra_expect.h"

using namespace stripefix;
using snapfix::dg;

namespace {

// The three rule names; head compares its argument with them to pick the dash line, and any name
// other than S1 or S2 gets the ztra_raid5 form.
const std::string S1 = "ztra_stripes1", S2 = "ztra_stripes2", R5 = "ztra_raid5";

// Expected start of a run report: the RESULTS line under message id 5511, built by info, then a
// dash line whose length belongs to the rule. For S1 and S2 an empty line follows the dashes; for
// ztra_raid5 the line is kDash58 with no empty line, so the first finding follows at once.
std::string head(const std::string& rule) {
    std::string dash = rule == S1 ? " --------------------------------------------------\n\n"
                       : rule == S2 ? " -----------------------------------------\n\n"
                                    : " " + kDash58 + "\n";
    return info(rule, 5511, " " + rule + " - RESULTS \n") + dash;
}

// One ztra_stripes1 finding for volume v of group g; ok picks PASS or VIOLATION. size and u are
// given as the program prints them, so a unit stored as 0x80000004 is passed as -2147483644, its
// signed 32-bit value (-2147483648 + 4). The two texts break their lines at different words
// ("contains\n\t a" against "contains a\n\t"), and reports are compared exactly, so both must stay
// as written.
std::string unit(bool ok, const std::string& g, const std::string& v, const std::string& size, const std::string& u) {
    if (ok)
        return " ztra_stripes1 PASS:\n\t Disk group (" + g + ") Stripe volume (" + v +
               ") contains\n\t a stripe unit size (" + size + ") which is a multiple of\n\t the default stripe unit size (" +
               u + ")\n";
    return " ztra_stripes1 VIOLATION:\n\t Disk group (" + g + ") Stripe volume (" + v +
           ") contains a\n\t stripe unit size (" + size + ") which is not a multiple of\n\t the default stripe unit size (" +
           u + ")\n";
}

// The line for a group with no stripe volume, shared by ztra_stripes1 and ztra_stripes2 through
// rule; ztra_raid5 has its own wording in no_raid5.
std::string no_stripes(const std::string& rule, const std::string& g) {
    return " " + rule + " INFO:\n\t Disk group (" + g + ") does not have any stripe volumes\n";
}

// A ztra_stripes2 pass names only the column count, while the two violation texts below also print
// the limit that was crossed.
std::string cols_ok(const std::string& g, const std::string& v, const std::string& n) {
    return " ztra_stripes2 PASS:\n\t Disk group (" + g + ") stripe volume (" + v + ") contains\n\t (" + n +
           ") columns which is okay\n";
}
std::string cols_narrow(const std::string& g, const std::string& v, const std::string& n, const std::string& lim) {
    return " ztra_stripes2 VIOLATION:\n\t Disk group (" + g + ") stripe volume (" + v + ") contains\n\t (" + n +
           ") columns which is lower than the stripe volume\n\t width default (" + lim + ")\n";
}
// Unlike cols_narrow, the second line here starts with a tab and no space before Disk group; the
// expected text keeps this so the exact comparison holds.
std::string cols_wide(const std::string& g, const std::string& v, const std::string& n, const std::string& lim) {
    return " ztra_stripes2 VIOLATION:\n\tDisk group (" + g + ") stripe volume (" + v + ") contains\n\t (" + n +
           ") columns which is greater than the stripe volume\n\t width default (" + lim + ")\n";
}

// The ztra_raid5 texts follow the ztra_stripes2 ones but say RAID5 volume and break their lines
// elsewhere; lim is passed as printed, which for this rule can be a whole 64-bit value such as
// 4294967296.
std::string r5_ok(const std::string& g, const std::string& v, const std::string& n) {
    return " ztra_raid5 PASS:\n\t Disk group (" + g + ") RAID5 volume (" + v + ") contains (" + n +
           ") columns\n\t which is okay\n";
}
std::string r5_narrow(const std::string& g, const std::string& v, const std::string& n, const std::string& lim) {
    return " ztra_raid5 VIOLATION:\n\t Disk group (" + g + ") RAID5 volume (" + v + ") contains (" + n +
           ") columns\n\t which is lower than the RAID5 volume width default (" + lim + ")\n";
}
std::string r5_wide(const std::string& g, const std::string& v, const std::string& n, const std::string& lim) {
    return " ztra_raid5 VIOLATION:\n\t Disk group (" + g + ") RAID5 volume (" + v + ") contains (" + n +
           ") columns\n\t which is greater than the RAID5 volume width default (" + lim + ")\n";
}
// Printed for a group without RAID-5 volumes even when the group holds stripe volumes, as the
// two-group case in Raid5Columns shows.
std::string no_raid5(const std::string& g) {
    return " ztra_raid5 INFO:\n\t Disk group (" + g + ") does not have any RAID5 volumes\n";
}

// Stripe volumes with the units 128, 12, 0 and 0x80000004, one of type 4,
// and volumes of every other layout.
const std::string kUnits = dg("dg01") + volume("dg01", "u128", kStriped, "4", "128") +
                           volume("dg01", "u12", kStriped, "4", "12") + volume("dg01", "u0", kStriped, "4", "0") +
                           volume("dg01", "utop", kStriped, "4", "0x80000004") +
                           volume("dg01", "upro", kStripedPro, "4", "64") + volume("dg01", "r5", kRaid5, "4", "12") +
                           volume("dg01", "cat", kConcat, "1", "12") + volume("dg01", "catpro", kConcatPro, "1", "12") +
                           volume("dg01", "rel", kRelayout, "1", "12") + volume("dg01", "mix", kMixed, "2", "12") +
                           volume("dg01", "unk", 0, "2", "12");

// Each stripe unit must be a multiple of the default unit. With the built-in 8, 128 % 8 == 0
// passes, 12 % 8 == 4 fails, 0 passes and -2147483644 % 8 == -4 fails. upro of the striped-pro
// layout is reported like the plain stripes, while the RAID-5, concat, concat-pro, relayout, mixed
// and type 0 volumes give no line at all.
TEST(StripeUnit, Findings) {
    const std::string h = head(S1);
    // Findings for the built-in default 8, in the order the volumes appear in kUnits; the skipped
    // layouts leave no gap.
    const std::string all8 = unit(true, "dg01", "u128", "128", "8") + unit(false, "dg01", "u12", "12", "8") +
                             unit(true, "dg01", "u0", "0", "8") + unit(false, "dg01", "utop", "-2147483644", "8") +
                             unit(true, "dg01", "upro", "64", "8");
    // Each case holds a name, the description, the arguments, the expected report, the exit status
    // and, in one case, the text of a defaults file. With unit 1 every value divides; with
    // 2147483647 only 0 is a multiple; with 12 from the file, 128 % 12 == 8 and 64 % 12 == 4 fail
    // while 12 and 0 pass. A group of only RAID-5 and concat volumes gets the same no-stripes line
    // as an empty group. With -g only other is reported, and -v puts the Start and Done lines
    // around the report.
    run_cases({
        {"units 128, 12, 0 and top bit against 8; other layouts skipped", kUnits, {"ztra_stripes1", "run"},
         h + all8 + "\n", 0},
        {"unit 1: everything is a multiple", kUnits, {"ztra_stripes1", "run", "default_stripeunit=1"},
         h + unit(true, "dg01", "u128", "128", "1") + unit(true, "dg01", "u12", "12", "1") +
             unit(true, "dg01", "u0", "0", "1") + unit(true, "dg01", "utop", "-2147483644", "1") +
             unit(true, "dg01", "upro", "64", "1") + "\n",
         0},
        {"largest unit 2147483647", kUnits, {"ztra_stripes1", "run", "default_stripeunit=2147483647"},
         h + unit(false, "dg01", "u128", "128", "2147483647") + unit(false, "dg01", "u12", "12", "2147483647") +
             unit(true, "dg01", "u0", "0", "2147483647") + unit(false, "dg01", "utop", "-2147483644", "2147483647") +
             unit(false, "dg01", "upro", "64", "2147483647") + "\n",
         0},
        {"unit 12 from the defaults file", kUnits, {"ztra_stripes1", "run"},
         h + unit(false, "dg01", "u128", "128", "12") + unit(true, "dg01", "u12", "12", "12") +
             unit(true, "dg01", "u0", "0", "12") + unit(false, "dg01", "utop", "-2147483644", "12") +
             unit(false, "dg01", "upro", "64", "12") + "\n",
         0, "[TUNEABLE]\nztra_stripes1,default_stripeunit=12\n"},
        {"a group with only RAID-5 and concat volumes, then one without volumes",
         dg("r") + volume("r", "r5", kRaid5) + volume("r", "c", kConcat) + dg("empty"), {"ztra_stripes1", "run"},
         h + no_stripes(S1, "r") + no_stripes(S1, "empty") + "\n", 0},
        {"-g selects one group; -v frames the report", kUnits + dg("other") + volume("other", "o", kStriped, "4", "12"),
         {"ztra_stripes1", "-v", "-g", "other", "run"},
         start(S1) + h + unit(false, "other", "o", "12", "8") + done(S1) + "\n", 0},
    });
}

// The unit divides: values whose low 32 bits are not a positive int are
// refused after the values are resolved and before the object bus is asked.
TEST(StripeUnit, UnitOutOfRange) {
    // Every refused value ends with status 2 and only the out_of_range text. 2^31 and 2^32-1 have
    // low 32 bits that are negative as an int, and 2^32 has low bits 0. 1024g is 2^40 bytes, shown
    // as 2^40 / 512 = 2147483648 sectors, so it is refused like 2^31. With -v the Start line comes
    // first, so a file value is refused after the run has begun. A run word of 64 replaces the
    // file's 0, which then causes no error; 8x is no length at all and gets message 334 instead.
    run_cases({
        {"0", "", {"ztra_stripes1", "run", "default_stripeunit=0"}, out_of_range(S1, "0"), 2},
        {"2^32", "", {"ztra_stripes1", "run", "default_stripeunit=4294967296"}, out_of_range(S1, "4294967296"), 2},
        {"2^32-1", "", {"ztra_stripes1", "run", "default_stripeunit=4294967295"}, out_of_range(S1, "4294967295"), 2},
        {"2^31", "", {"ztra_stripes1", "run", "default_stripeunit=2147483648"}, out_of_range(S1, "2147483648"), 2},
        {"a size shown as its value in sectors", "", {"ztra_stripes1", "run", "default_stripeunit=1024g"},
         out_of_range(S1, "2147483648"), 2},
        {"from the defaults file, after the Start line", kUnits, {"ztra_stripes1", "-v", "run"},
         start(S1) + out_of_range(S1, "0"), 2, "[TUNEABLE]\nztra_stripes1,default_stripeunit=0\n"},
        {"from the -d file", kUnits, {"ztra_stripes1", "-d", "/etc/default/ztra", "run"}, out_of_range(S1, "0"), 2,
         "[TUNEABLE]\nztra_stripes1,default_stripeunit=0\n"},
        {"a run word wins over a refused file value", kUnits, {"ztra_stripes1", "run", "default_stripeunit=64"},
         head(S1) + unit(true, "dg01", "u128", "128", "64") + unit(false, "dg01", "u12", "12", "64") +
             unit(true, "dg01", "u0", "0", "64") + unit(false, "dg01", "utop", "-2147483644", "64") +
             unit(true, "dg01", "upro", "64", "64") + "\n",
         0, "[TUNEABLE]\nztra_stripes1,default_stripeunit=0\n"},
        {"not a size", "", {"ztra_stripes1", "run", "default_stripeunit=8x"},
         ztra_expect::hdr(S1, "ERROR", 334, "8x: Invalid length specification\n"), 2},
    });
}

// ztra_stripes2 compares each stripe volume's column count, as a signed 32-bit value, with
// too_narrow_stripe and too_wide_stripe, built in as 3 and 16; 0x80000000 columns is printed as
// -2147483648 and is therefore narrow.
TEST(StripeColumns, Findings) {
    // c16 is striped-pro and is judged like the plain stripes; r5 and mix give no line.
    const std::string cols = dg("dg01") + volume("dg01", "c2", kStriped, "2") + volume("dg01", "c3", kStriped, "3") +
                             volume("dg01", "c16", kStripedPro, "16") + volume("dg01", "c17", kStriped, "17") +
                             volume("dg01", "c9", kStriped, "9") + volume("dg01", "c10", kStriped, "10") +
                             volume("dg01", "c0", kStriped, "0") + volume("dg01", "ctop", kStriped, "0x80000000") +
                             volume("dg01", "r5", kRaid5, "1") + volume("dg01", "mix", kMixed, "40");
    const std::string h = head(S2);
    // There is one line per volume, and the narrow test comes first. With narrow 10 and wide 5, c9
    // is both below 10 and above 5 but gets only the narrow line, and c10, not below 10, is wide.
    // Limits are cut to their low 32 bits and printed that way: 4294967297 becomes 1 and
    // 4294967295 becomes -1. So c0 passes (0 is neither below -1 nor above 1) and ctop at
    // -2147483648 is narrow. A group of only RAID-5 volumes gets the no-stripes line.
    run_cases({
        {"defaults: 2 narrow, 3 and 16 pass, 17 wide; the top bit is negative", cols, {"ztra_stripes2", "run"},
         h + cols_narrow("dg01", "c2", "2", "3") + cols_ok("dg01", "c3", "3") + cols_ok("dg01", "c16", "16") +
             cols_wide("dg01", "c17", "17", "16") + cols_ok("dg01", "c9", "9") + cols_ok("dg01", "c10", "10") +
             cols_narrow("dg01", "c0", "0", "3") + cols_narrow("dg01", "ctop", "-2147483648", "3") + "\n",
         0},
        {"narrow 10 and wide 5: every volume violates, narrow first", cols,
         {"ztra_stripes2", "run", "too_narrow_stripe=10", "too_wide_stripe=5"},
         h + cols_narrow("dg01", "c2", "2", "10") + cols_narrow("dg01", "c3", "3", "10") +
             cols_wide("dg01", "c16", "16", "5") + cols_wide("dg01", "c17", "17", "5") +
             cols_narrow("dg01", "c9", "9", "10") + cols_wide("dg01", "c10", "10", "5") +
             cols_narrow("dg01", "c0", "0", "10") + cols_narrow("dg01", "ctop", "-2147483648", "10") + "\n",
         0},
        {"limits use their low 32 bits: 2^32+1 is 1, 2^32-1 is -1", cols,
         {"ztra_stripes2", "run", "too_wide_stripe=4294967297", "too_narrow_stripe=4294967295"},
         h + cols_wide("dg01", "c2", "2", "1") + cols_wide("dg01", "c3", "3", "1") +
             cols_wide("dg01", "c16", "16", "1") + cols_wide("dg01", "c17", "17", "1") +
             cols_wide("dg01", "c9", "9", "1") + cols_wide("dg01", "c10", "10", "1") + cols_ok("dg01", "c0", "0") +
             cols_narrow("dg01", "ctop", "-2147483648", "-1") + "\n",
         0},
        {"only RAID-5 volumes: the stripe lines", dg("r") + volume("r", "r5", kRaid5, "5"), {"ztra_stripes2", "run"},
         h + no_stripes(S2, "r") + "\n", 0},
    });
}

// ztra_raid5 judges RAID-5 volumes only, with the built-in limits 4 and 8; the stripe volume s and
// the mixed volume m give no line.
TEST(Raid5Columns, Findings) {
    const std::string cols = dg("dg01") + volume("dg01", "c3", kRaid5, "3") + volume("dg01", "c4", kRaid5, "4") +
                             volume("dg01", "c8", kRaid5, "8") + volume("dg01", "c9", kRaid5, "9") +
                             volume("dg01", "c0", kRaid5, "0") + volume("dg01", "ctop", kRaid5, "0x80000000") +
                             volume("dg01", "s", kStriped, "1") + volume("dg01", "m", kMixed, "20");
    const std::string h = head(R5);
    // Here limits are compared as whole 64-bit values and printed in full: with wide 2^32, 9
    // columns pass, and with narrow 2^32 even c0 is narrow, which a limit cut to its low bits (0)
    // would not make it. 8g is 2^33 bytes, or 16777216 sectors, and set above a wide limit of 2 it
    // makes every volume narrow. A volume of 0 columns still counts as found. A bad value on a
    // ztra_raid5log3 line ends ztra_raid5 with status 2, while ztra_raid5log1 runs on.
    run_cases({
        {"defaults: 3 and 0 narrow, 4 and 8 pass, 9 wide; the top bit is negative", cols, {"ztra_raid5", "run"},
         h + r5_narrow("dg01", "c3", "3", "4") + r5_ok("dg01", "c4", "4") + r5_ok("dg01", "c8", "8") +
             r5_wide("dg01", "c9", "9", "8") + r5_narrow("dg01", "c0", "0", "4") +
             r5_narrow("dg01", "ctop", "-2147483648", "4") + "\n",
         0},
        {"limits are whole 64-bit values: wide 2^32 lets 9 columns pass", cols,
         {"ztra_raid5", "run", "too_wide_raid5=4294967296", "too_narrow_raid5=0"},
         h + r5_ok("dg01", "c3", "3") + r5_ok("dg01", "c4", "4") + r5_ok("dg01", "c8", "8") +
             r5_ok("dg01", "c9", "9") + r5_ok("dg01", "c0", "0") +
             r5_narrow("dg01", "ctop", "-2147483648", "0") + "\n",
         0},
        {"narrow 2^32, whose low 32 bits are 0: every volume is narrow", cols,
         {"ztra_raid5", "run", "too_narrow_raid5=4294967296"},
         h + r5_narrow("dg01", "c3", "3", "4294967296") + r5_narrow("dg01", "c4", "4", "4294967296") +
             r5_narrow("dg01", "c8", "8", "4294967296") + r5_narrow("dg01", "c9", "9", "4294967296") +
             r5_narrow("dg01", "c0", "0", "4294967296") + r5_narrow("dg01", "ctop", "-2147483648", "4294967296") +
             "\n",
         0},
        {"narrow above wide", cols, {"ztra_raid5", "run", "too_narrow_raid5=8g", "too_wide_raid5=2"},
         h + r5_narrow("dg01", "c3", "3", "16777216") + r5_narrow("dg01", "c4", "4", "16777216") +
             r5_narrow("dg01", "c8", "8", "16777216") + r5_narrow("dg01", "c9", "9", "16777216") +
             r5_narrow("dg01", "c0", "0", "16777216") + r5_narrow("dg01", "ctop", "-2147483648", "16777216") + "\n",
         0},
        {"a group with RAID-5 volumes, then one without", dg("a") + volume("a", "r", kRaid5, "5") + dg("b") +
             volume("b", "s", kStriped, "5"),
         {"ztra_raid5", "run"}, h + r5_ok("a", "r", "5") + no_raid5("b") + "\n", 0},
        {"a RAID-5 volume of 0 columns counts as found", dg("a") + volume("a", "r", kRaid5, "0"), {"ztra_raid5", "run"},
         h + r5_narrow("a", "r", "0", "4") + "\n", 0},
        {"a line of another rule with a bad value ends the run", cols, {"ztra_raid5", "run"},
         ztra_expect::hdr(R5, "ERROR", 334, "x: Invalid length specification\n"), 2,
         "[TUNEABLE]\nztra_raid5log3,large_vol_size=x\n"},
        {"the same line does not stop ztra_raid5log1, which reads no tunables", dg("a"), {"ztra_raid5log1", "run"},
         ztra_expect::hdr("ztra_raid5log1", "INFO", 5511, " ztra_raid5log1 - RESULTS \n") +
             " -----------------------------------------------\n\n" +
             " ztra_raid5log1 INFO:\n\t Disk group (a) does not have any RAID5 volumes\n\n",
         0, "[TUNEABLE]\nztra_raid5log3,large_vol_size=x\n"},
    });
}

// What the three programs share: no disk group, unknown or deported -g,
// a group without volumes.
TEST(StripeRules, DiskGroups) {
    // One list of cases for all three rules; the loop gives each rule the same five cases.
    std::vector<Case> cases;
    for (const std::string& rule : {S1, S2, R5}) {
        // ztra_raid5 reports an empty group with no_raid5, the two stripe rules with no_stripes.
        std::string empty = rule == R5 ? no_raid5("e") : no_stripes(rule, "e");
        // No disk group at all, an unknown -g and a -g naming a deported group each end with
        // status 7 and no report.
        cases.push_back({"no disk group", "", {rule, "run"}, no_info(rule), 7});
        cases.push_back({"-g unknown", dg("a"), {rule, "-g", "nosuch", "run"}, not_valid(rule, "nosuch"), 7});
        // dg with 0 as its second argument builds the deported group here; its RAID-5 volume must
        // not show up in any report.
        cases.push_back({"-g deported", dg("a") + dg("old", 0) + volume("old", "v", kRaid5, "5"),
                         {rule, "-g", "old", "run"}, not_valid(rule, "old"), 7});
        // Without -g the deported group is left out entirely, so only e, which holds no volume, is
        // reported.
        cases.push_back({"deported groups are left out; a group without volumes",
                         dg("old", 0) + volume("old", "v", kRaid5, "5") + dg("e"), {rule, "run"},
                         head(rule) + empty + "\n", 0});
        // With -v and -g e, Start and Done frame the heading and the empty-group line.
        cases.push_back({"-v -g of a group without volumes", dg("a") + volume("a", "v", kRaid5, "5") + dg("e"),
                         {rule, "-v", "-g", "e", "run"}, start(rule) + head(rule) + empty + done(rule) + "\n", 0});
    }
    run_cases(cases);
}

TEST(StripeRules, KeywordTexts) {
    // info, list and check texts are framed by an empty line before and after.
    auto block = [](const std::string& body) { return "\n" + body + "\n"; };
    // d58 adds the leading space and newline to kDash58; d55 is the shorter dash line of
    // ztra_raid5's list and check texts.
    const std::string d58 = " " + kDash58 + "\n";
    const std::string d55 = " -------------------------------------------------------\n";
    // The topic list differs between rules only in the name; -h, a bare help and -H all print it.
    auto topics = [](const std::string& rule) {
        return "Topics for the " + rule + " help command:\nUsage: " + rule +
               " help <topic>\n\n usage          Usage of the command.\n options        Options to the command.\n"
               " attrs          Attributes for allocation.\n";
    };
    auto options = [](const std::string& rule) {
        return "Options for the " + rule +
               " command:\n\n -g diskgroup           set disk group for operation\n -d defaultsfile        add "
               "defaults from defaultsfile\n";
    };
    // Sets one value for each rule. The check cases pass this file together with a run word, yet
    // still show the built-in 8, 16 and 3, and 8 and 4, so check prints the built-in values
    // whatever the file or run words say.
    const std::string setfile = "[TUNEABLE]\nztra_stripes1,default_stripeunit=64\nztra_stripes2,too_wide_stripe=4\n"
                                "ztra_raid5,too_narrow_raid5=1\n";
    // Lines passed through info carry a message id. Continuation lines and some whole texts, such
    // as the ztra_raid5 description and list body, are expected as bare text.
    // default_stripeunit=0, refused by run, gives status 0 under check. The attribute topic is
    // accepted both as attrs and as attributes.
    run_cases({
        {"stripes1 info", "", {"ztra_stripes1", "info"},
         block(info(S1, 5510, " ztra_stripes1 - DESCRIPTION\n") + " ------------------------------------------------\n\n" +
               info(S1, 6154, " This rule checks for stripe volumes whose stripes are\n\t\t\tnot a multiple of the default "
                              "stripe unit size.\n")),
         0},
        {"stripes1 list", "", {"ztra_stripes1", "list"},
         block(info(S1, 5512, " ztra_stripes1 - TUNEABLES default values\n") + d58 +
               info(S1, 6046, " \tdefault_stripeunit - use this stripe unit size to check\n\t                     against "
                              "stripe volumes.  Warn if a stripe\n\t                     does not have a stripe unit which "
                              "is a\n\t                     multiple of this value.\n")),
         0},
        {"stripes1 check shows the built-in default", "", {"ztra_stripes1", "check", "default_stripeunit=0"},
         block(info(S1, 5513, " ztra_stripes1 - TUNEABLES\n") + d58 +
               info(S1, 5533, " \tdefault_stripeunit - (8)k stripe unit size.\n")),
         0, setfile},
        {"stripes1 attrs", "", {"ztra_stripes1", "help", "attrs"},
         "Attributes for this command:\n\n default_stripeunit=number\tSet stripe unit size to check stripe volumes.\n", 0},
        {"stripes1 topics", "", {"ztra_stripes1", "-h"}, topics(S1), 0},
        {"stripes1 options", "", {"ztra_stripes1", "help", "options"}, options(S1), 0},
        {"stripes2 info", "", {"ztra_stripes2", "info"},
         block(info(S2, 5510, " ztra_stripes2 - DESCRIPTION\n") +
               " --------------------------------------------------\n\n" +
               info(S2, 6153, " This rule checks for stripe volumes which have too\n\t\t\tmany or too few columns\n")),
         0},
        {"stripes2 list", "", {"ztra_stripes2", "list"},
         block(info(S2, 5512, " ztra_stripes2 - TUNEABLES default values\n") + d58 +
               info(S2, 5102, " \ttoo_wide_stripe - max. number of columns in a striped plex.\n") +
               " \t                  Warn if a striped volume has more than\n\t                  this amount of columns.\n" +
               info(S2, 5098, " \ttoo_narrow_stripe - min. number of columns in a striped plex.\n") +
               " \t                    Warn if a striped volume has less than\n\t                    this amount of "
               "columns.\n"),
         0},
        {"stripes2 check shows the built-in defaults", "", {"ztra_stripes2", "check", "too_narrow_stripe=1"},
         block(info(S2, 5513, " ztra_stripes2 - TUNEABLES\n") + " ---------------------------------------------\n" +
               info(S2, 5546, " \ttoo_wide_stripe - (16) columns in a striped volume\n") +
               " \ttoo_narrow_stripe - (3) columns in a striped volume\n"),
         0, setfile},
        {"stripes2 attrs", "", {"ztra_stripes2", "help", "attributes"},
         "Attributes for this command:\n\n too_wide_stripe=number\t\tSet the max. # of columns in a striped plex.\n "
         "too_narrow_stripe=number\tSet the min. # of columns in a striped plex.\n",
         0},
        {"stripes2 topics", "", {"ztra_stripes2", "help"}, topics(S2), 0},
        {"raid5 info", "", {"ztra_raid5", "info"},
         block(info(R5, 5510, " ztra_raid5 - DESCRIPTION\n") + " ------------------------------------------------------\n" +
               "\tThis rule checks for RAID-5 volumes which are too\n\t\t\tnarrow or too wide\n"),
         0},
        {"raid5 list", "", {"ztra_raid5", "list"},
         block(info(R5, 5512, " ztra_raid5 - TUNEABLES default values\n") + d55 +
               "\ttoo_wide_raid5 - max. number of RAID5 columns\n\t                 Warn if actual number of RAID5 "
               "columns\n\t                 is greater than this amount.\n\ttoo_narrow_raid5 - min. number of RAID5 "
               "columns\n\t                  Warn if actual number of RAID5 columns\n\t                  is less than "
               "this amount.\n"),
         0},
        {"raid5 check shows the built-in defaults", "", {"ztra_raid5", "check", "too_wide_raid5=1"},
         block(info(R5, 5513, " ztra_raid5 - TUNEABLES\n") + d55 +
               "\ttoo_wide_raid5 - (8) RAID5 columns\n\ttoo_narrow_raid5 - (4) RAID5 columns\n"),
         0, setfile},
        {"raid5 attrs", "", {"ztra_raid5", "help", "attrs"},
         "Attributes for this command:\n\n too_wide_raid5=number         Set the max. number of RAID5 columns.\n "
         "too_narrow_raid5=number       Set the min. number of RAID5 columns.\n",
         0},
        {"raid5 options", "", {"ztra_raid5", "help", "options"}, options(R5), 0},
        {"raid5 topics", "", {"ztra_raid5", "-H"}, topics(R5), 0},
    });
}

// The bundled sample: the rootdg findings in full (its last three volumes
// were added for these rules), then the closing groups.
TEST(StripeRules, BundledSample) {
    // The bundled sample description becomes the simulated configuration, and the defaults file
    // has an empty TUNEABLE section, so the built-in limits apply.
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    const std::string g = "rootdg";
    // For each rule, rootdg holds the report expected from the heading through rootdg's findings,
    // and tail holds the expected end of stderr: the sandg finding, the no-volumes line for onedg
    // and the closing empty line.
    struct Row {
        std::string rule, rootdg, tail;
    } rows[] = {
        {S1,
         unit(true, g, "vol_stripe", "128", "8") + unit(true, g, "vol_wide", "8", "8") +
             unit(true, g, "vol_narrow", "64", "8") + unit(true, g, "vol_mirstripe", "128", "8") +
             unit(true, g, "vol_layered", "128", "8") + unit(true, g, "vol_msmall", "128", "8") +
             unit(true, g, "vol_ms9", "64", "8") + unit(false, g, "vol_stripe12", "12", "8"),
         unit(true, "sandg", "vol03", "128", "8") + no_stripes(S1, "onedg") + "\n"},
        {S2,
         cols_ok(g, "vol_stripe", "4") + cols_wide(g, "vol_wide", "18", "16") + cols_narrow(g, "vol_narrow", "2", "3") +
             cols_ok(g, "vol_mirstripe", "5") + cols_ok(g, "vol_layered", "3") + cols_ok(g, "vol_msmall", "3") +
             cols_ok(g, "vol_ms9", "9") + cols_ok(g, "vol_stripe12", "6"),
         cols_ok("sandg", "vol03", "4") + no_stripes(S2, "onedg") + "\n"},
        {R5,
         r5_ok(g, "vol_r5", "5") + r5_ok(g, "vol_r5nolog", "4") + r5_ok(g, "vol_r5big", "6") +
             r5_wide(g, "vol_r5huge", "10", "8") + r5_narrow(g, "vol_r5narrow", "3", "4") +
             r5_ok(g, "vol_degraded", "4"),
         r5_ok("sandg", "vol04", "5") + no_raid5("onedg") + "\n"},
    };
    for (const Row& row : rows) {
        zt_test::RunResult r = sb.run({zt_test::bin_path(row.rule), "run"});
        // The report goes to stderr only; each check names the rule because the same assertions
        // run once per row.
        EXPECT_EQ(r.out, "") << row.rule;
        // Against the built-in limits: vol_stripe12's unit 12 is no multiple of 8, vol_wide's 18
        // columns exceed 16, vol_narrow's 2 are under 3, vol_r5huge's 10 exceed 8 and
        // vol_r5narrow's 3 are under 4.
        EXPECT_EQ(sample_rootdg_part(r.err, "bigdg"), head(row.rule) + row.rootdg) << row.rule;
        // ASSERT ends the test before substr: if stderr were shorter than tail, the unsigned
        // difference would wrap around and substr would throw std::out_of_range.
        ASSERT_GE(r.err.size(), row.tail.size()) << row.rule;
        EXPECT_EQ(r.err.substr(r.err.size() - row.tail.size()), row.tail) << row.rule;
        // Violations do not change the exit status; a finished run still returns 0.
        EXPECT_EQ(r.status, 0) << row.rule;
    }
}

}  // namespace
