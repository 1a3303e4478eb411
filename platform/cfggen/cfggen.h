// Generator of large configuration descriptions (docs/cfgdesc.md) for the
// object-bus stand-in: `groups` disk groups, each with `volumes` volumes of
// `plexes` plexes of `subdisks` subdisks, `disks` disks, `orphans`
// unassociated plexes (each with `subdisks` subdisks) and `orphans`
// unassociated subdisks; the last `deported` groups are deported.
//
// Contract: pure functions, no I/O. Names are "dgG", "vV", "vV-PP",
// "vV-PP-SS", "dD", "opO", "opO-SS", "osO" (ids "dgG/<name>"); every object
// carries the properties the configuration snapshot reads, with the type codes
// it expects, and every group the copy counts of provider method 2012 (mixed
// shapes: also the daemon's information properties and the volumes' method
// results). Object order in the text: per group, the group, then each
// volume with its plexes and subdisks, the unassociated plexes with their
// subdisks, the unassociated subdisks, then the disks.
#pragma once

#include <stdint.h>

#include <string>

namespace cfggen {

struct Shape {
    uint32_t groups = 1;
    uint32_t volumes = 0;   // per group
    uint32_t plexes = 0;    // per volume
    uint32_t subdisks = 0;  // per plex
    uint32_t disks = 0;     // per group
    uint32_t orphans = 0;   // unassociated plexes, and as many unassociated subdisks, per group
    uint32_t deported = 0;  // the last groups that are deported
    // Volumes of every layout the rules look at, in turn, in place of
    // `plexes` x `subdisks`; disks include spares, a removed and a failed
    // disk, configuration copies of several lengths and states; the first
    // group is a SAN group; after the groups come a one-disk group, a
    // deported group and disks outside any group.
    bool mixed = false;
};

// Number of objects the shape describes.
uint64_t objects(const Shape& s);
// The description text (appended to *out).
void generate(const Shape& s, std::string* out);
// A shape of about n objects in `groups` groups: two plexes of two subdisks
// per volume (mixed: the layouts in turn), one disk per volume, ten
// unassociated plexes and subdisks.
Shape shape_for(uint64_t n, uint32_t groups, bool mixed = false);
// Number of volume layouts of a mixed shape; volume v has layout v % kinds.
uint32_t mixed_kinds();

}  // namespace cfggen
