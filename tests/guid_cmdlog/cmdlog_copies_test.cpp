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
#include <sys/mount.h>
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

// Runs fn in the sandbox on the file system `flag` names, killed after
// `timeout` seconds; status 2 when the no-replace rename cannot be taken away.
zt_test::RunResult on_fs(const Sandbox& sb, bool flag, int timeout, const std::function<int()>& fn) {
    RunOptions o;
    o.timeout_sec = timeout;
    return sb.in_sandbox(
        [&] {
            if (!flag && !without_noreplace_rename()) return 2;
            return fn();
        },
        o);
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    for (size_t pos = 0, nl; (nl = s.find('\n', pos)) != std::string::npos; pos = nl + 1) v.push_back(s.substr(pos, nl - pos));
    return v;
}

// Logs `records` records (each printed when reported written) in a log
// directory with this control file, a log past its limit and these copies,
// after `also` on the host side and `inside` in the sandbox.
zt_test::RunResult log_records(Sandbox& sb, bool flag, const std::string& cntl_before, const std::vector<int>& copies,
                               int records, const std::function<void(const Sandbox&)>& also = nullptr,
                               const std::function<bool()>& inside = nullptr) {
    sb.write_file("/etc/zt/log/.cmdlog", cntl_before);
    sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
    write_copies(sb, copies);
    if (also) also(sb);
    return on_fs(sb, flag, 10, [&] {
        if (inside && !inside()) return 4;
        log_reported("", records);
        return 0;
    });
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
            auto r = log_records(sb, flag, row.cntl_before, row.copies, row.records);
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(lines(r.out).size(), (size_t)row.records) << name;
            EXPECT_EQ(log_dir_names(sb), row.names) << name;
            EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.cntl_after) << name;
            expect_nothing_lost(sb, lines(r.out), row.copies, row.given_up, name.c_str());
        }
    }
}

// A log directory as a test leaves it, then records logged one by one, each
// reported as it is written (a big log first, so the first record rotates).
struct CopiesRow {
    const char* name;
    std::string cntl_before;
    std::vector<int> copies;                          // written before
    std::function<void(const Sandbox&)> also;         // more done to the log directory, or none
    std::function<bool()> inside;                     // done in the sandbox first, or none
    int records;
    std::string order;                                // copies_in_order afterwards
    std::string cntl_after;
    std::string err;
};

void run_copies_rows(const std::vector<CopiesRow>& rows) {
    for (bool flag : kRenameFlag) {
        for (const auto& row : rows) {
            std::string name = row.name + fs_name(flag);
            Sandbox sb;
            auto r = log_records(sb, flag, row.cntl_before, row.copies, row.records, row.also, row.inside);
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, row.err) << name;
            auto reported = lines(r.out);
            EXPECT_EQ(reported.size(), (size_t)row.records) << name;
            EXPECT_EQ(copies_in_order(sb), row.order) << name;
            EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.cntl_after) << name;
            auto seen = logged_records(sb);
            for (const auto& rec : reported) EXPECT_EQ(seen[rec], 1) << name << ": record " << rec;
        }
    }
}

std::string Ws(int times, const std::string& id, const std::string& text) {
    std::string s;
    for (int i = 0; i < times; i++) s += W(id, text);
    return s;
}

