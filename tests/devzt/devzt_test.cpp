// The device stand-in seen from a product's side: which calls it catches,
// the log it keeps, the faults it injects, and what it leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devzt_testenv.h"
#include "sandbox.h"

namespace {

// Runs the devzt_probe binary in a sandbox under the device preload environment, then checks the
// probe's standard output, the calls.log in the state directory and, in one test, what is left of
// the faults file. Each case-table row pairs the faults-file content with the probe's steps. Every
// row gets a fresh sandbox, so neither the log nor fault counts carry over from one row to the
// next. The separate tests cover a fault count used up across processes, a real file under
// /dev/zt, an empty state path and a run without the preload.
const char kState[] = "/etc/zt/devsim";

// One table row; steps are the probe's operands in order, and out and log must match exactly.
struct Case {
    const char* name;
    const char* faults;  // content of the faults file ("" for none)
    std::vector<std::string> steps;
    const char* out;  // the probe's standard output
    const char* log;  // calls.log afterwards
};

// Passed as the passthru command operand; the log echoes it back unchanged as command=0x564f4d2d.
const char kRead[] = "0x564f4d2d";

// Builds the ten operands one probe passthru step consumes: the step name, handle, command, then
// seven words. The probe only runs the step when nine operands follow it. The fixed words show up
// in the log as words=9,8,4,3,1,2,0.
std::vector<std::string> passthru(const char* handle, const char* cmd) {
    return {"passthru", handle, cmd, "9", "8", "4", "3", "1", "2", "0"};
}

// Concatenates the step groups in order, so a case reads as open, then passthru, then close.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The probe path comes first, then the steps. The preload environment is built from the state
// path, which WithoutStateDirectoryDevicesStillWork passes as "".
zt_test::RunResult probe(zt_test::Sandbox& sb, const std::vector<std::string>& steps, const std::string& state) {
    std::vector<std::string> argv = {zt_test::bin_path("devzt_probe")};
    argv.insert(argv.end(), steps.begin(), steps.end());
    zt_test::RunOptions o;
    o.env = zt_devzt::preload_env(state);
    return sb.run(argv, o);
}

TEST(DevZt, CallsFaultsAndLog) {
    const Case cases[] = {
        {"every open form reaches the device", "",
         {"open", "/dev/zt/iod", "open64", "/dev/zt/iod", "openat", "/dev/zt/iod", "openat64", "/dev/zt/iod",
          "open_2", "/dev/zt/iod", "openat_2", "/dev/zt/iod"},
         "fd ok\nfd ok\nfd ok\nfd ok\nfd ok\nfd ok\n",
         "open /dev/zt/iod 0x80002 -> ok\nopen /dev/zt/iod 0x80002 -> ok\nopen /dev/zt/iod 0x80002 -> ok\n"
         "open /dev/zt/iod 0x80002 -> ok\nopen /dev/zt/iod 0x80002 -> ok\nopen /dev/zt/iod 0x80002 -> ok\n"},
        {"argument words are logged, close-on-exec kept", "",
         join({{"open", "/dev/zt/iod", "cloexec"}, passthru("7", kRead), {"close"}}),
         "fd ok\ncloexec 1\nioctl 0 errno 0\nclose ok\n",
         "open /dev/zt/iod 0x80002 -> ok\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=7 command=0x564f4d2d words=9,8,4,3,1,2,0 -> 0\n"
         "close /dev/zt/iod\n"},
        {"a duplicated descriptor is the same device", "",
         join({{"open", "/dev/zt/iod", "dup"}, passthru("-1", "0x564f4d2e")}),
         "fd ok\ndup ok\nioctl 0 errno 0\n",
         "open /dev/zt/iod 0x80002 -> ok\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=-1 command=0x564f4d2e words=9,8,4,3,1,2,0 -> 0\n"},
        {"unknown command and bad argument", "",
         join({{"open", "/dev/zt/iod", "ioctl", "0x1234", "passthru-null"}, passthru("1", "0x99")}),
         "fd ok\nioctl -1 errno 25\nioctl -1 errno 14\nioctl -1 errno 22\n",
         "open /dev/zt/iod 0x80002 -> ok\nioctl /dev/zt/iod 0x1234 -> errno 25\n"
         "ioctl /dev/zt/iod 0x564f4c58 arg=fault -> errno 14\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=1 command=0x99 -> errno 22\n"},
        {"open fault, once", "open /dev/zt/iod 6 1\n",
         {"open", "/dev/zt/iod", "open", "/dev/zt/iod"},
         "fd errno 6\nfd ok\n",
         "open /dev/zt/iod 0x80002 -> errno 6\nopen /dev/zt/iod 0x80002 -> ok\n"},
        {"ioctl faults: by command with a count, then any command", "ioctl /dev/zt/iod 0x564f4c58 5 2\nioctl /dev/zt/iod * 19\n",
         join({{"open", "/dev/zt/iod"}, passthru("7", kRead), passthru("7", kRead), passthru("7", kRead)}),
         "fd ok\nioctl -1 errno 5\nioctl -1 errno 5\nioctl -1 errno 19\n",
         "open /dev/zt/iod 0x80002 -> ok\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=7 command=0x564f4d2d words=9,8,4,3,1,2,0 -> errno 5\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=7 command=0x564f4d2d words=9,8,4,3,1,2,0 -> errno 5\n"
         "ioctl /dev/zt/iod 0x564f4c58 handle=7 command=0x564f4d2d words=9,8,4,3,1,2,0 -> errno 19\n"},
        {"malformed fault lines are ignored", "open /dev/zt/iod\nopen /dev/zt/iod zero\nioctl /dev/zt/iod 5\nwhat\n",
         {"open", "/dev/zt/iod"}, "fd ok\n", "open /dev/zt/iod 0x80002 -> ok\n"},
        {"a simulated device is a character device, on every copy", "",
         {"open", "/dev/zt/iod", "fstat", "fstat64", "dup", "fstat", "open", "/dev/zt/config", "fstat"},
         "fd ok\nfstat chr\nfstat64 chr\ndup ok\nfstat chr\nfd ok\nfstat chr\n",
         "open /dev/zt/iod 0x80002 -> ok\nopen /dev/zt/config 0x80002 -> ok\n"},
        {"paths without a device pass through", "",
         {"open", "/dev/zt/none", "open", "/dev/zt/iod/", "open", "dev/zt/iod"},
         "fd errno 2\nfd errno 2\nfd errno 2\n", ""},
    };
    // SCOPED_TRACE names the failing row. The faults file is written only for a non-empty string,
    // so "" leaves no faults file at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zt_test::Sandbox sb;
        sb.mkdir_p(kState);
        if (*c.faults) sb.write_file(std::string(kState) + "/faults", c.faults);
        auto r = probe(sb, c.steps, kState);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file(std::string(kState) + "/calls.log"), c.log);
    }
}

