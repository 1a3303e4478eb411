// Simulated admin nodes of the Alternate Pathing driver ("/dev/ap/admin") and
// of the vpath driver ("/dev/vpath_config"): the two exchange ioctls
// QRL_XCHG_GET_METANODE and QRL_XCHG_GET_PATHS (ztdev_tpd.h).
//
// Each driver's answers are the state file "ap.paths" or "vpath.paths", read
// on every call (blank-separated words, numbers in decimal or 0x hex, '#'
// starts a comment; a malformed line is ignored):
//
//   path PATHDEV METADEV    the path PATHDEV belongs to the metanode METADEV
//   meta METADEV [SUB...]   the metanode's sub-paths in order (several lines
//                           of one metanode add up)
//   count METADEV N         the driver reports N sub-paths whatever it wrote
//
// A path or metanode the file does not name is ENXIO, as from a driver that
// does not know it. Missing driver: the faults file ("open /dev/ap/admin 2").
//
// Call log words: path=0x... (GET_METANODE), meta=0x... size=N (GET_PATHS).

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devzt_sim.h"
#include "ztdev_tpd.h"

namespace {

constexpr size_t kMaxStateBytes = 1 << 20;

const char* state_key(const char* path) {
    return strcmp(path, ZTDEV_AP_ADMIN_PATH) == 0 ? "ap.paths" : "vpath.paths";
}

bool word32(const std::string& w, uint32_t* out) {
    if (w.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(w.c_str(), &end, 0);
    if (errno || *end || v > 0xffffffffULL || w[0] == '-') return false;
    *out = (uint32_t)v;
    return true;
}

// What the driver knows of one device number.
struct Answer {
    bool path_known = false;
    uint32_t meta_of_path = 0;
    bool meta_known = false;
    std::vector<uint32_t> subs;
    bool count_set = false;
    uint32_t count = 0;
};

Answer lookup(const char* dev_path, uint32_t devno) {
    Answer a;
    std::string text(kMaxStateBytes, '\0');
    ssize_t n = devzt_state_read(state_key(dev_path), &text[0], text.size());
    text.resize(n > 0 ? (size_t)n : 0);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
            size_t b = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') i++;
            if (i > b) w.push_back(line.substr(b, i - b));
        }
        uint32_t key = 0, v = 0;
        if (w.size() < 2 || !word32(w[1], &key) || key != devno) continue;
        if (w[0] == "path" && w.size() == 3 && word32(w[2], &v)) {
            a.path_known = true;
            a.meta_of_path = v;
        } else if (w[0] == "count" && w.size() == 3 && word32(w[2], &v)) {
            a.count_set = true;
            a.count = v;
        } else if (w[0] == "meta") {
            std::vector<uint32_t> subs;
            bool ok = true;
            for (size_t k = 2; k < w.size() && ok; k++) {
                ok = word32(w[k], &v);
                subs.push_back(v);
            }
            if (!ok) continue;
            a.meta_known = true;
            a.subs.insert(a.subs.end(), subs.begin(), subs.end());
        }
    }
    return a;
}

void describe_metanode(const devzt_call* call, char* out, size_t cap) {
    qrl_get_metanode arg;
    if (!devzt_copy_in(&arg, (uintptr_t)call->arg, sizeof arg))
        snprintf(out, cap, "arg=fault");
    else
        snprintf(out, cap, "path=0x%x", arg.path_dev);
}

int act_metanode(const devzt_call* call) {
    qrl_get_metanode arg;
    if (!devzt_copy_in(&arg, (uintptr_t)call->arg, sizeof arg)) {
        errno = EFAULT;
        return -1;
    }
    Answer a = lookup(call->path, arg.path_dev);
    if (!a.path_known) {
        errno = ENXIO;
        return -1;
    }
    arg.meta_dev = a.meta_of_path;
    if (!devzt_copy_out((uintptr_t)call->arg, &arg, sizeof arg)) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

void describe_paths(const devzt_call* call, char* out, size_t cap) {
    qrl_get_paths arg;
    if (!devzt_copy_in(&arg, (uintptr_t)call->arg, sizeof arg))
        snprintf(out, cap, "arg=fault");
    else
        snprintf(out, cap, "meta=0x%x size=%u", arg.meta_dev, arg.bufsize);
}

int act_paths(const devzt_call* call) {
    qrl_get_paths arg;
    if (!devzt_copy_in(&arg, (uintptr_t)call->arg, sizeof arg)) {
        errno = EFAULT;
        return -1;
    }
    Answer a = lookup(call->path, arg.meta_dev);
    if (!a.meta_known) {
        errno = ENXIO;
        return -1;
    }
    size_t n = a.subs.size();
    if (n > arg.bufsize / 4) n = arg.bufsize / 4;
    if (!devzt_copy_out(arg.buf, a.subs.data(), n * 4)) {
        errno = EFAULT;
        return -1;
    }
    arg.count = a.count_set ? a.count : (uint32_t)a.subs.size();
    if (!devzt_copy_out((uintptr_t)call->arg, &arg, sizeof arg)) {
        errno = EFAULT;
        return -1;
    }
    return 0;
}

const devzt_handler kRows[] = {
    {ZTDEV_AP_ADMIN_PATH, QRL_XCHG_GET_METANODE, describe_metanode, act_metanode},
    {ZTDEV_AP_ADMIN_PATH, QRL_XCHG_GET_PATHS, describe_paths, act_paths},
    {ZTDEV_VPATH_ADMIN_PATH, QRL_XCHG_GET_METANODE, describe_metanode, act_metanode},
    {ZTDEV_VPATH_ADMIN_PATH, QRL_XCHG_GET_PATHS, describe_paths, act_paths},
};

}  // namespace

DEVZT_REGISTER(kRows)
