// Command log: exact bytes of the log and the control file, rotation,
// pruning, path resolution, option filtering, description files, and many
// writers at once. Every case runs in a sandbox so /etc/zt is private.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cmdlog.h"
#include "cmdlog_fixture.h"
#include "internal/cmdlog_int.h"
#include "internal/volfile_int.h"
#include "sandbox.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

using namespace cmdlog_fixture;
using zt_test::RunOptions;
using zt_test::Sandbox;

// Runs cbr_cmdlog in the sandbox with the given argv; returns its result
// printed on standard output.
zt_test::RunResult log_once(Sandbox& sb, std::vector<std::string> args, long id = 3, RunOptions opt = {}) {
    return sb.in_sandbox(
        [&] {
            std::vector<char*> v;
            for (auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
            v.push_back(nullptr);
            printf("%d", cbr_cmdlog((int)args.size(), v.data(), id));
            return 0;
        },
        opt);
}

TEST(CmdLog, FreshStartCreatesLogWithHeaderAndRecord) {
    Sandbox sb;
    sb.mkdir_p("/etc/zt/log");
    auto r = log_once(sb, {"/usr/sbin/ztexport", "-g", "sandg", "add", "vol01", "host1", "RW"});
    EXPECT_EQ(r.out, "0");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")),
              std::string(kHeader) + "# 3, <PID>, <TIME>\n /usr/sbin/ztexport -g sandg add vol01 host1 RW\n");
    struct stat st;
    ASSERT_EQ(stat(sb.host_path("/etc/zt/log/cmdlog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(sb.exists("/etc/zt/log/.cmdlog"));
    // A second record appends without a second header.
    log_once(sb, {"/usr/sbin/ztexport", "list"}, 4);
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")),
              std::string(kHeader) + "# 3, <PID>, <TIME>\n /usr/sbin/ztexport -g sandg add vol01 host1 RW\n" +
                  "# 4, <PID>, <TIME>\n /usr/sbin/ztexport list\n");
}

TEST(CmdLog, LoggingSwitchedOff) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(1024, 5, 0, -1));
    auto r = log_once(sb, {"/usr/sbin/ztexport", "list"});
    EXPECT_EQ(r.out, "1");
    EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog"));
}

TEST(CmdLog, ControlBlockIsRepairedWhenRead) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(1, 0, -3));
    auto r = sb.in_sandbox([] {
        char a0[] = "/sbin/x";
        char* v[] = {a0, nullptr};
        cbr_cmdlog(1, v, 1);
        printf("%lld %d %d", (long long)zt_cntl_blk.maxsize, zt_cntl_blk.keep, zt_cntl_blk.next);
        return 0;
    });
    EXPECT_EQ(r.out, "1024 5 0");
}

TEST(CmdLog, RotationRenamesTheLogAndWritesTheControlFile) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 0));
    sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
    auto r = log_once(sb, {"/sbin/cmd", "a"});
    EXPECT_EQ(r.out, "0");
    EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog"));
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog.1")), big_log() + "# 3, <PID>, <TIME>\n /sbin/cmd a\n");
    EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), cntl(2, 5, 2));
    // The next command starts a new log with a header.
    log_once(sb, {"/sbin/cmd", "b"});
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")), std::string(kHeader) + "# 3, <PID>, <TIME>\n /sbin/cmd b\n");
}

// A rotation writes the format word as 10 whatever it read, and carries the
// word after it over unchanged.
TEST(CmdLog, RotationWritesFormatTen) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 0, 1, -1, 7, 0x12345678));
    sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
    auto r = log_once(sb, {"/sbin/cmd", "a"});
    EXPECT_EQ(r.out, "0");
    EXPECT_TRUE(sb.exists("/etc/zt/log/cmdlog.1"));
    EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), cntl(2, 5, 2, 1, -1, 10, 0x12345678));
}

