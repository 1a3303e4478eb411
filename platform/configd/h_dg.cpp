// Disk group requests of the simulated daemon: selection, boot and default
// names, configuration blocks (one disk group, all disk groups), import,
// deport, flush, updates and disk group information.
//
// The configuration blocks are laid out here on their own, from the layout
// rules (not from the client's linker), so that a client test checks one
// against the other.
#include <string.h>

#include "configd.h"
#include "recmodel.h"
#include "volrecs.h"
#include "volreqblk.h"

namespace {

using ztsim::Reply;
using ztsim::Request;
using namespace ztsim::rec;

// Status for a disk group that cannot be found or, except in h_import, is not imported; such
// answers carry no payload except in h_pr_update.
constexpr uint32_t kNoRecord = 67;
// h_import answers this when the group is already imported, and the import state is left as it
// was.
constexpr uint32_t kAlreadyImported = 126;

void bad_format(Reply &rp) { rp.status = ztsim::kStatusBadFormat; }

// Appends the NULs up to the next multiple of 8: size 13 gets 3, and size 16 gets none because the
// outer % 8 turns 8 into 0.
void pad8(std::string &s) { s.append((8 - s.size() % 8) % 8, '\0'); }

// The types of a configuration block in the order of their arrays.
struct CfgType {
    // Flag bit in the request's flags that selects this type's ids, names and records.
    uint32_t bit;
    Kind kind;
    // Header offset of this type's object count; the counts are written for every type, whatever
    // the flags.
    size_t count_off;
};
// The order of this array is the order of the sections inside each of the ids, names and records
// parts of a block.
const CfgType kCfgTypes[] = {
    {CFG_RVG, kRvg, offsetof(dgcfg, cf_nrvg)},       {CFG_RLINK, kRlink, offsetof(dgcfg, cf_nrlink)},
    {CFG_DCO, kDco, offsetof(dgcfg, cf_ndco)},       {CFG_SNAP, kSnap, offsetof(dgcfg, cf_nsnap)},
    {CFG_CACHE, kCache, offsetof(dgcfg, cf_ncache)}, {CFG_VOL, kVol, offsetof(dgcfg, cf_nvol)},
    {CFG_PLEX, kPlex, offsetof(dgcfg, cf_nplex)},    {CFG_SD, kSd, offsetof(dgcfg, cf_nsd)},
    {CFG_DM, kDm, offsetof(dgcfg, cf_ndm)},          {CFG_STPOOL, kStpool, offsetof(dgcfg, cf_nstpool)},
    {CFG_INFO, kInfo, offsetof(dgcfg, cf_ninfo)},    {CFG_VSET, kVset, offsetof(dgcfg, cf_nvset)},
};

// One disk group's configuration block as the flags ask for it.
std::string config_block(uint32_t dg, uint32_t flags) {
    // Zeroed header; the counts and the disk group record are written into it in place, and the
    // parts the flags ask for are appended after it.
    std::string b(DGCFG_HDRSIZE, '\0');
    // Each type's objects are fetched once, so the counts and all three parts list the same
    // objects in the same order.
    std::vector<uint32_t> objs[sizeof kCfgTypes / sizeof kCfgTypes[0]];
    for (size_t t = 0; t < sizeof kCfgTypes / sizeof kCfgTypes[0]; t++) {
        objs[t] = objects(kCfgTypes[t].kind, long(dg));
        uint32_t n = uint32_t(objs[t].size());
        memcpy(&b[kCfgTypes[t].count_off], &n, 4);
    }
    std::string dgr = make_record(kDg, dg);
    // The disk group's own record sits inside the header at cf_dg.
    memcpy(&b[offsetof(dgcfg, cf_dg)], dgr.data(), dgr.size());
    if (flags & CFG_IDS) {
        for (size_t t = 0; t < sizeof kCfgTypes / sizeof kCfgTypes[0]; t++) {
            if (!(flags & kCfgTypes[t].bit)) continue;
            for (uint32_t o : objs[t]) {
                // Record id: object index plus one, then 1, so object 5 gives {6, 1}.
                volrid rid = {o + 1, 1};
                b.append(reinterpret_cast<const char *>(&rid), sizeof rid);
            }
        }
    }
    if (flags & CFG_NAMES) {
        for (size_t t = 0; t < sizeof kCfgTypes / sizeof kCfgTypes[0]; t++) {
            if (!(flags & kCfgTypes[t].bit)) continue;
            for (uint32_t o : objs[t]) {
                // Fixed 32-byte slot: at most 31 characters, then NUL padding, so a 40-character
                // name is cut to 31 and still ends in a NUL.
                std::string nm = name_of(o).substr(0, 31);
                nm.resize(32, '\0');
                b += nm;
            }
        }
    }
    if (flags & CFG_RECS) {
        for (size_t t = 0; t < sizeof kCfgTypes / sizeof kCfgTypes[0]; t++) {
            if (!(flags & kCfgTypes[t].bit)) continue;
            // Each type's record array starts on an 8-byte boundary; info records are padded after
            // each one as well, while other records follow each other directly.
            pad8(b);
            for (uint32_t o : objs[t]) {
                b += make_record(kCfgTypes[t].kind, o);
                if (kCfgTypes[t].kind == kInfo) pad8(b);
            }
        }
    }
    return b;
}

// All imported disk groups: head, pointer area, disk access records, blocks.
std::string config_all(uint32_t flags) {
    std::vector<uint32_t> dgs = imported_dgs();
    std::vector<uint32_t> das = objects(kDa, -1);
    std::string b;
    // Head: the number of disk access records, then the number of imported disk groups.
    uint32_t head[2] = {uint32_t(das.size()), uint32_t(dgs.size())};
    b.append(reinterpret_cast<const char *>(head), sizeof head);
    // Zeroed area of 8 bytes plus 8 per group; with 2 groups it is 24 bytes, so the access records
    // start at offset 32.
    b.append(8 + 8 * dgs.size(), '\0');
    pad8(b);
    for (uint32_t o : das) b += make_record(kDa, o);
    for (uint32_t dg : dgs) {
        // Each group's block starts on an 8-byte boundary, because the access records before it
        // may end unaligned.
        pad8(b);
        b += config_block(dg, flags);
    }
    return b;
}

// Request 70 also takes a disk device name: the disk group holding it.
long dg_by_name_or_device(const std::string &text) {
    // A disk group name wins; only otherwise is the text looked up as a disk access name, giving
    // the group that the access object's id places it in, or -1.
    long dg = dg_by_name(text);
    if (dg >= 0) return dg;
    long da = find(kDa, -1, text);
    return da < 0 ? -1 : ztsim::dg_of_object(uint32_t(da));
}

void answer_config(long dg, uint32_t flags, Reply &rp) {
    // A missing group and a known but not imported group get the same kNoRecord answer with no
    // payload.
    if (dg < 0 || !dg_imported(uint32_t(dg))) {
        rp.status = kNoRecord;
        return;
    }
    rp.payload = config_block(uint32_t(dg), flags);
}

void h_getconfig(const Request &rq, Reply &rp) {
    uint32_t flags;
    // The payload is only the flags word; the group comes from current_dg for this request, not
    // from the payload.
    if (rq.len != 4 || !ztsim::get_u32(rq, 0, &flags)) return bad_format(rp);
    answer_config(current_dg(rq), flags, rp);
}

// 70 and 71: flags, the text's length with its NUL, the text.
void h_getconfig_text(const Request &rq, Reply &rp) {
    uint32_t flags, len;
    // len counts the text's NUL, so a 3-character name arrives with len 4 and rq.len 12; len 0 is
    // refused.
    if (!ztsim::get_u32(rq, 0, &flags) || !ztsim::get_u32(rq, 4, &len) || len == 0 || rq.len != 8 + size_t(len))
        return bad_format(rp);
    std::string text = field(rq.data + 8, len);
    // Only the by-name code also accepts a device name; the other code looks the text up as a disk
    // group id.
    answer_config(rq.code == VOLREQ_DG_GETCONFIG_NAME ? dg_by_name_or_device(text) : dg_by_id(text), flags, rp);
}

// 74: the pattern names a disk group after its two length bytes.
void h_getconfig_search(const Request &rq, Reply &rp) {
    uint32_t flags, len;
    // len must be at least 2 so that the text after the two length bytes is len - 2 bytes long;
    // len 6 reads 4 bytes from offset 10.
    if (!ztsim::get_u32(rq, 0, &flags) || !ztsim::get_u32(rq, 4, &len) || rq.len != 8 + size_t(len) || len < 2)
        return bad_format(rp);
    answer_config(dg_by_name(field(rq.data + 10, len - 2)), flags, rp);
}

void h_getconfig_all(const Request &rq, Reply &rp) {
    uint32_t flags;
    // The payload must be 8 bytes, but only its first word, the flags, is read; every imported
    // group is answered.
    if (rq.len != 8 || !ztsim::get_u32(rq, 0, &flags)) return bad_format(rp);
    rp.payload = config_all(flags);
}

void h_set_current(const Request &rq, Reply &rp) {
    // Name selection takes a 32-byte field and id selection DG_IDLEN + 1 bytes; the payload must
    // be exactly that width.
    size_t width = rq.code == VOLREQ_DG_SET_CURRENT ? 32 : DG_IDLEN + 1;
    if (rq.len != width) return bad_format(rp);
    std::string text = field(rq.data, width);
    long dg = rq.code == VOLREQ_DG_SET_CURRENT ? dg_by_name(text) : dg_by_id(text);
    if (dg < 0 || !dg_imported(uint32_t(dg))) {
        rp.status = kNoRecord;
        return;
    }
    unsigned char id[8];
    ztsim::import_id_of(uint32_t(dg), id);
    // The id is kept on the client as well as sent; rq.client is set for every request except
    // connect.
    memcpy(rq.client->import_id, id, sizeof id);
    rp.bytes(id, sizeof id);
}

// The names go out as 32 bytes exactly: a longer name has no NUL.
void h_boot_default(const Request &rq, Reply &rp) {
    // These names are the ones the daemon-control boot and default requests set.
    std::string n = rq.code == VOLREQ_DG_GET_BOOT ? boot_dg_name() : default_dg_name();
    // Shorter names are NUL-padded to 32 bytes; a longer name is cut to 32 bytes with no NUL.
    n.resize(32, '\0');
    rp.payload = n;
}

void h_import(const Request &rq, Reply &rp) {
    if (rq.len != sizeof(dg_import_req)) return bad_format(rp);
    dg_import_req im;
    memcpy(&im, rq.data, sizeof im);
    // The request is copied to a local struct before its fields are read; a non-empty id takes
    // precedence over the name.
    std::string name = field(reinterpret_cast<unsigned char *>(im.im_name), 32);
    std::string id = field(reinterpret_cast<unsigned char *>(im.im_id), 65);
    long dg = !id.empty() ? dg_by_id(id) : dg_by_name(name);
    if (dg < 0) {
        rp.status = kNoRecord;
        return;
    }
    if (dg_imported(uint32_t(dg))) {
        rp.status = kAlreadyImported;
        return;
    }
    set_imported(uint32_t(dg), true);
}

void h_deport(const Request &rq, Reply &rp) {
    bool by_id = rq.code == VOLREQ_DG_DEPORT_ID;
    // The payload must match the request struct for the code, but only its leading text field is
    // read: 65 bytes of id or 32 of name.
    if (rq.len != (by_id ? sizeof(dg_deport_id_req) : sizeof(dg_deport_req))) return bad_format(rp);
    long dg = by_id ? dg_by_id(field(rq.data, 65)) : dg_by_name(field(rq.data, 32));
    if (dg < 0 || !dg_imported(uint32_t(dg))) {
        rp.status = kNoRecord;
        return;
    }
    set_imported(uint32_t(dg), false);
}

void h_flush(const Request &rq, Reply &rp) {
    bool by_id = rq.code == VOLREQ_DG_FLUSH_ID;
    if (rq.len != (by_id ? sizeof(dg_flush_id_req) : sizeof(dg_flush_name_req))) return bad_format(rp);
    long dg = by_id ? dg_by_id(field(rq.data, 65)) : dg_by_name(field(rq.data, 32));
    // Flush changes nothing: it answers kNoRecord for a missing or not imported group and status 0
    // otherwise.
    if (dg < 0 || !dg_imported(uint32_t(dg))) rp.status = kNoRecord;
}

// 111 and 113: an empty name means the current disk group.
void h_options(const Request &rq, Reply &rp) {
    if (rq.len != sizeof(dg_opts_req)) return bad_format(rp);
    std::string name = field(rq.data, 32);
    // Only the group's existence and import are checked; the rest of the payload is not applied.
    long dg = name.empty() ? current_dg(rq) : dg_by_name(name);
    if (dg < 0 || !dg_imported(uint32_t(dg))) rp.status = kNoRecord;
}

// 175: a failure carries the error details (operation, second error
// number, two record names).
void h_pr_update(const Request &rq, Reply &rp) {
    // A dg_pr_req followed by a whole disk group record; only the record's name field is read.
    if (rq.len != sizeof(dg_pr_req) + sizeof(dgrec)) return bad_format(rp);
    std::string name = field(rq.data + sizeof(dg_pr_req) + offsetof(dgrec, dg_name), 32);
    long dg = dg_by_name(name);
    // Success is status 0 with no payload; the error details below go out only with kNoRecord.
    if (dg >= 0 && dg_imported(uint32_t(dg))) return;
    rp.status = kNoRecord;
    // Error details: this request's code, a second error number of 0, the group name, then an
    // empty second name, each name in a 32-byte field.
    rp.u32(VOLREQ_DG_PR_UPDATE);
    rp.u32(0);
    rp.text(name, 32);
    rp.text("", 32);
}

// Disk group information: head, name and id, configuration copies on the
// first disks of the group, log copies likewise.
void h_info(const Request &rq, Reply &rp) {
    bool by_id = rq.code == VOLREQ_DG_GET_INFO_ID;
    if (rq.len != (by_id ? size_t(DG_IDLEN + 1) : size_t(32))) return bad_format(rp);
    std::string text = field(rq.data, by_id ? DG_IDLEN + 1 : 32);
    long dgl = by_id ? dg_by_id(text) : dg_by_name(text);
    if (dgl < 0 || !dg_imported(uint32_t(dgl))) {
        rp.status = kNoRecord;
        return;
    }
    uint32_t dg = uint32_t(dgl);
    std::vector<uint32_t> disks = objects(kDm, dgl);
    // nconfig defaults to the disk count capped at 5 and nlog to the copy count; both are then cut
    // to the disk count, so 3 disks with nconfig 8 give 3 copies.
    size_t ncfg = prop_num(dg, "nconfig", disks.size() < 5 ? disks.size() : 5);
    size_t nlog = prop_num(dg, "nlog", ncfg);
    if (ncfg > disks.size()) ncfg = disks.size();
    if (nlog > disks.size()) nlog = disks.size();
    uint32_t permlen = uint32_t(prop_num(dg, "permlen", 1280));
    std::string b(sizeof(dginfo), '\0');
    // The strings, name then dgid, start right after the fixed struct, so di_stroff is
    // sizeof(dginfo).
    uint32_t head[] = {uint32_t(sizeof(dginfo))};
    memcpy(&b[offsetof(dginfo, di_stroff)], head, 4);
    // Six consecutive words from di_nconfig; each can be overridden by a group property.
    uint32_t words[6] = {uint32_t(ncfg),
                         uint32_t(nlog),
                         permlen,
                         uint32_t(prop_num(dg, "free", 960)),
                         uint32_t(prop_num(dg, "templen", 128)),
                         uint32_t(prop_num(dg, "loglen", 192))};
    memcpy(&b[offsetof(dginfo, di_nconfig)], words, sizeof words);
    b += name_of(dg);
    b += '\0';
    b += prop_text(dg, "dgid");
    b += '\0';
    // Copy entries are aligned to 8 only when there is at least one of them.
    if (ncfg) pad8(b);
    for (size_t i = 0; i < ncfg; i++) {
        std::string e(sizeof(dgconfiginfo), '\0');
        // Copies go on the first ncfg disks in the order objects returns them; each zeroed entry
        // starts with the disk's name, at most 31 bytes.
        std::string nm = name_of(disks[i]).substr(0, 31);
        memcpy(&e[0], nm.data(), nm.size());
        // configflags is the flags word as written (any bits, none too);
        // without it, configoff chooses between disabled and online.
        uint32_t flags = prop_num(disks[i], "configoff", 0) ? DGCI_DISABLED : DGCI_ONLINE;
        flags = uint32_t(prop_num(disks[i], "configflags", flags));
        // Copy number 1, the copy length (permlen unless the disk sets configlen), the flags, then
        // a final 1.
        uint32_t w[4] = {1, uint32_t(prop_num(disks[i], "configlen", permlen)), flags, 1};
        memcpy(&e[offsetof(dgconfiginfo, ci_copyno)], w, sizeof w);
        b += e;
    }
    if (nlog) pad8(b);
    for (size_t i = 0; i < nlog; i++) {
        std::string e(sizeof(dgloginfo), '\0');
        std::string nm = name_of(disks[i]).substr(0, 31);
        memcpy(&e[0], nm.data(), nm.size());
        // Log entries take the group's loglen, not a per-disk value, and end with 0.
        uint32_t w[3] = {1, uint32_t(prop_num(dg, "loglen", 192)), 0};
        memcpy(&e[offsetof(dgloginfo, li_copyno)], w, sizeof w);
        b += e;
    }
    rp.payload = b;
}

// Where two codes share a handler, the handler tells them apart by rq.code.
const ztsim::HandlerEntry table[] = {
    {VOLREQ_DG_SET_CURRENT, h_set_current},
    {VOLREQ_DG_SET_CURRENT_ID, h_set_current},
    {VOLREQ_DG_GET_BOOT, h_boot_default},
    {VOLREQ_DG_GET_DEFAULT, h_boot_default},
    {VOLREQ_DG_GETCONFIG, h_getconfig},
    {VOLREQ_DG_GETCONFIG_ALL, h_getconfig_all},
    {VOLREQ_DG_GETCONFIG_NAME, h_getconfig_text},
    {VOLREQ_DG_GETCONFIG_ID, h_getconfig_text},
    {VOLREQ_DG_GETCONFIG_SEARCH, h_getconfig_search},
    {VOLREQ_DG_IMPORT, h_import},
    {VOLREQ_DG_DEPORT, h_deport},
    {VOLREQ_DG_DEPORT_ID, h_deport},
    {VOLREQ_DG_FLUSH_NAME, h_flush},
    {VOLREQ_DG_FLUSH_ID, h_flush},
    {VOLREQ_DG_PROP_UPDATE, h_options},
    {VOLREQ_DG_SET, h_options},
    {VOLREQ_DG_PR_UPDATE, h_pr_update},
    {VOLREQ_DG_GET_INFO_NAME, h_info},
    {VOLREQ_DG_GET_INFO_ID, h_info},
};
// Registers the table at static initialisation; a code another table already registered aborts the
// daemon.
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
