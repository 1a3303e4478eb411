/*
 * Starts the simulated daemon as a sandbox process and waits for its rendezvous socket, and reads
 * the daemon's request log back as frames. start_configd checks wait_path every 10 ms, 1000 times
 * at most. read_reqlog walks records of a 16-byte header (magic, client id, channel, frame length)
 * followed by the frame, and splits each frame into its length, magic, code, payload and trailer;
 * of_code filters the result by request code.
 */
#include "simctl.h"

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef ZTSIM_SAMPLE_CFG
#define ZTSIM_SAMPLE_CFG "sample.cfg"
#endif

namespace ztsim_test {

std::string configd_path() { return zt_test::bin_path("ztconfigd-sim"); }
std::string sample_cfg_path() { return ZTSIM_SAMPLE_CFG; }

pid_t start_configd(zt_test::Sandbox& sb, const std::vector<std::string>& args,
                    const std::string& wait_path, const zt_test::RunOptions& opt) {
    std::vector<std::string> argv = {configd_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The daemon's output goes to configd.out in the sandbox root, where a failed start can be
    // inspected.
    pid_t pid = sb.spawn(argv, opt, sb.root() + "/configd.out");
    // The socket file appears only once the daemon listens (it is renamed
    // into place), so its existence on the host side is enough.
    for (int i = 0; i < 1000; i++) {
        if (sb.exists(wait_path)) return pid;
        usleep(10000);
    }
    return -1;
}

std::vector<LoggedRequest> read_reqlog(const std::string& host_path) {
    std::string data = zt_test::slurp(host_path);
    std::vector<LoggedRequest> out;
    size_t off = 0;
    while (data.size() - off >= 16) {
        uint32_t h[4];
        memcpy(h, data.data() + off, sizeof h);
        // Parsing stops at a wrong magic, a length running past the data, or a frame under 16
        // bytes (12-byte header plus 4-byte trailer), so the reads below stay inside the frame.
        if (h[0] != 0x474C535Au || data.size() - off - 16 < h[3] || h[3] < 16) break;
        LoggedRequest r;
        r.client_id = h[1];
        r.channel = h[2];
        r.frame = data.substr(off + 16, h[3]);
        // The frame header is read as length, magic, code; e.g. a 36-byte frame yields a 20-byte
        // payload between header and trailer.
        memcpy(&r.length, r.frame.data(), 4);
        memcpy(&r.magic, r.frame.data() + 4, 4);
        memcpy(&r.code, r.frame.data() + 8, 4);
        memcpy(&r.trailer, r.frame.data() + r.frame.size() - 4, 4);
        r.payload = r.frame.substr(12, r.frame.size() - 16);
        out.push_back(r);
        off += 16 + h[3];
    }
    return out;
}

std::vector<LoggedRequest> of_code(const std::vector<LoggedRequest>& log, uint32_t code) {
    std::vector<LoggedRequest> r;
    for (const auto& x : log)
        if (x.code == code) r.push_back(x);
    return r;
}

}  // namespace ztsim_test