// When the log passes its limit: limits whose byte count does not fit 64
// bits are never passed (the size test must not wrap them to a small number
// and rotate at every record); a log of exactly the limit after its record
// is not rotated and one byte more is; with no control file the defaults
// (1024 KiB, five copies) hold.
TEST(CmdLog, RotationBySizeLimit) {
    const int kFar = INT_MIN;  // the fixture is big_log(), far below the limit
    static const struct {
        const char* name;
        std::string cntl_before;  // "" for no control file
        int64_t limit_kb;         // the limit the fixture is sized against
        int over;                 // bytes the log holds past the limit after the record, or kFar
        int rounds;               // fixture written and one record logged, this many times
        std::string names;        // the log directory afterwards
        std::string cntl_after;
        std::string copy1_starts;  // what cmdlog.1 begins with, when it matters
    } rows[] = {
        {"2^54 KiB", cntl((int64_t)1 << 54, 5, 0), 0, kFar, 1, ".cmdlog cmdlog", cntl((int64_t)1 << 54, 5, 0), ""},
        {"2^54+1 KiB", cntl(((int64_t)1 << 54) + 1, 5, 0), 0, kFar, 1, ".cmdlog cmdlog", cntl(((int64_t)1 << 54) + 1, 5, 0), ""},
        {"largest", cntl(INT64_MAX, 5, 0), 0, kFar, 1, ".cmdlog cmdlog", cntl(INT64_MAX, 5, 0), ""},
        {"exactly the limit", cntl(2, 5, 0), 2, 0, 1, ".cmdlog cmdlog", cntl(2, 5, 0), ""},
        {"one byte over the limit", cntl(2, 5, 0), 2, 1, 1, ".cmdlog cmdlog.1", cntl(2, 5, 2), "round 1\n"},
        {"no control file: five copies kept", "", 1024, 1, 7, ".cmdlog cmdlog.1 cmdlog.2 cmdlog.3 cmdlog.4 cmdlog.5",
         cntl(1024, 5, 6), "round 3\n"},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        sb.mkdir_p("/etc/zt/log");
        if (!row.cntl_before.empty()) sb.write_file("/etc/zt/log/.cmdlog", row.cntl_before);
        auto r = sb.in_sandbox([&] {
            for (int round = 1; round <= row.rounds; round++) {
                std::string fix = big_log();
                if (row.over != kFar) {
                    // The record this process writes: "# 3, <pid>, <ctime>" and " /sbin/cmd a".
                    size_t rec = strlen("# 3, ") + std::to_string(getpid()).size() + strlen(", ") + 25 + strlen(" /sbin/cmd a\n");
                    size_t size = (size_t)(row.limit_kb * 1024 + row.over) - rec;
                    fix = "round " + std::to_string(round) + "\n";
                    fix += std::string(size - fix.size() - 1, 'x') + "\n";
                }
                FILE* f = fopen("/etc/zt/log/cmdlog", "w");
                if (!f || fwrite(fix.data(), 1, fix.size(), f) != fix.size() || fclose(f) != 0) return 2;
                char a0[] = "/sbin/cmd", a1[] = "a";
                char* v[] = {a0, a1, nullptr};
                if (cbr_cmdlog(2, v, 3) != 0) return 1;
            }
            return 0;
        });
        EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
        EXPECT_EQ(log_dir_names(sb), row.names) << row.name;
        EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.cntl_after) << row.name;
        std::string last = sb.exists("/etc/zt/log/cmdlog") ? sb.read_file("/etc/zt/log/cmdlog") : sb.read_file("/etc/zt/log/cmdlog.1");
        EXPECT_TRUE(last.size() > 13 && last.compare(last.size() - 13, 13, " /sbin/cmd a\n") == 0) << row.name;
        if (row.over != kFar) {
            std::string logged = sb.exists("/etc/zt/log/cmdlog") ? last : sb.read_file("/etc/zt/log/cmdlog." + std::to_string(row.rounds > 5 ? 5 : row.rounds));
            EXPECT_EQ(logged.size(), (size_t)(row.limit_kb * 1024 + row.over)) << row.name;
        }
        if (row.over == kFar) {
            EXPECT_EQ(normalise(last), big_log() + "# 3, <PID>, <TIME>\n /sbin/cmd a\n") << row.name;
        }
        if (!row.copy1_starts.empty()) {
            EXPECT_EQ(sb.read_file("/etc/zt/log/cmdlog.1").rfind(row.copy1_starts, 0), 0u) << row.name;
        }
    }
}

TEST(CmdLog, RotationWithFullSetShiftsCopiesDown) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 6));
    for (int i = 1; i <= 5; i++) sb.write_file("/etc/zt/log/cmdlog." + std::to_string(i), "copy" + std::to_string(i) + "\n");
    sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
    log_once(sb, {"/sbin/cmd"});
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(sb.read_file("/etc/zt/log/cmdlog." + std::to_string(i)), "copy" + std::to_string(i + 1) + "\n") << i;
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog.5")), big_log() + "# 3, <PID>, <TIME>\n /sbin/cmd\n");
    EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), cntl(2, 5, 6));
}

