// Handler registry, client table and request log.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "simd.h"

namespace ztsim {

namespace {

std::map<uint32_t, Handler>& handlers() {
    static std::map<uint32_t, Handler> h;
    return h;
}

std::map<uint32_t, std::unique_ptr<Client>>& clients() {
    static std::map<uint32_t, std::unique_ptr<Client>> c;
    return c;
}

uint32_t next_client_id = 1;
int log_fd = -1;

}  // namespace

Registrar::Registrar(const HandlerEntry* table, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (!handlers().emplace(table[i].code, table[i].fn).second) {
            fprintf(stderr, "ztconfigd-sim: request %u registered twice\n", table[i].code);
            abort();
        }
    }
}

Handler find_handler(uint32_t code) {
    auto it = handlers().find(code);
    return it == handlers().end() ? nullptr : it->second;
}

// Ids are never reused, so a client that lost its id after a restart always
// gets a different one.
Client* client_new() {
    auto c = std::make_unique<Client>();
    c->id = next_client_id++;
    Client* p = c.get();
    clients()[p->id] = std::move(c);
    return p;
}

Client* client_find(uint32_t id) {
    auto it = clients().find(id);
    return it == clients().end() ? nullptr : it->second.get();
}

void clients_forget() {
    clients().clear();
    next_client_id += 1000;
}

void reqlog_open(const char* path) {
    log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        perror(path);
        exit(1);
    }
}

// Record: u32 magic "ZSLG" (0x474C535A), u32 client id, u32 channel serial,
// u32 n, then the n bytes of the frame exactly as received.
void reqlog_write(uint32_t client_id, int channel, const unsigned char* frame, size_t n) {
    if (log_fd < 0) return;
    std::string rec;
    uint32_t h[4] = {0x474C535Au, client_id, (uint32_t)channel, (uint32_t)n};
    rec.append(reinterpret_cast<const char*>(h), sizeof h);
    rec.append(reinterpret_cast<const char*>(frame), n);
    ssize_t k = write(log_fd, rec.data(), rec.size());
    (void)k;
}

}  // namespace ztsim
