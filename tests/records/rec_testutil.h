// Helpers for the record and disk group request tests: client code runs in a
// fresh child inside a Sandbox (the client's state is process-wide) against
// ztconfigd-sim started in the same Sandbox with a request log.
#pragma once

#include <string>
#include <vector>

#include "ipc_testutil.h"

// In the child: report the failed condition on stderr and fail the case.
#define RK(cond) CK(cond)

namespace rect {

// The daemon client tests' helpers, shared.
using ipct::daemon;
using ipct::hex;
using ipct::inject;
using ipct::kLog;
using ipct::opts;
using ipct::u32s;

// A fixed text field of width bytes.
inline std::string fld(const std::string &s, size_t width) {
    std::string f = s.substr(0, width);
    f.resize(width, '\0');
    return f;
}

// Requests after the connects, in order (control requests left out).
inline std::vector<ztsim_test::LoggedRequest> requests(zt_test::Sandbox &sb) {
    std::vector<ztsim_test::LoggedRequest> v;
    for (auto &r : ztsim_test::read_reqlog(sb.host_path(kLog)))
        if (r.code != 1 && r.code < 60000) v.push_back(r);
    return v;
}

// In the child: open the channel with a short retry.
inline bool open_channel() {
    vol_set_retry(2, 1);
    return vol_open() >= 0;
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
    configlen u32 777
    configoff bool 1
    configflags u32 5
object disk tdg/d2
    parent tdg
    Name wstr d2
    daname str c0t2d0
    reserved bool 1
    configoff bool 1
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
