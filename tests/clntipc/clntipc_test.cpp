// Request channel: frames on the wire, connect payloads, replies of every
// shape, the probe and the rendezvous paths.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc_testutil.h"

using namespace ipct;
using zt_test::Sandbox;

namespace {

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor opendir holds
// itself, so the number only means something when compared with another call; -1 if the directory
// cannot be opened.
int count_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

// The rule "@2:close-before" drops the second echo, so the log must hold five frames in order:
// connect, first echo, dropped echo, reconnect and resent echo, each compared byte for byte.
TEST(ClntIpc, RequestFrameBytesAndConnectPayloads) {
    Sandbox sb;
    ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@2:close-before"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        int id = get_client_id();
        CK(id > 0);
        // Gathered pieces, an empty one among them.
        char a[] = "ab", c[] = "cdef";
        // The empty middle piece adds no bytes, so the logged frame carries "abcdef" and its
        // length word is 0x12, that is 12 + 6.
        struct iovec req[3] = {{a, 2}, {nullptr, 0}, {c, 4}};
        // The reply room is 8 bytes but the echo returns 6, so the last two keep the zeros of this
        // initializer, as the memcmp checks.
        char out[8] = {};
        struct iovec rsp = {out, sizeof out};
        CK(_vol_send(kEcho, req, 3, &rsp, 1) == 0);
        CK(memcmp(out, "abcdef\0\0", 8) == 0);
        // The second echo is dropped by the daemon: the client reconnects
        // with its id and the current import id, and sends it again.
        memcpy(_ztvm_import_id, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        // Only the first piece "ab" is sent here, giving a length word of 0x0e, that is 12 + 2.
        CK(_vol_send(kEcho, req, 1, &rsp, 1) == 0);
        CK(get_client_id() == id);
        // The pid and client id are printed so the parent can build the expected connect frames,
        // which embed both.
        printf("%d %d", (int)getpid(), id);
        return 0;
    }, opts());
    ASSERT_EQ(r.status, 0) << r.err;
    int pid = 0, id = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "%d %d", &pid, &id), 2);

    auto lg = log(sb);
    std::vector<std::string> want = {
        // connect, kind 0: pid, version 21, previous id 0, kind, import id 0
        frame(1, i64s(pid) + i64s(21) + i64s(0) + i64s(0) + std::string(8, '\0')),
        std::string("\x12\0\0\0TSCV", 8) + u32s(kEcho) + "abcdef" + "NEFV",
        std::string("\x0e\0\0\0TSCV", 8) + u32s(kEcho) + "ab" + "NEFV",
        // reconnect, kind 1, with the old id and the import id
        frame(1, i64s(pid) + i64s(21) + i64s(id) + i64s(1) + "\x01\x02\x03\x04\x05\x06\x07\x08"),
        std::string("\x0e\0\0\0TSCV", 8) + u32s(kEcho) + "ab" + "NEFV",
    };
    ASSERT_EQ(lg.size(), want.size());
    // Hex is compared so a mismatch prints readable bytes and names the failing request index.
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(hex(lg[i].frame), hex(want[i])) << "request " << i;
}

// One daemon injection applied to the first echo and what the client must report; connects is 1
// when the channel survives the reply and 2 when the client had to reconnect before the second
// echo.
struct ReplyCase {
    const char* name;
    const char* action;   // injected on the first echo
    int room;             // bytes of the reply piece
    int result;
    int err;              // vol_errno on failure
    const char* filled;   // expected piece bytes (hex) on success
    int connects;         // connects seen once a second echo went through
};

