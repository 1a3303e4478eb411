// Kernel requests through the device stand-in, the message log printer and
// the daemon stop request, run as a real program (rec_probe) in the sandbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devzt_testenv.h"
#include "sandbox.h"
#include "simctl.h"

namespace {

const char *kDev = "/etc/zt/devsim";

// Path of the rec_probe binary, which each case runs inside its sandbox as a separate program.
std::string probe() { return zt_test::bin_path("rec_probe"); }

zt_test::RunOptions dev_opts() {
    zt_test::RunOptions o;
    o.env = zt_devzt::preload_env(kDev);
    o.timeout_sec = 20;
    return o;
}

// The four bytes of v in host byte order, used to build raw message log entries. On a
// little-endian host, u32s(1) is 01 00 00 00.
std::string u32s(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
// Lower-case hex, two digits per byte with the high nibble first, so byte 0xa5 gives "a5".
// Injection rules carry raw replies in this form.
std::string hex(const std::string &b) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) h += d[c >> 4], h += d[c & 15];
    return h;
}

// Lines of the device call log without the open/close lines.
std::string ioctl_lines(const std::string &log) {
    std::string out;
    size_t p = 0;
    while (p < log.size()) {
        size_t e = log.find('\n', p);
        // Each kept line keeps its own newline. A last line without one runs to the end of the
        // log.
        std::string l = log.substr(p, e == std::string::npos ? std::string::npos : e - p + 1);
        // Only records that start with "ioctl " are kept, so open and close records drop out.
        if (l.compare(0, 6, "ioctl ") == 0) out += l;
        p = e == std::string::npos ? log.size() : e + 1;
    }
    return out;
}

// The expected logs show how the requests behave. 0x564f4c52 reads the current count and
// 0x564f4c51 sets it. The set is sent only when n exceeds the current count, so count 8 with n 3
// only reads. A failed read, set or open makes the probe print -1 and leaves the count unchanged.
TEST(KernelRequests, SetIoDaemonCount) {
    struct Row {
        const char *name;
        const char *count;   // iod.count before, null: default (2)
        const char *faults;  // faults file, null: none
        int n;
        const char *out;
        const char *count_after;
        const char *ioctls;
    };
    const Row rows[] = {
        {"raised", "2", nullptr, 4, "setiod 0\n", "4",
         "ioctl /dev/zt/iod 0x564f4c52 -> 0\nioctl /dev/zt/iod 0x564f4c51 n=4 -> 0\n"},
        {"default count raised", nullptr, nullptr, 3, "setiod 0\n", "3",
         "ioctl /dev/zt/iod 0x564f4c52 -> 0\nioctl /dev/zt/iod 0x564f4c51 n=3 -> 0\n"},
        {"equal: unchanged", "4", nullptr, 4, "setiod 0\n", "4", "ioctl /dev/zt/iod 0x564f4c52 -> 0\n"},
        {"never lowered", "8", nullptr, 3, "setiod 0\n", "8", "ioctl /dev/zt/iod 0x564f4c52 -> 0\n"},
        {"read fails", "2", "ioctl /dev/zt/iod 0x564f4c52 5\n", 4, "setiod -1\n", "2",
         "ioctl /dev/zt/iod 0x564f4c52 -> errno 5\n"},
        {"set fails", "2", "ioctl /dev/zt/iod 0x564f4c51 22\n", 4, "setiod -1\n", "2",
         "ioctl /dev/zt/iod 0x564f4c52 -> 0\nioctl /dev/zt/iod 0x564f4c51 n=4 -> errno 22\n"},
        {"no device", "2", "open /dev/zt/iod 2\n", 4, "setiod -1\n", "2", ""},
    };
    // Each row gets a fresh sandbox, so one row's count file, faults and call log never reach the
    // next row.
    for (const Row &row : rows) {
        zt_test::Sandbox sb;
        sb.mkdir_p(kDev);
        if (row.count) sb.write_file(std::string(kDev) + "/iod.count", row.count);
        // Each faults line names a call and the errno to fail it with. "open /dev/zt/iod 2" fails
        // the open, so no ioctl line is logged at all.
        if (row.faults) sb.write_file(std::string(kDev) + "/faults", row.faults);
        auto r = sb.run({probe(), "setiod", std::to_string(row.n)}, dev_opts());
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        EXPECT_EQ(row.out, r.out) << row.name;
        std::string after = sb.read_file(std::string(kDev) + "/iod.count");
        while (!after.empty() && after.back() == '\n') after.pop_back();
        // After trailing newlines are trimmed, an empty count file reads as the default 2, which
        // is what the rows without an iod.count expect.
        EXPECT_EQ(row.count_after, after.empty() ? "2" : after) << row.name;
        EXPECT_EQ(row.ioctls, ioctl_lines(sb.read_file(std::string(kDev) + "/calls.log"))) << row.name;
    }
}

