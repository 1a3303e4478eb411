// Connect attempts: how many, and the waits between them. The client waits
// with poll() and no descriptors; this binary is linked with poll wrapped so
// that each wait is recorded and returns at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "ipc_testutil.h"

using namespace ipct;
using zt_test::Sandbox;

extern "C" int __real_poll(struct pollfd* fds, nfds_t n, int timeout);

namespace {
std::vector<int> waits;
size_t stop_after = 0;  // end the process after that many waits (0: never)
}  // namespace

extern "C" int __wrap_poll(struct pollfd* fds, nfds_t n, int timeout) {
    if (n != 0) return __real_poll(fds, n, timeout);
    waits.push_back(timeout);
    if (stop_after && waits.size() >= stop_after) {
        bool all_2s = true;
        for (int w : waits) all_2s = all_2s && w == 2000;
        _exit(all_2s ? 42 : 43);
    }
    return 0;
}

namespace {

struct RetryCase {
    const char* name;
    std::vector<std::string> env;
    int count, interval;  // vol_set_retry, unless count < -1
    size_t attempts;      // connects the daemon saw
    int wait_ms;          // every wait
};

TEST(ClntIpcRetry, AttemptsAndWaits) {
    const RetryCase cases[] = {
        {"retry set forces 31 attempts 2 s apart", {"__ZTVM_RETRY_SET=yes"}, 0, 9, 31, 2000},
        {"retry set overrides every setting", {"__ZTVM_RETRY_SET=yes"}, -1, 0, 31, 2000},
        {"finite count", {}, 3, 1, 4, 1000},
        {"count 0 is one attempt", {}, 0, 5, 1, 0},
        {"only yes counts", {"__ZTVM_RETRY_SET=1"}, 2, 3, 3, 3000},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        // Every connect is dropped: the daemon is there but never answers.
        ASSERT_GT(daemon(sb, {"-i", "1:close-before"}), 0) << c.name;
        auto r = sb.in_sandbox([&] {
            vol_set_retry(c.count, c.interval);
            CK(vol_open() == -1);
            CK(vol_errno == 2);
            CK(waits.size() + 1 == c.attempts);
            for (int w : waits) CK(w == c.wait_ms);
            return 0;
        }, opts(c.env));
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(ztsim_test::of_code(log(sb), 1).size(), c.attempts) << c.name;
    }
}

TEST(ClntIpcRetry, DefaultTriesForEver) {
    Sandbox sb;  // no daemon at all
    auto r = sb.in_sandbox([] {
        stop_after = 200;
        vol_open();
        return 1;  // not reached while it keeps trying
    }, opts());
    EXPECT_EQ(r.status, 42) << r.err;
}

TEST(ClntIpcRetry, NoDaemonAndRetrySet) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        vol_set_retry(-1, 2);
        CK(vol_open() == -1 && vol_errno == 2);
        CK(waits.size() == 30);
        // A probe fails at once.
        CK(vol_check() == -1 && vol_errno == 2 && waits.size() == 30);
        return 0;
    }, opts({"__ZTVM_RETRY_SET=yes"}));
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
