// GUID generation: bits, uniqueness, clock handling and the shared state file.
// Each case runs in a fresh child process inside a sandbox, since the
// generator's state is per process and its files and semaphore are host-wide.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal/volguid_sys.h"
#include "sandbox.h"
#include "volguid.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

using zt_test::Sandbox;

uint64_t guid_ts(const vol_guid& g) {
    return ((uint64_t)(g.time_hi_and_version & 0x0fff) << 48) | ((uint64_t)g.time_mid << 32) | g.time_low;
}
uint16_t guid_cs(const vol_guid& g) { return (uint16_t)(((g.clock_seq_hi_and_reserved & 0x3f) << 8) | g.clock_seq_low); }

const unsigned char kNode[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
int fixed_node(unsigned char n[6]) {
    memcpy(n, kNode, 6);
    return 1;
}

// A scripted clock: returns `base` for the first `hold` readings, then
// base + step.
uint64_t clk_base, clk_step;
long clk_hold, clk_reads;
void scripted_clock(uuid_time_t* t) {
    *t = clk_reads++ < clk_hold ? clk_base : clk_base + clk_step;
}
void set_clock(uint64_t base, long hold, uint64_t step) {
    clk_base = base;
    clk_hold = hold;
    clk_step = step;
    clk_reads = 0;
    volguid_clock_hook = scripted_clock;
}

// The state keeps the whole 16-bit clock sequence; an id carries 14 bits of it.
void expect_state(const std::string& got, uint64_t ts, const unsigned char node[6], uint16_t id_cs);

std::string state_bytes(uint64_t ts, const unsigned char node[6], uint16_t cs) {
    std::string s;
    for (int i = 0; i < 8; i++) s += (char)(ts >> (56 - 8 * i));
    s.append((const char*)node, 6);
    s += (char)(cs >> 8);
    s += (char)cs;
    return s;
}

void expect_state(const std::string& got, uint64_t ts, const unsigned char node[6], uint16_t id_cs) {
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got.substr(0, 14), state_bytes(ts, node, 0).substr(0, 14));
    uint16_t cs = (uint16_t)(((unsigned char)got[14] << 8) | (unsigned char)got[15]);
    EXPECT_EQ(cs & 0x3fff, id_cs);
}

const uint64_t T0 = 0x01E0000000000000ULL;

// The ids of `count` generations, end to end; "" when one failed.
std::string make_ids(int count) {
    std::string ids;
    for (int i = 0; i < count; i++) {
        vol_guid g;
        if (vol_guid_generate(&g) != 0) return "";
        ids.append((const char*)&g, sizeof g);
    }
    return ids;
}

// How many of the ids laid end to end in `ids` repeat one before them.
size_t repeated_ids(const std::string& ids) {
    std::set<std::string> seen;
    for (size_t i = 0; i + sizeof(vol_guid) <= ids.size(); i += sizeof(vol_guid))
        seen.insert(ids.substr(i, sizeof(vol_guid)));
    return ids.size() / sizeof(vol_guid) - seen.size();
}

TEST(VolGuid, VersionVariantAndManyDistinctIds) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        std::set<std::string> seen;
        for (int i = 0; i < 20000; i++) {
            vol_guid g;
            if (vol_guid_generate(&g) != 0) return 1;
            if ((g.time_hi_and_version >> 12) != 1) return 2;
            if ((g.clock_seq_hi_and_reserved & 0xc0) != 0x80) return 3;
            if (!seen.insert(std::string((const char*)&g, sizeof g)).second) return 4;
        }
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(sb.exists("/etc/zt/.uuid_sem_lock"));
}

