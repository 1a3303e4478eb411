// The system calls of a small run, counted with strace: per rotated stripe
// one read, one write and one sync per column, one gathered write of the
// log's data slots and two headers; per unrotated stripe one header; nothing
// more.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "fixture.h"

using namespace lumarot_test;

namespace {

// 5 columns, 6 stripes: shifts 0 2 4 1 3 0, so 4 rotated and 2 not.
const Geometry kGeo{1, 512, 24, {0, 2, 0, 1, 0}};

struct Traced {
    std::map<std::string, int> calls;         // "<call> <file>" -> count
    std::map<std::string, std::string> opens;  // file -> flags of its opens
    std::map<int, int> log_write_sizes;        // bytes -> count
    std::map<std::string, int> gathered;       // "<slots> <offset> = <bytes>" -> count
    zt_test::RunResult run;
};

// Runs the command under strace; file names are relative to the work dir
// ("." for the directory itself); files elsewhere are not counted.
Traced traced_run(Work& w, std::string* skip) {
    const std::string out = w.sandbox().root() + "/strace.out";
    zt_test::RunOptions o;
    // Leak checking stops the threads with ptrace, which strace holds.
    o.env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    auto probe = w.sandbox().run({"strace", "-qq", "-o", "/dev/null", "/bin/true"}, o);
    Traced t;
    if (probe.status != 0) {
        *skip = "strace cannot trace here: " + probe.err;
        return t;
    }
    std::vector<std::string> a = {"strace", "-f", "-y", "-qq", "-o", out, "-e",
                                  "trace=openat,read,write,pread64,pwrite64,pwritev,fdatasync,fsync"};
    for (const auto& s : w.argv()) a.push_back(s);
    t.run = w.sandbox().run(a, o);
    std::istringstream in(zt_test::slurp(out));
    const std::string dir = w.dir();
    auto rel = [&](const std::string& p) -> std::string {
        if (p == dir) return ".";
        // The new log is made without a name ("#<inode>") and linked into
        // place; its descriptor keeps that name.
        if (p.rfind(dir + "/#", 0) == 0) return "log";
        if (p.rfind(dir + "/", 0) == 0) return p.substr(dir.size() + 1);
        return "";
    };
    std::regex fdcall("^[0-9]+ +([a-z0-9]+)\\([0-9]+<([^>]*)>(.*)$");
    std::regex open_call("^[0-9]+ +openat\\(AT_FDCWD(?:<[^>]*>)?, \"([^\"]*)\", ([A-Z_|]+)");
    // A call that another thread's call interrupts prints its arguments in
    // its "<unfinished ...>" line.
    std::regex sized(", ([0-9]+), ([0-9]+)(?:\\) += | <unfinished)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, open_call)) {
            std::string f = rel(m[1]);
            if (!f.empty()) t.opens[f] += (t.opens[f].empty() ? "" : " ") + m[2].str();
            continue;
        }
        if (!std::regex_search(line, m, fdcall)) continue;
        std::string f = rel(m[2]);
        if (f.empty()) continue;
        t.calls[m[1].str() + " " + f]++;
        std::smatch s;
        std::string rest = m[3];
        if (m[1] == "pwrite64" && f == "log") {
            if (std::regex_search(rest, s, sized))
                t.log_write_sizes[std::stoi(s[1])]++;
            else
                t.log_write_sizes[-1]++;  // an interrupted line: size unknown
        }
        std::regex vec("\\], ([0-9]+), ([0-9]+)\\) += ([0-9]+)");
        if (m[1] == "pwritev" && f == "log") {
            if (std::regex_search(rest, s, vec))
                t.gathered[s[1].str() + " " + s[2].str() + " = " + s[3].str()]++;
            else
                t.gathered["?"]++;
        }
    }
    return t;
}

TEST(LumarotSyscalls, EachStripeCostsWhatTheProtocolSays) {
    Work w(kGeo);
    std::string skip;
    Traced t = traced_run(w, &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    ASSERT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
    const int rotated_stripes = 4, plain_stripes = 2, cols = 5;
    std::map<std::string, int> want;
    for (int i = 0; i < cols; i++)
        for (const char* call : {"read", "write", "fdatasync"}) want[std::string(call) + " c" + std::to_string(i)] = 4;
    // The new log: one header before it has a name, its sync, the
    // directory's sync; then every header and data slot.
    want["fsync log"] = 1;
    want["fsync ."] = 1;
    want["pwrite64 log"] = 2 * rotated_stripes + plain_stripes + 2;
    want["pwritev log"] = rotated_stripes;
    EXPECT_EQ(t.calls, want);
    std::map<int, int> sizes = {{44, 2 * rotated_stripes + plain_stripes + 2}};
    EXPECT_EQ(t.log_write_sizes, sizes);
    // Every data slot of a stripe in one write, from offset 44.
    std::map<std::string, int> gathered = {{"5 44 = 2560", rotated_stripes}};
    EXPECT_EQ(t.gathered, gathered);
    EXPECT_EQ(t.opens["."], "O_RDWR|O_DSYNC|O_CLOEXEC|O_TMPFILE O_RDONLY|O_CLOEXEC|O_DIRECTORY");
    // By its name only the look for an existing log (none), read-only.
    EXPECT_EQ(t.opens["log"], "O_RDONLY|O_NOCTTY|O_NONBLOCK|O_CLOEXEC");
}

TEST(LumarotSyscalls, DoneLogIsOnlyRead) {
    Work w(kGeo);
    auto r = w.run(w.argv());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto after = w.read_columns();
    std::string skip;
    Traced t = traced_run(w, &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(t.run.status, 0);
    EXPECT_EQ(t.run.err, "");
    std::map<std::string, int> want = {{"read log", 1}};
    EXPECT_EQ(t.calls, want);
    EXPECT_EQ(t.opens["log"], "O_RDONLY|O_NOCTTY|O_NONBLOCK|O_CLOEXEC");
    EXPECT_EQ(diff_columns(w.read_columns(), after), "");
}

}  // namespace