// Entries a rotation cannot move as it means to: two names for one file (a
// move by link and unlink cut short, or a link made by hand) and a
// directory. Every rotation still moves the log (three here: at r0, r3 and
// r6, so seven records leave no log), no record is lost or kept twice, and
// the copies given up are the oldest a rotation can give up; a directory is
// passed over, with its warning, and stays.
TEST(CmdLogCopies, EntriesARotationCannotMove) {
    auto link_at = [](const char* from, const char* to) {
        return [=](const Sandbox& sb) {
            std::string t = sb.host_path(std::string("/etc/zt/log/") + to);
            unlink(t.c_str());
            ASSERT_EQ(link(sb.host_path(std::string("/etc/zt/log/") + from).c_str(), t.c_str()), 0);
        };
    };
    auto dir_at = [](const char* at) {
        return [=](const Sandbox& sb) { ASSERT_EQ(mkdir(sb.host_path(std::string("/etc/zt/log/") + at).c_str(), 0700), 0); };
    };
    // A mount point can be neither moved nor removed.
    auto busy_at = [](std::vector<int> copies) {
        return [=] {
            for (int i : copies) {
                std::string at = "/etc/zt/log/cmdlog." + std::to_string(i);
                if (mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
            }
            return true;
        };
    };
    auto busy = busy_at({1});
    auto unlink_busy = [](int from, int to) {
        std::string s;
        for (int i = from; i <= to; i++)
            s += W("9662", "could not unlink /etc/zt/log/cmdlog." + std::to_string(i) + " - Device or resource busy");
        return s;
    };
    run_copies_rows({
        {"keep 5, copies 1 and 2 one file", cntl(2, 5, 6), {1, 2, 3, 4, 5}, link_at("cmdlog.1", "cmdlog.2"), nullptr, 7,
         "1:copy4 2:copy5 3:r0 4:r1 5:r4", cntl(2, 5, 6), ""},
        {"keep 5, the log and copy 3 one file", cntl(2, 5, 3), {1, 2}, link_at("cmdlog", "cmdlog.3"), nullptr, 7,
         "1:copy1 2:copy2 3:r0 4:r1 5:r4", cntl(2, 5, 6), ""},
        {"keep 5, a directory at copy 1", cntl(2, 5, 6), {2, 3, 4, 5}, dir_at("cmdlog.1"), nullptr, 7,
         "1:dir 2:copy5 3:r0 4:r1 5:r4", cntl(2, 5, 6),
         Ws(3, "9661", "could not create /etc/zt/log/cmdlog.1 - Is a directory")},
        {"keep 5, a directory at copy 3", cntl(2, 5, 6), {1, 2, 4, 5}, dir_at("cmdlog.3"), nullptr, 7,
         "1:copy5 2:r0 3:dir 4:r1 5:r4", cntl(2, 5, 6),
         Ws(3, "9661", "could not create /etc/zt/log/cmdlog.3 - Is a directory")},
        {"keep 5, a directory past the keep count", cntl(2, 5, 3), {1, 2}, dir_at("cmdlog.9"), nullptr, 7,
         "1:copy1 2:copy2 3:r0 4:r1 5:r4 9:dir", cntl(2, 5, 6), ""},
        {"keep 5, copy 1 cannot be moved or removed", cntl(2, 5, 6), {1, 2, 3, 4, 5}, nullptr, busy, 7,
         "1:copy1 2:copy5 3:r0 4:r1 5:r4", cntl(2, 5, 6),
         Ws(3, "9662", "could not unlink /etc/zt/log/cmdlog.1 - Device or resource busy")},
        // Nothing can be given up: the log stays, and the last warning says
        // why, naming a directory only where one stands.
        {"keep 5, no copy can be moved or removed", cntl(2, 5, 6), {1, 2, 3, 4, 5}, nullptr, busy_at({1, 2, 3, 4, 5}),
         1, "1:copy1 2:copy2 3:copy3 4:copy4 5:copy5 log:r0", cntl(2, 5, 6),
         unlink_busy(1, 5) + W("9661", "could not create /etc/zt/log/cmdlog.5 - Device or resource busy")},
        {"keep 5, a directory at copy 5, copies 1 to 4 stuck", cntl(2, 5, 6), {1, 2, 3, 4}, dir_at("cmdlog.5"),
         busy_at({1, 2, 3, 4}), 1, "1:copy1 2:copy2 3:copy3 4:copy4 5:dir log:r0", cntl(2, 5, 6),
         W("9661", "could not create /etc/zt/log/cmdlog.5 - Is a directory") + unlink_busy(1, 4) +
             W("9661", "could not create /etc/zt/log/cmdlog.5 - Is a directory")},
        {"keep 5, a directory at copy 1, copies 2 to 5 stuck", cntl(2, 5, 6), {2, 3, 4, 5}, dir_at("cmdlog.1"),
         busy_at({2, 3, 4, 5}), 1, "1:dir 2:copy2 3:copy3 4:copy4 5:copy5 log:r0", cntl(2, 5, 6),
         W("9661", "could not create /etc/zt/log/cmdlog.1 - Is a directory") + unlink_busy(2, 5) +
             W("9661", "could not create /etc/zt/log/cmdlog.5 - Device or resource busy")},
        {"keep 1, a directory at copy 1", cntl(2, 1, 2), {}, dir_at("cmdlog.1"), nullptr, 1, "1:dir log:r0", cntl(2, 1, 2),
         W("9661", "could not create /etc/zt/log/cmdlog.1 - Is a directory")},
    });
}

// Copies other than those the control file's number implies (a control file
// edited or removed, a keep count lowered, a copy removed by hand): after
// each rotation at most the keep count of copies remain, in their order, the
// log's copy the newest, and those given up the oldest.
TEST(CmdLogCopies, CopiesTheControlFileDoesNotImply) {
    run_copies_rows({
        {"keep 5, next 2, copies 1, 3 and 5", cntl(2, 5, 2), {1, 3, 5}, nullptr, nullptr, 7, "1:copy3 2:copy5 3:r0 4:r1 5:r4",
         cntl(2, 5, 6), ""},
        {"next 0 (no control file before), copies 1 and 3", cntl(2, 5, 0), {1, 3}, nullptr, nullptr, 1, "1:copy1 3:copy3 4:r0",
         cntl(2, 5, 5), ""},
        {"next 0, copies 1 and 3, then two more rotations", cntl(2, 5, 0), {1, 3}, nullptr, nullptr, 7,
         "1:copy1 2:copy3 3:r0 4:r1 5:r4", cntl(2, 5, 6), ""},
        {"keep lowered to 2, next 6, copies 1 to 5", cntl(2, 2, 6), {1, 2, 3, 4, 5}, nullptr, nullptr, 1, "1:copy5 2:r0",
         cntl(2, 2, 3), ""},
        {"every copy kept, next 2, copies 1 and 3", cntl(2, -1, 2), {1, 3}, nullptr, nullptr, 1, "1:copy1 3:copy3 4:r0",
         cntl(2, -1, 5), ""},
        // Where the copies agree with the control file, the usual moves.
        {"keep 5, next 6, copies 1 to 5", cntl(2, 5, 6), {1, 2, 3, 4, 5}, nullptr, nullptr, 1,
         "1:copy2 2:copy3 3:copy4 4:copy5 5:r0", cntl(2, 5, 6), ""},
        {"keep 5, next 3, copies 1 and 2", cntl(2, 5, 3), {1, 2}, nullptr, nullptr, 4, "1:copy1 2:copy2 3:r0 4:r1",
         cntl(2, 5, 5), ""},
    });
}

// New settings with pruning work from the copies there, whatever the next
// copy number says: they return at once, keep the newest copies up to the
// keep count in their order and record the number after the highest, where
// the next rotation puts the log.
TEST(CmdLogCopies, PruningWorksFromTheCopiesThere) {
    static const struct {
        const char* name;
        int32_t keep, next;
        std::vector<int> copies;
        std::string pruned;   // copies_in_order after pruning
        std::string cntl;     // the control file after pruning
        std::string rotated;  // copies_in_order after one record rotates the log
    } rows[] = {
        {"keep 5, next 2147483647, copies 1 to 3", 5, INT_MAX, {1, 2, 3}, "1:copy1 2:copy2 3:copy3 log:-",
         cntl(2, 5, 4), "1:copy1 2:copy2 3:copy3 4:r0"},
        {"keep 3, next 2, copies 1 to 5", 3, 2, {1, 2, 3, 4, 5}, "1:copy3 2:copy4 3:copy5 log:-", cntl(2, 3, 4),
         "1:copy4 2:copy5 3:r0"},
        {"keep 2, next 6, copies 1 to 5", 2, 6, {1, 2, 3, 4, 5}, "1:copy4 2:copy5 log:-", cntl(2, 2, 3),
         "1:copy5 2:r0"},
        {"keep 5, next 9, copies 2, 5 and 7", 5, 9, {2, 5, 7}, "1:copy2 2:copy5 3:copy7 log:-", cntl(2, 5, 4),
         "1:copy2 2:copy5 3:copy7 4:r0"},
    };
    for (bool flag : kRenameFlag) {
        for (const auto& row : rows) {
            std::string name = row.name + fs_name(flag);
            Sandbox sb;
            sb.write_file("/etc/zt/log/cmdlog", big_log(), 0600);
            write_copies(sb, row.copies);
            auto r = on_fs(sb, flag, 10, [&] {
                struct zt_cntl_blk b = {10, 0, 2, row.keep, row.next, 1, -1};
                return cbr_writecntlfile(2, &b) == 0 ? 0 : 1;
            });
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err.substr(0, 400), "") << name;
            EXPECT_EQ(copies_in_order(sb), row.pruned) << name;
            EXPECT_EQ(sb.read_file("/etc/zt/log/.cmdlog"), row.cntl) << name;
            RunOptions o;
            o.timeout_sec = 10;
            r = sb.in_sandbox([] { return log_args({"/sbin/cmd", "r0", std::string(600, 'p')}); }, o);
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(copies_in_order(sb), row.rotated) << name;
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
        bool link_moves_only;  // the seam is only on a file system without the no-replace rename
    } rows[] = {
        {"every copy kept, killed before the number is recorded", cntl(2, -1, 0), {}, CMDLOG_SEAM_CNTL_REWRITE, 1, 3, {},
         false},
        {"keep 3, killed before copy 3 is recorded", cntl(2, 3, 3), {1, 2}, CMDLOG_SEAM_CNTL_REWRITE, 1, 3, {"copy1"},
         false},
        {"keep 3, killed when the oldest copy is gone", cntl(2, 3, 4), {1, 2, 3}, CMDLOG_SEAM_COPY_MOVED, 1, 1,
         {"copy1"}, false},
        {"keep 3, killed in the middle of the shift", cntl(2, 3, 4), {1, 2, 3}, CMDLOG_SEAM_COPY_MOVED, 2, 1, {"copy1"},
         false},
        // The log's copy under both names: the second command's first record
        // goes into it, and its rotation only removes the log's name.
        {"keep 3, killed between the link and the unlink of the log's move", cntl(2, 3, 3), {1, 2},
         CMDLOG_SEAM_LINKED, 1, 4, {"copy1"}, true},
        {"keep 3, killed between the link and the unlink of a copy's move", cntl(2, 3, 4), {1, 2, 3},
         CMDLOG_SEAM_LINKED, 1, 1, {"copy1"}, true},
    };
    for (bool flag : kRenameFlag) {
        for (const auto& row : rows) {
            if (flag && row.link_moves_only) continue;
            std::string name = row.name + fs_name(flag);
            Sandbox sb;
            sb.write_file("/etc/zt/log/.cmdlog", row.cntl_before);
            write_copies(sb, row.copies);
            auto r = on_fs(sb, flag, 20, [&] {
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
            });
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