TEST(ClntIpc, RepliesOfEveryShape) {
    // E.g. "raw=0102" into a 4-byte room fills two bytes and leaves 0xee in the rest; five bytes
    // into four fail with vol_errno 3 and force a reconnect; status 67 fails but keeps the channel
    // (1 connect) while status 10 marks it (2 connects).
    const ReplyCase cases[] = {
        {"short payload fills only its bytes", "raw=0102", 4, 0, 0, "0102eeee", 1},
        {"exact payload", "raw=01020304", 4, 0, 0, "01020304", 1},
        {"longer than the pieces", "raw=0102030405", 4, -1, 3, nullptr, 2},
        {"wrong magic", "magic=0x11223344", 4, -1, 3, nullptr, 2},
        {"wrong trailer", "trailer=0", 4, -1, 3, nullptr, 2},
        {"daemon status keeps the channel", "status=67", 4, -1, 67, nullptr, 1},
        {"status 10 marks the channel", "status=10", 4, -1, 10, nullptr, 2},
        {"closed before the reply: resent", "close-before", 4, 0, 0, "61626364", 2},
        {"frame cut short: resent", "truncate=6", 4, 0, 0, "61626364", 2},
        {"padded payload then close", "payload=2", 4, 0, 0, "6162eeee", 2},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        // Each case gets a fresh sandbox and daemon, so the rule "kEcho@1:action" always hits the
        // first echo of that case.
        ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@1:" + c.action}), 0) << c.name;
        auto r = sb.in_sandbox([&] {
            vol_set_retry(3, 0);
            CK(vol_open() >= 0);
            char in[] = "abcd";
            unsigned char out[8];
            // Filling with 0xee shows which bytes the reply actually wrote.
            memset(out, 0xee, sizeof out);
            // The reply piece is limited to c.room even though out holds 8 bytes.
            struct iovec req = {in, 4}, rsp = {out, (size_t)c.room};
            int rc = _vol_send(kEcho, &req, 1, &rsp, 1);
            CK(rc == c.result);
            if (rc < 0) CK(vol_errno == c.err);
            if (c.filled) CK(hex(std::string((char*)out, (size_t)c.room)) == c.filled);
            // The next request goes through, reconnecting when marked.
            CK(_vol_send(kEcho, &req, 1, &rsp, 1) == 0);
            return 0;
        }, opts());
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        // Counts the logged requests with code 1, the connects.
        EXPECT_EQ(ztsim_test::of_code(log(sb), 1).size(), (size_t)c.connects) << c.name;
    }
}

