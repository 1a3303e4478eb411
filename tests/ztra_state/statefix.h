// Small descriptions for the volume rules: volumes and plexes with the
// layout, state and counts a row needs (the other properties as snapfix).
#pragma once

#include <string>

#include "snapfix.h"

namespace statefix {

struct Vol {
    unsigned type = 3;     // concat
    unsigned state = 2;    // started
    unsigned mirrors = 1;  // u32 as stored
    unsigned ncol = 1;
    int haslog = 0, hasdco = 0;
};

inline std::string volume(const std::string& g, const std::string& name, const Vol& v) {
    return snapfix::obj("volume", g + "/" + name, {g},
                        {"Name wstr " + name, "hasdco bool " + std::to_string(v.hasdco), "alertflags u32 0",
                         "haslog bool " + std::to_string(v.haslog), "hassnap bool 0",
                         "nummirrors u32 " + std::to_string(v.mirrors), "ncol u32 " + std::to_string(v.ncol),
                         "size u64 2048", "stripe_size u32 0", "type u32 " + std::to_string(v.type),
                         "ztvmstate u32 " + std::to_string(v.state)});
}

// A plex of volume `parent` (or of the group itself when parent == g).
inline std::string plex(const std::string& g, const std::string& parent, const std::string& name, unsigned state) {
    return snapfix::obj("plex", g + "/" + name, {parent == g ? g : g + "/" + parent},
                        {"Name wstr " + name, "alertflags u32 0", "ncol u32 1", "stripe_size u32 0", "type u32 2",
                         "ztvmstate u32 " + std::to_string(state)});
}

}  // namespace statefix