TEST(CmdLog, PruningKeepsTheNewestCopies) {
    Sandbox sb;
    for (int i = 1; i <= 11; i++) sb.write_file("/etc/zt/log/cmdlog." + std::to_string(i), "c" + std::to_string(i));
    auto r = sb.in_sandbox([] {
        struct zt_cntl_blk b = {10, 0, 1024, 5, 12, 1, -1};
        return cbr_writecntlfile(2, &b) == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
    for (int i = 1; i <= 5; i++) EXPECT_EQ(sb.read_file("/etc/zt/log/cmdlog." + std::to_string(i)), "c" + std::to_string(i + 6)) << i;
    for (int i = 6; i <= 11; i++) EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog." + std::to_string(i))) << i;
    EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), cntl(1024, 5, 6));
}

struct ArgCase {
    const char* name;
    std::vector<std::string> argv;
    std::string cwd;
    std::string path_env;
    std::string expect;  // second line of the record
    const char* fifo = nullptr;  // a FIFO made here first
};

TEST(CmdLog, CommandPathAndArgumentFiltering) {
    static const ArgCase cases[] = {
        {"found in PATH", {"ztexport", "list"}, "", "PATH=/nonexistent:/etc/zt/sbin", " /etc/zt/sbin/ztexport list"},
        {"not in PATH", {"ztexport"}, "", "PATH=/nonexistent", " ztexport"},
        {"relative with dot", {"./ztexport", "list"}, "/etc/zt/sbin", "PATH=/x", " /etc/zt/sbin/ztexport list"},
        {"relative path", {"sbin/ztexport"}, "/etc/zt", "PATH=/x", " /etc/zt/sbin/ztexport"},
        {"-o allocator dropped", {"/sbin/c", "-o", "allocator", "x"}, "", "PATH=/x", " /sbin/c x"},
        {"-o allocator token dropped", {"/sbin/c", "-o", "allocator,verbose", "x"}, "", "PATH=/x", " /sbin/c -o verbose x"},
        {"-o only allocators", {"/sbin/c", "-o", "allocator,allocator"}, "", "PATH=/x", " /sbin/c"},
        {"-o other kept", {"/sbin/c", "-o", "verbose"}, "", "PATH=/x", " /sbin/c -o verbose"},
        // It opens for reading, without waiting for a writer.
        {"FIFO first in PATH", {"ztexport", "list"}, "", "PATH=/etc/zt/fifo:/etc/zt/sbin", " /etc/zt/fifo/ztexport list",
         "/etc/zt/fifo/ztexport"},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        sb.write_file("/etc/zt/sbin/ztexport", "");
        sb.mkdir_p("/etc/zt/log");
        if (c.fifo) {
            sb.mkdir_p("/etc/zt/fifo");
            ASSERT_EQ(mkfifo(sb.host_path(c.fifo).c_str(), 0600), 0) << c.name;
        }
        RunOptions o;
        o.cwd = c.cwd;
        o.env = {c.path_env};
        o.timeout_sec = 10;
        auto r = log_once(sb, c.argv, 7, o);
        EXPECT_EQ(r.out, "0") << c.name;
        std::string log = normalise(sb.read_file("/etc/zt/log/cmdlog"));
        EXPECT_EQ(log, std::string(kHeader) + "# 7, <PID>, <TIME>\n" + c.expect + "\n") << c.name;
    }
}

TEST(CmdLog, ZtmakeDescriptionFileFollowsTheRecord) {
    Sandbox sb;
    sb.mkdir_p("/etc/zt/log");
    sb.write_file("/etc/zt/desc.txt", "sd sd01 disk01 0 100\n");
    log_once(sb, {"/usr/sbin/ztmake", "-d", "/etc/zt/desc.txt", "-g", "dg"});
    log_once(sb, {"/usr/sbin/ztmake", "-d", "-", "-g", "dg"});
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")),
              std::string(kHeader) + "# 3, <PID>, <TIME>\n /usr/sbin/ztmake -d /etc/zt/desc.txt -g dg\nsd sd01 disk01 0 100\n" +
                  "# 3, <PID>, <TIME>\n /usr/sbin/ztmake -d - -g dg\n");
}

// The warnings a fault can reach, each with its exact text, and the faults
// that are silent by design (a log that cannot be opened, a missing or short
// control file meaning the defaults).
struct WarnCase {
    const char* name;
    std::function<void(Sandbox&)> setup;
    std::function<int()> call;  // runs in the sandbox; its result is printed
    uid_t uid;
    std::string out;
    std::string err;
};

int ztmake_missing_desc() { return log_args({"/usr/sbin/ztmake", "-d", "/etc/zt/nodesc", "-g", "dg"}); }

