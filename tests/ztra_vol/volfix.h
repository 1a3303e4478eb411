// Fixtures of the volume rule tests: volumes, plexes and subdisks with the
// properties the snapshot reads, any of them set per call.
#pragma once

#include <string>
#include <vector>

#include "snapfix.h"

namespace volfix {

// The property lines of `base` with each "name type value" of `set` put in
// place of the line of the same name (or added).
inline std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& set) {
    for (const std::string& s : set) {
        std::string name = s.substr(0, s.find(' ') + 1);
        bool done = false;
        for (std::string& b : base)
            if (b.compare(0, name.size(), name) == 0) b = s, done = true;
        if (!done) base.push_back(s);
    }
    return base;
}

// A concat volume of one mirror, 2048 sectors, without log, unless `set`
// says otherwise ({"type u32 1", "haslog bool 1", ...}).
inline std::string volume(const std::string& g, const std::string& name, const std::vector<std::string>& set) {
    return snapfix::obj("volume", g + "/" + name, {g},
                        with({"Name wstr " + name, "hasdco bool 0", "alertflags u32 0", "haslog bool 0",
                              "hassnap bool 0", "nummirrors u32 1", "ncol u32 1", "size u64 2048",
                              "stripe_size u32 0", "type u32 3", "ztvmstate u32 2"},
                             set));
}

// A plex of type `type` under `parent` (a volume of g, or g itself for an
// unassociated plex) with `nsd` subdisks named <plex>-01 and on.
inline std::string plex(const std::string& g, const std::string& parent, const std::string& name, int type,
                        int nsd = 1) {
    std::string p = parent == g ? g : g + "/" + parent;
    std::string s = snapfix::obj("plex", g + "/" + name, {p},
                                 {"Name wstr " + name, "alertflags u32 0", "ncol u32 1", "stripe_size u32 0",
                                  "type u32 " + std::to_string(type), "ztvmstate u32 0"});
    for (int i = 1; i <= nsd; i++) {
        std::string sd = name + (i < 10 ? "-0" : "-") + std::to_string(i);
        s += snapfix::obj("subdisk", g + "/" + sd, {g + "/" + name},
                          {"Name wstr " + sd, "alertflags u32 0", "column u32 0", "offset u64 0", "pl_offset u64 0",
                           "size u64 2048", "usage u32 0"});
    }
    return s;
}

}  // namespace volfix
