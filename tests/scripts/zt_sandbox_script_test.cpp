// scripts/zt-sandbox --sample, the ready mode a user tries commands in, and
// the main job's runner of one command (scripts/lib/demo.sh). The script is
// run inside a test Sandbox, so the host's fixed directories stay untouched
// even where the script creates mount points; its own temporary root lives in
// the host's /tmp and must be gone afterwards, its daemon stopped.
#include "sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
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

const char kUsage[] =
    "usage: zt-sandbox ROOT COMMAND [ARG...]\n"
    "       zt-sandbox --sample [--desc FILE] [COMMAND [ARG...]]\n"
    "       zt-sandbox --help\n";

}  // namespace

TEST(ZtSandbox, CommandLine) {
    Sandbox sb;
    sb.write_file("/etc/zt/tiny.cfg", kTinyDescription);
    sb.write_file("/r/etc/zt/marker", "in the root\n");
    const std::string usage = kUsage;
    const Case cases[] = {
        {"--help", {"--help"}, kUsage, "", 0},
        {"--help after another option", {"--sample", "--help"}, kUsage, "", 0},
        {"no command", {"/tmp"}, "", kUsage, 2},
        {"an unknown option", {"--sampel", "ztra_dg1", "run"}, "", "zt-sandbox: unknown option --sampel\n" + usage, 2},
        {"an unknown option after --sample", {"--sample", "--dsec", "/etc/zt/tiny.cfg", "true"}, "",
         "zt-sandbox: unknown option --dsec\n" + usage, 2},
        {"-h", {"-h"}, "", "zt-sandbox: unknown option -h\n" + usage, 2},
        {"--desc followed by another option", {"--sample", "--desc", "--help"}, "",
         "zt-sandbox: --desc needs a FILE\n" + usage, 2},
        {"--desc followed by an empty word", {"--sample", "--desc", "", "true"}, "",
         "zt-sandbox: --desc needs a FILE\n" + usage, 2},
        {"an empty ROOT", {"", "true"}, "", "zt-sandbox: : not a directory\n" + usage, 2},
        {"an option after -- is the command", {"--sample", "--", "--help"}, "",
         "zt-sandbox: --help: command not found\n", 127},
        {"the command's options are its own", {"--sample", "sh", "-c", "echo \"$*\"", "sh", "--desc", "--bogus"},
         "--desc --bogus\n", "", 0},
        {"a ROOT that does not exist", {"/nonexistent-zt-root", "true"}, "",
         "zt-sandbox: /nonexistent-zt-root: not a directory\n" + usage, 2},
        {"a ROOT that is a file", {"/etc/zt/tiny.cfg", "true"}, "", "zt-sandbox: /etc/zt/tiny.cfg: not a directory\n" + usage,
         2},
        {"--desc without --sample", {"--desc", "/etc/zt/tiny.cfg", "/tmp", "true"}, "",
         "zt-sandbox: --desc goes with --sample\n" + usage, 2},
        {"--desc before --sample", {"--desc", "/etc/zt/tiny.cfg", "--sample", "ztra_dg1", "run"}, "",
         "ZtVM ztra:ztra_dg1 INFO K-5-1-5511  ztra_dg1 - RESULTS \n"
         " -------------------------------------------\n\n"
         " ztra_dg1 PASS:\n"
         "\t Disk group (tinydg) okay amount of disks in this disk group (3)\n\n",
         0},
        {"a ROOT and its command", {sb.root() + "/r", "cat", "/etc/zt/marker"}, "in the root\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {zt_test::source_path("scripts/zt-sandbox")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.env = {"ZT_BIN=" ZT_BIN_DIR};
        RunResult r = sb.run(argv, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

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
        {"--desc without a file", {"--desc"}, "", "zt-sandbox: --desc needs a FILE\n" + std::string(kUsage), 2},
        {"the sample's trace ring through the device stand-in, by the bare name",
         {"sh", "-c", "vembrot64 1 && ls /dev/zt"},
         "Asked for 1, Got 1\n"
         "Time      Dir Type  Comp dg,rid            Cmd Err  SrcDstNod MsgID Size OK\n"
         "09:00:00.12 S NReq  Clus 0:0.0             1   0    1  2  1   101   64   +\n"
         "   data:\n"
         "   latest_time: 09:00:00.12   count: 1\n"
         "config\n",
         "", 0},
        {"through its path it finds its own 64-bit program file", {"sh", "-c", "\"$ZT_BIN/vembrot64\" 1"}, "",
         "ZtVM  ERROR K-5-1-10871  Cannot run 64-bit version of vembrot on a live kernel\n", 1},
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

// A clone whose path holds a blank ("my work"): the source and build trees
// are bound there in the sandbox's own namespace and the script is started
// from that path. The device stand-in still loads (the loader would split its
// path at the blank) and the commands find everything.
TEST(ZtSandboxSample, WorksFromAPathWithABlank) {
    Sandbox sb;
    const std::string work = sb.root() + "/my work";
    RunOptions o;
    o.env = {"SRC=" + zt_test::source_path(""), "BUILD=" ZT_BUILD_DIR, "WORK=" + work};
    o.timeout_sec = 60;
    RunResult r = sb.run({"/bin/bash", "-c",
                          "mkdir -p \"$WORK/src\" \"$WORK/build\" && mount --bind \"$SRC\" \"$WORK/src\" && "
                          "mount --bind \"$BUILD\" \"$WORK/build\" && cd \"$WORK/src\" && "
                          "ZT_BIN=\"$WORK/build/bin\" scripts/zt-sandbox --sample sh -c "
                          "'vembrot64 1 && ztra_dg1 -g bigdg run max_disks_per_dg=400 2>&1 | grep -c PASS: && echo \"$ZT_SRC\"'"},
                         o);
    EXPECT_EQ(r.out,
              "Asked for 1, Got 1\n"
              "Time      Dir Type  Comp dg,rid            Cmd Err  SrcDstNod MsgID Size OK\n"
              "09:00:00.12 S NReq  Clus 0:0.0             1   0    1  2  1   101   64   +\n"
              "   data:\n"
              "   latest_time: 09:00:00.12   count: 1\n"
              "1\n" +
                  work + "/src\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

namespace {

// Whether `pid` still runs (a zombie no longer does).
bool alive(int pid) {
    std::string stat = zt_test::slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z';
}

}  // namespace

// A signal to the script ends the session at once: the command and what it
// started, and the daemon, are stopped before the root goes, and the status
// tells the signal.
TEST(ZtSandboxSample, ASignalStopsTheCommandAndTheDaemon) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Sandbox sb;
        const std::string log = sb.root() + "/session.log";
        RunOptions o;
        o.env = {"ZT_BIN=" ZT_BIN_DIR};
        pid_t pid = sb.spawn({zt_test::source_path("scripts/zt-sandbox"), "--sample", "sh", "-c",
                              "sleep 60 & echo \"$ZT_ROOT $ZT_DAEMON_PID $$ $!\"; wait"},
                             o, log);
        std::string line;
        for (int i = 0; i < 300 && line.find('\n') == std::string::npos; i++) {
            usleep(20000);
            line = zt_test::slurp(log);
        }
        std::istringstream words(line);
        std::string root;
        int daemon = 0, shell = 0, sleeper = 0;
        ASSERT_TRUE(words >> root >> daemon >> shell >> sleeper) << line;
        ASSERT_TRUE(alive(daemon) && alive(shell) && alive(sleeper));
        EXPECT_EQ(sb.stop(pid, sig), 128 + sig);
        EXPECT_FALSE(path_exists(root)) << root;
        for (int i = 0; i < 100 && alive(sleeper); i++) usleep(20000);  // another parent may reap it
        EXPECT_FALSE(alive(daemon));
        EXPECT_FALSE(alive(shell));
        EXPECT_FALSE(alive(sleeper));
        EXPECT_EQ(zt_test::slurp(log), line);  // nothing said on the way out
    }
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

// The README's section "Trying a command by hand": every example, a block
// indented by four blanks whose first line is "$ COMMAND" (continued over the
// next lines until the shell reads it whole), followed by the output shown.
// Each is run as written from the source directory, both streams together as
// a terminal shows them, under a time zone far from UTC; the output must be
// the one shown, but for the blanks at line ends and the empty lines at the
// end, which a code block in the README cannot show.
namespace {

struct Example {
    std::string command, output;
};

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        if (nl == std::string::npos) nl = s.size();
        lines.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

std::string shown(const std::string& text) {
    std::string out;
    for (std::string line : split_lines(text)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line + "\n";
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    return out == "\n" ? "" : out;
}

bool complete_command(Sandbox& sb, const std::string& cmd) {
    return sb.run({"/bin/bash", "-n", "-c", cmd}).status == 0;
}

std::vector<Example> readme_examples(Sandbox& sb) {
    std::ifstream f(zt_test::source_path("README.md"));
    std::stringstream text;
    text << f.rdbuf();
    std::vector<std::string> lines = split_lines(text.str());
    std::vector<Example> found;
    size_t i = 0;
    while (i < lines.size() && lines[i] != "## Trying a command by hand") i++;
    for (i++; i < lines.size() && lines[i].rfind("## ", 0) != 0; i++) {
        if (lines[i].rfind("    $ ", 0) != 0) continue;
        std::vector<std::string> block;
        for (; i < lines.size() && (lines[i].empty() || lines[i].rfind("    ", 0) == 0); i++)
            block.push_back(lines[i].empty() ? "" : lines[i].substr(4));
        i--;
        Example e;
        size_t k = 0;
        e.command = block[k++].substr(2);
        while (k < block.size() && !complete_command(sb, e.command)) e.command += "\n" + block[k++];
        for (; k < block.size(); k++) e.output += block[k] + "\n";
        found.push_back({e.command, shown(e.output)});
    }
    return found;
}

}  // namespace

TEST(ReadmeByHand, EveryExampleGivesTheOutputShown) {
    Sandbox sb;
    std::vector<Example> examples = readme_examples(sb);
    std::string programs;
    for (const Example& e : examples) {
        SCOPED_TRACE(e.command);
        ASSERT_EQ(e.command.rfind("scripts/zt-sandbox --sample ", 0), 0u);
        for (const char* p : {"ztra_dg1 ", "ztexport ", "vembrot64 ", "lumarot "})
            if (e.command.find(p) != std::string::npos && programs.find(p) == std::string::npos) programs += p;
        RunOptions o;
        o.env = {"ZT_BIN=" ZT_BIN_DIR, "TZ=XST-5:30"};
        o.cwd = zt_test::source_path("");
        o.timeout_sec = 60;
        RunResult r = sb.run({"/bin/bash", "-c", "exec 2>&1\n" + e.command}, o);
        EXPECT_EQ(shown(r.out), e.output);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // The parser found the examples of each program the section shows.
    EXPECT_EQ(programs, "ztra_dg1 ztexport vembrot64 lumarot ");
}

// demo_show, the main job's runner of one command: what it prints and the
// summary row it adds.
namespace {

// A rule program's report of 45 lines: a title, then 22 findings of two
// lines each, PASS on even numbers and VIOLATION on odd ones.
const char kFakeRule[] =
    "#!/bin/sh\n"
    "echo title\n"
    "for i in $(seq 1 22); do\n"
    "  if [ $((i % 2)) = 0 ]; then echo ' r PASS:'; else echo ' r VIOLATION:'; fi\n"
    "  echo \"  finding $i\"\n"
    "done\n";

// The other forms findings take: after a tab, without the colon; and words
// that only contain the finding words.
const char kFakeForms[] =
    "#!/bin/sh\n"
    "printf 'ZtVM r INFO K-5-1-7179 \\tPASS: Diskgroup (dg)\\t\\n'\n"
    "printf 'ZtVM r INFO K-5-1-7180 \\tVIOLATION: Diskgroup (dg)\\t\\n'\n"
    "echo ' r VIOLATION'\n"
    "echo ' PASSED, VIOLATIONS, no PASS here'\n";

// A report whose findings are states; with -v one PASS line as well.
const char kFakeStates[] =
    "#!/bin/sh\n"
    "echo ' Disk group: (dg)'\n"
    "printf ' \\tVolume(s) are in stopped state:\\n'\n"
    "[ \"$1\" = -v ] && echo ' r PASS:'\n"
    "exit 0\n";

// A long rule report without either finding word (ztra_redundancy at level 0).
const char kFakeQuiet[] =
    "#!/bin/sh\n"
    "for i in $(seq 1 45); do echo \"  volume $i\"; done\n";

std::string numbered(const char* what, int first, int last) {
    std::string s;
    for (int i = first; i <= last; i++) s += std::string(what) + std::to_string(i) + "\n";
    return s;
}

std::string fake_report(int first, int last) {
    std::string s;
    for (int i = first; i <= last; i++)
        s += std::string(i % 2 ? " r VIOLATION:\n" : " r PASS:\n") + "  finding " + std::to_string(i) + "\n";
    return s;
}

struct ShowRow {
    const char* name;
    std::string words;  // demo_show's arguments, as shell words
    std::string full;   // ZT_DEMO_FULL
    std::string out, summary;
};

}  // namespace

TEST(DemoShow, PrintsCutsAndRecordsEachCommand) {
    const ShowRow rows[] = {
        {"both streams in order, expected status", "0 'a short one' sh -c 'echo out; echo err >&2'", "0",
         "-- a short one\n$ sh -c echo out; echo err >&2\nout\nerr\n(exit status 0)\n",
         "sh -c echo out; echo err >&2\t0\t-\t-\t0\tyes\n"},
        {"a failure on purpose", "3 'a failure' sh -c 'exit 3'", "0",
         "-- a failure: status 3 expected\n$ sh -c exit 3\n(exit status 3)\n", "sh -c exit 3\t3\t-\t-\t3\tyes\n"},
        {"an unexpected status", "0 'no failure' sh -c 'exit 4'", "0",
         "-- no failure\n$ sh -c exit 4\n(exit status 4, 0 expected)\n", "sh -c exit 4\t4\t-\t-\t0\tno\n"},
        // 30 lines shown end inside finding 15; the 15 left out hold
        // findings 16 to 22.
        {"a long report cut", "0 'many findings' ztra_fake run", "0",
         "-- many findings\n$ ztra_fake run\ntitle\n" + fake_report(1, 14) + " r VIOLATION:\n" +
             "... 15 more lines not shown, holding 4 PASS and 3 VIOLATION findings (these lines only; the summary "
             "counts the whole report)\n(exit status 0)\n",
         "ztra_fake run\t0\t11\t11\t0\tyes\n"},
        {"another program's long output cut, nothing counted", "0 'long' /etc/zt/bin/ztra_fake run", "0",
         "-- long\n$ /etc/zt/bin/ztra_fake run\ntitle\n" + fake_report(1, 14) + " r VIOLATION:\n" +
             "... 15 more lines not shown\n(exit status 0)\n",
         "/etc/zt/bin/ztra_fake run\t0\t-\t-\t0\tyes\n"},
        {"a rule report that words its findings otherwise", "0 'states' ztra_states run", "0",
         "-- states\n$ ztra_states run\n Disk group: (dg)\n \tVolume(s) are in stopped state:\n(exit status 0)\n",
         "ztra_states run\t0\t-\t-\t0\tyes\n"},
        {"a rule report with one of the words", "0 'one word' ztra_states -v run", "0",
         "-- one word\n$ ztra_states -v run\n Disk group: (dg)\n \tVolume(s) are in stopped state:\n"
         " r PASS:\n(exit status 0)\n",
         "ztra_states -v run\t0\t1\t0\t0\tyes\n"},
        {"every form of finding, and only findings", "0 'forms' ztra_forms run", "0",
         "-- forms\n$ ztra_forms run\nZtVM r INFO K-5-1-7179 \tPASS: Diskgroup (dg)\t\n"
         "ZtVM r INFO K-5-1-7180 \tVIOLATION: Diskgroup (dg)\t\n r VIOLATION\n PASSED, VIOLATIONS, no PASS here\n"
         "(exit status 0)\n",
         "ztra_forms run\t0\t1\t2\t0\tyes\n"},
        {"a long rule report without findings: cut, nothing counted", "0 'level 0' ztra_quiet run", "0",
         "-- level 0\n$ ztra_quiet run\n" + numbered("  volume ", 1, 30) + "... 15 more lines not shown\n(exit status 0)\n",
         "ztra_quiet run\t0\t-\t-\t0\tyes\n"},
        {"a long report whole", "0 'many findings' ztra_fake run", "1",
         "-- many findings\n$ ztra_fake run\ntitle\n" + fake_report(1, 22) + "(exit status 0)\n",
         "ztra_fake run\t0\t11\t11\t0\tyes\n"},
    };
    Sandbox sb;
    sb.write_file("/etc/zt/bin/ztra_fake", kFakeRule, 0755);
    sb.write_file("/etc/zt/bin/ztra_forms", kFakeForms, 0755);
    sb.write_file("/etc/zt/bin/ztra_states", kFakeStates, 0755);
    sb.write_file("/etc/zt/bin/ztra_quiet", kFakeQuiet, 0755);
    for (const ShowRow& r : rows) {
        SCOPED_TRACE(r.name);
        sb.write_file("/etc/zt/summary", "");
        RunOptions o;
        o.env = {"ZT_SRC=" + zt_test::source_path(""), "ZT_BIN=/etc/zt/bin", "ZT_ROOT=/etc/zt",
                 "ZT_DEMO_SUMMARY=/etc/zt/summary", "ZT_DEMO_FULL=" + r.full};
        RunResult res = sb.run({"/bin/bash", "-c", ". \"$ZT_SRC/scripts/lib/demo.sh\"; demo_show " + r.words}, o);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(sb.read_file("/etc/zt/summary"), r.summary);
    }
}

// The main job's rule programs: the ztra_rule() lines of the build, in order,
// however blanks stand around them; comments and the function's own
// definition are no programs.
TEST(DemoRulePrograms, ComeFromTheRuleLinesOfTheBuild) {
    Sandbox sb;
    sb.write_file("/etc/zt/src/cmd/ztvm/ztra/CMakeLists.txt",
                  "function(ztra_rule name)\n"
                  "  add_executable(${name} ${name}.cpp)\n"
                  "endfunction()\n"
                  "ztra_rule(ztra_disk)\n"
                  "# ztra_rule(ztra_old)\n"
                  "  ztra_rule( ztra_new2 ) \n"
                  "ztra_rule(ztra_dg1)\n");
    RunOptions o;
    o.env = {"ZT_SRC=/etc/zt/src", "ZT_LIBDIR=" + zt_test::source_path("scripts/lib")};
    RunResult r = sb.run({"/bin/bash", "-c",
                          "mkdir -p \"$ZT_SRC/scripts\" && ln -s \"$ZT_LIBDIR\" \"$ZT_SRC/scripts/lib\" && "
                          ". \"$ZT_SRC/scripts/lib/demo.sh\" && demo_rule_programs"},
                         o);
    EXPECT_EQ(r.out, "ztra_disk\nztra_new2\nztra_dg1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
