// Internals of the simulated configuration daemon shared by its own source
// files (not by handlers: they use configd.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "configd.h"

namespace ztsim {

// One injected fault: which request (code, occurrence; 0 = every one) and
// what to do to it. Rule text: CODE[@N]:ACTION[,ACTION...] (docs/configd-sim.md).
struct Injection {
    uint32_t code = 0;
    uint32_t occurrence = 0;
    bool has_status = false;
    uint32_t status = 0;
    bool has_status2 = false;  // second reply of a commit, and its kept result
    uint32_t status2 = 0;
    bool close_before = false;
    bool close_after = false;
    bool restart = false;      // forget every client id, close every channel
    bool restart_after = false;  // the same after the first reply frame
    bool has_magic = false;
    uint32_t magic = 0;
    bool has_trailer = false;
    uint32_t trailer = 0;
    long payload_len = -1;     // resize the reply payload to this many bytes
    bool has_raw = false;      // replace the reply payload
    std::string raw;
    long truncate = -1;        // send only this many bytes of the frame
    uint32_t delay_ms = 0;
    bool noreply = false;      // send nothing, keep the channel
};

bool parse_injection(const std::string& rule, Injection* out, std::string* err);
void add_injection(const Injection& inj);
void clear_injections();
// Merge every injection matching this request into *out; false when none.
bool match_injection(uint32_t code, uint32_t occurrence, Injection* out);

// Handler registry.
Handler find_handler(uint32_t code);

// Request log: one record per request received (docs/configd-sim.md).
void reqlog_open(const char* path);
void reqlog_write(uint32_t client_id, int channel, const unsigned char* frame, size_t n);

// Client table.
Client* client_new();
Client* client_find(uint32_t id);
void clients_forget();

// Configuration loading (null path: the built-in sample).
bool config_load(const char* path, std::string* err);

// Server loop.
int serve(const std::vector<std::string>& paths);

}  // namespace ztsim
