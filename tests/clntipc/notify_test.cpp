// Event channel: connect kinds 2 and 3, the mask request, and the resumable
// reader fed whole, byte by byte and with malformed frames.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <set>

#include "ipc_testutil.h"

using namespace ipct;
using zt_test::Sandbox;

namespace {

// Queue raw bytes on every event channel (flags 1: one byte at a time).
int push(const std::string& bytes, uint32_t flags = 0) {
    std::string p = u32s(flags) + bytes;
    struct iovec v = {const_cast<char*>(p.data()), p.size()};
    return _vol_send(kCtlPush, &v, 1, nullptr, 0);
}

// Wait for the next event or error: the block, or null with vol_errno
// other than 5. *blocked counts the calls that returned null with 5.
void* next_event(int fd, int* blocked = nullptr, std::set<int>* stages = nullptr) {
    for (int i = 0; i < 2000; i++) {
        void* ev = vol_notify_handle();
        if (stages) stages->insert(note_stage);
        if (ev || vol_errno != 5) return ev;
        if (blocked) (*blocked)++;
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 5000);
    }
    return nullptr;
}

TEST(ClntIpcNotify, CommitEventAndConnectPayloads) {
    Sandbox sb;
    ASSERT_GT(daemon(sb), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        int fd = vol_notify_open();
        CK(fd >= 0);
        CK((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0);
        CK(vol_notify_setup(1) == 0);
        CK((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0);
        CK(vol_open() >= 0);
        CK(_vol_send(5, nullptr, 0, nullptr, 0) == 0);
        CK(_vol_send(6, nullptr, 0, nullptr, 0) == 0);
        uint32_t* ev = static_cast<uint32_t*>(next_event(fd));
        CK(ev != nullptr);
        CK(ev[0] == 1 && ev[1] == (uint32_t)get_client_id());
        free(ev);
        // Nothing more for now.
        CK(vol_notify_handle() == nullptr && vol_errno == 5);
        // A reconnect carries the mask in the connect request.
        CK(vol_notify_reconnect() == fd);
        vol_notify_close();
        printf("%d", (int)getpid());
        return 0;
    }, opts());
    ASSERT_EQ(r.status, 0) << r.err;
    int pid = atoi(r.out.c_str());
    auto lg = log(sb);
    auto con = ztsim_test::of_code(lg, 1);
    ASSERT_EQ(con.size(), 3u);
    std::string zero8(8, '\0');
    EXPECT_EQ(hex(con[0].payload), hex(i64s(pid) + i64s(21) + i64s(0) + i64s(2) + zero8 + u32s(0) + u32s(0)));
    auto mask = ztsim_test::of_code(lg, 91);
    ASSERT_EQ(mask.size(), 1u);
    // The reconnect presents the event channel's id (the one its mask
    // request was logged under) and the mask.
    EXPECT_EQ(hex(con[2].payload), hex(i64s(pid) + i64s(21) + i64s(mask[0].client_id) + i64s(3) +
                                       zero8 + u32s(1) + u32s(0)));
    EXPECT_EQ(hex(mask[0].payload), hex(u32s(1) + u32s(0)));
}

TEST(ClntIpcNotify, FrameFedByteByByte) {
    Sandbox sb;
    ASSERT_GT(daemon(sb), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        int fd = vol_notify_open();
        CK(fd >= 0);
        CK(push(frame(0, "hello, events"), 1) == 0);
        int blocked = 0;
        std::set<int> stages;
        char* ev = static_cast<char*>(next_event(fd, &blocked, &stages));
        CK(ev != nullptr);
        CK(memcmp(ev, "hello, events", 13) == 0);
        free(ev);
        CK(note_stage == 0);
        // Every stage was passed while bytes trickled in.
        CK(stages.count(1) && stages.count(2) && stages.count(3) && stages.count(4));
        CK(blocked >= 10);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
}

struct BadEventCase {
    const char* name;
    std::string bytes;
    int err;
    bool healthy;  // the channel still works afterwards
};

TEST(ClntIpcNotify, MalformedFrames) {
    const BadEventCase cases[] = {
        {"length below the header", u32s(8) + u32s(VOL_FRAME_MAGIC) + u32s(0) + u32s(VOL_FRAME_TRAILER), 3, false},
        {"wrong magic", frame(0, "ab", 0x12345678u), 3, false},
        {"payload with a status", frame(67, "ab"), 3, false},
        {"empty frame without a status", frame(0, ""), 3, false},
        {"wrong trailer", frame(0, "ab", VOL_FRAME_MAGIC, 0), 3, false},
        {"error report", frame(67, ""), 67, true},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        ASSERT_GT(daemon(sb), 0) << c.name;
        auto r = sb.in_sandbox([&] {
            vol_set_retry(3, 0);
            CK(vol_open() >= 0);
            int fd = vol_notify_open();
            CK(fd >= 0);
            CK(push(c.bytes) == 0);
            CK(next_event(fd) == nullptr);
            CK(vol_errno == c.err);
            if (!c.healthy) {
                CK(vol_notify_handle() == nullptr && vol_errno == 1);
                CK(vol_notify_reconnect() == fd);
            }
            CK(push(frame(0, "next")) == 0);
            char* ev = static_cast<char*>(next_event(fd));
            CK(ev && memcmp(ev, "next", 4) == 0);
            free(ev);
            return 0;
        }, opts());
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    }
}

TEST(ClntIpcNotify, ReconnectRestartsAtTheLengthWord) {
    Sandbox sb;
    ASSERT_GT(daemon(sb), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        int fd = vol_notify_open();
        CK(fd >= 0);
        std::string f = frame(0, "0123456789");
        CK(push(f.substr(0, 17)) == 0);
        // Read what came; the frame stays half-assembled.
        for (int i = 0; i < 100 && note_stage != 3; i++) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 100);
            CK(vol_notify_handle() == nullptr && vol_errno == 5);
        }
        CK(note_stage == 3);
        CK(vol_notify_reconnect() == fd);
        CK(note_stage == 0);
        CK(push(f) == 0);
        char* ev = static_cast<char*>(next_event(fd));
        CK(ev && memcmp(ev, "0123456789", 10) == 0);
        free(ev);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ClntIpcNotify, ClosedOrLostChannel) {
    Sandbox sb;
    ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@1:restart"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        errno = 0;
        // Before the channel is opened: bad descriptor, and it stays bad.
        CK(vol_notify_handle() == nullptr && vol_errno == 1 && errno == EBADF);
        CK(vol_notify_handle() == nullptr && vol_errno == 1);
        CK(vol_open() >= 0);
        int fd = vol_notify_open();
        CK(fd >= 0);
        // The daemon drops every channel: the event channel reads its end.
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == 0);
        CK(next_event(fd) == nullptr && vol_errno == 2);
        CK(vol_notify_handle() == nullptr && vol_errno == 1);
        CK(vol_notify_setup(0) == fd);  // repairs by reconnecting
        CK(vol_notify_handle() == nullptr && vol_errno == 5);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