TEST(VolGuid, SameClockReadingCountsUpThenWaitsForTheClock) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        volguid_node_hook = fixed_node;
        // One priming reading, then 1025 ids at one reading; the next id
        // must wait until the clock moves on.
        set_clock(T0, 1 + 1025 + 3, 5000);
        vol_guid g;
        for (uint64_t i = 0; i <= 1024; i++) {
            vol_guid_create(&g);
            if (guid_ts(g) != T0 + i) return 10;
        }
        vol_guid_create(&g);
        if (guid_ts(g) != T0 + 5000) return 11;
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(VolGuid, FirstGenerationCreatesTheStateFile) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        volguid_node_hook = fixed_node;
        set_clock(T0, 1000, 0);
        vol_guid g;
        if (vol_guid_create(&g) != 0) return 1;
        printf("%04x\n", guid_cs(g));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    uint16_t cs = (uint16_t)strtoul(r.out.c_str(), nullptr, 16);
    expect_state(sb.read_file("/etc/zt/guid.state"), T0, kNode, cs);
    struct stat st;
    ASSERT_EQ(stat(sb.host_path("/etc/zt/guid.state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A saved state is another process's, which may still be making ids from
// the same clock readings: the first id of a process takes the saved clock
// sequence plus one whatever the saved time; later ids keep their own.
TEST(VolGuid, ClockSequenceFromSavedState) {
    static const struct {
        const char* name;
        int64_t saved_minus_now;  // saved timestamp relative to the clock
    } cases[] = {
        {"saved later than clock", 1000},
        {"saved equal to clock", 0},
        {"saved earlier than clock", -1000},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        sb.write_file("/etc/zt/guid.state", state_bytes(T0 + c.saved_minus_now, kNode, 0x1234));
        auto r = sb.in_sandbox([] {
            volguid_node_hook = fixed_node;
            set_clock(T0, 1000, 0);
            vol_guid a, b;
            if (vol_guid_create(&a) != 0 || vol_guid_create(&b) != 0) return 1;
            printf("%04x %04x", guid_cs(a), guid_cs(b));
            return 0;
        });
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, "1235 1235") << c.name;
        expect_state(sb.read_file("/etc/zt/guid.state"), T0, kNode, 0x1235);
    }
}

TEST(VolGuid, StateFileWrittenAtMostEveryTenSeconds) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        volguid_node_hook = fixed_node;
        vol_guid g;
        set_clock(T0, 1000, 0);
        vol_guid_create(&g);
        // Overwrite the file; a generation 1 s later must leave it alone.
        FILE* f = fopen("/etc/zt/guid.state", "w");
        fputs("untouched", f);
        fclose(f);
        set_clock(T0 + 10000000ULL, 1000, 0);
        vol_guid_create(&g);
        FILE* f2 = fopen("/etc/zt/guid.state", "r");
        char buf[32] = {0};
        size_t n = fread(buf, 1, sizeof buf - 1, f2);
        fclose(f2);
        if (n != 9 || strcmp(buf, "untouched") != 0) return 2;
        set_clock(T0 + 110000000ULL, 1000, 0);
        vol_guid_create(&g);
        printf("%04x", guid_cs(g));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    uint16_t cs = (uint16_t)strtoul(r.out.c_str(), nullptr, 16);
    expect_state(sb.read_file("/etc/zt/guid.state"), T0 + 110000000ULL, kNode, cs);
}

TEST(VolGuid, NoKeyFileNoIdAndTheFailureLine) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        // A read-only, empty /etc/zt: the key file can neither be found nor made.
        if (mount("tmpfs", "/etc/zt", "tmpfs", MS_RDONLY, nullptr) != 0) return 9;
        vol_guid g;
        memset(&g, 0xab, sizeof g);
        int rc = vol_guid_generate(&g);
        vol_guid zero;
        memset(&zero, 0, sizeof zero);
        return rc == 1 && vol_guid_compare(&g, &zero) == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ZtVM ERROR K-5-2-9102 Error in GUID generation\n");
}

// Another process makes the key file between the failed look-up and the
// exclusive create: the file it made serves as well.
TEST(VolGuid, KeyFileMadeMeanwhileByAnotherProcess) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        volguid_keyfile_hook = [] {
            if (fork() == 0) {
                close(open("/etc/zt/.uuid_sem_lock", O_CREAT | O_EXCL | O_RDONLY, 0644));
                _exit(0);
            }
            wait(nullptr);
        };
        vol_guid g;
        return vol_guid_generate(&g);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(sb.exists("/etc/zt/.uuid_sem_lock"));
}

// Starts `procs` processes that wait until the write end of the pipe `go` is
// closed, then run fn(p); their pids.
std::vector<pid_t> start_together(int procs, const int go[2], const std::function<int(int)>& fn) {
    std::vector<pid_t> kids;
    for (int p = 0; p < procs; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(8);  // released together
            _exit(fn(p));
        }
        kids.push_back(pid);
    }
    return kids;
}

// Writes ids to a file; 0, or 21 when it cannot.
int save_ids(const std::string& path, const std::string& ids) {
    FILE* f = fopen(path.c_str(), "w");
    return f && fwrite(ids.data(), 1, ids.size(), f) == ids.size() && fclose(f) == 0 ? 0 : 21;
}

