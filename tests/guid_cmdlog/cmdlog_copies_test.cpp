// Command log: the rotated copies. No rotation renames a log or a copy onto
// a copy that is there (a keep count gives up only its oldest copy), whatever
// number the control file holds, whatever copies lie at and past it, and
// wherever a command was killed in an earlier rotation; nothing outside the
// log directory changes through a link at the control file.
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmdlog.h"
#include "cmdlog_fixture.h"
#include "internal/cmdlog_int.h"
#include "sandbox.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

using namespace cmdlog_fixture;
using zt_test::RunOptions;
using zt_test::Sandbox;

// Records of about 650 bytes: with the 2 KiB limit a new log takes three
// before it is rotated.
int log_padded(const std::string& name) { return log_args({"/sbin/cmd", name, std::string(600, 'p')}); }

// Logs records "<who>r0", "<who>r1", ... and prints, at once, those reported
// written, one a line.
void log_reported(const char* who, int count) {
    for (int i = 0; i < count; i++) {
        std::string name = who + ("r" + std::to_string(i));
        if (log_padded(name) == 0) printf("%s\n", name.c_str());
        fflush(stdout);
    }
}

// Copy i holds "copy<i>" as its first line, so it can be found under any number.
void write_copies(Sandbox& sb, const std::vector<int>& copies) {
    for (int i : copies) sb.write_file("/etc/zt/log/cmdlog." + std::to_string(i), "copy" + std::to_string(i) + "\n", 0600);
}

// Every record reported written and every copy written before (but those a
// keep count gives up on purpose) is in the log or a copy exactly once; the
// copies given up are nowhere.
void expect_nothing_lost(const Sandbox& sb, const std::vector<std::string>& reported, const std::vector<int>& copies,
                         const std::set<std::string>& given_up, const char* name) {
    auto seen = logged_records(sb);
    for (const auto& rec : reported) EXPECT_EQ(seen[rec], 1) << name << ": record " << rec;
    for (int i : copies) {
        std::string c = "copy" + std::to_string(i);
        EXPECT_EQ(seen[c], given_up.count(c) ? 0 : 1) << name << ": " << c;
    }
}

// From here on this process sees a file system without the no-replace
// rename: renameat2 fails with EINVAL, as it does there.
bool without_noreplace_rename() {
    static struct sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {(unsigned short)(sizeof f / sizeof f[0]), f};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Each table runs on a file system with the no-replace rename and on one
// without it (moves made by link and unlink).
const bool kRenameFlag[] = {true, false};
std::string fs_name(bool flag) { return flag ? "" : " (no no-replace rename)"; }

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    for (size_t pos = 0, nl; (nl = s.find('\n', pos)) != std::string::npos; pos = nl + 1) v.push_back(s.substr(pos, nl - pos));
    return v;
}

