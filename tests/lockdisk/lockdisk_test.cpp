// The lock-disk library as an outside program sees it: ldclient (linked
// against libztldrgn) in the sandbox, the simulated cluster daemon on the
// request socket and the device stand-in on /dev/zt/iod.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "devzt_testenv.h"
#include "sandbox.h"

namespace {

// Directory the simulated daemon listens in by default. start_daemon waits for its "socket" entry.
// RendezvousDirectory shows that the library joins it to __ZTVM_ROOT_DIR when that variable is
// set.
const char kPortal[] = "/etc/zt/ztclust_request";
const char kScript[] = "/etc/zt/clusterd.script";
const char kDaemonLog[] = "/etc/zt/clusterd.log";
const char kDevState[] = "/etc/zt/devsim";
// Decimal text of ECONNREFUSED, because ldclient prints the error word as a number after "err=".
const std::string kConnRefused = std::to_string(ECONNREFUSED);

// Lowercase hex, two characters per byte, high nibble first: the bytes 0x00 0x4f become "004f".
// The daemon log holds each request in this form, so expected wire bytes pass through this before
// comparison.
std::string hex(const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Words in the host's byte order, as the library sends them.
std::string words(std::initializer_list<uint32_t> w) {
    std::string s;
    for (uint32_t v : w) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
}

// Pads a name with NUL bytes to the 32-byte name field. Callers pass at most 32 characters. The
// truncation row pre-cuts its name to 31, so the last byte stays NUL.
std::string name32(const std::string& n) { return n + std::string(32 - n.size(), '\0'); }

// Hex text of an 80-byte record whose every byte is 0xee, 160 characters long. Failure rows expect
// it wherever the library wrote nothing into the record. The cut-reply row expects its tail after
// the bytes that did arrive.
std::string untouched_record() { return std::string(160, 'e'); }

// 80 bytes 00 01 02 ... 4f, as the daemon's scripted record.
std::string script_record() {
    std::string r;
    for (int i = 0; i < 80; i++) r += (char)i;
    return r;
}

// Each test gets a fresh sandbox. start_daemon must run before any client call that expects an
// answer. Tests that leave it out check how the library behaves with nobody listening.
class LockDisk : public ::testing::Test {
protected:
    zt_test::Sandbox sb;

    // The script is written before the daemon spawns, so it exists when the daemon starts. The
    // loop polls up to 500 times at 10 ms each, five seconds in all, for the socket to appear.
    void start_daemon(const std::string& dir = kPortal, const std::string& script = "") {
        sb.write_file(kScript, script);
        sb.spawn({zt_test::bin_path("ztclustd_sim"), "-p", dir, "-s", kScript, "-l", kDaemonLog});
        std::string sock = sb.host_path(dir + "/socket");
        for (int i = 0; i < 500 && !sb.exists(dir + "/socket"); i++) usleep(10000);
        ASSERT_TRUE(sb.exists(dir + "/socket")) << sock;
    }

    zt_test::RunResult client(const std::vector<std::string>& args, std::vector<std::string> env = {},
                              bool device = false) {
        std::vector<std::string> argv = {zt_test::bin_path("ldclient")};
        argv.insert(argv.end(), args.begin(), args.end());
        zt_test::RunOptions o;
        if (device) {
            sb.mkdir_p(kDevState);
            auto pre = zt_devzt::preload_env(kDevState);
            env.insert(env.end(), pre.begin(), pre.end());
        }
        o.env = env;
        o.timeout_sec = 30;
        return sb.run(argv, o);
    }

    std::string daemon_log() { return sb.read_file(kDaemonLog); }
    std::string dev_log() { return sb.read_file(std::string(kDevState) + "/calls.log"); }
};

// No daemon is started, so every operation fails to connect. rc is -1 and the error word is
// ECONNREFUSED. open reports handle -99, and init and reinit leave the record untouched. Each
// operation prints its own message on standard error. Status 0 shows that ldclient reports
// failures in its output, not in its exit status. The trailing space in the close and deinit
// messages is part of the expected text.
TEST_F(LockDisk, EachOperationWithoutDaemon) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string out, err;
    } rows[] = {
        {"open", {"open", "0"}, "open rc=-1 err=" + kConnRefused + " handle=-99\n",
         "ZtVM ERROR K-5-2-9166 lockdisk_open: Can't connect to ztclustipc\n"},
        {"close", {"close", "3"}, "close rc=-1 err=" + kConnRefused + "\n",
         "ZtVM ERROR K-5-2-9163 lockdisk_close: Cannot connect to ztclustipc \n"},
        {"init", {"init", "d1", "x"}, "init rc=-1 err=" + kConnRefused + " record=" + untouched_record() + "\n",
         "ZtVM ERROR K-5-2-9165 lockdisk_init: Can't connect to ztclustipc\n"},
        {"deinit", {"deinit", "1"}, "deinit rc=-1 err=" + kConnRefused + "\n",
         "ZtVM ERROR K-5-2-9164 lockdisk_deinit: Cannot connect to ztclustipc \n"},
        {"reinit", {"reinit", "d1", "x"}, "reinit rc=-1 err=" + kConnRefused + " record=" + untouched_record() + "\n",
         "ZtVM ERROR K-5-2-9167 lockdisk_reinit: Can't connect to ztclustipc\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto res = client(r.args);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, r.err);
        EXPECT_EQ(res.status, 0);
    }
}

// The daemon answers open with handle 7, and init and reinit with script_record(). Each request is
// a length word, then an operation word, then a body whose size the length word gives. close is
// words({4, 1, 9}). init "disk1" "abc" is 32 name bytes + 4 length bytes + 3 data bytes = 39.
// reinit with no data is 36. A 40-character name is cut to 31 bytes plus NUL, giving 37.
TEST_F(LockDisk, WireBytesAndReplies) {
    start_daemon(kPortal, "open handle=7\ninit record=" + hex(script_record()) + "\nreinit record=" +
                              hex(script_record()) + "\n");
    // 40 characters, longer than the 32-byte name field, for the truncation row.
    const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string wire;
    } rows[] = {
        {"open sends the record", {"open", "0x41"}, "open rc=0 err=0 handle=7\n",
         words({80, 0}) + std::string(80, 'A')},
        {"close sends the handle", {"close", "9"}, "close rc=0 err=0\n", words({4, 1, 9})},
        {"deinit sends its argument", {"deinit", "0xdeadbeef"}, "deinit rc=0 err=0\n", words({4, 3, 0xdeadbeef})},
        {"init sends header and data", {"init", "disk1", "abc"},
         "init rc=0 err=0 record=" + hex(script_record()) + "\n",
         words({39, 2}) + name32("disk1") + words({3}) + "abc"},
        {"reinit without data", {"reinit", "d", ""}, "reinit rc=0 err=0 record=" + hex(script_record()) + "\n",
         words({36, 4}) + name32("d") + words({0})},
        {"a 40-character name sends 31", {"init", name40, "z"},
         "init rc=0 err=0 record=" + hex(script_record()) + "\n",
         words({37, 2}) + name32(name40.substr(0, 31)) + words({1}) + "z"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Removing the log first leaves only this row's request in it, as one hex line.
        sb.remove(kDaemonLog);
        auto res = client(r.args);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(daemon_log(), hex(r.wire) + "\n");
    }
}

// The script's "*" line answers any operation not otherwise listed, here deinit. Whatever status
// the daemon returns lands in the error word while rc stays 0: 5, 16, and 0x7fffffff printed as
// 2147483647.
TEST_F(LockDisk, DaemonStatusGoesToTheErrorWord) {
    start_daemon(kPortal, "open status=5 handle=3\nclose status=16\n* status=0x7fffffff\n");
    auto res = client({"open", "1", "close", "3", "deinit", "2"});
    EXPECT_EQ(res.out, "open rc=0 err=5 handle=3\nclose rc=0 err=16\ndeinit rc=0 err=2147483647\n");
    EXPECT_EQ(res.err, "");
}

// Each row scripts the daemon to break the exchange at a different point. Every break yields rc
// -1, error word 1, and nothing on standard error. In the cut-record row, 40 received bytes minus
// the 4 that precede the record leave 36 record bytes. So the output shows 72 hex characters of
// script_record(), then 88 'e' for the 44 bytes never received.
TEST_F(LockDisk, BrokenExchanges) {
    std::string rec = script_record();
    struct Row {
        const char* name;
        std::string script;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {"reply without the handle", "open reply=partial:4 handle=7", {"open", "1"},
         "open rc=-1 err=1 handle=-99\n"},
        {"reply cut inside the record", "init reply=partial:40 record=" + hex(rec), {"init", "d", "x"},
         "init rc=-1 err=1 record=" + hex(rec.substr(0, 36)) + std::string(88, 'e') + "\n"},
        {"no reply at all", "close reply=none", {"close", "1"}, "close rc=-1 err=1\n"},
        {"daemon drops before the request", "accept drop", {"deinit", "1"}, "deinit rc=-1 err=1\n"},
        // Four MiB cannot fit the socket buffer: the write meets the closed
        // peer, which must be an error and not SIGPIPE.
        {"daemon gone during a long write", "accept drop", {"initlen", "d", "4194304"},
         "init rc=-1 err=1 record=" + untouched_record() + "\n"},
        // Each request closes its socket, broken or not: a thousand of each
        // under a limit of 32 descriptors leave none behind.
        {"a thousand requests hold no descriptor", "close reply=none",
         {"nofile", "32", "calls", "1000", "close", "1", "calls", "1000", "deinit", "1"},
         "nofile rc=0\ncalls 1000 close rc=-1 err=1 fds=+0\ncalls 1000 deinit rc=0 err=0 fds=+0\n"},
    };
    // One daemon serves every row. It starts with an empty script, which each row overwrites
    // before its client runs.
    start_daemon();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sb.write_file(kScript, r.script + "\n");  // read again for every connection
        auto res = client(r.args);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.status, 0);
    }
}

