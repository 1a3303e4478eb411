// Configuration description fixtures for the snapshot and the disk group
// rule tests: one object per call, with every property the snapshot reads.
#pragma once

#include <string>
#include <vector>

namespace snapfix {

// One object; `parents` become parent lines, props are "name type value".
inline std::string obj(const std::string& cls, const std::string& id, const std::vector<std::string>& parents,
                       const std::vector<std::string>& props) {
    std::string s = "object " + cls + " " + id + "\n";
    for (const std::string& p : parents) s += "  parent " + p + "\n";
    for (const std::string& p : props) s += "  " + p + "\n";
    return s;
}

inline std::string dg(const std::string& name, int imported = 1, int current = 1, int numdisks = 3) {
    return obj("diskgroup", name, {},
               {"Name wstr " + name, "imported bool " + std::to_string(imported), "alertflags u32 0",
                "current bool " + std::to_string(current), "freespace u64 1000",
                "numdisks u32 " + std::to_string(numdisks), "numvolumes u32 2", "relocated bool 0", "sanflag bool 0",
                "shared bool 0", "size u64 5000"});
}

inline std::string vol(const std::string& dgname, const std::string& name) {
    return obj("volume", dgname + "/" + name, {dgname},
               {"Name wstr " + name, "hasdco bool 0", "alertflags u32 0", "haslog bool 0", "hassnap bool 0",
                "nummirrors u32 2", "ncol u32 1", "size u64 2048", "stripe_size u32 0", "type u32 3",
                "ztvmstate u32 2"});
}

// A plex under `parent` (a volume name of the group, or the group itself).
inline std::string plex(const std::string& dgname, const std::string& parent, const std::string& name) {
    std::string p = parent == dgname ? dgname : dgname + "/" + parent;
    return obj("plex", dgname + "/" + name, {p},
               {"Name wstr " + name, "alertflags u32 0", "ncol u32 1", "stripe_size u32 0", "type u32 2",
                "ztvmstate u32 0"});
}

inline std::string sd(const std::string& dgname, const std::string& parent, const std::string& name) {
    std::string p = parent == dgname ? dgname : dgname + "/" + parent;
    return obj("subdisk", dgname + "/" + name, {p},
               {"Name wstr " + name, "alertflags u32 0", "column u32 0", "offset u64 0", "pl_offset u64 0",
                "size u64 2048", "usage u32 0"});
}

inline std::string disk(const std::string& dgname, const std::string& name) {
    return obj("disk", dgname + "/" + name, {dgname},
               {"Name wstr " + name, "alertflags u32 0", "daname str c0" + name, "dgname str " + dgname,
                "dmname str " + name, "nohotuse bool 0", "publen u64 1000", "reserved bool 0", "spare bool 0",
                "unallocated u64 10", "ztvmstate u32 4"});
}

inline std::string disks(const std::string& dgname, int n) {
    std::string s;
    for (int i = 1; i <= n; i++) s += disk(dgname, "disk" + std::to_string(i));
    return s;
}

// The text without the property line "  <prop> ..." of the object with that id.
inline std::string without(const std::string& text, const std::string& id, const std::string& prop) {
    size_t at = text.find("object ");
    while (at != std::string::npos) {
        size_t eol = text.find('\n', at);
        size_t sp = text.find(' ', text.find(' ', at) + 1);
        if (text.compare(sp + 1, eol - sp - 1, id) == 0) {
            size_t p = text.find("\n  " + prop + " ", eol);
            size_t next = text.find("\nobject ", eol);
            if (p == std::string::npos || (next != std::string::npos && p > next)) return text;
            size_t end = text.find('\n', p + 1);
            return text.substr(0, p) + text.substr(end);
        }
        at = text.find("object ", eol);
    }
    return text;
}

// A disk group with two volumes of two plexes each (one subdisk per plex), an
// unassociated plex with one subdisk, one unassociated subdisk and three
// disks.
inline std::string example(const std::string& g, int imported = 1) {
    return dg(g, imported) + vol(g, "vol01") + plex(g, "vol01", "vol01-01") + sd(g, "vol01-01", "vol01-01-01") +
           plex(g, "vol01", "vol01-02") + sd(g, "vol01-02", "vol01-02-01") + vol(g, "vol02") +
           plex(g, "vol02", "vol02-01") + sd(g, "vol02-01", "vol02-01-01") + plex(g, "vol02", "vol02-02") +
           sd(g, "vol02-02", "vol02-02-01") + plex(g, g, "opl01") + sd(g, "opl01", "opl01-01") + sd(g, g, "osd01") +
           disks(g, 3);
}

}  // namespace snapfix
