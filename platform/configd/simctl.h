// Test helpers for the simulated configuration daemon (tests only).
//
// start_configd runs ztconfigd-sim inside a Sandbox (so it listens on the
// sandbox's private /etc/zt) and returns once its rendezvous accepts
// connections; the Sandbox stops it when it goes away. read_reqlog parses the
// daemon's request log (-l) into frames.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "sandbox.h"

namespace ztsim_test {

// Path of the daemon program and of the bundled sample description.
std::string configd_path();
std::string sample_cfg_path();

// Start the daemon with extra arguments (e.g. {"-l", "/etc/zt/reqlog",
// "-i", "38@1:status=67"}); wait (at most 10 s) until wait_path (inside the
// sandbox) accepts connections. Returns the pid, or -1 when it never came up
// (its output is then in the sandbox root's "configd.out").
pid_t start_configd(zt_test::Sandbox& sb, const std::vector<std::string>& args = {},
                    const std::string& wait_path = "/etc/zt/vold_request",
                    const zt_test::RunOptions& opt = {});

struct LoggedRequest {
    uint32_t client_id = 0;  // 0 before the channel connected
    uint32_t channel = 0;    // daemon serial of the channel
    uint32_t length = 0, magic = 0, code = 0, trailer = 0;
    std::string payload;
    std::string frame;       // the whole frame as received
};

// Parse a request log file (host path). Stops at the first damaged record.
std::vector<LoggedRequest> read_reqlog(const std::string& host_path);

// Records of one request code.
std::vector<LoggedRequest> of_code(const std::vector<LoggedRequest>& log, uint32_t code);

}  // namespace ztsim_test