// The daemon log stays empty: the library refuses the request before sending anything. The result
// is rc -1, error 1 and an untouched record.
TEST_F(LockDisk, RequestLongerThanItsLengthWordIsRefused) {
    start_daemon();
    // 36 + 4294967260 is 2^32: the length word cannot hold it.
    auto res = client({"initlen", "d", "4294967260"});
    EXPECT_EQ(res.out, "init rc=-1 err=1 record=" + untouched_record() + "\n");
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(daemon_log(), "");
}

TEST_F(LockDisk, RendezvousDirectory) {
    // tail is 24 characters. root76 is 8 + 68 = 76 characters, so with it the directory is exactly
    // 100 characters, and with root77 it is 101.
    const std::string tail = std::string("/") + kPortal;  // "%s/%s" of the root and the path
    const std::string root76 = "/etc/zt/" + std::string(68, 'r');
    const std::string root77 = root76 + "s";
    ASSERT_EQ((root76 + tail).size(), 100u);

    // Each row gives the daemon's directory and the value of __ZTVM_ROOT_DIR. With the variable
    // set, the library looks only under root + "/" + kPortal, so a daemon at the default alone
    // leaves connect failing with errno 2. A 100-character directory still connects. At 101,
    // connect fails with ENAMETOOLONG although a daemon waits at the default. After a failed
    // connect, close reports ECONNREFUSED.
    struct Row {
        const char* name;
        std::string root;      // __ZTVM_ROOT_DIR, "" for unset
        std::string listen;    // where the daemon listens
        std::string out;
        std::string err;
    } rows[] = {
        {"default", "", kPortal, "connect ok\nclose rc=0 err=0\n", ""},
        {"root dir", "/etc/zt/alt", "/etc/zt/alt//etc/zt/ztclust_request", "connect ok\nclose rc=0 err=0\n", ""},
        {"root dir, daemon only at the default", "/etc/zt/alt", kPortal,
         "connect errno=2\nclose rc=-1 err=" + kConnRefused + "\n",
         "ZtVM ERROR K-5-2-9163 lockdisk_close: Cannot connect to ztclustipc \n"},
        {"100 characters connect", root76, root76 + tail, "connect ok\nclose rc=0 err=0\n", ""},
        {"101 characters are too long", root77, kPortal,
         "connect errno=" + std::to_string(ENAMETOOLONG) + "\nclose rc=-1 err=" + kConnRefused + "\n",
         "ZtVM ERROR K-5-2-9163 lockdisk_close: Cannot connect to ztclustipc \n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A sandbox per row, so no daemon of another row can answer.
        zt_test::Sandbox own;
        own.write_file(kScript, "");
        pid_t d = own.spawn({zt_test::bin_path("ztclustd_sim"), "-p", r.listen, "-s", kScript});
        for (int i = 0; i < 500 && !own.exists(r.listen + "/socket"); i++) usleep(10000);
        ASSERT_TRUE(own.exists(r.listen + "/socket"));
        zt_test::RunOptions o;
        // An empty root leaves the variable unset, rather than set to an empty string.
        if (!r.root.empty()) o.env.push_back("__ZTVM_ROOT_DIR=" + r.root);
        auto res = own.run({zt_test::bin_path("ldclient"), "connect", "close", "1"}, o);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, r.err);
        own.stop(d);
    }
}

