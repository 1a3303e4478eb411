// Helpers for the record and disk group request tests: client code runs in a
// fresh child inside a Sandbox (the client's state is process-wide) against
// ztconfigd-sim started in the same Sandbox with a request log.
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
#define RK(cond)                                                                               \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            fprintf(stderr, "%s:%d: %s (vol_errno %d)\n", __FILE__, __LINE__, #cond, vol_errno); \
            return 1;                                                                          \
        }                                                                                      \
    } while (0)

namespace rect {

constexpr const char *kLog = "/etc/zt/reqlog";

inline std::string u32s(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
// A fixed text field of width bytes.
inline std::string fld(const std::string &s, size_t width) {
    std::string f = s.substr(0, width);
    f.resize(width, '\0');
    return f;
}

inline std::string hex(const std::string &b) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) h += d[c >> 4], h += d[c & 15];
    return h;
}

// Start the daemon with a request log and extra arguments.
inline pid_t daemon(zt_test::Sandbox &sb, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"-l", kLog});
    return ztsim_test::start_configd(sb, args);
}

// Requests after the connects, in order (control requests left out).
inline std::vector<ztsim_test::LoggedRequest> requests(zt_test::Sandbox &sb) {
    std::vector<ztsim_test::LoggedRequest> v;
    for (auto &r : ztsim_test::read_reqlog(sb.host_path(kLog)))
        if (r.code != 1 && r.code < 60000) v.push_back(r);
    return v;
}

inline zt_test::RunOptions opts(std::vector<std::string> env = {}) {
    zt_test::RunOptions o;
    o.env = std::move(env);
    o.timeout_sec = 20;  // watchdog: the client never times out a read
    return o;
}

// In the child: open the channel with a short retry.
inline bool open_channel() {
    vol_set_retry(2, 1);
    return vol_open() >= 0;
}

// In the child: add an injection through the daemon's control request.
inline int inject(const std::string &rule) {
    struct iovec p = {const_cast<char *>(rule.data()), rule.size()};
    return _vol_send(60001, &p, 1, nullptr, 0);
}

// A small description with the record kinds the sample lacks.
inline const char *fixture_cfg() {
    return R"(object diskgroup tdg
    Name wstr tdg
    imported bool 1
    dgid str 1111.22.fixture
    iofenced bool 1
    permlen u32 1000
    free u32 400
    loglen u32 33
object disk tdg/d1
    parent tdg
    Name wstr d1
    spare bool 1
object disk tdg/d2
    parent tdg
    Name wstr d2
    daname str c0t2d0
    reserved bool 1
object volume tdg/v1
    parent tdg
    Name wstr v1
    type u32 4
object plex tdg/v1-01
    parent tdg/v1
    Name wstr v1-01
object plex tdg/v1-02
    parent tdg/v1
    Name wstr v1-02
object plex tdg/v1-03
    parent tdg/v1
    Name wstr v1-03
object stpool tdg/sp1
    parent tdg
    Name wstr sp1
object stpool tdg/sp2
    parent tdg
    Name wstr sp2
object stpool tdg/sp3
    parent tdg
    Name wstr sp3
object info tdg/i1
    parent tdg/sp1
    Name wstr i1
    tail str ""
object info tdg/i2
    parent tdg/sp1
    Name wstr i2
    tail str abcde
object vset tdg/vs1
    parent tdg
    Name wstr vs1
object diskgroup odg
    Name wstr odg
    imported bool 0
    dgid str 3333.44.fixture
)";
}

// Start the daemon on the fixture description.
inline pid_t fixture_daemon(zt_test::Sandbox &sb, std::vector<std::string> args = {}) {
    sb.write_file("/etc/zt/fixture.cfg", fixture_cfg());
    args.insert(args.begin(), {"-c", "/etc/zt/fixture.cfg"});
    return daemon(sb, args);
}

}  // namespace rect