// The count in the faults file is shared through that file. With 2, the first open fails and the
// file is rewritten as 1. The second open fails and the line is dropped, leaving the file empty.
// The third open succeeds.
TEST(DevZt, FaultCountIsSharedAcrossProcesses) {
    zt_test::Sandbox sb;
    sb.mkdir_p(kState);
    sb.write_file(std::string(kState) + "/faults", "open /dev/zt/iod 6 2\n");
    EXPECT_EQ(probe(sb, {"open", "/dev/zt/iod"}, kState).out, "fd errno 6\n");
    EXPECT_EQ(sb.read_file(std::string(kState) + "/faults"), "open /dev/zt/iod 6 1\n");
    EXPECT_EQ(probe(sb, {"open", "/dev/zt/iod"}, kState).out, "fd errno 6\n");
    EXPECT_EQ(sb.read_file(std::string(kState) + "/faults"), "");
    EXPECT_EQ(probe(sb, {"open", "/dev/zt/iod"}, kState).out, "fd ok\n");
}

// A regular file under /dev/zt is opened for real. fstat reports reg, the ioctl fails with errno
// 25 from the real file, and nothing is logged.
TEST(DevZt, RealFileUnderDevZtIsNotSimulated) {
    zt_test::Sandbox sb;
    sb.mkdir_p(kState);
    sb.write_file("/dev/zt/plain", "");
    auto r = probe(sb, {"open", "/dev/zt/plain", "fstat", "ioctl", "0x564f4c58", "close"}, kState);
    EXPECT_EQ(r.out, "fd ok\nfstat reg\nioctl -1 errno 25\nclose ok\n");
    EXPECT_EQ(sb.read_file(std::string(kState) + "/calls.log"), "");
}

// With an empty state path there is no log or faults file, yet the open and the passthru still
// succeed with status 0.
TEST(DevZt, WithoutStateDirectoryDevicesStillWork) {
    zt_test::Sandbox sb;
    auto steps = join({{"open", "/dev/zt/iod"}, passthru("3", kRead)});
    auto r = probe(sb, steps, "");
    EXPECT_EQ(r.out, "fd ok\nioctl 0 errno 0\n");
    EXPECT_EQ(r.status, 0);
}

// Run without the preload environment, so the open reaches the real file system and fails with
// errno 2.
TEST(DevZt, WithoutPreloadTheDeviceIsMissing) {
    zt_test::Sandbox sb;
    auto r = sb.run({zt_test::bin_path("devzt_probe"), "open", "/dev/zt/iod"});
    EXPECT_EQ(r.out, "fd errno 2\n");
}

}  // namespace
