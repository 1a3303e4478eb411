// Transactions, the two-reply commit and its recovery after a lost
// connection.
#include <gtest/gtest.h>

#include "ipc_testutil.h"

using namespace ipct;
using zt_test::Sandbox;

namespace {

std::vector<uint32_t> codes(const std::vector<ztsim_test::LoggedRequest>& lg) {
    std::vector<uint32_t> c;
    for (const auto& r : lg)
        if (r.code != kCtlInject) c.push_back(r.code);
    return c;
}

struct CommitCase {
    const char* name;
    const char* inject;  // on the commit (request 6)
    int result;
    int err;
    std::vector<uint32_t> wire;  // request codes after the connect and 5
    bool same_id;                // the client id survives
    int next_err = 0;            // vol_errno of the echo that follows; 0: it goes through
};

TEST(ClntIpcTxn, CommitAndItsRecovery) {
    const CommitCase cases[] = {
        {"commit succeeds", nullptr, 0, 0, {6, 8, kEcho}, true},
        {"commit result is a failure", "6@1:status2=22", -1, 22, {6, 8, kEcho}, true},
        {"first reply is a failure", "6@1:status=21", -1, 21, {6, kEcho}, true},
        {"lost between the replies, id kept", "6@1:close-after", 0, 0, {6, 1, 7, 8, kEcho}, true},
        {"lost, kept result is a failure", "6@1:close-after,status2=23", -1, 23, {6, 1, 7, 8, kEcho},
         true},
        {"lost, daemon restarted", "6@1:restart-after", -1, 4, {6, 1, kEcho}, false},
        {"lost, and lost again asking", "6@1:close-after;7@1:close-before", 0, 0, {6, 1, 7, 1, 7, 8, kEcho},
         true},
        {"lost, reconnect keeps failing", "6@1:close-after;1@2:close-before;1@3:close-before;"
         "1@4:close-before;1@5:close-before", -1, 4, {6, 1, 1, 1, 1, 1, kEcho}, true},
        // Statuses 20 to 39 end the transaction, so a channel broken after
        // them is repaired; 40 leaves it open, and the echo fails unrepaired.
        {"first reply 39, then lost: reconnects", "6@1:status=39,close-after", -1, 39, {6, 1, kEcho}, true},
        {"first reply 40, then lost: not repaired", "6@1:status=40,close-after", -1, 40, {6}, true, 2},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        std::vector<std::string> args;
        if (c.inject) {
            std::string all = c.inject;
            size_t pos = 0;
            while (pos <= all.size()) {
                size_t semi = all.find(';', pos);
                if (semi == std::string::npos) semi = all.size();
                args.push_back("-i");
                args.push_back(all.substr(pos, semi - pos));
                pos = semi + 1;
            }
        }
        ASSERT_GT(daemon(sb, args), 0) << c.name;
        auto r = sb.in_sandbox([&] {
            vol_set_retry(3, 0);
            CK(vol_open() >= 0);
            int id = get_client_id();
            CK(_vol_send(5, nullptr, 0, nullptr, 0) == 0);
            int rc = _vol_send(6, nullptr, 0, nullptr, 0);
            CK(rc == c.result);
            if (rc < 0) CK(vol_errno == c.err);
            CK((get_client_id() == id) == c.same_id);
            // Unless the transaction is still open, the channel works.
            rc = _vol_send(kEcho, nullptr, 0, nullptr, 0);
            CK(rc == (c.next_err ? -1 : 0));
            if (rc < 0) CK(vol_errno == c.next_err);
            return 0;
        }, opts());
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        std::vector<uint32_t> want = {1, 5};
        want.insert(want.end(), c.wire.begin(), c.wire.end());
        EXPECT_EQ(codes(log(sb)), want) << c.name;
    }
}

TEST(ClntIpcTxn, BrokenChannelInsideTransaction) {
    Sandbox sb;
    ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@1:close-before"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        CK(_vol_send(55, nullptr, 0, nullptr, 0) == 0);
        // Not repaired inside the transaction: fails with 2 and ends it.
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == -1);
        CK(vol_errno == 2);
        // Request 9 is never sent over a new connection.
        vol_errno = 0;
        CK(_vol_send(9, nullptr, 0, nullptr, 0) == -1);
        CK(vol_errno == 0);
        // Anything else reconnects first.
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    auto lg = log(sb);
    ASSERT_EQ(codes(lg), (std::vector<uint32_t>{1, 55, kEcho, 1, kEcho}));
    EXPECT_EQ(connect_kind(lg[3]), 1);
}

TEST(ClntIpcTxn, TransactionRefusesReconnectUntilItEnds) {
    Sandbox sb;
    ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@1:raw=0102030405"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        CK(_vol_send(5, nullptr, 0, nullptr, 0) == 0);
        char b[2];
        struct iovec p = {b, 2};
        // A protocol error inside the transaction ends it and marks the
        // channel; request 9 then fails at once with that error.
        CK(_vol_send(kEcho, nullptr, 0, &p, 1) == -1 && vol_errno == 3);
        CK(_vol_send(9, nullptr, 0, nullptr, 0) == -1 && vol_errno == 3);
        // A new transaction reconnects first.
        CK(_vol_send(5, nullptr, 0, nullptr, 0) == 0);
        CK(_vol_send(9, nullptr, 0, nullptr, 0) == 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(codes(log(sb)), (std::vector<uint32_t>{1, 5, kEcho, 1, 5, 9}));
}

TEST(ClntIpcTxn, Status10ReconnectsNextRequest) {
    Sandbox sb;
    ASSERT_GT(daemon(sb, {"-i", "5@1:status=10"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        CK(_vol_send(5, nullptr, 0, nullptr, 0) == -1 && vol_errno == 10);
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == 0);
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(codes(log(sb)), (std::vector<uint32_t>{1, 5, 1, kEcho, kEcho}));
}

}  // namespace