// Control files holding a copy number no rotation writes (past one more than
// the keep count, or one whose successor is no int), and copies already at
// and past the number a control file holds. The log is past its limit, so
// the first record rotates it; later records rotate each new log at their
// third. Each command returns at once.
TEST(CmdLogCopies, CopyNumberAndTheCopiesAlreadyThere) {
    static const struct {
        const char* name;
        std::string cntl_before;
        std::vector<int> copies;  // written before
        int records;
        std::string names;  // the log directory afterwards
        std::string cntl_after;
        std::set<std::string> given_up;
    } rows[] = {
        {"keep 1, next 2147483647", cntl(2, 1, INT_MAX), {}, 1, ".cmdlog cmdlog.1", cntl(2, 1, 2), {}},
        {"keep 1, next 2147483647, copy 1 there", cntl(2, 1, INT_MAX), {1}, 1, ".cmdlog cmdlog.1", cntl(2, 1, 2),
         {"copy1"}},
        {"every copy kept, next 2147483647: two rotations", cntl(2, -1, INT_MAX), {1}, 4,
         ".cmdlog cmdlog.1 cmdlog.2 cmdlog.3", cntl(2, -1, 4), {}},
        {"every copy kept, copies at and past the number", cntl(2, -1, 2), {1, 2, 3}, 1,
         ".cmdlog cmdlog.1 cmdlog.2 cmdlog.3 cmdlog.4", cntl(2, -1, 5), {}},
        {"keep 3, copies at and past the number", cntl(2, 3, 2), {1, 2, 3}, 1, ".cmdlog cmdlog.1 cmdlog.2 cmdlog.3",
         cntl(2, 3, 4), {"copy1"}},
    };
    for (bool flag : kRenameFlag) {
        for (const auto& row : rows) {
            std::string name = row.name + fs_name(flag);
            Sandbox sb;
            sb.write_file("/etc/zt/log/.cmdlog", row.cntl_before);
            sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
            write_copies(sb, row.copies);
            RunOptions o;
            o.timeout_sec = 10;
            auto r = sb.in_sandbox(
                [&] {
                    if (!flag && !without_noreplace_rename()) return 2;
                    log_reported("", row.records);
                    return 0;
                },
                o);
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(lines(r.out).size(), (size_t)row.records) << name;
            EXPECT_EQ(log_dir_names(sb), row.names) << name;
            EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.cntl_after) << name;
            expect_nothing_lost(sb, lines(r.out), row.copies, row.given_up, name.c_str());
        }
    }
}

// A command killed in a rotation (before the control file records the new
// copy number, or while the copies of a full set move down), then a second
// command that rotates: every record either reported written is in the log
// or a copy, and of the copies only those a keep count gives up are gone.
TEST(CmdLogCopies, RotationAfterACommandKilledInOne) {
    static const struct {
        const char* name;
        std::string cntl_before;
        std::vector<int> copies;  // written before
        int seam, nth;            // the first command is killed at its nth call of this seam
        int second_records;       // records of the second command, which end in one rotation
        std::set<std::string> given_up;
    } rows[] = {
        {"every copy kept, killed before the number is recorded", cntl(2, -1, 0), {}, CMDLOG_SEAM_CNTL_REWRITE, 1, 3, {}},
        {"keep 3, killed before copy 3 is recorded", cntl(2, 3, 3), {1, 2}, CMDLOG_SEAM_CNTL_REWRITE, 1, 3, {"copy1"}},
        {"keep 3, killed when the oldest copy is gone", cntl(2, 3, 4), {1, 2, 3}, CMDLOG_SEAM_COPY_MOVED, 1, 1,
         {"copy1"}},
        {"keep 3, killed in the middle of the shift", cntl(2, 3, 4), {1, 2, 3}, CMDLOG_SEAM_COPY_MOVED, 2, 1, {"copy1"}},
    };
    for (bool flag : kRenameFlag) {
        for (const auto& row : rows) {
            std::string name = row.name + fs_name(flag);
            Sandbox sb;
            sb.write_file("/etc/zt/log/.cmdlog", row.cntl_before);
            write_copies(sb, row.copies);
            RunOptions o;
            o.timeout_sec = 20;
            auto r = sb.in_sandbox(
                [&] {
                    if (!flag && !without_noreplace_rename()) return 2;
                    fflush(nullptr);
                    pid_t first = fork();
                    if (first == 0) {
                        int calls = 0;
                        seam_action = [&](int where) {
                            if (where == row.seam && ++calls == row.nth) raise(SIGKILL);
                        };
                        log_reported("A", 10);
                        _exit(0);
                    }
                    int st = 0;
                    waitpid(first, &st, 0);
                    if (!WIFSIGNALED(st) || WTERMSIG(st) != SIGKILL) return 3;
                    log_reported("B", row.second_records);
                    return 0;
                },
                o);
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, "") << name;
            // The first command's third record rotates its log, where it is killed.
            auto reported = lines(r.out);
            auto by = [&](char who) {
                return std::count_if(reported.begin(), reported.end(), [&](const std::string& s) { return s[0] == who; });
            };
            EXPECT_EQ(by('A'), 2) << name;
            EXPECT_EQ(by('B'), row.second_records) << name;
            expect_nothing_lost(sb, reported, row.copies, row.given_up, name.c_str());
            EXPECT_FALSE(sb.exists("/etc/zt/log/cmdlog")) << name << ": the second command's last record rotates";
        }
    }
}

