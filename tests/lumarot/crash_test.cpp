// Crash harness: for every write of a small run, kill lumarot just before
// that write, cut the resuming run once more, then run the same command
// until it finishes; every column must end as the rotation says, and the
// recorded calls must show each write synced before the log claims it.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <stdexcept>

#include <cstdio>

#include "fixture.h"

using namespace lumarot_test;

namespace {

const std::string kRecovered =
    "Warning: Intact Log file detected.\nAttempting recovery:\nRecovery sucessful!  Translation continues...\n";

int log_state(const Work& w) {
    Header h;
    if (!Header::parse(zt_test::slurp(w.log_path()), &h)) return -1;
    return h.state;
}

int writes_of_run(const Geometry& g) {
    int n = 2;  // the new log's header, the final DONE header
    // A rotated stripe: its data slots in one write, two headers, a write per
    // column; an unrotated one: its header.
    for (int s = 0; s < g.stripes(); s++) n += shift_of(s, g.cols()) == 0 ? 1 : g.cols() + 3;
    return n;
}

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// One run of the same command, optionally cut before its cut-th write.
// Returns its status; checks what it printed and the order of its calls.
int resume_run(Work& w, const std::string& trace, int cut) {
    int before = log_state(w);
    unlink(trace.c_str());
    std::vector<std::string> env = {"CRASHPOINT_TRACE=" + trace};
    if (cut > 0) env.push_back("CRASHPOINT_AT=" + std::to_string(cut));
    auto r = w.run(w.argv(), preload_env(env));
    std::string t = zt_test::slurp(trace);
    EXPECT_EQ(check_order(t, w, before), "") << "log state before the run: " << before;
    if (r.status == 128 + 9) {
        EXPECT_GT(cut, 0) << "killed without a cut";
        return r.status;
    }
    switch (before) {
    case INITIAL:
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Log state not complete or in_progress in log_check\nRemoved log file " + w.log_path() +
                             " left in its initial state; run the command again\n");
        EXPECT_NE(access(w.log_path().c_str(), F_OK), 0) << "the initial log must be gone";
        break;
    case IN_PROGRESS:
    case COMPLETE:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kRecovered);
        break;
    default:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out, "");
    return r.status;
}

struct CrashCase {
    const char* name;
    Geometry g;
    bool one_cpu;  // the runs may use one processor only
};

// Keeps the calling thread, and so the runs it forks, on one processor of
// its mask until destroyed; there every hand-off of lumarot blocks.
class OneCpu {
public:
    explicit OneCpu(bool on) : on_(on) {
        if (!on_) return;
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) throw std::runtime_error("sched_getaffinity");
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int i = 0; i < CPU_SETSIZE; i++)
            if (CPU_ISSET(i, &saved_)) {
                CPU_SET(i, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("sched_setaffinity");
    }
    ~OneCpu() {
        if (on_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    bool on_;
    cpu_set_t saved_;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashHarness : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashHarness, EveryCutResumesToTheRotatedColumns) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    Work w(GetParam().g);
    OneCpu pin(GetParam().one_cpu);
    const Geometry& g = w.geo();
    const std::string trace = w.sandbox().root() + "/trace";
    const auto expected = rotated(g, w.original());

    // An uncut run numbers the writes and shows the order of a whole run.
    std::vector<std::string> env = {"CRASHPOINT_TRACE=" + trace};
    auto r = w.run(w.argv(), preload_env(env));
    std::string t = zt_test::slurp(trace);
    if (t.empty() && sanitized_build())
        GTEST_SKIP() << "the interposer did not load beside the sanitizer runtime (LD_PRELOAD with "
                        "verify_asan_link_order=0); the plain build runs this harness";
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(check_order(t, w, -1), "");
    const int total = count_writes(t);
    ASSERT_EQ(total, writes_of_run(g)) << t;
    ASSERT_EQ(diff_columns(w.read_columns(), expected), "");

    for (int n = 1; n <= total; n++) {
        SCOPED_TRACE("cut before write " + std::to_string(n) + " of " + std::to_string(total) + " (" +
                     GetParam().name + "; reproduce with CRASHPOINT_AT=" + std::to_string(n) + ")");
        w.write_columns();
        ASSERT_EQ(resume_run(w, trace, n), 128 + 9);
        ASSERT_NE(zt_test::slurp(trace).find("cut " + std::to_string(n) + "\n"), std::string::npos);
        // Cut the resuming run too, then let the command finish.
        int st = resume_run(w, trace, 2);
        for (int i = 0; i < 3 && st != 0; i++) st = resume_run(w, trace, 0);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(log_state(w), DONE);
        ASSERT_EQ(diff_columns(w.read_columns(), expected), "");
        if (HasFailure()) return;
    }
    printf("[ crash    ] %s: cut before each of %d writes, every run resumed to the rotated columns\n",
           GetParam().name, total);
}

INSTANTIATE_TEST_SUITE_P(Columns, CrashHarness,
                         ::testing::Values(CrashCase{"3 columns", {1, 512, 12, {0, 2, 1}}, false},
                                           CrashCase{"4 columns", {1, 512, 18, {1, 0, 3, 2}}, false},
                                           CrashCase{"5 columns", {1, 512, 24, {2, 0, 1, 4, 3}}, false},
                                           CrashCase{"4 columns on one processor", {1, 512, 18, {1, 0, 3, 2}}, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.g.cols()) + "_columns" +
                                    (info.param.one_cpu ? "_on_one_processor" : "");
                         });

}  // namespace
