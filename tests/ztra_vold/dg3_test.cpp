// ztra_dg3 against the simulated daemon: configuration copy lengths at the
// single-precision limit, copy flags, kernel log lengths against the record
// counts, the order of the disk groups, -g, and the failures of the daemon
// channel, compared exactly.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "vold_run.h"
#include "ztra_expect.h"

using vold_run::Row;
using ztra_expect::hdr;

namespace {

// Used both as argv[0], which zt_test::bin_path turns into a path, and as the tag in every
// expected heading and finding.
const char kRule[] = "ztra_dg3";
// The rule printed under the results heading; it is compared character for character.
const std::string kDash58 = "----------------------------------------------------------";

// One configuration copy: its length and flags word as the daemon writes them.
struct Copy {
    // Written as the disk's configlen; a value above INT32_MAX comes back printed as a negative
    // number, as the 0xfffffff6 row below expects (-10).
    uint32_t len;
    // Flags word of the copy. By the rows below, 1 gives an active line, 4 a disabled line, 5 only
    // the disabled line, and 2 no line at all.
    uint32_t flags = 1;
};

// A disk group with its information: one disk per copy (named d1, d2, ...)
// and at least `disks` disks in all, then `vols` volumes; each disk and
// volume is one record of the kernel log count.
std::string group(const std::string& name, uint32_t permlen, uint32_t free, uint32_t loglen,
                  const std::vector<Copy>& copies, size_t disks = 0, int vols = 0, int imported = 1) {
    // nconfig follows the number of copies. The dgid text "1000.<name>" is what the by-id request
    // carries, as RequestsOnTheWire checks in its 65-byte field.
    std::string s = "object diskgroup " + name + "\n  Name wstr " + name + "\n  imported bool " +
                    std::to_string(imported) + "\n  dgid str 1000." + name + "\n  permlen u32 " +
                    std::to_string(permlen) + "\n  free u32 " + std::to_string(free) + "\n  loglen u32 " +
                    std::to_string(loglen) + "\n  nconfig u32 " + std::to_string(copies.size()) + "\n  nlog u32 0\n";
    // Each copy needs its own disk, so disks is raised to the copy count. Disks beyond it carry no
    // copy but still add one record each to the kernel log count.
    if (disks < copies.size()) disks = copies.size();
    for (size_t i = 0; i < disks; i++) {
        std::string d = "d" + std::to_string(i + 1);
        s += "object disk " + name + "/" + d + "\n  parent " + name + "\n  Name wstr " + d + "\n  daname str c" +
             name + d + "\n";
        // Only the first copies.size() disks get configlen and configflags, in order, so copy i
        // sits on disk d(i+1).
        if (i < copies.size())
            s += "  configlen u32 " + std::to_string(copies[i].len) + "\n  configflags u32 " +
                 std::to_string(copies[i].flags) + "\n";
    }
    // Volumes are named v1..vN under the group; with vols 0 none are written.
    for (int v = 1; v <= vols; v++)
        s += "object volume " + name + "/v" + std::to_string(v) + "\n  parent " + name + "\n  Name wstr v" +
             std::to_string(v) + "\n";
    return s;
}

// One object of each class named, in group g.
std::string others(const std::string& g, const std::vector<std::string>& classes) {
    std::string s;
    // Each class gives exactly one object, named <class>1 and parented to g, so each adds one
    // record when its kind is counted.
    for (const std::string& c : classes)
        s += "object " + c + " " + g + "/" + c + "1\n  parent " + g + "\n  Name wstr " + c + "1\n";
    return s;
}
// The kinds that the kernel log must hold besides disks.
const std::vector<std::string> kCounted = {"rvg", "rlink", "volume", "plex", "subdisk", "dco", "snap"};

// Every run that reaches the results starts with this heading and rule line; the error rows that
// fail before the heading leave it out.
const std::string kHead = hdr(kRule, "INFO", 5511, " ztra_dg3 - RESULTS \n") + " " + kDash58 + "\n";

// Prefix of a passing finding; every finding string below starts with this or with violation().
std::string pass() { return std::string(" ") + kRule + " PASS:\n"; }
std::string violation() { return std::string(" ") + kRule + " VIOLATION:\n"; }

// Finding for an active copy. The PASS and VIOLATION forms break their lines at different words,
// so both branches must stay exactly as the program prints them.
std::string active(bool ok, const std::string& g, const std::string& disk, const std::string& len) {
    return (ok ? pass() : violation()) + "\t Disk group (" + g + ") this active on disk configuration\n\t copy on disk (" +
           disk + ") is length (" + len + ") which is " + (ok ? "within\n\t the" : "less than\n\t the") +
           " recomended\n";
}
// Same as active() but for a disabled copy; its PASS form breaks the line after "the" rather than
// before it.
std::string disabled(bool ok, const std::string& g, const std::string& disk, const std::string& len) {
    return (ok ? pass() : violation()) + "\t Disk group (" + g + ") this disabled on disk configuration\n\t copy on disk (" +
           disk + ") is length (" + len + ") which is " + (ok ? "within the\n\t" : "less than\n\t the") +
           " recomended\n";
}
// Kernel log finding. The rows pass the last copy's disk and that copy's length here, not the log
// length; with no copies the disk is empty and the length 0.
std::string klog(bool ok, const std::string& g, const std::string& disk, const std::string& len) {
    return (ok ? pass() : violation()) + "\t For this disk group (" + g +
           "), the active on disk\n\t kernel configuration log on disk (" + disk + ") is of" +
           (ok ? "\n\t length (" + len + ") which is within" : " length\n\t (" + len + ") which is less than") +
           " the recomended.\n";
}
// An error line with its message number, in the shared hdr format.
std::string err(int num, const std::string& text) { return hdr(kRule, "ERROR", num, text); }

TEST(ConfigCopyRule, CopyLengthsAgainstTheSinglePrecisionLimit) {
    // Every group here has loglen 192 and at most four disks, so the kernel log line passes in
    // every row except the catalogue one, and only the copy lengths decide the findings.
    const std::vector<std::string> run = {kRule, "run"};
    // Each row gives its name, description, daemon options, argv, expected stderr and exit status.
    // The row names give the limit for each permlen minus free: 1000-400=600 gives 1320,
    // 1025-1000=25 gives 55, and 7 gives a little above 15.4. So the copy one below the limit is
    // short and the one at or above it passes.
    vold_run::run_rows({
        {"a difference of 600 gives 1320", group("g", 1000, 400, 192, {{1319}, {1320}}), {}, run,
         kHead + active(false, "g", "d1", "1319") + active(true, "g", "d2", "1320") + klog(true, "g", "d2", "1320") +
             "\n",
         0},
        {"a difference of 25 gives exactly 55", group("g", 1025, 1000, 192, {{54}, {55}}), {}, run,
         kHead + active(false, "g", "d1", "54") + active(true, "g", "d2", "55") + klog(true, "g", "d2", "55") + "\n",
         0},
        {"a difference of 7 gives a little above 15.4", group("g", 1007, 1000, 192, {{15}, {16}}), {}, run,
         kHead + active(false, "g", "d1", "15") + active(true, "g", "d2", "16") + klog(true, "g", "d2", "16") + "\n",
         0},
        {"free above permlen wraps: every copy is short", group("g", 100, 200, 192, {{1280}, {0x7fffffff}}), {}, run,
         kHead + active(false, "g", "d1", "1280") + active(false, "g", "d2", "2147483647") +
             klog(true, "g", "d2", "2147483647") + "\n",
         0},
        {"a length read as a negative int", group("g", 1000, 1000, 192, {{0xfffffff6}, {0}}), {}, run,
         kHead + active(false, "g", "d1", "-10") + active(true, "g", "d2", "0") + klog(true, "g", "d2", "0") + "\n", 0},
        {"disabled copies; disabled and active gives the disabled line only",
         group("g", 1000, 400, 192, {{1319, 4}, {1320, 4}, {100, 5}}), {}, run,
         kHead + disabled(false, "g", "d1", "1319") + disabled(true, "g", "d2", "1320") +
             disabled(false, "g", "d3", "100") + klog(true, "g", "d3", "100") + "\n",
         0},
        {"a copy with neither flag has no line, but is the last copy",
         group("g", 1000, 400, 192, {{2000}, {5, 0x2}}), {}, run,
         kHead + active(true, "g", "d1", "2000") + klog(true, "g", "d2", "5") + "\n", 0},
        {"no copies: the log line names no disk", group("g", 1000, 400, 192, {}, 2), {}, run,
         kHead + klog(true, "g", "", "0") + "\n", 0},
        // Each headerless line under its own id, through a catalogue that
        // shows the id and the arguments of each text; "a" holds 4 disks and
        // 16 volumes, so a log of 0 is short.
        {"every finding under its id",
         group("a", 1000, 400, 0, {{1319}, {1320}, {1319, 4}, {1320, 4}}, 0, 16) +
             group("b", 1000, 400, 192, {{1320}}),
         {}, {kRule, "-v", "run"},
         "[5117] ztra_dg3\n" + hdr(kRule, "INFO", 5511, " ztra_dg3 - RESULTS \n") + "[8462]\n" +
             "[5517] ztra_dg3\n[6242] a d1 1319\n" + "[5516] ztra_dg3\n[6243] a d2 1320\n" +
             "[5517] ztra_dg3\n[6244] a d3 1319\n" + "[5516] ztra_dg3\n[6245] a d4 1320\n" +
             "[5517] ztra_dg3\n[6246] a d4 1320\n" + "[5516] ztra_dg3\n[6243] b d1 1320\n" +
             "[5516] ztra_dg3\n[6247] b d1 1320\n" + "[5116] ztra_dg3\n\n",
         0, {}, "", "", true},
    });
}

TEST(ConfigCopyRule, KernelLogAgainstTheRecordCounts) {
    const std::vector<std::string> run = {kRule, "run"};
    // 3 disks and 36 or 37 volumes: 39 records ask for 1, 40 for 2.
    auto counted = [](const std::string& g, uint32_t loglen, int vols) {
        // permlen and free are both 1000, so the copy of 7 passes in every row and only the kernel
        // log line changes. The record count is 3 disks plus vols.
        return group(g, 1000, 1000, loglen, {{7}}, 3, vols);
    };
    // At 39 records a log of 0 is short and 1 passes; at 40 records a log of 1 is also short, and
    // only 2 passes.
    vold_run::run_rows({
        {"39 records, loglen 0, 1, 2",
         counted("a0", 0, 36) + counted("a1", 1, 36) + counted("a2", 2, 36), {}, run,
         kHead + active(true, "a0", "d1", "7") + klog(false, "a0", "d1", "7") + active(true, "a1", "d1", "7") +
             klog(true, "a1", "d1", "7") + active(true, "a2", "d1", "7") + klog(true, "a2", "d1", "7") + "\n",
         0},
        {"40 records, loglen 0, 1, 2",
         counted("b0", 0, 37) + counted("b1", 1, 37) + counted("b2", 2, 37), {}, run,
         kHead + active(true, "b0", "d1", "7") + klog(false, "b0", "d1", "7") + active(true, "b1", "d1", "7") +
             klog(false, "b1", "d1", "7") + active(true, "b2", "d1", "7") + klog(true, "b2", "d1", "7") + "\n",
         0},
        // One record of each other counted kind and 33 disks make 40: the
        // log of 1 is short, and would not be if any kind were left out.
        {"every counted kind adds", group("c", 1000, 1000, 1, {{7}}, 33) + others("c", kCounted), {}, run,
         kHead + active(true, "c", "d1", "7") + klog(false, "c", "d1", "7") + "\n", 0},
        // 39 counted records; caches, volume sets and storage pools are not
        // counted, or the log of 1 would be short.
        {"caches, volume sets, storage pools do not count",
         group("c", 1000, 1000, 1, {{7}}, 32) + others("c", kCounted) + others("c", {"cache", "vset", "stpool"}), {},
         run, kHead + active(true, "c", "d1", "7") + klog(true, "c", "d1", "7") + "\n", 0},
    });
}

TEST(ConfigCopyRule, OrderAndDiskGroupSelection) {
    // permlen equal to free makes a copy of length 1 pass. A group with one disk and no volumes
    // also passes the kernel log check with loglen 0.
    auto one = [](const std::string& g) { return group(g, 1000, 1000, 0, {{1}}); };
    // The pair of lines expected for each group built by one().
    auto lines = [](const std::string& g) { return active(true, g, "d1", "1") + klog(true, g, "d1", "1"); };
    // The groups are written as zfirst, dg10, dg9, so the output shows both the first group held
    // in place and dg9 put before dg10.
    const std::string three = one("zfirst") + one("dg10") + one("dg9");
    // Logged requests: one 69 for all groups, then one 102 per group, three in all, even when -g
    // picks a single group.
    const std::vector<uint32_t> asked = {69, 102, 102, 102};
    // 102@1:status=67 makes the first by-id request come back not found, so the program asks again
    // by name (101). When that fails as well, error 582 is printed for that group, the run goes on
    // to the next group and exits 7.
    vold_run::run_rows({
        {"the first group stays first, dg9 before dg10", three, {}, {kRule, "run"},
         kHead + lines("zfirst") + lines("dg9") + lines("dg10") + "\n", 0, asked},
        {"-g still asks for every group; one is evaluated", three, {}, {kRule, "-g", "dg10", "run"},
         kHead + lines("dg10") + "\n", 0, asked},
        {"-v frames the run", one("g"), {}, {kRule, "-v", "run"},
         "(ztra_dg3) Start...\n" + kHead + lines("g") + "(ztra_dg3) Done...\n\n", 0},
        {"not found by id: asked again by name and evaluated", one("g"), {"-i", "102@1:status=67"}, {kRule, "run"},
         kHead + lines("g") + "\n", 0, {69, 102, 101}},
        {"not found at all, -g names another group: 582, status 7", one("dg1") + one("dg2"),
         {"-i", "102@1:status=67", "-i", "101@1:status=67"}, {kRule, "-g", "dg2", "run"},
         kHead + err(582, "Disk group dg1: No such disk group\n") + lines("dg2") + "\n", 7, {69, 102, 101, 102}},
        {"-g names a deported group", one("g") + group("old", 1000, 1000, 0, {{1}}, 0, 0, 0), {},
         {kRule, "-g", "old", "run"}, kHead + err(5143, "Disk group (old) is not imported or is not valid.\n") + "\n",
         7},
        {"-g compares with case", one("G"), {}, {kRule, "-g", "g", "run"},
         kHead + err(5143, "Disk group (g) is not imported or is not valid.\n") + "\n", 7},
        {"no imported group", group("old", 1000, 1000, 0, {{1}}, 0, 0, 0), {}, {kRule, "run"},
         kHead + err(5153, "No disk group information can be retrieved\n") + "\n", 7, {69}},
    });
}

TEST(ConfigCopyRule, RequestsOnTheWire) {
    // Header-only blocks of every group (want word, second word 2), then the
    // information by the id text and, when that is not found, by the name,
    // each in its zero-filled field.
    zt_test::Sandbox sb;
    // A single group, so exactly one request of each kind is expected in the log.
    sb.write_file("/etc/zt/simconfig.cfg", group("g", 1000, 1000, 0, {{1}}));
    // Logs every request to reqlog and fails the first by-id request with status 67, which forces
    // the by-name request.
    ASSERT_GT(ztsim_test::start_configd(sb, {"-l", "/etc/zt/reqlog", "-i", "102@1:status=67"}), 0);
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    // Exit 0 shows that the by-name retry found the group.
    EXPECT_EQ(r.status, 0) << r.err;
    auto log = ztsim_test::read_reqlog(sb.host_path("/etc/zt/reqlog"));
    // The four bytes of v in host byte order, because payloads are compared as raw bytes.
    auto u32s = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // Pads t with NUL bytes up to width.
    auto field = [](const std::string& t, size_t width) { return t + std::string(width - t.size(), '\0'); };
    // The logged requests of each code, kept in logged order.
    auto all = ztsim_test::of_code(log, 69), by_id = ztsim_test::of_code(log, 102), by_name = ztsim_test::of_code(log, 101);
    ASSERT_EQ(all.size(), 1u);
    // The all-groups request carries two 32-bit words: the want word, then 2.
    EXPECT_EQ(all[0].payload, u32s(0x1df09f) + u32s(2));
    ASSERT_EQ(by_id.size(), 1u);
    // The id text is sent in a 65-byte zero-filled field.
    EXPECT_EQ(by_id[0].payload, field("1000.g", 65));
    ASSERT_EQ(by_name.size(), 1u);
    // The name is sent in a 32-byte zero-filled field.
    EXPECT_EQ(by_name[0].payload, field("g", 32));
}

TEST(ConfigCopyRule, DaemonFailures) {
    const std::string g = group("g", 1000, 1000, 0, {{1}});
    const std::string internal = " Internal configuration daemon error\n";
    // Exit statuses tell the failures apart: 3 with no daemon; 5 when the request path is a link
    // to itself, so its lookup fails with a system error; 6 when connect is refused; 5 for a
    // failed request; 4 for a malformed reply. A failure of request 69 comes before the heading,
    // while a failure of 102 or 101 comes after it.
    vold_run::run_rows({
        {"no daemon", g, {"-"}, {kRule, "run"}, err(5112, " ztconfigd not running\n"), 3},
        {"the probe fails with a system error", g, {"-"}, {kRule, "run"}, err(5112, " ztconfigd not running\n"), 5,
         {}, "", "/etc/zt/vold_request"},
        {"connect refused", g, {"-i", "1:status=11"}, {kRule, "run"},
         "ztra_dg3: Configuration daemon can't speak protocol version\n", 6},
        {"all configurations fail", g, {"-i", "69:status=24"}, {kRule, "run"}, err(10128, internal), 5},
        {"the information fails", g, {"-i", "102:status=24"}, {kRule, "run"}, kHead + err(10128, internal), 5},
        {"the information by name fails", g, {"-i", "102:status=67", "-i", "101:status=24"}, {kRule, "run"},
         kHead + err(10128, internal), 5, {69, 102, 101}},
        {"a malformed information reply", g, {"-i", "102:raw=00"}, {kRule, "run"},
         kHead + err(10128, " Protocol error with configuration daemon\n"), 4},
    });
}

TEST(ConfigCopyRule, KeywordTexts) {
    // info ends with an empty line, help lists three topics, and help options lists both -g and
    // -d.
    vold_run::run_rows({
        {"info", "", {"-"}, {kRule, "info"},
         "\n" + hdr(kRule, "INFO", 5510, " ztra_dg3 - DESCRIPTION\n") + " " + kDash58 + "\n" +
             hdr(kRule, "INFO", 6267,
                 "\tThis rule checks disk group configurations to verify\n\t\t\tthat the disk group has correct \"on "
                 "disk config\" size.\n") +
             "\n",
         0},
        {"help topics", "", {"-"}, {kRule, "help"},
         "Topics for the ztra_dg3 help command:\nUsage: ztra_dg3 help <topic>\n\n usage          Usage of the "
         "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n",
         0},
        {"help options", "", {"-"}, {kRule, "help", "options"},
         "Options for the ztra_dg3 command:\n\n -g diskgroup           set disk group for operation\n -d "
         "defaultsfile        add defaults from defaultsfile\n",
         0},
    });
}

}  // namespace
