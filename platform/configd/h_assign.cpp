// Volume assignment requests of the simulated daemon: 172 change, 173 export
// switch, 174 query, over a store of assignments per disk group.
//
// Requests name the disk group by its key (dg_key of its record) and volumes
// by v_key; only SAN disk groups that are imported take assignments. Failures
// are answered with system error numbers and, like successes of 172 and 173,
// without a payload: EINVAL for a malformed request, ENXIO for a disk group
// that is unknown or not SAN, ENOENT for an entry that a replace or delete
// needs and that does not exist, EEXIST for an add of an existing entry. A
// change applies all its records or none.
#include <errno.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "configd.h"
#include "recmodel.h"
#include "volassign.h"
#include "volrecs.h"

namespace {

using ztsim::Reply;
using ztsim::Request;
using namespace ztsim::rec;

struct Assign {
    uint32_t volkey;
    std::string host;
    uint32_t limit;
    uint32_t access;
};

// Disk group object -> its assignments, in the order they were made.
std::map<uint32_t, std::vector<Assign>> store;
bool exports_on = true;

uint32_t dg_key_of(uint32_t dg) { return uint32_t(prop_num(dg, "key", dg + 1)); }
uint32_t vol_key_of(uint32_t v) { return uint32_t(prop_num(v, "key", v + 1)); }

// The imported SAN disk group with this key, or -1.
long san_dg_of_key(uint32_t k0, uint32_t k1) {
    if (k1 != 0) return -1;
    for (uint32_t dg : imported_dgs())
        if (dg_key_of(dg) == k0) return prop_num(dg, "sanflag", 0) ? long(dg) : -1;
    return -1;
}

bool vol_in_dg(long dg, uint32_t key) {
    for (uint32_t v : objects(kVol, dg))
        if (vol_key_of(v) == key) return true;
    return false;
}

bool valid_pair(uint32_t limit, uint32_t access, bool del) {
    static const uint32_t pairs[][2] = {{3, 1}, {1, 1}, {1, 0}, {3, 3}, {3, 0}};
    if (del) return limit == 0 && access == 0;
    for (const auto& p : pairs)
        if (p[0] == limit && p[1] == access) return true;
    return false;
}

Assign* find(std::vector<Assign>& v, uint32_t key, const std::string& host) {
    for (Assign& a : v)
        if (a.volkey == key && a.host == host) return &a;
    return nullptr;
}

void h_change(const Request& rq, Reply& rp) {
    uint32_t op, k0, k1, count;
    if (!ztsim::get_u32(rq, 0, &op) || !ztsim::get_u32(rq, 4, &k0) || !ztsim::get_u32(rq, 8, &k1) ||
        !ztsim::get_u32(rq, 12, &count) ||
        rq.len != sizeof(AssignmentRequest) + uint64_t(count) * sizeof(AssignmentRecord) || op < 1 || op > 8) {
        rp.status = EINVAL;
        return;
    }
    long dg = san_dg_of_key(k0, k1);
    if (dg < 0) {
        rp.status = ENXIO;
        return;
    }
    bool del = op == ASSIGN_OP_DELETE || op == ASSIGN_OP_FORCE_DELETE;
    std::vector<Assign> recs;
    for (uint32_t i = 0; i < count; i++) {
        AssignmentRecord r;
        memcpy(&r, rq.data + sizeof(AssignmentRequest) + size_t(i) * sizeof r, sizeof r);
        size_t hl = strnlen(r.ar_host, sizeof r.ar_host);
        if (hl == 0 || hl == sizeof r.ar_host || !vol_in_dg(dg, r.ar_volkey) ||
            !valid_pair(r.ar_policy_limit, r.ar_policy_access, del)) {
            rp.status = EINVAL;
            return;
        }
        recs.push_back({r.ar_volkey, std::string(r.ar_host, hl), r.ar_policy_limit, r.ar_policy_access});
    }

    std::vector<Assign> next = store[uint32_t(dg)];
    if (op == ASSIGN_OP_SET || op == ASSIGN_OP_FORCE_SET) {
        // The request's records become the whole list of each volume named.
        for (const Assign& r : recs) {
            std::vector<Assign> kept;
            for (const Assign& a : next)
                if (a.volkey != r.volkey) kept.push_back(a);
            next.swap(kept);
        }
    }
    for (const Assign& r : recs) {
        Assign* a = find(next, r.volkey, r.host);
        switch (op) {
        case ASSIGN_OP_ADD:
            if (a) {
                rp.status = EEXIST;
                return;
            }
            next.push_back(r);
            break;
        case ASSIGN_OP_REPLACE:
        case ASSIGN_OP_DELETE:
            if (!a) {
                rp.status = ENOENT;
                return;
            }
            if (op == ASSIGN_OP_REPLACE)
                *a = r;
            else
                next.erase(next.begin() + (a - next.data()));
            break;
        case ASSIGN_OP_FORCE_DELETE:
            if (a) next.erase(next.begin() + (a - next.data()));
            break;
        default:  // forced add, forced replace, set: make it so
            if (a)
                *a = r;
            else
                next.push_back(r);
            break;
        }
    }
    store[uint32_t(dg)] = next;
}

void h_export(const Request& rq, Reply& rp) {
    uint32_t on;
    if (rq.len != 4 || !ztsim::get_u32(rq, 0, &on) || on > 1) {
        rp.status = EINVAL;
        return;
    }
    exports_on = on == 1;
}

void h_query(const Request& rq, Reply& rp) {
    uint32_t k0, k1, count;
    if (!ztsim::get_u32(rq, 0, &k0) || !ztsim::get_u32(rq, 4, &k1) || !ztsim::get_u32(rq, 8, &count) ||
        rq.len != assign_query_len(count)) {
        rp.status = EINVAL;
        return;
    }
    long dg = san_dg_of_key(k0, k1);
    if (dg < 0) {
        rp.status = ENXIO;
        return;
    }
    std::string recs;
    uint32_t n = 0;
    const std::vector<Assign>& list = store[uint32_t(dg)];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t key;
        ztsim::get_u32(rq, sizeof(AssignmentQuery) + 4 * size_t(i), &key);
        for (const Assign& a : list) {
            if (a.volkey != key) continue;
            AssignmentRecord r{};
            r.ar_volkey = a.volkey;
            memcpy(r.ar_host, a.host.data(), a.host.size());
            r.ar_policy_limit = a.limit;
            r.ar_policy_access = a.access;
            r.ar_state = exports_on ? ASSIGN_ST_ACTIVE | (a.access & (ASSIGN_ST_READ | ASSIGN_ST_WRITE))
                                    : ASSIGN_ST_DISABLED;
            recs.append(reinterpret_cast<const char*>(&r), sizeof r);
            n++;
        }
    }
    rp.u32(0);
    rp.u32(n);
    rp.bytes(recs.data(), recs.size());
}

const ztsim::HandlerEntry table[] = {
    {VOLREQ_ASSIGN_CHANGE, h_change},
    {VOLREQ_ASSIGN_EXPORT, h_export},
    {VOLREQ_ASSIGN_QUERY, h_query},
};
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