// Stored state 1 yields 1. Any other stored value, a failed ioctl or a failed open yields 0, never
// an error code.
TEST(KernelRequests, RlinkConnectedAndObjectRequest) {
    struct Row { const char *name; const char *state; const char *faults; const char *out; };
    const Row rows[] = {
        {"connected", "1", nullptr, "rlink 1\n"},
        {"not connected", "0", nullptr, "rlink 0\n"},
        {"driver writes another value", "2", nullptr, "rlink 0\n"},
        {"ioctl fails", "1", "ioctl /dev/zt/iod 0x564f4c57 5\n", "rlink 0\n"},
        {"no device", "1", "open /dev/zt/iod 2\n", "rlink 0\n"},
    };
    for (const Row &row : rows) {
        zt_test::Sandbox sb;
        sb.mkdir_p(kDev);
        sb.write_file(std::string(kDev) + "/iod.rlink", row.state);
        if (row.faults) sb.write_file(std::string(kDev) + "/faults", row.faults);
        auto r = sb.run({probe(), "rlink"}, dev_opts());
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        EXPECT_EQ(row.out, r.out) << row.name;
    }
    // The descriptor is opened once and kept; the argument carries both ids.
    zt_test::Sandbox sb;
    sb.mkdir_p(kDev);
    sb.write_file(std::string(kDev) + "/iod.rlink", "1");
    auto r = sb.run({probe(), "objioctl"}, dev_opts());
    // Both calls return 0, and each gets the stored state 1 in its result.
    EXPECT_EQ("objioctl 0 1 0 1\n", r.out) << r.err;
    std::string log = sb.read_file(std::string(kDev) + "/calls.log");
    size_t opens = 0;
    // Counts every "open " in the whole log. Exactly one shows that the second request reused the
    // descriptor opened by the first.
    for (size_t p = log.find("open "); p != std::string::npos; p = log.find("open ", p + 1)) opens++;
    EXPECT_EQ(1u, opens) << log;
    // The ids appear in the argument in the order the call received them, so they are swapped in
    // the second request. The sub-request word is the same in both.
    EXPECT_EQ("ioctl /dev/zt/iod 0x564f4c57 id1=0102030405060708 id2=0a0b0c0d0e0f1011 sub=0x564f4cc5 result=set -> 0\n"
              "ioctl /dev/zt/iod 0x564f4c57 id1=0a0b0c0d0e0f1011 id2=0102030405060708 sub=0x564f4cc5 result=set -> 0\n",
              ioctl_lines(log));
}

// One message log entry.
std::string entry(uint32_t role, uint32_t sd, uint32_t clid, uint32_t part, uint32_t size, uint32_t ioptr,
                  uint32_t clop, uint32_t err, uint32_t dir, const std::string &time) {
    // Ten host-order words take 40 bytes: role, sd, clid, part, size, ioptr, clop, err, a zero
    // word, then dir. Up to 80 bytes of time text follow.
    std::string e = u32s(role) + u32s(sd) + u32s(clid) + u32s(part) + u32s(size) + u32s(ioptr) + u32s(clop) +
                    u32s(err) + u32s(0) + u32s(dir) + time.substr(0, 80);
    // Pads with NULs, or cuts, to the fixed 120-byte entry. An 80-character time fills the entry
    // with no terminating NUL.
    e.resize(120, '\0');
    return e;
}

// Printed before any entry, so an empty or zero-length reply prints only this line.
const char kHeading[] = "    DIR   ROLE SRC/DEST   CLID  PART      SIZE     IOPTR    CLOP  ERRNO  TIME\n";