// A link at the control file, which is also the rotation's lock file: the
// settings are read through it, but nothing outside the log directory is
// created or changed (mode or contents). A rotation puts a regular file of
// its own in the link's place; a dangling link, which no file may be made
// through, refuses the rotation.
TEST(CmdLogCopies, LinkAtTheControlFile) {
    static const struct {
        const char* name;
        std::function<void(const Sandbox&, const char*)> make;
        std::string log;  // past the limit the control file gives
        std::string err;
        std::string names;
        std::string cntl_after;  // "" when the link stays
    } rows[] = {
        {"symbolic link to a file outside",
         [](const Sandbox&, const char* at) { ASSERT_EQ(symlink("/etc/zt/keep/cntl", at), 0); }, big_log(), "",
         ".cmdlog cmdlog.1", cntl(2, 5, 2)},
        {"hard link to a file outside",
         [](const Sandbox& sb, const char* at) { ASSERT_EQ(link(sb.host_path("/etc/zt/keep/cntl").c_str(), at), 0); },
         big_log(), "", ".cmdlog cmdlog.1", cntl(2, 5, 2)},
        {"dangling symbolic link",
         [](const Sandbox&, const char* at) { ASSERT_EQ(symlink("/etc/zt/keep/none", at), 0); },
         big_log() + std::string(1024 * 1024, 'y') + "\n", W("9661", "could not create /etc/zt/log/.cmdlog - File exists"),
         ".cmdlog cmdlog", ""},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        sb.write_file("/etc/zt/keep/cntl", cntl(2, 5, 0), 0644);
        sb.write_file("/etc/zt/log/cmdlog", row.log, 0600);
        row.make(sb, sb.host_path("/etc/zt/log/.cmdlog").c_str());
        std::string before = outside_log(sb);
        RunOptions o;
        o.timeout_sec = 10;
        auto r = sb.in_sandbox(
            [] {
                printf("%d", log_args({"/sbin/cmd", "r0", ""}));
                return 0;
            },
            o);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.out, "0") << row.name;
        EXPECT_EQ(r.err, row.err) << row.name;
        EXPECT_EQ(outside_log(sb), before) << row.name;
        EXPECT_EQ(log_dir_names(sb), row.names) << row.name;
        struct stat st;
        ASSERT_EQ(lstat(sb.host_path("/etc/zt/log/.cmdlog").c_str(), &st), 0) << row.name;
        if (row.cntl_after.empty()) {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << row.name;
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << row.name;
            EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.cntl_after) << row.name;
        }
        EXPECT_EQ(logged_records(sb)["r0"], 1) << row.name;
    }
}

// New settings with pruning: a keep count the control file cannot hold is
// repaired (to 5) before the copies are pruned, so the five newest stay
// instead of every copy going.
TEST(CmdLogCopies, PruningWithAKeepCountToRepair) {
    static const struct {
        const char* name;
        int32_t keep;
    } rows[] = {{"keep 0", 0}, {"keep -7", -7}};
    for (const auto& row : rows) {
        Sandbox sb;
        std::vector<int> copies;
        for (int i = 1; i <= 11; i++) copies.push_back(i);
        write_copies(sb, copies);
        auto r = sb.in_sandbox([&] {
            struct zt_cntl_blk b = {10, 0, 1024, row.keep, 12, 1, -1};
            return cbr_writecntlfile(2, &b) == 0 ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(log_dir_names(sb), ".cmdlog cmdlog.1 cmdlog.2 cmdlog.3 cmdlog.4 cmdlog.5") << row.name;
        for (int i = 1; i <= 5; i++)
            EXPECT_EQ(sb.read_file("/etc/zt/log/cmdlog." + std::to_string(i)), "copy" + std::to_string(i + 6) + "\n")
                << row.name << " " << i;
        EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), cntl(1024, 5, 6)) << row.name;
    }
}

}  // namespace