TEST(ClntIpc, AllocatedReplies) {
    Sandbox sb;
    // The injection hits only the third echo, the one sent by _vol_send_alloc_resp below.
    ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@3:status=71,raw=0506"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        // Preset to 99 so the check below proves the call wrote 0.
        size_t len = 99;
        // An empty payload still gives a 1-byte block.
        void* b = _vol_send_alloc_resp_len(kEcho, nullptr, 0, &len);
        CK(b != nullptr);
        CK(len == 0);
        free(b);
        char in[] = "xyz";
        struct iovec req = {in, 3};
        // The echo returns the 3 request bytes in a newly allocated block that the caller frees.
        b = _vol_send_alloc_resp_len(kEcho, &req, 1, &len);
        CK(b && len == 3 && memcmp(b, "xyz", 3) == 0);
        free(b);
        // A failed reply frees its block and leaves the status.
        CK(_vol_send_alloc_resp(kEcho, &req, 1) == nullptr);
        CK(vol_errno == 71);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ClntIpc, ErrorDetailsThroughEresp) {
    Sandbox sb;
    // Two 32-bit words, 7 and 5, then two 32-byte name fields, "sd01" and "pl02", each zero padded
    // by 28 bytes.
    std::string details = u32s(7) + u32s(5) + std::string("sd01") + std::string(28, '\0') +
                          std::string("pl02") + std::string(28, '\0');
    ASSERT_GT(daemon(sb, {"-i", std::to_string(kEcho) + "@1:status=96,raw=" + hex(details)}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        // The reply goes into the _ztvm_eresp pieces; although the send fails with status 96, the
        // checks below read 7, 5 and both names back from that payload.
        CK(_vol_send(kEcho, nullptr, 0, _ztvm_eresp, _nztvm_eresp) == -1);
        CK(vol_errno == 96);
        CK(vol_err_volop == 7 && vol_err_errno2 == 5);
        CK(strcmp(vol_err_name1, "sd01") == 0 && strcmp(vol_err_name2, "pl02") == 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ClntIpc, ClosedChannelAndReopen) {
    Sandbox sb;
    ASSERT_GT(daemon(sb), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        errno = 0;
        // Before any vol_open the send fails with vol_errno 1 and errno EBADF.
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == -1);
        CK(vol_errno == 1 && errno == EBADF);
        CK(vol_open() >= 0);
        // Taken after the first open, so the channel's descriptor is already in the count.
        int base = count_fds();
        // Opening again closes the channel already open.
        for (int i = 0; i < 4; i++) CK(vol_open() >= 0);
        CK(count_fds() == base);
        // Closing resets the client id to 0, and a send after it fails as it did before the first
        // open.
        vol_close();
        CK(get_client_id() == 0);
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == -1 && vol_errno == 1);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    // Five connects, one for each vol_open.
    EXPECT_EQ(ztsim_test::of_code(log(sb), 1).size(), 5u);
}

TEST(ClntIpc, ConnectStatusIsNotRetried) {
    Sandbox sb;
    // The rule targets request code 1, the connect itself, so the first connect gets status 11.
    ASSERT_GT(daemon(sb, {"-i", "1@1:status=11"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(5, 0);
        // Even with 5 retries the status fails the open after one connect: the log holds only two
        // connects in all.
        CK(vol_open() == -1);
        CK(vol_errno == 11);
        CK(get_client_id() == 0);
        // The next open connects.
        CK(vol_open() >= 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ztsim_test::of_code(log(sb), 1).size(), 2u);
}

// Whether a daemon runs, what to put at the rendezvous and the environment, with the expected
// vol_check result and vol_errno.
struct ProbeCase {
    const char* name;
    bool daemon;
    const char* plain_file;  // a plain file at the rendezvous
    std::vector<std::string> env;
    int result;
    int err;
};

// Only vol_check is tried: with no daemon, or with a plain file at the rendezvous, it fails with
// 2; __ZTVM_CONNECT_WAIT=1 makes it return 0 without a daemon, while an empty value does not.
TEST(ClntIpc, Probe) {
    const ProbeCase cases[] = {
        {"daemon listening", true, nullptr, {}, 0, 0},
        {"no daemon", false, nullptr, {}, -1, 2},
        {"plain file at the rendezvous", false, "x", {}, -1, 2},
        {"connect wait set", false, nullptr, {"__ZTVM_CONNECT_WAIT=1"}, 0, 0},
        {"connect wait empty", false, nullptr, {"__ZTVM_CONNECT_WAIT="}, -1, 2},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        if (c.daemon) {
            ASSERT_GT(daemon(sb), 0);
        }
        // Writes a regular file, not a socket, at the rendezvous path.
        if (c.plain_file) sb.write_file("/etc/zt/vold_request", c.plain_file);
        auto r = sb.in_sandbox([&] {
            int rc = vol_check();
            CK(rc == c.result);
            if (rc < 0) CK(vol_errno == c.err);
            return 0;
        }, opts(c.env));
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    }
}

struct PathCase {
    const char* name;
    std::vector<std::string> daemon_args;
    std::vector<std::string> env;
    uid_t uid;
    const char* rendezvous;  // symbolic name or path for vol_set_rendezvous
    int open_result;
    int err;
};

TEST(ClntIpc, RendezvousPaths) {
    // "/etc/zt/" plus 120 characters is already 128 characters, so the root-dir path of the
    // rendezvous is longer than a Unix socket path can hold, and the open fails with vol_errno 1.
    std::string long_root = "/etc/zt/" + std::string(120, 'r');
    // User 65534 ignores __ZTVM_ROOT_DIR: against a daemon under the alternative root its open
    // fails with 2, against a daemon on the fixed path it succeeds.
    const PathCase cases[] = {
        {"root dir for the super-user", {"-R", "/etc/zt/alt"}, {"__ZTVM_ROOT_DIR=/etc/zt/alt"}, 0,
         "*request*", 0, 0},
        {"root dir for the diag rendezvous", {"-R", "/etc/zt/alt"}, {"__ZTVM_ROOT_DIR=/etc/zt/alt"},
         0, "*diag*", 0, 0},
        {"root dir ignored by other users", {"-R", "/etc/zt/alt"}, {"__ZTVM_ROOT_DIR=/etc/zt/alt"},
         65534, "*request*", -1, 2},
        {"other users use the fixed path", {}, {"__ZTVM_ROOT_DIR=/etc/zt/alt"}, 65534, "*request*",
         0, 0},
        {"plain path kept as given", {"-s", "/etc/zt/mine"}, {}, 0, "/etc/zt/mine", 0, 0},
        {"path too long for a socket", {}, {"__ZTVM_ROOT_DIR=" + long_root}, 0, "*request*", -1, 1},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        zt_test::RunOptions dopt;
        if (c.uid) {
            // A daemon of that user serves that user; its rendezvous
            // directory must be writable for it.
            chmod(sb.host_path("/etc/zt").c_str(), 0777);
            dopt.uid = dopt.gid = c.uid;
        }
        // Wait for the daemon's socket of the rendezvous the case names: the
        // daemon makes its sockets one after another, so the request socket
        // being there says nothing of the diagnostic one.
        std::string wait = c.rendezvous;
        if (wait == "*request*") wait = "/etc/zt/vold_request";
        else if (wait == "*diag*") wait = "/etc/zt/vold_diag";
        // A "-R" daemon puts its sockets under that root, so the directories must exist first;
        // e.g. the request socket is then waited for at "/etc/zt/alt/" + "/etc/zt/vold_request".
        if (!c.daemon_args.empty() && c.daemon_args[0] == "-R") {
            // Non-root daemons need writable directories to create their sockets in.
            sb.mkdir_p("/etc/zt/alt/etc/zt", c.uid ? 0777 : 0755);
            for (const char* d : {"/etc/zt/alt", "/etc/zt/alt/etc", "/etc/zt/alt/etc/zt"})
                chmod(sb.host_path(d).c_str(), c.uid ? 0777 : 0755);
            wait = "/etc/zt/alt/" + wait;
        }
        // Returns only after the socket at wait exists, so the client cannot race the daemon.
        ASSERT_GT(ztsim_test::start_configd(sb, c.daemon_args, wait, dopt), 0) << c.name;
        zt_test::RunOptions o = opts(c.env);
        // The client runs as the same user as the daemon, as each case expects.
        o.uid = o.gid = c.uid;
        auto r = sb.in_sandbox([&] {
            vol_set_rendezvous(c.rendezvous);
            vol_set_retry(0, 0);
            int fd = vol_open();
            // Reduces the descriptor to 0 or -1 to compare with open_result.
            CK((fd >= 0 ? 0 : -1) == c.open_result);
            if (fd < 0) CK(vol_errno == c.err);
            return 0;
        }, o);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    }
}

TEST(ClntIpc, DaemonRefusesOtherUsers) {
    Sandbox sb;
    // The client below runs as 65534, so the socket exists but the connect is refused.
    ASSERT_GT(daemon(sb), 0);  // runs as root: serves root only
    zt_test::RunOptions o = opts();
    o.uid = o.gid = 65534;
    auto r = sb.in_sandbox([] {
        CK(vol_check() == 0);  // the rendezvous is there
        vol_set_retry(1, 0);
        CK(vol_open() == -1);
        CK(vol_errno == 2);
        return 0;
    }, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // A refused client leaves no connect request in the log.
    EXPECT_TRUE(ztsim_test::of_code(log(sb), 1).empty());
}

}  // namespace