// A set-user-id program is not steered by the environment: it connects to
// the fixed rendezvous although __ZTVM_ROOT_DIR names another.
TEST_F(LockDisk, SetUidProgramIgnoresRootDir) {
    start_daemon();
    std::string copy = "/etc/zt/bin/ldclient";
    // The copy carries mode 04755. The chmod below sets it again on the host path and requires the
    // call to succeed, so the set-user-id bit is there before the run as user and group 65534.
    sb.write_file(copy, zt_test::slurp(zt_test::bin_path("ldclient")), 04755);
    ASSERT_EQ(chmod(sb.host_path(copy).c_str(), 04755), 0);
    zt_test::RunOptions o;
    o.uid = 65534;
    o.gid = 65534;
    o.env = {"__ZTVM_ROOT_DIR=/etc/zt/alt"};
    auto res = sb.run({copy, "deinit", "4"}, o);
    EXPECT_EQ(res.out, "deinit rc=0 err=0\n");
    EXPECT_EQ(res.err, "");
    // The request reached the daemon at the default directory, although __ZTVM_ROOT_DIR named
    // /etc/zt/alt, where no daemon was started.
    EXPECT_EQ(daemon_log(), hex(words({4, 3, 4})) + "\n");
}

// A single open serves both calls. The four word arguments reach the ioctl in the order 4, 3, 1,
// 2, between two leading zeros and one trailing zero. The handle travels beside them. read and
// write differ only in the command value.
TEST_F(LockDisk, ReadWriteWordsThroughTheDevice) {
    auto res = client({"read", "7", "1", "2", "3", "4", "write", "8", "10", "20", "30", "40"}, {}, true);
    EXPECT_EQ(res.out, "read rc=0 err=0\nwrite rc=0 err=0\n");
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(dev_log(),
              "open /dev/zt/iod 0x80002 -> ok\n"
              "ioctl /dev/zt/iod 0x564f4c58 handle=7 command=0x564f4d2d words=0,0,4,3,1,2,0 -> 0\n"
              "ioctl /dev/zt/iod 0x564f4c58 handle=8 command=0x564f4d2e words=0,0,40,30,10,20,0 -> 0\n");
}

