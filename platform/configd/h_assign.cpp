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
#include <unordered_map>
#include <unordered_set>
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

// The assignments of one disk group. Every entry carries the sequence number
// of its creation (a replace keeps it), so a volume's entries read back in
// the order they were made; the (volume, host) index makes each lookup
// constant-time, so a bulk apply stays linear in the records it sends.
struct DgStore {
    uint64_t next_seq = 0;
    std::unordered_map<uint32_t, std::map<uint64_t, Assign>> by_vol;
    std::unordered_map<std::string, uint64_t> index;  // index_key -> seq
};

// Disk group object -> its assignments.
std::map<uint32_t, DgStore> store;
bool exports_on = true;

uint32_t dg_key_of(uint32_t dg) { return uint32_t(prop_num(dg, "key", dg + 1)); }
uint32_t vol_key_of(uint32_t v) { return uint32_t(prop_num(v, "key", v + 1)); }

std::string index_key(uint32_t volkey, const std::string& host) {
    std::string k(reinterpret_cast<const char*>(&volkey), sizeof volkey);
    return k + host;
}

// The imported SAN disk group with this key, or -1.
long san_dg_of_key(uint32_t k0, uint32_t k1) {
    if (k1 != 0) return -1;
    for (uint32_t dg : imported_dgs())
        if (dg_key_of(dg) == k0) return prop_num(dg, "sanflag", 0) ? long(dg) : -1;
    return -1;
}

// The description is loaded once, so each group's volume keys are gathered
// once instead of scanning every volume for every record.
bool vol_in_dg(long dg, uint32_t key) {
    static std::unordered_map<long, std::unordered_set<uint32_t>> keys;
    auto it = keys.find(dg);
    if (it == keys.end()) {
        std::unordered_set<uint32_t> k;
        for (uint32_t v : objects(kVol, dg)) k.insert(vol_key_of(v));
        it = keys.emplace(dg, std::move(k)).first;
    }
    return it->second.count(key) != 0;
}

bool valid_pair(uint32_t limit, uint32_t access, bool del) {
    static const uint32_t pairs[][2] = {{3, 1}, {1, 1}, {1, 0}, {3, 3}, {3, 0}};
    if (del) return limit == 0 && access == 0;
    for (const auto& p : pairs)
        if (p[0] == limit && p[1] == access) return true;
    return false;
}

// Changes of one request applied to a group's store, with what undoes them:
// a change applies all its records or none.
class Change {
public:
    explicit Change(DgStore& s) : s_(s) {}

    Assign* find(uint32_t volkey, const std::string& host) {
        auto it = s_.index.find(index_key(volkey, host));
        return it == s_.index.end() ? nullptr : &s_.by_vol[volkey][it->second];
    }
    void add(const Assign& a) {
        uint64_t seq = s_.next_seq++;
        s_.by_vol[a.volkey].emplace(seq, a);
        s_.index[index_key(a.volkey, a.host)] = seq;
        undo_.push_back({Undo::kAdded, seq, a});
    }
    void replace(Assign* a, const Assign& r) {
        undo_.push_back({Undo::kReplaced, s_.index[index_key(a->volkey, a->host)], *a});
        *a = r;
    }
    void erase(const Assign* a) {
        std::string k = index_key(a->volkey, a->host);
        uint64_t seq = s_.index[k];
        undo_.push_back({Undo::kErased, seq, *a});
        s_.index.erase(k);
        s_.by_vol[undo_.back().a.volkey].erase(seq);
    }
    void erase_volume(uint32_t volkey) {
        auto it = s_.by_vol.find(volkey);
        if (it == s_.by_vol.end()) return;
        while (!it->second.empty()) erase(&it->second.begin()->second);
    }
    void rollback() {
        for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
            std::string k = index_key(u->a.volkey, u->a.host);
            switch (u->what) {
            case Undo::kAdded:
                s_.by_vol[u->a.volkey].erase(u->seq);
                s_.index.erase(k);
                break;
            case Undo::kReplaced: s_.by_vol[u->a.volkey][u->seq] = u->a; break;
            case Undo::kErased:
                s_.by_vol[u->a.volkey].emplace(u->seq, u->a);
                s_.index[k] = u->seq;
                break;
            }
        }
        undo_.clear();
    }

private:
    struct Undo {
        enum { kAdded, kReplaced, kErased } what;
        uint64_t seq;
        Assign a;  // added: the entry; replaced, erased: the entry before
    };
    DgStore& s_;
    std::vector<Undo> undo_;
};

// Applies one record of a change; 0 or the error number that refuses it.
int apply(Change& c, uint32_t op, const Assign& r) {
    Assign* a = c.find(r.volkey, r.host);
    switch (op) {
    case ASSIGN_OP_ADD:
        if (a) return EEXIST;
        c.add(r);
        break;
    case ASSIGN_OP_REPLACE:
    case ASSIGN_OP_DELETE:
        if (!a) return ENOENT;
        if (op == ASSIGN_OP_REPLACE)
            c.replace(a, r);
        else
            c.erase(a);
        break;
    case ASSIGN_OP_FORCE_DELETE:
        if (a) c.erase(a);
        break;
    default:  // forced add, forced replace, set: make it so
        if (a)
            c.replace(a, r);
        else
            c.add(r);
        break;
    }
    return 0;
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

    Change c(store[uint32_t(dg)]);
    if (op == ASSIGN_OP_SET || op == ASSIGN_OP_FORCE_SET) {
        // The request's records become the whole list of each volume named.
        std::unordered_set<uint32_t> cleared;
        for (const Assign& r : recs)
            if (cleared.insert(r.volkey).second) c.erase_volume(r.volkey);
    }
    for (const Assign& r : recs) {
        int err = apply(c, op, r);
        if (err != 0) {
            c.rollback();
            rp.status = err;
            return;
        }
    }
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
    const DgStore& ds = store[uint32_t(dg)];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t key;
        ztsim::get_u32(rq, sizeof(AssignmentQuery) + 4 * size_t(i), &key);
        auto vol = ds.by_vol.find(key);
        if (vol == ds.by_vol.end()) continue;
        for (const auto& entry : vol->second) {
            const Assign& a = entry.second;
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