void log_dir(Sandbox& sb) { sb.mkdir_p("/etc/zt/log"); }

TEST(CmdLog, WarningsAndSilentFaults) {
    const std::vector<WarnCase> cases = {
        {"description file missing", log_dir, ztmake_missing_desc, 0, "0", W("9660", "cannot open description file for ztmake")},
        {"description file is a directory",
         [](Sandbox& sb) {
             log_dir(sb);
             sb.mkdir_p("/etc/zt/desc.d");
         },
         [] { return log_args({"/usr/sbin/ztmake", "-d", "/etc/zt/desc.d", "x"}); }, 0, "0",
         W("9663", "error reading file /etc/zt/desc.d - Is a directory")},
        // (A failed write warns: see RecordCutShortIsTakenBack.)
        {"log is a link to a device: not opened, silent",
         [](Sandbox& sb) {
             log_dir(sb);
             ASSERT_EQ(symlink("/dev/full", sb.host_path("/etc/zt/log/cmdlog").c_str()), 0);
         },
         [] { return log_args({"/sbin/cmd"}); }, 0, "-1", ""},
        // The new control file is made before the log moves; it cannot be.
        {"rotation in a directory the user cannot write",
         [](Sandbox& sb) {
             sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 0), 0666);
             sb.write_file("/etc/zt/log/cmdlog", big_log(), 0666);
         },
         [] { return log_args({"/sbin/cmd"}); }, 65534, "0",
         W("9661", "could not create /etc/zt/log/.cmdlog.new - Permission denied")},
        {"rotation with a directory at the new control file's name",
         [](Sandbox& sb) {
             sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 0));
             sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
             sb.mkdir_p("/etc/zt/log/.cmdlog.new");
         },
         [] { return log_args({"/sbin/cmd"}); }, 0, "0",
         W("9661", "could not create /etc/zt/log/.cmdlog.new - File exists")},

        // Pruning works from the copies there: one it must give up but cannot
        // (a mount point here) is passed over, the next oldest goes instead.
        {"pruning a copy that cannot be removed",
         [](Sandbox& sb) {
             for (int i = 1; i <= 3; i++) sb.write_file("/etc/zt/log/cmdlog." + std::to_string(i), "", 0600);
         },
         [] {
             if (mount("/etc/zt/log/cmdlog.1", "/etc/zt/log/cmdlog.1", nullptr, MS_BIND, nullptr) != 0) return 9;
             struct zt_cntl_blk b = {10, 0, 1024, 2, 12, 1, -1};
             return cbr_writecntlfile(2, &b) == 0 && access("/etc/zt/log/cmdlog.3", F_OK) != 0 ? 0 : 8;
         },
         0, "0", W("9662", "could not unlink /etc/zt/log/cmdlog.1 - Device or resource busy")},
        {"warnings switched off",
         [](Sandbox& sb) { sb.write_file("/etc/zt/log/.cmdlog", cntl(1024, 5, 0, 1, 0)); }, ztmake_missing_desc, 0,
         "0", ""},
        {"short control file: the defaults warn",
         [](Sandbox& sb) { sb.write_file("/etc/zt/log/.cmdlog", cntl(1024, 5, 0, 1, 0).substr(0, 31)); },
         ztmake_missing_desc, 0, "0", W("9660", "cannot open description file for ztmake")},
        {"unreadable control file: the defaults warn",
         [](Sandbox& sb) {
             sb.write_file("/etc/zt/log/.cmdlog", cntl(1024, 5, 0, 1, 0), 0);
             chmod(sb.host_path("/etc/zt/log").c_str(), 0777);
         },
         ztmake_missing_desc, 65534, "0", W("9660", "cannot open description file for ztmake")},
        {"log directory the user cannot write", log_dir, [] { return log_args({"/sbin/cmd"}); }, 65534, "-1", ""},
        {"no log directory", [](Sandbox&) {}, [] { return log_args({"/sbin/cmd"}); }, 0, "-1", ""},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // (The sanitizers' allocators do not honour the data limit.)
        {"no memory for the record: warned whatever the switch says",
         [](Sandbox& sb) { sb.write_file("/etc/zt/log/.cmdlog", cntl(1024, 5, 0, 1, 0)); },
         [] {
             // The argument is made before the limit; the record that must
             // hold it cannot be.
             static std::string big(64 << 20, 'a');
             char a0[] = "/sbin/cmd";
             char* v[] = {a0, &big[0], nullptr};
             struct rlimit rl = {32 << 20, 32 << 20};
             setrlimit(RLIMIT_DATA, &rl);
             return cbr_cmdlog(2, v, 3);
         },
         0, "-1", W("9667", "memory allocation failure")},