// Faults come from a file in the state directory. Each row starts from a fresh directory, so
// neither faults nor calls.log carry over. A failed ioctl is reported as rc -1 with its errno, and
// the next call is back at err 0. A failed open is tried again on the next call. An open that
// always fails fails both read and the raw ioctl. An unknown command is refused with errno 22.
TEST_F(LockDisk, DeviceFailures) {
    struct Row {
        const char* name;
        std::string faults;
        std::vector<std::string> args;
        std::string out;
        std::string log;
    } rows[] = {
        {"failing ioctl, then the error word is cleared", "ioctl /dev/zt/iod * 5 1",
         {"read", "1", "1", "2", "3", "4", "write", "1", "1", "2", "3", "4"}, "read rc=-1 err=5\nwrite rc=0 err=0\n",
         "open /dev/zt/iod 0x80002 -> ok\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=1 command=0x564f4d2d words=0,0,4,3,1,2,0 -> errno 5\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=1 command=0x564f4d2e words=0,0,4,3,1,2,0 -> 0\n"},
        {"missing device is tried again on the next call", "open /dev/zt/iod 2 1",
         {"write", "2", "5", "6", "7", "8", "write", "2", "5", "6", "7", "8"}, "write rc=-1 err=2\nwrite rc=0 err=0\n",
         "open /dev/zt/iod 0x80002 -> errno 2\nopen /dev/zt/iod 0x80002 -> ok\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=2 command=0x564f4d2e words=0,0,8,7,5,6,0 -> 0\n"},
        {"device that refuses to open", "open /dev/zt/iod 6",
         {"read", "1", "0", "0", "0", "0", "ioctl", "1", "0x564f4d2d"}, "read rc=-1 err=6\nioctl rc=-1 errno=6\n",
         "open /dev/zt/iod 0x80002 -> errno 6\nopen /dev/zt/iod 0x80002 -> errno 6\n"},
        {"a command the driver does not know", "", {"ioctl", "3", "0x1234"}, "ioctl rc=-1 errno=22\n",
         "open /dev/zt/iod 0x80002 -> ok\nioctl /dev/zt/iod 0x564f4c58 handle=3 command=0x1234 -> errno 22\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sb.remove(kDevState);
        sb.mkdir_p(kDevState);
        if (!r.faults.empty()) sb.write_file(std::string(kDevState) + "/faults", r.faults + "\n");
        auto res = client(r.args, {}, true);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(dev_log(), r.log);
    }
}

// Without the preload, the library opens the sandbox's own /dev/zt/iod, finds nothing there, and
// reports ENOENT.
TEST_F(LockDisk, NoDeviceWithoutTheStandIn) {
    auto res = client({"read", "1", "0", "0", "0", "0"});
    EXPECT_EQ(res.out, "read rc=-1 err=" + std::to_string(ENOENT) + "\n");
}

// 32 threads use the library at once. However they race, calls.log must hold exactly one open.
// Counting "open " matches only open lines, since ioctl lines never contain that text.
TEST_F(LockDisk, FirstUseFromManyThreadsOpensTheDeviceOnce) {
    auto res = client({"threads", "32", "5"}, {}, true);
    EXPECT_EQ(res.out, "threads ok=32\n");
    std::string log = dev_log();
    size_t opens = 0;
    for (size_t p = log.find("open "); p != std::string::npos; p = log.find("open ", p + 1)) opens++;
    EXPECT_EQ(opens, 1u) << log;
}

// Each "cells" operation reports 0 from the allocation and the value read back equal to the value
// set, negative values included.
TEST_F(LockDisk, HandleCells) {
    auto res = client({"cells", "42", "cells", "-7"});
    EXPECT_EQ(res.out, "cells alloc=0 set=42 null=-1\ncells alloc=0 set=-7 null=-1\n");
}

// What an outside program links against: exactly the API, and the system's
// library directories as run path.
TEST(LockDiskLibrary, ExportsAndRunPath) {
    zt_test::Sandbox sb;
    std::string lib = zt_test::lib_path("libztldrgn.so");
    // nm's third column is the symbol name. Sorting makes the comparison independent of the
    // library's symbol order, and the exact list makes any extra export fail.
    auto syms = sb.run({"/bin/sh", "-c", "nm -D --defined-only '" + lib + "' | awk '{print $3}' | sort"});
    EXPECT_EQ(syms.out,
              "zt_lockdisk_ioctl\nztclust_close\nztclust_open\nztclust_send\nztlockdisk_close\n"
              "ztlockdisk_deinit\nztlockdisk_fd_alloc\nztlockdisk_fd_alloc_set\nztlockdisk_fd_get\n"
              "ztlockdisk_init\nztlockdisk_open\nztlockdisk_read\nztlockdisk_reinit\nztlockdisk_write\n");
    auto dyn = sb.run({"/bin/sh", "-c", "readelf -d '" + lib + "' | grep -E 'RPATH|RUNPATH'"});
    // The grep keeps both RPATH and RUNPATH lines, so either tag passes, provided its bracketed
    // value is exactly this list.
    EXPECT_NE(dyn.out.find("[/etc/lib:/etc/zt/slib]"), std::string::npos) << dyn.out;
}

}  // namespace