// Processes making their first ids at once on a host without the key file
// or the state file: every generation succeeds and no id repeats.
TEST(VolGuid, RacingProcessesOnAFreshRoot) {
    const int kProcs = 4, kIds = 3000;
    Sandbox sb;
    auto r = sb.in_sandbox([&] {
        int go[2];
        if (pipe(go) != 0) return 9;
        auto kids = start_together(kProcs, go, [](int p) {
            std::string ids = make_ids(kIds);
            return ids.empty() ? 1 : save_ids("/etc/zt/ids." + std::to_string(p), ids);
        });
        close(go[0]);
        close(go[1]);
        return zt_test::wait_failed(kids);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::set<std::string> seen;
    for (int p = 0; p < kProcs; p++) {
        std::string ids = sb.read_file("/etc/zt/ids." + std::to_string(p));
        ASSERT_EQ(ids.size(), kIds * sizeof(vol_guid)) << p;
        for (size_t i = 0; i < ids.size(); i += sizeof(vol_guid)) seen.insert(ids.substr(i, sizeof(vol_guid)));
    }
    EXPECT_EQ(seen.size(), (size_t)(kProcs * kIds));
}

// Runs fn in a forked process of the sandbox child; its exit status, 128 +
// the signal that ended it, or -1.
int in_child(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new state that cannot be written whole leaves the saved one as it was,
// and the id is still made.
TEST(VolGuid, SavedStateKeptWhenItsReplacementCannotBeWritten) {
    enum { kSizeLimit, kFullFs };
    static const struct {
        const char* name;
        int fault;
        rlim_t limit;  // the file-size limit of kSizeLimit
    } rows[] = {
        {"file-size limit cuts the write short", kSizeLimit, 8},
        {"file-size limit 0: the write would raise SIGXFSZ", kSizeLimit, 0},
        {"full file system", kFullFs, 0},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        const int fault = row.fault;
        const rlim_t limit = row.limit;
        auto r = sb.in_sandbox([fault, limit] {
            if (fault == kFullFs && mount("tmpfs", "/etc/zt", "tmpfs", 0, "size=64k") != 0) return 9;
            volguid_node_hook = fixed_node;
            if (in_child([] {
                    set_clock(T0, 1000, 0);
                    vol_guid g;
                    return vol_guid_create(&g);
                }) != 0)
                return 10;
            std::string saved = zt_test::slurp("/etc/zt/guid.state");
            if (saved.size() != 16) return 11;
            if (fault == kFullFs) {
                int fd = open("/etc/zt/fill", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                char block[4096] = {0};
                while (fd >= 0 && write(fd, block, sizeof block) == (ssize_t)sizeof block) {
                }
                if (fd < 0) return 12;
                close(fd);
            }
            int rc = in_child([fault, limit] {
                if (fault == kSizeLimit) {
                    struct rlimit lim = {limit, limit};
                    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 20;
                }
                set_clock(T0 + 200000000ULL, 1000, 0);
                // The failed save stops nothing: later ids come as well.
                for (int i = 0; i < 3; i++) {
                    vol_guid g;
                    if (vol_guid_generate(&g) != 0) return 21;
                }
                return 0;
            });
            if (rc != 0) printf("generation ended with status %d\n", rc);
            std::string now = zt_test::slurp("/etc/zt/guid.state");
            printf("%zu bytes%s\n", now.size(), now == saved ? ", as saved" : "");
            if (access("/etc/zt/guid.state.new", F_OK) == 0) printf("fresh file left behind\n");
            return 0;
        });
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.out, "16 bytes, as saved\n") << row.name;
    }
}

// What lies at the state file's name when it is no regular file is no saved
// state, and generation never waits on it; a link to a saved state is followed.
TEST(VolGuid, StateFileNameHoldingNoRegularFile) {
    static const struct {
        const char* name;
        const char* fifo;      // made as a FIFO
        const char* link_to;   // the state file is a link to this
        bool saved_elsewhere;  // a saved state lies at link_to
        bool replaced;         // a regular file holds the new state afterwards
    } rows[] = {
        {"FIFO", "/etc/zt/guid.state", nullptr, false, true},
        {"link to a FIFO", "/etc/default/guid.fifo", "/etc/default/guid.fifo", false, true},
        {"directory", nullptr, nullptr, false, false},
        {"link to a saved state elsewhere", nullptr, "/etc/default/guid.saved", true, true},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        if (row.fifo) {
            ASSERT_EQ(mkfifo(sb.host_path(row.fifo).c_str(), 0644), 0) << row.name;
        }
        if (row.saved_elsewhere) sb.write_file(row.link_to, state_bytes(T0 - 1000, kNode, 0x1234));
        if (row.link_to) {
            ASSERT_EQ(symlink(row.link_to, sb.host_path("/etc/zt/guid.state").c_str()), 0) << row.name;
        }
        if (!row.fifo && !row.link_to) sb.mkdir_p("/etc/zt/guid.state");
        zt_test::RunOptions opt;
        opt.timeout_sec = 10;
        auto r = sb.in_sandbox(
            [] {
                volguid_node_hook = fixed_node;
                set_clock(T0, 1000, 0);
                vol_guid g;
                if (vol_guid_generate(&g) != 0) return 1;
                printf("%04x", guid_cs(g));
                return 0;
            },
            opt);
        ASSERT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        uint16_t cs = (uint16_t)strtoul(r.out.c_str(), nullptr, 16);
        if (row.saved_elsewhere) {
            EXPECT_EQ(cs, 0x1235) << row.name;
        }
        struct stat st;
        ASSERT_EQ(stat(sb.host_path("/etc/zt/guid.state").c_str(), &st), 0) << row.name;
        if (row.replaced) {
            ASSERT_TRUE(S_ISREG(st.st_mode)) << row.name;
            expect_state(sb.read_file("/etc/zt/guid.state"), T0, kNode, cs);
        }
    }
}

// A generator process of the test: makes the ids it is told to, at the clock
// readings it is told, and sends them back. Forked before any generation so
// that each starts with the generator's state untouched.
struct Generator {
    pid_t pid = -1;
    int cmd = -1, reply = -1;

    static uint64_t now;
    static void clock(uuid_time_t* t) { *t = now++; }

    void start() {
        int c[2], r[2];
        if (pipe(c) != 0 || pipe(r) != 0) _exit(90);
        pid = fork();
        if (pid == 0) {
            close(c[1]);
            close(r[0]);
            volguid_node_hook = fixed_node;
            volguid_clock_hook = clock;
            struct {
                uint64_t at;
                uint32_t count;
            } req;
            // The other generators hold the write end too: a request for no
            // ids, not the end of the pipe, ends this one.
            while (read(c[0], &req, sizeof req) == (ssize_t)sizeof req && req.count != 0) {
                now = req.at;
                for (uint32_t i = 0; i < req.count; i++) {
                    vol_guid g;
                    if (vol_guid_generate(&g) != 0 || write(r[1], &g, sizeof g) != (ssize_t)sizeof g) _exit(91);
                }
            }
            _exit(0);
        }
        close(c[0]);
        close(r[1]);
        cmd = c[1];
        reply = r[0];
    }
    // Makes count ids from clock reading `at` on; appends them to ids.
    bool make(uint64_t at, uint32_t count, std::vector<vol_guid>& ids) {
        struct {
            uint64_t at;
            uint32_t count;
        } req = {at, count};
        if (write(cmd, &req, sizeof req) != (ssize_t)sizeof req) return false;
        for (uint32_t i = 0; i < count; i++) {
            vol_guid g;
            if (read(reply, &g, sizeof g) != (ssize_t)sizeof g) return false;
            ids.push_back(g);
        }
        return true;
    }
    bool stop() {
        std::vector<vol_guid> none;
        make(0, 0, none);
        close(cmd);
        close(reply);
        return zt_test::wait_failed({pid}) == 0;
    }
};
uint64_t Generator::now;

// A generator that keeps running saves its state every ten seconds; that save
// must not hand a later process the clock sequence of one started before it.
TEST(VolGuid, PeriodicSaveNeverGivesBackATakenClockSequence) {
    const uint64_t kSecond = 10000000ULL;
    Sandbox sb;
    auto r = sb.in_sandbox([&] {
        Generator lasting, before, after;
        lasting.start();
        before.start();
        after.start();
        std::vector<vol_guid> ids, first_before, first_after;
        bool ok = lasting.make(T0, 1, ids) && before.make(T0 + 1 * kSecond, 1, first_before) &&
                  lasting.make(T0 + 11 * kSecond, 1, ids) &&  // its periodic save
                  after.make(T0 + 11 * kSecond + kSecond / 2, 1, first_after);
        // All three at the same clock readings from here on.
        ok = ok && lasting.make(T0 + 20 * kSecond, 500, ids) && before.make(T0 + 20 * kSecond, 500, ids) &&
             after.make(T0 + 20 * kSecond, 500, ids);
        bool stopped = lasting.stop() & before.stop() & after.stop();
        if (!ok || !stopped) return 1;
        printf("clock sequences %s\n", guid_cs(first_before[0]) == guid_cs(first_after[0]) ? "shared" : "apart");
        ids.push_back(first_before[0]);
        ids.push_back(first_after[0]);
        std::set<std::string> seen;
        for (const vol_guid& g : ids) seen.insert(std::string((const char*)&g, sizeof g));
        printf("%zu ids repeated\n", ids.size() - seen.size());
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "clock sequences apart\n0 ids repeated\n");
}

bool write_whole(int fd, const std::string& data) {
    for (size_t off = 0; off < data.size();) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n <= 0) return false;
        off += (size_t)n;
    }
    return true;
}

std::string read_to_end(int fd) {
    std::string data;
    char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, (size_t)n);
    return data;
}

// The status with which a sandbox function says the semaphore table could
// not be filled.
const int kTableNotFilled = 78;

// The status of in_pid_one where no pid namespace can be made.
const int kNoPidNamespace = 77;

// Runs fn in a forked process that is pid 1 of a pid namespace of its own, as
// a container's first process is; its status as in_child's.
int in_pid_one(const std::function<int()>& fn) {
    return in_child([&fn] {
        if (unshare(CLONE_NEWPID) != 0) return kNoPidNamespace;
        return in_child(fn);
    });
}

// One id, then a fork; parent and child make `count` ids each at once and
// the parent prints how many of all those ids were repeated. With
// `into_new_pid_ns` the caller is pid 1 and forks into a new pid namespace,
// so that its child has the same process id as it.
int fork_after_first_id(int count, bool into_new_pid_ns) {
    vol_guid first;
    if (vol_guid_generate(&first) != 0) return 30;
    if (into_new_pid_ns && (getpid() != 1 || unshare(CLONE_NEWPID) != 0)) return 33;
    int go[2], back[2];
    if (pipe(go) != 0 || pipe(back) != 0) return 31;
    pid_t kid = fork();
    if (kid == 0) {
        if (into_new_pid_ns && getpid() != 1) _exit(9);
        close(go[1]);
        close(back[0]);
        char c;
        if (read(go[0], &c, 1) != 0) _exit(8);  // released with the parent
        std::string ids = make_ids(count);
        _exit(ids.empty() ? 1 : write_whole(back[1], ids) ? 0 : 2);
    }
    close(go[0]);
    close(back[1]);
    close(go[1]);
    std::string ids = make_ids(count);
    std::string theirs = read_to_end(back[0]);
    close(back[0]);
    if (zt_test::wait_failed({kid}) != 0 || ids.empty() || theirs.size() != ids.size()) return 32;
    ids += theirs;
    ids.append((const char*)&first, sizeof first);
    printf("%zu ids repeated\n", repeated_ids(ids));
    fflush(stdout);
    return 0;
}

bool no_file_room(void) {
    struct rlimit lim = {0, 0};
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

// A child never goes on with its parent's clock sequence and clock state:
// its first id takes a clock sequence of its own, as a new process's does.
// That holds as well for a child with its parent's process id: that of pid 1
// forking into a new pid namespace.
TEST(VolGuid, ForkedChildTakesAClockSequenceOfItsOwn) {
    static const struct {
        const char* name;
        bool scripted;  // both processes read the same clock values
        int rounds;
        int ids;            // made by each process of a round
        bool saves_fail;    // a saved state lies there, and no save succeeds
        bool pid_one;       // the parent is pid 1, and so is its child
        bool no_semaphore;  // the semaphore table is full: no process holds the lock
    } rows[] = {
        {"same clock readings in parent and child", true, 1, 2000, false, false, false},
        {"real clock, parent and child at once", false, 3, 20000, false, false, false},
        {"same clock readings, every save failing", true, 1, 2000, true, false, false},
        {"pid 1 and its child, same clock readings", true, 1, 2000, false, true, false},
        {"pid 1 and its child, real clock, at once", false, 3, 20000, false, true, false},
        {"same clock readings, no semaphore", true, 1, 2000, false, false, true},
        {"pid 1 and its child, same clock readings, no semaphore", true, 1, 2000, false, true, true},
    };
    std::string not_run;
    for (const auto& row : rows) {
        Sandbox sb;
        if (row.saves_fail) sb.write_file("/etc/zt/guid.state", state_bytes(T0 - 1000, kNode, 0x1234));
        auto r = sb.in_sandbox([&row] {
            if (row.no_semaphore && !zt_test::fill_semaphore_table()) return kTableNotFilled;
            volguid_node_hook = fixed_node;
            for (int round = 0; round < row.rounds; round++) {
                auto generate = [&row, round] {
                    if (row.saves_fail && !no_file_room()) return 20;
                    if (row.scripted) {
                        Generator::now = T0 + (uint64_t)round * 1000000000ULL;
                        volguid_clock_hook = Generator::clock;
                    }
                    return fork_after_first_id(row.ids, row.pid_one);
                };
                int rc = row.pid_one ? in_pid_one(generate) : in_child(generate);
                if (rc == kNoPidNamespace) return rc;
                if (rc != 0) printf("round ended with status %d\n", rc);
                fflush(stdout);  // before the next round's processes copy it
            }
            return 0;
        });
        if ((row.pid_one && r.status == kNoPidNamespace) || (row.no_semaphore && r.status == kTableNotFilled)) {
            not_run += std::string("\n  ") + row.name;
            continue;
        }
        std::string want;
        for (int i = 0; i < row.rounds; i++) want += "0 ids repeated\n";
        EXPECT_EQ(r.status, 0) << row.name << r.err;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.out, want) << row.name;
    }
    if (!not_run.empty())
        GTEST_SKIP() << "no pid namespace can be made, or the semaphore table's limit cannot be set here; not run:"
                     << not_run;
}

// Where no saved state can be read, a clock sequence is a random value:
// children forked at one clock reading must not draw the same ones, nor the
// ones their parent draws next, even with its process id.
TEST(VolGuid, ForkedChildrenDrawRandomValuesOfTheirOwn) {
    static const struct {
        const char* name;
        bool pid_one;  // the parent is pid 1 and its one child too, in a new pid namespace
    } rows[] = {
        {"two children of one parent", false},
        {"pid 1 and its child", true},
    };
    std::string not_run;
    for (const auto& row : rows) {
        Sandbox sb;
        auto r = sb.in_sandbox([&row] {
            auto draws = [&row] {
                set_clock(T0, 1L << 40, 0);
                // The parent's generators are seeded.
                (void)true_random();
                (void)true_random_advanced();
                auto draw = [] {
                    printf("%04x %04x %04x %08lx\n", true_random(), true_random(), true_random(),
                           true_random_advanced());
                    fflush(stdout);
                    return 0;
                };
                if (!row.pid_one) {
                    if (in_child(draw) != 0 || in_child(draw) != 0) return 1;
                } else {
                    if (getpid() != 1 || unshare(CLONE_NEWPID) != 0) return 2;
                    if (in_child([&draw] { return getpid() == 1 ? draw() : 3; }) != 0) return 4;
                }
                return draw();
            };
            return row.pid_one ? in_pid_one(draws) : draws();
        });
        if (row.pid_one && r.status == kNoPidNamespace) {
            not_run += std::string("\n  ") + row.name;
            continue;
        }
        ASSERT_EQ(r.status, 0) << row.name << r.err;
        std::vector<std::string> lines;
        for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(r.out.substr(at, nl - at));
        ASSERT_EQ(lines.size(), row.pid_one ? 2u : 3u) << row.name << ":\n" << r.out;
        for (size_t i = 0; i < lines.size(); i++)
            for (size_t j = i + 1; j < lines.size(); j++)
                EXPECT_NE(lines[i], lines[j]) << row.name << ":\n" << r.out;
    }
    if (!not_run.empty()) GTEST_SKIP() << "no pid namespace can be made here; not run:" << not_run;
}

// The ids a child process makes after `setup`, sent back through a pipe
// (no file can be written under a file-size limit of 0); "" on failure.
std::string ids_from_child(const std::function<bool()>& setup, int count) {
    int back[2];
    if (pipe(back) != 0) return "";
    pid_t kid = fork();
    if (kid == 0) {
        close(back[0]);
        if (!setup()) _exit(1);
        std::string ids = make_ids(count);
        _exit(!ids.empty() && write_whole(back[1], ids) ? 0 : 2);
    }
    close(back[1]);
    std::string ids = read_to_end(back[0]);
    close(back[0]);
    return zt_test::wait_failed({kid}) == 0 ? ids : "";
}

// A process that takes the clock sequence after the saved one and cannot
// save it has claimed it nowhere: the next process takes the same from the
// file. So it takes a random one instead (two random ones meet once in
// 16,384 runs).
TEST(VolGuid, ProcessesWhoseSavesFailTakeSequencesOfTheirOwn) {
    Sandbox sb;
    sb.write_file("/etc/zt/guid.state", state_bytes(T0 - 1000, kNode, 0x1234));
    auto r = sb.in_sandbox([] {
        volguid_node_hook = fixed_node;
        auto setup = [] {
            Generator::now = T0;
            volguid_clock_hook = Generator::clock;
            return no_file_room();
        };
        std::string ids = ids_from_child(setup, 1000), more = ids_from_child(setup, 1000);
        if (ids.empty() || more.empty()) return 1;
        printf("%zu ids repeated\n", repeated_ids(ids + more));
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0 ids repeated\n");
    EXPECT_EQ(sb.read_file("/etc/zt/guid.state"), state_bytes(T0 - 1000, kNode, 0x1234));
    EXPECT_FALSE(sb.exists("/etc/zt/guid.state.new"));
}

// Counts the save attempts of the generators on the host: each makes
// "/etc/zt/guid.state.new" afresh. Its removal and renaming are watched too,
// since a creation queued right behind an equal one unread would be merged.
struct SaveAttempts {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watch() { return fd >= 0 && inotify_add_watch(fd, "/etc/zt", IN_CREATE | IN_DELETE | IN_MOVED_FROM) >= 0; }
    // The number seen so far, or -1 when the queue overflowed.
    int count() {
        int n = 0;
        alignas(struct inotify_event) char buf[65536];
        for (ssize_t len; (len = read(fd, buf, sizeof buf)) > 0;) {
            for (ssize_t at = 0; at < len;) {
                const struct inotify_event* ev = (const struct inotify_event*)(buf + at);
                if (ev->mask & IN_Q_OVERFLOW) return -1;
                if ((ev->mask & IN_CREATE) && ev->len > 0 && strcmp(ev->name, "guid.state.new") == 0) n++;
                at += (ssize_t)(sizeof *ev + ev->len);
            }
        }
        return n;
    }
    ~SaveAttempts() {
        if (fd >= 0) close(fd);
    }
};

uint64_t step_next, step_by;
void stepping_clock(uuid_time_t* t) {
    *t = step_next;
    step_next += step_by;
}

// A save that fails waits for the next save time as one that succeeds does:
// ids over 30 s of clock readings make three save attempts whatever lies at
// the state file's name, and the process lives on under a file-size limit.
TEST(VolGuid, FailedSaveWaitsForTheNextSaveTime) {
    enum { kRegular, kDirectory, kNoRoom };
    static const struct {
        const char* name;
        int fault;
    } rows[] = {
        {"regular state file", kRegular},
        {"directory at the state file's name", kDirectory},
        {"file-size limit 0", kNoRoom},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        if (row.fault == kDirectory) sb.mkdir_p("/etc/zt/guid.state");
        const int fault = row.fault;
        auto r = sb.in_sandbox([fault] {
            SaveAttempts saves;
            if (!saves.watch()) return 9;
            int rc = in_child([fault] {
                if (fault == kNoRoom && !no_file_room()) return 20;
                volguid_node_hook = fixed_node;
                step_next = T0;
                step_by = 500000;  // 50 ms a reading: 600 ids take 30 s
                volguid_clock_hook = stepping_clock;
                return make_ids(590).size() == 590 * sizeof(vol_guid) ? 0 : 21;
            });
            printf("status %d, %d save attempts\n", rc, saves.count());
            if (access("/etc/zt/guid.state.new", F_OK) == 0) printf("fresh file left behind\n");
            return 0;
        });
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.out, "status 0, 3 save attempts\n") << row.name;
        struct stat st;
        bool there = stat(sb.host_path("/etc/zt/guid.state").c_str(), &st) == 0;
        if (row.fault == kRegular) {
            EXPECT_TRUE(there && S_ISREG(st.st_mode) && st.st_size == 16) << row.name;
        } else if (row.fault == kDirectory) {
            EXPECT_TRUE(there && S_ISDIR(st.st_mode)) << row.name;
        } else {
            EXPECT_FALSE(there) << row.name;
        }
    }
}

// Ids made for `seconds` of the real clock; "" when one failed.
std::string make_ids_for(double seconds) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string ids;
    do {
        std::string some = make_ids(100);
        if (some.empty()) return "";
        ids += some;
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9 < seconds);
    return ids;
}

// Processes that cannot hold the host's semaphore (the semaphore table is
// full, or the set is refused them) make ids at once, beside one that holds
// it or not: no id repeats another, whatever the state file holds and
// whoever may write it.
TEST(VolGuid, ProcessesWithoutTheSemaphoreNeverRepeatAnId) {
    enum { kTableFull, kSetRefused };
    enum { kNoState, kSavedState, kSavedStateAllMayWrite, kReadOnly, kNoFileRoom };
    static const struct {
        const char* name;
        int lock;       // kSetRefused: process 0, as root, holds a set made 0600; the others run as nobody
        // What lies at the state file's name; with kReadOnly a saved state on a
        // read-only /etc/zt, with kNoFileRoom one beside a file-size limit of 0.
        int state;
        bool scripted;  // every process reads the same clock values from T0 on; else the real clock
        int procs;
        int ids;  // made by each process; 0: as many as it can in 0.3 s
    } rows[] = {
        {"table full, no state file, 200 processes", kTableFull, kNoState, false, 200, 2000},
        {"table full, no state file", kTableFull, kNoState, false, 16, 0},
        {"table full, a saved state", kTableFull, kSavedState, false, 16, 0},
        {"set refused beside a holder, a saved state", kSetRefused, kSavedState, false, 25, 0},
        {"set refused beside a holder, a saved state all may write", kSetRefused, kSavedStateAllMayWrite, false, 25, 0},
        {"table full, a saved state on a read-only /etc/zt", kTableFull, kReadOnly, false, 16, 0},
        {"table full, a saved state, file-size limit 0", kTableFull, kNoFileRoom, false, 16, 0},
        // The worst case for ids without the lock: one clock for all.
        {"set refused beside a holder, a saved state all may write, same clock readings", kSetRefused,
         kSavedStateAllMayWrite, true, 9, 2000},
    };
    std::string not_run;
    for (const auto& row : rows) {
        Sandbox sb;
        if (row.state != kNoState)
            sb.write_file("/etc/zt/guid.state", state_bytes(T0 - 1000, kNode, 0x1234),
                          row.state == kSavedStateAllMayWrite ? 0666 : 0644);
        sb.write_file("/etc/zt/.uuid_sem_lock", "");
        sb.mkdir_p("/etc/default/ids");
        chmod(sb.host_path("/etc/default/ids").c_str(), 0777);
        if (row.state == kSavedStateAllMayWrite) chmod(sb.host_path("/etc/zt").c_str(), 0777);
        auto r = sb.in_sandbox([&row] {
            if (row.lock == kTableFull && !zt_test::fill_semaphore_table()) return kTableNotFilled;
            if (row.state == kReadOnly && (mount("/etc/zt", "/etc/zt", nullptr, MS_BIND, nullptr) != 0 ||
                                           mount(nullptr, "/etc/zt", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
                return 11;
            if (row.lock == kSetRefused) {
                int semid = semget(ftok("/etc/zt/.uuid_sem_lock", 0x55), 1, IPC_CREAT | IPC_EXCL | 0600);
                if (semid < 0 || semctl(semid, 0, SETVAL, 1) != 0) return 10;
            }
            int go[2];
            if (pipe(go) != 0) return 9;
            auto kids = start_together(row.procs, go, [&row](int p) {
                if (row.lock == kSetRefused && p > 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                    return 20;
                struct rlimit no_room = {0, RLIM_INFINITY}, room = {RLIM_INFINITY, RLIM_INFINITY};
                if (row.state == kNoFileRoom && setrlimit(RLIMIT_FSIZE, &no_room) != 0) return 23;
                volguid_node_hook = fixed_node;
                if (row.scripted) {
                    Generator::now = T0;
                    volguid_clock_hook = Generator::clock;
                }
                std::string ids = row.ids ? make_ids(row.ids) : make_ids_for(0.3);
                if (row.state == kNoFileRoom && setrlimit(RLIMIT_FSIZE, &room) != 0) return 24;
                return ids.empty() ? 22 : save_ids("/etc/default/ids/" + std::to_string(p), ids);
            });
            close(go[0]);
            close(go[1]);
            int failed = zt_test::wait_failed(kids);
            std::string all;
            for (int p = 0; p < row.procs; p++) all += zt_test::slurp("/etc/default/ids/" + std::to_string(p));
            printf("%d of %d processes made ids\n%zu ids repeated\n", row.procs - failed, row.procs,
                   repeated_ids(all));
            return 0;
        });
        if (r.status == kTableNotFilled) {
            not_run += std::string("\n  ") + row.name;
            continue;
        }
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.out, std::to_string(row.procs) + " of " + std::to_string(row.procs) +
                             " processes made ids\n0 ids repeated\n")
            << row.name;
    }
    if (!not_run.empty()) GTEST_SKIP() << "the semaphore table's limit cannot be set here; not run:" << not_run;
}

// Processes started together where no state can be read or saved (a
// read-only /etc/zt) each take a random clock sequence, from the kernel or,
// where it gives none, from generators seeded apart: 50 of them meet on one
// of 16,384 values about once in 13 runs, on four about once in a million.
TEST(VolGuid, ProcessesStartedTogetherDrawClockSequencesApart) {
    static const struct {
        const char* name;
        bool seeded;  // the kernel's random source gives nothing
    } rows[] = {
        {"kernel's random source", false},
        {"seeded generators", true},
    };
    const int kProcs = 50;
    for (const auto& row : rows) {
        Sandbox sb;
        sb.write_file("/etc/zt/.uuid_sem_lock", "");
        const bool seeded = row.seeded;
        auto r = sb.in_sandbox([seeded] {
            if (mount("/etc/zt", "/etc/zt", nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, "/etc/zt", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return 9;
            volguid_kernel_random_off = seeded;
            int go[2], back[2];
            if (pipe(go) != 0 || pipe(back) != 0) return 9;
            auto kids = start_together(kProcs, go, [&back](int) {
                vol_guid g;
                if (vol_guid_generate(&g) != 0) return 1;
                uint16_t cs = guid_cs(g);
                return write(back[1], &cs, sizeof cs) == (ssize_t)sizeof cs ? 0 : 2;
            });
            close(go[0]);
            close(go[1]);
            close(back[1]);
            std::set<uint16_t> seen;
            int got = 0;
            for (uint16_t cs; read(back[0], &cs, sizeof cs) == (ssize_t)sizeof cs; got++) seen.insert(cs);
            if (zt_test::wait_failed(kids) != 0 || got != kProcs) return 10;
            if (seen.size() >= kProcs - 3)
                printf("apart\n");
            else
                printf("only %zu distinct\n", seen.size());
            return 0;
        });
        EXPECT_EQ(r.status, 0) << row.name << r.err;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.out, "apart\n") << row.name;
    }
}

// A semaphore set that was made but never given its value (its creator died
// between the two steps) is taken up after a short wait, not waited on for ever.
TEST(VolGuid, SemaphoreSetLeftWithoutItsValue) {
    static const struct {
        const char* name;
        bool killed_creator;  // else the set is made here, with the same key
    } rows[] = {
        {"creator killed between making the set and giving it its value", true},
        {"set made with the generator's key and never given a value", false},
    };
    for (const auto& row : rows) {
        Sandbox sb;
        zt_test::RunOptions opt;
        opt.timeout_sec = 15;
        const bool killed = row.killed_creator;
        auto r = sb.in_sandbox(
            [killed] {
                if (killed) {
                    int rc = in_child([] {
                        volguid_semset_hook = [] { _exit(42); };
                        vol_guid g;
                        return vol_guid_generate(&g);
                    });
                    if (rc != 42) return 10;
                } else {
                    close(open("/etc/zt/.uuid_sem_lock", O_CREAT | O_EXCL | O_RDONLY, 0644));
                    key_t key = ftok("/etc/zt/.uuid_sem_lock", 0x55);
                    if (key == (key_t)-1 || semget(key, 1, IPC_CREAT | IPC_EXCL | 0644) < 0) return 11;
                }
                vol_guid g;
                if (vol_guid_generate(&g) != 0) return 12;
                // Given back after use, and the next process goes straight on.
                int semid = semget(ftok("/etc/zt/.uuid_sem_lock", 0x55), 1, 0644);
                if (semid < 0 || semctl(semid, 0, GETVAL) != 1) return 13;
                return in_child([] {
                    vol_guid h;
                    return vol_guid_generate(&h);
                });
            },
            opt);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
    }
}

TEST(VolGuid, CompareCopyPrint) {
    vol_guid a = {0x00010203, 0x0405, 0x0607, 0x08, 0x09, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}};
    vol_guid b;
    vol_guid_copy(&a, &b);
    EXPECT_EQ(vol_guid_compare(&a, &b), 0);
    b.node[5] = 0x10;
    EXPECT_LT(vol_guid_compare(&a, &b), 0);
    testing::internal::CaptureStdout();
    vol_guid_print(&a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{00010203-0405-0607-0809-0a0b0c0d0e0f}\n");
}

}  // namespace
