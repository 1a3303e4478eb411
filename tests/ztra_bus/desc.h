// Small configuration descriptions for the rules that walk the object bus:
// disk groups, volumes, plexes, subdisks and disks with only the properties
// those rules read.
#pragma once

#include <string>

namespace busdesc {

inline std::string group(const std::string &g, int imported = 1) {
    return "object diskgroup " + g + "\n  Name wstr " + g + "\n  imported bool " + std::to_string(imported) + "\n";
}
inline std::string disk(const std::string &g, const std::string &d) {
    return "object disk " + g + "/" + d + "\n  parent " + g + "\n  Name wstr " + d + "\n";
}
// A volume of type `type` (1: RAID-5) with "haslog" written as `haslog`
// ("bool 1", "u32 1", or "" for none) and extra property lines.
inline std::string volume(const std::string &g, const std::string &v, int type, const std::string &haslog,
                          const std::string &extra = "") {
    return "object volume " + g + "/" + v + "\n  parent " + g + "\n  Name wstr " + v + "\n  type u32 " +
           std::to_string(type) + "\n" + (haslog.empty() ? "" : "  haslog " + haslog + "\n") + extra;
}
inline std::string plex(const std::string &g, const std::string &v, const std::string &p, const std::string &type) {
    return "object plex " + g + "/" + p + "\n  parent " + g + "/" + v + "\n  Name wstr " + p + "\n" +
           (type.empty() ? "" : "  type " + type + "\n");
}
inline std::string subdisk(const std::string &g, const std::string &p, const std::string &s, const std::string &usage,
                           const std::string &d) {
    return "object subdisk " + g + "/" + s + "\n  parent " + g + "/" + p + "\n  parent " + g + "/" + d +
           "\n  Name wstr " + s + "\n" + (usage.empty() ? "" : "  usage " + usage + "\n");
}
// A RAID-5 volume with a log: plex v-02 (type 0) holding subdisk v-02-01 on
// disk d, with the usage word written as `usage`.
inline std::string r5log(const std::string &g, const std::string &v, const std::string &d,
                         const std::string &usage = "bits32 2") {
    return volume(g, v, 1, "bool 1") + plex(g, v, v + "-01", "u32 4") + plex(g, v, v + "-02", "u32 0") +
           subdisk(g, v + "-02", v + "-02-01", usage, d);
}

}  // namespace busdesc