#endif
    };
    for (const auto& c : cases) {
        Sandbox sb;
        c.setup(sb);
        RunOptions o;
        o.uid = o.gid = c.uid;
        auto r = sb.in_sandbox(
            [&] {
                printf("%d", c.call());
                return 0;
            },
            o);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

// Runs fn in a child of the calling process and waits for it; the child
// stands for another command acting at a seam, so it acts at no seam itself.
void other_process(const std::function<void()>& fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        seam_action = nullptr;
        fn();
        fflush(nullptr);
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
}

// A command that reads the control block: its result, then the block it
// acted on.
void print_reader(const char* name) {
    char a0[] = "/sbin/reader";
    char* v[] = {a0, const_cast<char*>(name), nullptr};
    int rc = cbr_cmdlog(2, v, 9);
    printf("%d %lld %d %d %d %d\n", rc, (long long)zt_cntl_blk.maxsize, zt_cntl_blk.keep, zt_cntl_blk.next,
           zt_cntl_blk.logging, zt_cntl_blk.warnings);
}

// A command that reads the control file while another rewrites it acts on
// the whole old block or the whole new one, never on a short or partly
// written file (which would mean the defaults: logging on, 1024 KiB).
TEST(CmdLog, ControlFileRewriteIsNeverSeenHalfDone) {
    static const struct {
        const char* name;
        std::string before;
        bool rotate;          // rewritten by a rotation, else by cbr_writecntlfile
        std::string old_seen, new_seen;  // what the reader prints for each block
        std::string after;
    } rows[] = {
        {"new settings, logging off", cntl(4, 3, 2, -1, 0), false, "1 4 3 2 -1 0\n", "1 8 6 4 -1 0\n",
         cntl(8, 6, 4, -1, 0)},
        {"rotation", cntl(2, 5, 0), true, "0 2 5 0 1 -1\n", "0 2 5 2 1 -1\n", cntl(2, 5, 2)},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        sb.write_file("/etc/zt/log/.cmdlog", row.before);
        if (row.rotate) sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
        auto r = sb.in_sandbox([&] {
            int rewrites = 0;
            seam_action = [&](int where) {
                if (where != CMDLOG_SEAM_CNTL_REWRITE) return;
                rewrites++;
                other_process([] { print_reader("mid"); });
            };
            if (row.rotate) {
                char a0[] = "/sbin/cmd";
                char* v[] = {a0, nullptr};
                cbr_cmdlog(1, v, 3);
            } else {
                struct zt_cntl_blk b = {10, 0, 8, 6, 4, -1, 0};
                cbr_writecntlfile(1, &b);
            }
            return rewrites == 1 ? 0 : 1;
        });
        ASSERT_EQ(r.status, 0) << row.name;
        EXPECT_TRUE(r.out == row.old_seen || r.out == row.new_seen) << row.name << ": " << r.out;
        EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.after) << row.name;
        if (!row.rotate) {
            EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog")) << row.name;
        }
    }
}

// Logging switched off holds for every command while another process
// rewrites the control file a thousand times (with logging off each time).
TEST(CmdLog, LoggingOffHoldsWhileTheControlFileIsRewritten) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(1024, 5, 1, -1, 0));
    auto r = sb.in_sandbox([] {
        pid_t writer = fork();
        if (writer == 0) {
            for (int i = 0; i < 1000; i++) {
                struct zt_cntl_blk b = {10, 0, 1024 + (i & 1), 5, 1, -1, 0};
                if (cbr_writecntlfile(1, &b) != 0) _exit(1);
            }
            _exit(0);
        }
        int reads = 0, logged = 0, st = 0;
        for (;;) {
            bool done = waitpid(writer, &st, WNOHANG) == writer;
            char a0[] = "/sbin/cmd";
            char* v[] = {a0, nullptr};
            if (cbr_cmdlog(1, v, 3) != 1) logged++;
            reads++;
            if (done) break;
        }
        printf("%d %s\n", logged, reads > 1 ? "overlapped" : "alone");
        return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 overlapped\n");
    EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog"));
}

// Another command creates the log between this one's open and its create,
// and a third rotates it away before this one looks again: the record goes
// into the new log, which starts with its header.
TEST(CmdLog, LogRotatedAwayBetweenOpenAndCreateIsLookedForAgain) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(2, -1, 0));
    auto r = sb.in_sandbox([] {
        int missing = 0;
        seam_action = [&](int where) {
            if (where == CMDLOG_SEAM_LOG_MISSING && missing++ == 0) {
                FILE* f = fopen("/etc/zt/log/cmdlog", "wx");
                fputs(big_log().c_str(), f);
                fclose(f);
            } else if (where == CMDLOG_SEAM_LOG_EXISTS) {
                other_process([] {
                    char a0[] = "/sbin/other";
                    char* v[] = {a0, nullptr};
                    cbr_cmdlog(1, v, 4);
                });
            }
        };
        char a0[] = "/sbin/cmd", a1[] = "mine";
        char* v[] = {a0, a1, nullptr};
        printf("%d", cbr_cmdlog(2, v, 3));
        return 0;
    });
    EXPECT_EQ(r.out, "0");
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog.1")), big_log() + "# 4, <PID>, <TIME>\n /sbin/other\n");
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")), std::string(kHeader) + "# 3, <PID>, <TIME>\n /sbin/cmd mine\n");
    EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog.2"));
}

