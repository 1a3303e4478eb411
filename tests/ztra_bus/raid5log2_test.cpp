// ztra_raid5log2 on small descriptions: log sizes at the bounds, values of
// other types, volumes without log, -g, every failure message, a failed
// pre-load, the keyword texts and the bundled sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desc.h"
#include "sandbox.h"
#include "ztra_expect.h"

using namespace busdesc;
using ztra_expect::hdr;

namespace {

// The rule name, used as the command word and as the hdr tag.
const std::string kRule = "ztra_raid5log2";
const std::string kDash58 = "----------------------------------------------------------";
// This rule's results header uses a 38-dash rule, shorter than the 58 dashes used for its
// tunables.
const std::string kHead =
    hdr(kRule, "INFO", 5511, " ztra_raid5log2 - RESULTS \n") + " --------------------------------------\n\n";

std::string err(int num, const std::string &text) { return hdr(kRule, "ERROR", num, text); }
// Unlike large, the second line of this message starts without a tab or space.
std::string small(const std::string &g, const std::string &v, const std::string &n) {
    return " ztra_raid5log2 VIOLATION:\n\t Disk group (" + g + ") RAID5 volume (" + v +
           ") has too small RAID5\nlog size (" + n + ")\n";
}
// The PASS line puts a tab directly before "Disk", with no space, unlike the VIOLATION lines.
std::string ok(const std::string &g, const std::string &v, const std::string &n) {
    return " ztra_raid5log2 PASS:\n\tDisk group (" + g + ") RAID5 volume (" + v + ") has reasonable log size (" + n +
           ")\n";
}
std::string large(const std::string &g, const std::string &v, const std::string &n) {
    return " ztra_raid5log2 VIOLATION:\n\t Disk group (" + g + ") RAID5 volume (" + v +
           ") has too large RAID5\n\t log size (" + n + ")\n";
}
// Reported for a RAID-5 volume whose haslog is false or not a boolean. A volume like this still
// counts, so the group does not get the none line.
std::string nolog(const std::string &g, const std::string &v) {
    return " ztra_raid5log2 VIOLATION:\n\t Disk group (" + g + ") volume (" + v +
           ") is RAID5 but has no log.\n\t It is recommended that you add a log to this volume.\n";
}
// Printed once per imported group that has no counted RAID-5 volume. For example, "group without
// volumes" yields one line each for dg and e, in listing order.
std::string none(const std::string &g) {
    return " ztra_raid5log2 INFO:\n\t Disk group (" + g +
           ") does not have any RAID5 volumes which\n\t match the test criteria.\n";
}
// A RAID-5 volume with a log whose provider reports `size` (type and value).
std::string r5(const std::string &g, const std::string &v, const std::string &size) {
    // Type 1 is the volume type these tests treat as RAID-5. Method 3028 is the provider call
    // whose logsize answer the rule reads. When that method is missing, the run fails with 4939.
    return volume(g, v, 1, "bool 1", "  method 3028 logsize " + size + "\n");
}

// Under the built-in defaults the limits are 131072 and 2097152, both inclusive: 131071 is too
// small, 131072 and 2097152 pass, and 2097153 is too large. Run words replace the limits with
// plain numbers. A logsize that is not u64 reads as 0, which fails the default minimum but passes
// with r5_min_size=0. A fail line on method 3028 shows that haslog 0 makes no call. haslog 2 gives
// neither a size line nor nolog, yet it still suppresses the INFO line.
TEST(Raid5LogSizeRule, Findings) {
    const std::string g = group("dg");
    ztra_expect::run_desc_cases({
            {"no disk group", "", {kRule, "run"}, kHead + "\n", 0},
            {"bounds are inclusive",
             g + r5("dg", "a", "u64 131071") + r5("dg", "b", "u64 131072") + r5("dg", "c", "u64 2097152") +
                 r5("dg", "d", "u64 2097153"),
             {kRule, "run"},
             kHead + small("dg", "a", "131071") + ok("dg", "b", "131072") + ok("dg", "c", "2097152") +
                 large("dg", "d", "2097153") + "\n",
             0},
            {"2^63 is too large and printed negative",
             g + r5("dg", "a", "u64 9223372036854775808"),
             {kRule, "run"},
             kHead + large("dg", "a", "-9223372036854775808") + "\n",
             0},
            {"run words set the bounds",
             g + r5("dg", "a", "u64 100") + r5("dg", "b", "u64 201"),
             {kRule, "run", "r5_min_size=100", "r5_max_size=200"},
             kHead + ok("dg", "a", "100") + large("dg", "b", "201") + "\n",
             0},
            {"logsize of another type counts as 0",
             g + r5("dg", "a", "u32 200000"),
             {kRule, "run"},
             kHead + small("dg", "a", "0") + "\n",
             0},
            {"logsize of another type with r5_min_size=0",
             g + r5("dg", "a", "u32 200000"),
             {kRule, "run", "r5_min_size=0"},
             kHead + ok("dg", "a", "0") + "\n",
             0},
            {"haslog 0 makes no provider call",
             g + volume("dg", "a", 1, "bool 0") + "fail method dg/a 3028 0x81000123\n",
             {kRule, "run"},
             kHead + nolog("dg", "a") + "\n",
             0},
            {"haslog not a boolean counts as 0",
             g + volume("dg", "a", 1, "u32 1", "  method 3028 logsize u64 200000\n") +
                 "fail method dg/a 3028 0x81000123\n",
             {kRule, "run"},
             kHead + nolog("dg", "a") + "\n",
             0},
            {"haslog 2 gives no line and no INFO", g + volume("dg", "a", 1, "bool 2"), {kRule, "run"}, kHead + "\n", 0},
            {"RAID-5 volumes all without log: no INFO",
             g + volume("dg", "a", 1, "bool 0") + volume("dg", "b", 3, "bool 0") + volume("dg", "c", 1, "bool 0"),
             {kRule, "run"},
             kHead + nolog("dg", "a") + nolog("dg", "c") + "\n",
             0},
            {"group without RAID-5", g + volume("dg", "a", 2, "bool 1"), {kRule, "run"}, kHead + none("dg") + "\n", 0},
            {"group without volumes", g + group("e"), {kRule, "run"}, kHead + none("dg") + none("e") + "\n", 0},
            {"deported group gives no line", group("dg", 0) + r5("dg", "a", "u64 1"), {kRule, "run"}, kHead + "\n", 0},
            {"narrow names are empty",
             "object diskgroup dg\n  Name str dg\n  imported bool 1\n"
             "object volume dg/a\n  parent dg\n  Name str a\n  type u32 1\n  haslog bool 0\n",
             {kRule, "run"},
             kHead + nolog("", "") + "\n",
             0},
            {"-g found",
             g + r5("dg", "a", "u64 1") + group("e") + r5("e", "b", "u64 131072"),
             {kRule, "-g", "e", "run"},
             kHead + ok("e", "b", "131072") + "\n",
             0},
            {"-g absent",
             g,
             {kRule, "-g", "nosuch", "run"},
             kHead + err(5143, "Disk group (nosuch) is not imported or is not valid.\n") + "\n",
             0},
            {"-g not imported", g + group("old", 0), {kRule, "-g", "old", "run"}, kHead + "\n", 0},
            {"-g compares the whole name",
             group("dg01") + r5("dg01", "b", "u64 131072"),
             {kRule, "-g", "dg0", "run"},
             kHead + err(5143, "Disk group (dg0) is not imported or is not valid.\n") + "\n",
             0},
        });
}

// Every failure exits with status 7, keeping the PASS line of group a that came before it. Unlike
// ztra_disklog, this rule reports a missing haslog under its own number, 4948. It also reports a
// missing method and a failing method call under the same 4939 text.
TEST(Raid5LogSizeRule, FailuresEndTheRunWithTheirMessage) {
    // Group "a" has a valid log size at the minimum bound, so it prints PASS before the failing
    // group dg is reached.
    const std::string first = group("a") + r5("a", "va", "u64 131072");
    // The expected output up to the failure: the header and group a's PASS line.
    const std::string before = kHead + ok("a", "va", "131072");
    // A bare group. Each case appends volumes or fail lines that break one step of dg's
    // processing.
    const std::string g = group("dg");
    ztra_expect::run_desc_cases({
            {"disk groups cannot be listed",
             first + "fail list diskgroup 0x81000101\n",
             {kRule, "run"},
             err(4928, " DbGetObjects(): error, = 81000101\n"),
             7},
            {"pre-load fails: nothing more is asked",
             first + "fail list volume 0x81000102\n",
             {kRule, "-v", "run"},
             "(ztra_raid5log2) Start...\n" + err(5135, "DbGetObjects(): zmpt_ztvm_volume error, = 81000102\n"),
             7},
            {"group properties",
             first + g + "fail properties dg 0x81000103\n",
             {kRule, "run"},
             before + err(4937, " ObGetProperties(): get properties error = 81000103\n"),
             7},
            {"volumes of the group",
             first + g + "fail children dg volume 0x81000104\n",
             {kRule, "run"},
             before + err(4932, " ObGetChildObjects(): error = 81000104\n"),
             7},
            {"volume properties",
             first + g + r5("dg", "v", "u64 1") + "fail properties dg/v 0x81000105\n",
             {kRule, "run"},
             before + err(4935, " ObGetProperties() get properties error = 81000105\n"),
             7},
            {"volume type",
             first + g + "object volume dg/v\n  parent dg\n  Name wstr v\n  haslog bool 1\n",
             {kRule, "run"},
             before + err(4950, " PsFindProperty() get volume type error = 81000002\n"),
             7},
            {"volume name",
             first + g + "object volume dg/v\n  parent dg\n  type u32 1\n  haslog bool 1\n",
             {kRule, "run"},
             before + err(4949, " PsFindProperty() get volume name error = 81000002\n"),
             7},
            {"volume haslog",
             first + g + volume("dg", "v", 1, ""),
             {kRule, "run"},
             before + err(4948, " PsFindProperty() get volume haslog error = 81000002\n"),
             7},
            {"no provider method",
             first + g + volume("dg", "v", 1, "bool 1"),
             {kRule, "run"},
             before + err(4939, " PrCallDispatch(): error=81000006\n"),
             7},
            {"provider call fails",
             first + g + r5("dg", "v", "u64 1") + "fail method dg/v 3028 0x81000106\n",
             {kRule, "run"},
             before + err(4939, " PrCallDispatch(): error=81000106\n"),
             7},
            {"logsize missing",
             first + g + volume("dg", "v", 1, "bool 1", "  method 3028 other u64 1\n"),
             {kRule, "run"},
             before + err(4947, " PsFindProperty() get volume fields error = 81000002\n"),
             7},
        });
}

// The defaults file raises r5_max_size to 2g, yet check still prints the built-in 1g and 64m. The
// r5_min_size=1 word is ignored as well. In contrast, a run reads the file, as the second part
// shows.
TEST(Raid5LogSizeRule, KeywordTexts) {
    zt_test::Sandbox sb;
    // The check shows the built-in defaults whatever the files say.
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\nztra_raid5log2,r5_max_size=2g\n");
    // Every keyword row exits 0, with its text as the only expected output.
    ztra_expect::run_rows(
        sb,
        {
            {"check",
             {kRule, "check", "r5_min_size=1"},
             "",
             "\n" + hdr(kRule, "INFO", 5513, " ztra_raid5log2 - TUNEABLES\n") + " " + kDash58 +
                 "\n\tr5_max_size - (1g) maximum RAID5 log check size\n\tr5_min_size - (64m) mininum RAID5 log check "
                 "size\n\n",
             0},
            {"list",
             {kRule, "list"},
             "",
             "\n" + hdr(kRule, "INFO", 5512, " ztra_raid5log2 - TUNEABLES default values\n") + " " + kDash58 +
                 "\n\tr5_max_size - max. RAID5 log check size\n\t              Warn if a RAID5 log is greater than\n\t"
                 "              this size.\n\tr5_min_size - min. RAID5 log check size\n\t              Warn if a RAID5 "
                 "log "
                 "is less than\n\t              this size.\n\n",
             0},
            {"info",
             {kRule, "info"},
             "",
             "\n" + hdr(kRule, "INFO", 5510, " ztra_raid5log2 - DESCRIPTION\n") +
                 " -----------------------------------------\n\n\tThis rule checks for recomended minimum and maximum "
                 "RAID5\n\tlog sizes.\n\n",
             0},
            {"help attrs",
             {kRule, "help", "attrs"},
             "",
             "Attributes for this command:\n\n r5_max_size=number\t\tSet the max. RAID5 log check size.\n "
             "r5_min_size=number\t\tSet the min. RAID5 log check size.\n",
             0},
        });
    // The run takes the defaults file.
    sb.write_file("/etc/zt/simconfig.cfg", group("dg") + r5("dg", "a", "u64 3000000"));
    // A size of 3000000 is above the built-in maximum of 2097152, so the PASS line proves the run
    // took r5_max_size=2g from the defaults file.
    ztra_expect::run_rows(
        sb, {{"run with the defaults file", {kRule, "run"}, "", kHead + ok("dg", "a", "3000000") + "\n", 0}});
    // Without the defaults file, the run of this rule, which has tunables, exits with status 5.
    sb.remove("/etc/default/ztra");
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    EXPECT_EQ(r.status, 5);  // a rule with tunables needs the defaults file
}

// An empty TUNEABLE section lets the built-in limits apply. Each expected line is searched for
// anywhere in the output, because only their presence is fixed, not their order. Sizes 65536 and
// 4194304 fall outside 131072..2097152, while 262144 and 196608 fall inside.
TEST(Raid5LogSizeRule, BundledSample) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.err.compare(0, kHead.size(), kHead), 0);
    for (const std::string &line :
         {small("rootdg", "vol_r5", "65536"), nolog("rootdg", "vol_r5nolog"), ok("rootdg", "vol_r5big", "262144"),
          large("rootdg", "vol_r5huge", "4194304"), ok("rootdg", "vol_r5narrow", "196608")})
        EXPECT_NE(r.err.find(line), std::string::npos) << line;
    const std::string tail = none("onedg") + "\n";  // the last group has no RAID-5 volume
    // Guards the substr below, which would throw if the output were shorter than the tail.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

}  // namespace