// The rows expect these rules. An all-zero entry ends the table. dir 1 prints S and dir 2 prints
// R. Role 1 prints MASTER and role 2 prints SLAVE. A zero ioptr prints (nil). At most 1000 entries
// print. A trailing piece shorter than an entry is ignored.
TEST(MessageDump, Formats) {
    std::string many;
    // Builds 1001 entries and then the end entry, while many_lines below holds only the first 1000
    // lines.
    for (int i = 0; i < 1001; i++) many += entry(2, 1, i, 0, 0, 0, 0, 0, 2, "t");
    many += entry(0, 0, 0, 0, 0, 0, 0, 0, 0, "");
    std::string many_lines;
    for (int i = 0; i < 1000; i++) {
        char b[160];
        snprintf(b, sizeof b, "%3d)  R   SLAVE    1   %6d    0          0      (nil)      0      0   t\n", i + 1, i);
        many_lines += b;
    }
    struct Row { const char *name; std::string raw; bool use_raw; std::string out; };
    const std::vector<Row> rows = {
        {"daemon table", "", false,
         std::string(kHeading) +
             "  1)  S   MASTER    1     1001   1f        512     0x1000      7      0   Thu Dec 17 10:00:00 2026\n"
             "  2)  R   SLAVE    0     1001   1f        512     0x2000      7      0   Thu Dec 17 10:00:01 2026\n"
             "  3)  S   MASTER    1     1002    3       4096      (nil)     12      5   Thu Dec 17 10:00:02 2026\n"},
        {"empty table", entry(0, 0, 0, 0, 0, 0, 0, 0, 0, ""), true, kHeading},
        {"empty reply", "", true, kHeading},
        {"role 3, no direction", entry(3, 4, 5, 6, 7, 8, 9, 10, 0, "t") + entry(0, 0, 0, 0, 0, 0, 0, 0, 0, ""),
         true, std::string(kHeading) + "  1)    4        5    6          7        0x8      9     10   t\n"},
        {"more than 1000 entries", many, true, std::string(kHeading) + many_lines},
        {"time text without NUL, no end entry", entry(1, 1, 1, 1, 1, 1, 1, 1, 1, std::string(80, 'x')), true,
         std::string(kHeading) + "  1)  S   MASTER    1        1    1          1        0x1      1      1   " +
             std::string(80, 'x') + "\n"},
        {"partial last entry", entry(1, 1, 1, 1, 1, 1, 1, 1, 2, "a") + std::string(60, '\1'), true,
         std::string(kHeading) + "  1)  R   MASTER    1        1    1          1        0x1      1      1   a\n"},
    };
    zt_test::Sandbox sb;
    // One daemon serves every row. Each row's injection is cleared at the end of the loop, so the
    // next row starts from the daemon's own table.
    ASSERT_GT(ztsim_test::start_configd(sb), 0);
    for (const Row &row : rows) {
        std::vector<std::string> argv = {probe(), "open"};
        if (row.use_raw) {
            // The rule answers request 249 with these bytes instead of the daemon's table. The
            // "daemon table" row sends no rule.
            sb.write_file("/etc/zt/inject", "249:raw=" + hex(row.raw));
            argv.insert(argv.end(), {"injectfile", "/etc/zt/inject"});
        }
        argv.push_back("msgdump");
        zt_test::RunOptions o;
        o.timeout_sec = 20;
        auto r = sb.run(argv, o);
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        EXPECT_EQ(row.out, r.out) << row.name;
        // A malformed table must still print without writing anything to stderr.
        EXPECT_EQ("", r.err) << row.name;
        // Clear the injection for the next row.
        auto c = sb.run({probe(), "open", "clearinject"}, o);
        EXPECT_EQ(0, c.status) << c.out;
    }
}

// If the daemon closes the channel without replying, the stop still counts as done (0). A status
// reply becomes -1 with that status in vol_errno. The log then holds one stop request and one
// connect, so a lost reply is neither resent nor followed by a reconnect.
TEST(DaemonStop, LostConnectionIsSuccessAndNotResent) {
    struct Row { const char *name; const char *inject; const char *out; size_t stops; };
    const Row rows[] = {
        {"answered", nullptr, "stop 0 0\n", 1},
        {"daemon closes before replying", "100:close-before", "stop 0 0\n", 1},
        {"daemon refuses", "100:status=44", "stop -1 44\n", 1},
    };
    for (const Row &row : rows) {
        zt_test::Sandbox sb;
        // The request log is written inside the sandbox and read from the host side through
        // host_path.
        std::vector<std::string> args = {"-l", "/etc/zt/reqlog"};
        if (row.inject) args.insert(args.end(), {"-i", row.inject});
        ASSERT_GT(ztsim_test::start_configd(sb, args), 0) << row.name;
        zt_test::RunOptions o;
        o.timeout_sec = 20;
        auto r = sb.run({probe(), "open", "stop"}, o);
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        EXPECT_EQ(row.out, r.out) << row.name;
        auto log = ztsim_test::read_reqlog(sb.host_path("/etc/zt/reqlog"));
        EXPECT_EQ(row.stops, ztsim_test::of_code(log, 100).size()) << row.name;
        // One connect only: nothing reconnected after the stop went out.
        EXPECT_EQ(1u, ztsim_test::of_code(log, 1).size()) << row.name;
    }
}

}  // namespace