// Several processes log at once with rotation on and every copy kept: every
// record must be present exactly once and whole, and every file must start
// with exactly one header.
TEST(CmdLog, ConcurrentWritersLoseNothing) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(2, -1, 0));
    const int kProcs = 8, kRecs = 150;
    auto r = sb.in_sandbox([&] {
        std::vector<pid_t> kids;
        for (int p = 0; p < kProcs; p++) {
            pid_t pid = fork();
            if (pid == 0) {
                for (int i = 0; i < kRecs; i++) {
                    std::string a = "p" + std::to_string(p) + "r" + std::to_string(i);
                    char a0[] = "/sbin/cmd";
                    char* v[] = {a0, const_cast<char*>(a.c_str()), nullptr};
                    if (cbr_cmdlog(2, v, p) != 0) _exit(1);
                }
                _exit(0);
            }
            kids.push_back(pid);
        }
        return zt_test::wait_failed(kids);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    // The last record may have rotated the log away.
    std::vector<std::string> files;
    if (sb.exists("/etc/zt/log/cmdlog")) files.push_back("/etc/zt/log/cmdlog");
    for (int i = 1; sb.exists("/etc/zt/log/cmdlog." + std::to_string(i)); i++) files.push_back("/etc/zt/log/cmdlog." + std::to_string(i));
    EXPECT_GT(files.size(), 10u);
    std::map<std::string, int> seen;
    std::regex rec("# ([0-9]+), [0-9]+, [A-Z][a-z]{2} [^\n]*\n /sbin/cmd (p[0-9]+r[0-9]+)\n");
    for (const auto& f : files) {
        std::string s = sb.read_file(f);
        EXPECT_EQ(s.rfind("# Command Line Log\n", 0), 0u) << f;
        size_t headers = 0;
        for (size_t pos = 0; (pos = s.find("# Command Line Log", pos)) != std::string::npos; pos++) headers++;
        EXPECT_EQ(headers, 1u) << f;
        std::string body = s.substr(s.find("#\n", s.find("# ---")) + 2);
        size_t matched = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), rec); it != std::sregex_iterator(); ++it) {
            seen[(*it)[2]]++;
            matched += (size_t)it->length();
        }
        EXPECT_EQ(matched, body.size()) << f << ": stray bytes between records";
    }
    EXPECT_EQ(seen.size(), (size_t)(kProcs * kRecs));
    for (const auto& kv : seen) EXPECT_EQ(kv.second, 1) << kv.first;
}

// The new control block reaches the disk before it replaces the old one and
// the directory entry after: a power loss must not leave an empty control
// file (the defaults, next copy number 0, and cmdlog.1 overwritten next).
TEST(CmdLog, ControlFileIsSyncedBeforeAndAfterItsRename) {
    static const struct {
        const char* name;
        bool rotate;  // rewritten by a rotation, else by cbr_writecntlfile
        std::string after;
    } rows[] = {
        {"new settings", false, cntl(8, 6, 4, 1, 0)},
        {"rotation", true, cntl(2, 5, 2)},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 0));
        if (row.rotate) sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
        auto r = sb.in_sandbox([&] {
            seam_action = [](int where) {
                if (where == CMDLOG_SEAM_CNTL_REWRITE) volfile_trace += "replacing\n";
            };
            if (row.rotate) {
                log_args({"/sbin/cmd"});
            } else {
                struct zt_cntl_blk b = {10, 0, 8, 6, 4, 1, 0};
                printf("%d\n", cbr_writecntlfile(1, &b));
            }
            fputs(volfile_trace.c_str(), stdout);
            return 0;
        });
        EXPECT_EQ(r.out, std::string(row.rotate ? "" : "0\n") +
                             "replacing\nsynced /etc/zt/log/.cmdlog\nrenamed /etc/zt/log/.cmdlog\n"
                             "dir-synced /etc/zt/log/.cmdlog\n")
            << row.name;
        EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.after) << row.name;
        EXPECT_FALSE(sb.exists("/etc/zt/log/.cmdlog.new")) << row.name;
    }
}

