// scripts/zt-sandbox --sample: the ready mode a user tries commands in. It is
// run inside a test Sandbox, so the host's fixed directories stay untouched
// even where the script creates mount points; its own temporary root lives in
// the host's /tmp and must be gone afterwards, its daemon stopped.
#include "sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

using zt_test::RunOptions;
using zt_test::RunResult;
using zt_test::Sandbox;

namespace {

// A description of one disk group of three disks.
const char kTinyDescription[] =
    "object diskgroup tinydg\n"
    "    Name wstr tinydg\n"
    "    imported bool 1\n"
    "    alertflags u32 0\n"
    "    current bool 1\n"
    "    freespace u64 1000\n"
    "    numdisks u32 3\n"
    "    numvolumes u32 0\n"
    "    relocated bool 0\n"
    "    sanflag bool 0\n"
    "    shared bool 0\n"
    "    size u64 2000\n"
    "    dgid str 1.2.tiny\n"
    "    version u32 120\n";

RunResult ready(Sandbox& sb, const std::vector<std::string>& args, const std::string& bin = ZT_BIN_DIR) {
    std::vector<std::string> argv = {zt_test::source_path("scripts/zt-sandbox"), "--sample"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = {"ZT_BIN=" + bin};
    o.timeout_sec = 60;
    return sb.run(argv, o);
}

bool path_exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
    int status;
};

}  // namespace

TEST(ZtSandboxSample, RunsTheCommandAgainstTheDescription) {
    Sandbox sb;
    sb.write_file("/etc/zt/tiny.cfg", kTinyDescription);
    sb.write_file("/etc/zt/bad.cfg", "object diskgroup\n");
    const Case cases[] = {
        {"a rule program on another description", {"--desc", "/etc/zt/tiny.cfg", "ztra_dg1", "run"}, "",
         "ZtVM ztra:ztra_dg1 INFO K-5-1-5511  ztra_dg1 - RESULTS \n"
         " -------------------------------------------\n\n"
         " ztra_dg1 PASS:\n"
         "\t Disk group (tinydg) okay amount of disks in this disk group (3)\n\n",
         0},
        {"ztexport against the daemon on the sample, client completed with the sandbox's domain",
         {"sh", "-c", "ztexport -g sandg add vol01 host1 RW && ztexport -g sandg list vol01"},
         " DISK GROUP      VOLUME          VOLUME CLIENT                   POLICY STATE\n"
         " sandg           vol01           host1.example.org               RW     RW  \n",
         "", 0},
        {"the root as the main job sets it up, and fixed names",
         {"sh", "-c",
          "uname -n; cat /proc/sys/kernel/domainname; cmp /etc/zt/simconfig.cfg \"$ZT_SRC/platform/cfgdesc/sample.cfg\"; "
          "test -d /etc/zt/reconfig.d && test -f /dev/zt/config && grep -c '^ztra_dg1,max_disks_per_dg=250$' /etc/default/ztra; "
          "test -S /etc/zt/vold_diag && echo ready"},
         "node01\nexample.org\n1\nready\n", "", 0},
        {"the command's exit status", {"sh", "-c", "echo out; echo err >&2; exit 5"}, "out\n", "err\n", 5},
        {"a command not found", {"no-such-command-zt"}, "", "zt-sandbox: no-such-command-zt: command not found\n", 127},
        {"a description that cannot be read", {"--desc", "/etc/zt/missing.cfg", "true"}, "",
         "zt-sandbox: /etc/zt/missing.cfg: cannot read the description\n", 2},
        {"a description the daemon refuses", {"--desc", "/etc/zt/bad.cfg", "true"}, "",
         "the simulated configuration daemon did not start:\n"
         "ztconfigd-sim: /etc/zt/simconfig.cfg:1: expected: object CLASS ID\n",
         1},
        {"--desc without a file", {"--desc"}, "",
         "usage: zt-sandbox ROOT COMMAND [ARG...]\n"
         "       zt-sandbox --sample [--desc FILE] [COMMAND [ARG...]]\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = ready(sb, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(ZtSandboxSample, StopsTheDaemonAndRemovesTheRoot) {
    Sandbox sb;
    RunResult r = ready(sb, {"sh", "-c", "echo \"$ZT_ROOT\"; echo \"$ZT_DAEMON_PID\"; kill -0 \"$ZT_DAEMON_PID\""});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t nl = r.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string root = r.out.substr(0, nl);
    int pid = std::stoi(r.out.substr(nl + 1));
    EXPECT_EQ(root.rfind("/tmp/ztsample.", 0), 0u) << root;
    EXPECT_FALSE(path_exists(root)) << root;
    EXPECT_GT(pid, 1);
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ZtSandboxSample, RefusesWhenTheDaemonIsNotBuilt) {
    Sandbox sb;
    RunResult r = ready(sb, {"true"}, "/nonexistent-zt-bin");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zt-sandbox: /nonexistent-zt-bin/ztconfigd-sim: not built "
              "(cmake --build build --target zt_programs)\n");
    EXPECT_EQ(r.status, 2);
}
