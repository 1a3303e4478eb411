// Helpers for the daemon client tests: each case runs its client code in a
// fresh child process inside a Sandbox (the client's state is process-wide)
// against ztconfigd-sim started in the same Sandbox.
#pragma once

#include <stdio.h>
#include <string.h>
#include <sys/uio.h>

#include <string>
#include <vector>

#include "clntipc.h"
#include "sandbox.h"
#include "simctl.h"

// In the child: report the failed condition on stderr and fail the case.
#define CK(cond)                                                                        \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            fprintf(stderr, "%s:%d: %s (vol_errno %d)\n", __FILE__, __LINE__, #cond,    \
                    vol_errno);                                                         \
            return 1;                                                                   \
        }                                                                               \
    } while (0)

namespace ipct {

constexpr uint32_t kEcho = 60010;  // the daemon's test echo request
constexpr uint32_t kCtlInject = 60001;
constexpr uint32_t kCtlPush = 60003;
constexpr const char* kLog = "/etc/zt/reqlog";

inline std::string u32s(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string i64s(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

inline std::string hex(const std::string& b) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) h += d[c >> 4], h += d[c & 15];
    return h;
}

// A frame as the daemon would send it.
inline std::string frame(uint32_t code, const std::string& payload, uint32_t magic = 0x56435354u,
                         uint32_t trailer = 0x5646454Eu) {
    return u32s(12 + (uint32_t)payload.size()) + u32s(magic) + u32s(code) + payload + u32s(trailer);
}

// Add an injection at run time through the client (the channel must be open).
inline int inject(const std::string& rule) {
    struct iovec p = {const_cast<char*>(rule.data()), rule.size()};
    return _vol_send(kCtlInject, &p, 1, nullptr, 0);
}

// Start the daemon with a request log and extra arguments.
inline pid_t daemon(zt_test::Sandbox& sb, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"-l", kLog});
    return ztsim_test::start_configd(sb, args);
}

inline std::vector<ztsim_test::LoggedRequest> log(zt_test::Sandbox& sb) {
    return ztsim_test::read_reqlog(sb.host_path(kLog));
}

// Kind word of a logged connect request.
inline int64_t connect_kind(const ztsim_test::LoggedRequest& r) {
    int64_t k = -1;
    if (r.payload.size() >= 32) memcpy(&k, r.payload.data() + 24, 8);
    return k;
}

inline zt_test::RunOptions opts(std::vector<std::string> env = {}) {
    zt_test::RunOptions o;
    o.env = std::move(env);
    o.timeout_sec = 20;  // watchdog: the client never times out a read
    return o;
}

}  // namespace ipct
