// Daemon control and cluster requests of the simulated daemon: the boot,
// default and host id settings, enable/disable/status, the volboot
// contents, the message log table, cluster information and policies.
#include <string.h>

#include "configd.h"
#include "recmodel.h"
#include "volrecs.h"
#include "volreqblk.h"

namespace {

using ztsim::Reply;
using ztsim::Request;
using namespace ztsim::rec;

constexpr uint32_t kDisabled = 45;  // "ztconfigd is currently disabled"

// A text request: u32 length with the NUL, then exactly that many bytes.
bool get_len_text(const Request &rq, std::string *out) {
    uint32_t len;
    if (!ztsim::get_u32(rq, 0, &len) || len == 0 || rq.len != 4 + size_t(len)) return false;
    *out = field(rq.data + 4, len);
    return true;
}

void h_text_setting(const Request &rq, Reply &rp) {
    std::string text;
    if (!get_len_text(rq, &text)) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    switch (rq.code) {
    case VOLREQ_VOLD_HOSTID: volboot_hostid() = text; break;
    case VOLREQ_VOLD_DEFAULT_DG: default_dg_name() = text; break;
    case VOLREQ_VOLD_BOOT_DG: boot_dg_name() = text; break;
    default: break;  // 92: initialisation text, accepted
    }
}

void h_plain(const Request &rq, Reply &rp) {
    if (rq.len != 0) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    switch (rq.code) {
    case VOLREQ_VOLD_ENABLE: daemon_enabled() = true; break;
    case VOLREQ_VOLD_DISABLE: daemon_enabled() = false; break;
    case VOLREQ_VOLD_STATUS:
        if (!daemon_enabled()) rp.status = kDisabled;
        break;
    default: break;  // stop (answered, the simulation keeps running), initqrl, cluster
    }
}

// volboot: the host id, the boot disk group, the default disk group.
void h_volboot(const Request &rq, Reply &rp) {
    std::string b(sizeof(volbootinfo), '\0');
    uint32_t off = sizeof(volbootinfo);
    memcpy(&b[offsetof(volbootinfo, vb_stroff)], &off, 4);
    for (const std::string *s : {&volboot_hostid(), &boot_dg_name(), &default_dg_name()}) {
        b += *s;
        b += '\0';
    }
    rp.payload = b;
}

// 227: the daemon's own layout; here the words received, then the number of
// imported disk groups.
void h_getconfig_all_ipc(const Request &rq, Reply &rp) {
    if (rq.len != 16) {
        rp.status = ztsim::kStatusBadFormat;
        return;
    }
    rp.bytes(rq.data, rq.len);
    rp.u32(uint32_t(imported_dgs().size()));
}

// The message log: a few exchanges of a two-node cluster.
void h_msgdump(const Request &rq, Reply &rp) {
    static const vol_msgdump_ent kLog[] = {
        {1, 1, 1001, 0x1f, 512, 0x1000, 7, 0, 0, 1, "Thu Dec 17 10:00:00 2026"},
        {2, 0, 1001, 0x1f, 512, 0x2000, 7, 0, 0, 2, "Thu Dec 17 10:00:01 2026"},
        {1, 1, 1002, 0x3, 4096, 0, 12, 5, 0, 1, "Thu Dec 17 10:00:02 2026"},
    };
    rp.bytes(kLog, sizeof kLog);
    rp.zeros(sizeof(vol_msgdump_ent));
}

void h_clust_text(const Request &rq, Reply &rp) {
    uint32_t word, len;
    if (!ztsim::get_u32(rq, 0, &word) || !ztsim::get_u32(rq, 4, &len) || len < 5 || rq.len != 8 + size_t(len) - 4)
        rp.status = ztsim::kStatusBadFormat;
}

void h_clust_role(const Request &rq, Reply &rp) {
    if (rq.len != 20) rp.status = ztsim::kStatusBadFormat;
}

// 3752 bytes: the node's cluster state in the first word (0: not in a
// cluster), the rest zero.
void h_clust_info(const Request &rq, Reply &rp) { rp.zeros(VOLCLUST_INFO_SIZE); }

// Activation policies: the first word says they are supported.
void h_clust_policies(const Request &rq, Reply &rp) {
    rp.u32(1);
    rp.u32(0);
}

const ztsim::HandlerEntry table[] = {
    {VOLREQ_VOLD_INIT, h_text_setting},
    {VOLREQ_VOLD_HOSTID, h_text_setting},
    {VOLREQ_VOLD_DEFAULT_DG, h_text_setting},
    {VOLREQ_VOLD_BOOT_DG, h_text_setting},
    {VOLREQ_VOLD_GET_VOLBOOT, h_volboot},
    {VOLREQ_VOLD_ENABLE, h_plain},
    {VOLREQ_VOLD_DISABLE, h_plain},
    {VOLREQ_VOLD_STATUS, h_plain},
    {VOLREQ_VOLD_STOP, h_plain},
    {VOLREQ_VOLD_INITQRL, h_plain},
    {VOLREQ_GETCONFIG_ALL_IPC, h_getconfig_all_ipc},
    {VOLREQ_MSGDUMP, h_msgdump},
    {VOLREQ_CLUST_JOIN, h_plain},
    {VOLREQ_CLUST_INIT, h_clust_text},
    {VOLREQ_CLUST_STOP, h_plain},
    {VOLREQ_CLUST_SET_ROLE, h_clust_role},
    {VOLREQ_CLUST_GET_INFO, h_clust_info},
    {VOLREQ_CLUST_GET_DGPOLICIES, h_clust_policies},
};
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