// A control file that cannot be replaced at the last step (something put a
// directory at its name after the new block was synced): the number of the
// copy is not recorded, so the copy goes back to being the log and the next
// rotation cannot rename onto it.
TEST(CmdLog, RotationThatCannotRecordItsNumberLeavesTheLog) {
    Sandbox sb;
    sb.write_file("/etc/zt/log/.cmdlog", cntl(2, 5, 0, 1, 0));
    sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
    auto r = sb.in_sandbox([] {
        seam_action = [](int where) {
            if (where == -VOLFILE_SEAM_FILE_SYNCED) {
                unlink("/etc/zt/log/.cmdlog");
                mkdir("/etc/zt/log/.cmdlog", 0700);
            }
        };
        return log_args({"/sbin/cmd", "a"});
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(log_dir_names(sb), ".cmdlog cmdlog");
    EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")), big_log() + "# 3, <PID>, <TIME>\n /sbin/cmd a\n");
}

// Mounts a small file system over the log directory, in a mount namespace
// of the calling process's own; false when that cannot be done.
bool private_small_log_fs() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", "/etc/zt/log", "tmpfs", 0, "size=64k,mode=0755") == 0;
}

// Fills the file system of `path` with one file.
bool fill_fs(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {0};
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    return close(fd) == 0;
}

bool fsize_limit(rlim_t bytes) {
    struct rlimit rl = {bytes, RLIM_INFINITY};
    return setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

// A record (or header, or description copy) that cannot be written whole is
// cut back off the log, the command goes on (a file-size limit does not kill
// it), and the next record starts on its own line. The log is padded to end
// a little before a page, so on the full file system the first bytes of what
// is written fit and the rest does not.
TEST(CmdLog, RecordCutShortIsTakenBack) {
    static const struct {
        const char* name;
        int pad;  // bytes in the log before; -1: no log yet
        std::function<bool()> fault_on;
        std::function<void()> fault_off;
        std::vector<std::string> args;
        std::string out;
        std::string err;  // the warnings, then what follows the padding in the log
    } rows[] = {
        {"record on a full file system", 4096 - 10, [] { return fill_fs("/etc/zt/log/filler"); },
         [] { unlink("/etc/zt/log/filler"); }, {"/sbin/cmd", "cut", std::string(100, 'c')}, "-1 0\n",
         W("9668", "write failed - No space left on device") + "# 3, <PID>, <TIME>\n /sbin/cmd whole\n"},
        {"record past the file-size limit", 4096 - 10, [] { return fsize_limit(4096); },
         [] { fsize_limit(RLIM_INFINITY); }, {"/sbin/cmd", "cut", std::string(100, 'c')}, "-1 0\n",
         W("9668", "write failed - File too large") + "# 3, <PID>, <TIME>\n /sbin/cmd whole\n"},
        {"header past the file-size limit", -1, [] { return fsize_limit(100); }, [] { fsize_limit(RLIM_INFINITY); },
         {"/sbin/cmd", "cut"}, "-1 0\n",
         W("9668", "write failed - File too large") + kHeader + "# 3, <PID>, <TIME>\n /sbin/cmd whole\n"},
        {"description copy on a full file system", 4096 - 300, [] { return fill_fs("/etc/zt/log/filler"); },
         [] { unlink("/etc/zt/log/filler"); }, {"/usr/sbin/ztmake", "-d", "/etc/zt/desc.txt", "x"}, "0 0\n",
         W("9668", "write failed - No space left on device") +
             "# 3, <PID>, <TIME>\n /usr/sbin/ztmake -d /etc/zt/desc.txt x\n# 3, <PID>, <TIME>\n /sbin/cmd whole\n"},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        sb.mkdir_p("/etc/zt/log");
        sb.write_file("/etc/zt/desc.txt", std::string(8000, 'd') + "\n");
        RunOptions o;
        o.timeout_sec = 30;
        auto r = sb.in_sandbox(
            [&] {
                if (!private_small_log_fs()) return 2;
                std::string pad;
                if (row.pad >= 0) {
                    pad.assign((size_t)row.pad, 'x');
                    pad[pad.size() - 1] = '\n';
                    FILE* f = fopen("/etc/zt/log/cmdlog", "w");
                    if (!f || fputs(pad.c_str(), f) < 0 || fclose(f) != 0) return 3;
                }
                if (!row.fault_on()) return 4;
                printf("%d ", log_args(row.args));
                row.fault_off();
                printf("%d\n", log_args({"/sbin/cmd", "whole"}));
                fflush(stdout);
                std::string log;
                char buf[4096];
                int fd = open("/etc/zt/log/cmdlog", O_RDONLY);
                for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) log.append(buf, (size_t)n);
                fputs(log.substr(pad.size()).c_str(), stderr);
                return log.compare(0, pad.size(), pad) == 0 ? 0 : 5;
            },
            o);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(normalise(r.err), row.err) << row.name;
    }
}

// Whatever lies at the name of the new control file is never written
// through: nothing outside the log directory changes, nothing hangs, and
// every record logged across many rotations (every copy kept) is still in
// the log or a copy.
TEST(CmdLog, WhatLiesAtTheNewControlFileName) {
    static const struct {
        const char* name;
        std::function<void(const Sandbox&, const char*)> make;
    } rows[] = {
        {"regular file (also linked outside)",
         [](const Sandbox& sb, const char* at) { ASSERT_EQ(link(sb.host_path("/etc/zt/keep/file").c_str(), at), 0); }},
        {"link to a file outside",
         [](const Sandbox&, const char* at) { ASSERT_EQ(symlink("/etc/zt/keep/file", at), 0); }},
        {"FIFO", [](const Sandbox&, const char* at) { ASSERT_EQ(mkfifo(at, 0600), 0); }},
        {"link to a FIFO", [](const Sandbox&, const char* at) { ASSERT_EQ(symlink("/etc/zt/keep/fifo", at), 0); }},
        {"directory", [](const Sandbox&, const char* at) { ASSERT_EQ(mkdir(at, 0700), 0); }},
    };
    const int kRecs = 60;
    for (const auto& row : rows) {
        Sandbox sb;
        sb.write_file("/etc/zt/log/.cmdlog", cntl(2, -1, 0, 1, 0));
        sb.write_file("/etc/zt/keep/file", "the administrator's own\n", 0644);
        ASSERT_EQ(mkfifo(sb.host_path("/etc/zt/keep/fifo").c_str(), 0600), 0);
        row.make(sb, sb.host_path("/etc/zt/log/.cmdlog.new").c_str());
        std::string before = outside_log(sb);
        RunOptions o;
        o.timeout_sec = 20;
        auto r = sb.in_sandbox(
            [&] {
                int logged = 0;
                for (int i = 0; i < kRecs; i++)
                    if (log_args({"/sbin/cmd", "r" + std::to_string(i), std::string(100, 'p')}) == 0) logged++;
                printf("%d", logged);
                return 0;
            },
            o);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.out, std::to_string(kRecs)) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(outside_log(sb), before) << row.name;
        auto seen = logged_records(sb);
        EXPECT_EQ(seen.size(), (size_t)kRecs) << row.name;
        for (const auto& kv : seen) EXPECT_EQ(kv.second, 1) << row.name << " " << kv.first;
    }
}

// A FIFO at the control file reads as the defaults; at the log it is a
// failure to log. Neither waits for a writer or reader that never comes.
TEST(CmdLog, FifoAtAFixedNameNeverHangs) {
    static const struct {
        const char* name;
        const char* fifo;
        std::string out;
        std::string log;
    } rows[] = {
        {"control file", "/etc/zt/log/.cmdlog", "0", std::string(kHeader) + "# 3, <PID>, <TIME>\n /sbin/cmd\n"},
        {"log", "/etc/zt/log/cmdlog", "-1", ""},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        sb.mkdir_p("/etc/zt/log");
        ASSERT_EQ(mkfifo(sb.host_path(row.fifo).c_str(), 0600), 0);
        RunOptions o;
        o.timeout_sec = 10;
        auto r = sb.in_sandbox(
            [] {
                printf("%d", log_args({"/sbin/cmd"}));
                return 0;
            },
            o);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        struct stat st;
        ASSERT_EQ(lstat(sb.host_path(row.fifo).c_str(), &st), 0) << row.name;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << row.name;
        if (!row.log.empty()) {
            EXPECT_EQ(normalise(sb.read_file("/etc/zt/log/cmdlog")), row.log) << row.name;
        }
    }
}

}  // namespace
