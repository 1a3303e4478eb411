// Configuration records of the simulated daemon, built from the served
// description (docs/records.md lists the class words and properties read),
// and the daemon-wide state that the record, disk group and control
// requests share: imported or deported groups, the boot and default disk
// group names, the volboot host id, the enabled flag.
//
// Records are built byte by byte at the offsets of volrecs.h; all other
// bytes are zero. Single-threaded like the whole daemon.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "configd.h"

namespace ztsim {
namespace rec {

enum Kind {
    kVol, kPlex, kSd, kDm, kDa, kDg, kRvg, kRlink, kDco, kSnap, kCache, kVset, kStpool, kInfo,
    kNKinds
};

struct KindInfo {
    const char *cls;  // class word of the description ("disk" for kDm and kDa)
    size_t size;      // record size
};
const KindInfo &kind(Kind k);

// The record of object obj as kind k (kInfo: head and tail, unpadded).
std::string make_record(Kind k, uint32_t obj);
// Record name of an object (its Name, else the id's last part).
std::string name_of(uint32_t obj);

// Disk group objects that are imported (file order) and all of them.
std::vector<uint32_t> imported_dgs();
bool dg_imported(uint32_t dg);
void set_imported(uint32_t dg, bool on);
// Disk group by name or by id text (imported or not), or -1.
long dg_by_name(const std::string &name);
long dg_by_id(const std::string &id);
// The client's current disk group: its import id, else the default disk
// group when that is imported; -1 when there is none.
long current_dg(const Request &rq);

// Objects of kind k in disk group dg (file order). kDa: every disk with a
// device name, in or out of a group (dg ignored).
std::vector<uint32_t> objects(Kind k, long dg);
// Object of kind k named name in dg, or -1.
long find(Kind k, long dg, const std::string &name);
// Children of parent of kind k (file order).
std::vector<uint32_t> children(uint32_t parent, Kind k);
// Numeric or boolean property, or dflt when missing.
uint64_t prop_num(uint32_t obj, const char *name, uint64_t dflt);
std::string prop_text(uint32_t obj, const char *name);

// Daemon-wide settings changed by the control requests.
std::string &boot_dg_name();     // "rootdg" at start
std::string &default_dg_name();  // "rootdg" at start
std::string &volboot_hostid();   // the node name at start
bool &daemon_enabled();          // true at start

// Payload text field of width bytes read as a string (up to its NUL).
std::string field(const unsigned char *p, size_t width);

}  // namespace rec
}  // namespace ztsim
