// ztexport: the change keywords (add, replace, delete, set), the export
// switch (init), host-name completion and the lookup of volumes by GUID.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "clntipc.h"
#include "dgops.h"
#include "dgsup.h"
#include "die.h"
#include "getrec.h"
#include "vol_number.h"
#include "volexport.h"
#include "volguid.h"
#include "volname.h"
#include "volpfmt.h"

namespace ztexport {

namespace {

// Separators of a volume or client list.
const char kListSep[] = ", \t\n";

// Names split out of one list argument; the names point into a private copy.
struct NameList {
    // Pointers to the names. Each points into text or, after the GUID lookup, to a separate copy.
    char** v = nullptr;
    // Number of names held in v.
    size_t n = 0;
    size_t cap = 0;
    // Writable copy of the argument, which strtok_r cuts in place. textlen is its length;
    // list_free uses it to tell the list's own pieces from replaced names.
    char* text = nullptr;
    size_t textlen = 0;
};

// Grows v by doubling from 8 slots, so the ninth name takes it from 8 to 16. A size overflow or a
// failed realloc ends the program through nomem.
void list_push(NameList* l, char* name) {
    if (l->n == l->cap) {
        size_t cap = l->cap ? l->cap * 2 : 8;
        if (cap > SIZE_MAX / sizeof(char*)) nomem();
        char** nv = static_cast<char**>(realloc(l->v, cap * sizeof(char*)));
        if (nv == nullptr) nomem();
        l->v = nv;
        l->cap = cap;
    }
    l->v[l->n++] = name;
}

// Splits a list at commas, blanks, tabs and newlines; empty pieces drop out.
void split_list(const char* arg, NameList* l) {
    // strtok_r writes a terminator after each piece, so the names need no copies of their own. A
    // list made only of separators yields no names.
    l->text = copystr(arg);
    l->textlen = strlen(arg);
    char* save = nullptr;
    for (char* t = strtok_r(l->text, kListSep, &save); t; t = strtok_r(nullptr, kListSep, &save))
        list_push(l, t);
}

// Releases a list, including names the GUID lookup put in place of a piece
// of the list's own text.
void list_free(NameList* l) {
    // A pointer outside the range of text was put there by find_vol_guids with copystr and is
    // freed on its own. Pieces of text are released together with text.
    uintptr_t lo = reinterpret_cast<uintptr_t>(l->text), hi = lo + l->textlen;
    for (size_t i = 0; i < l->n; i++) {
        uintptr_t p = reinterpret_cast<uintptr_t>(l->v[i]);
        if (p < lo || p > hi) free(l->v[i]);
    }
    free(l->v);
    free(l->text);
}

// Lowercases in place; the cast keeps bytes above 127 valid for tolower.
void lower(char* s) {
    for (; *s; s++) *s = char(tolower(static_cast<unsigned char>(*s)));
}

// Largest record count whose request still fits one frame (12-byte frame
// header, 16-byte request head).
constexpr uint64_t kMaxRecords = (uint64_t(UINT32_MAX) - 12 - sizeof(AssignmentRequest)) /
                                 sizeof(AssignmentRecord);

// Adds a × b records to *total; three volumes and two clients, for example, add six. A sum over
// kMaxRecords ends the program through nomem.
void add_count(uint64_t* total, size_t a, size_t b) {
    // Each factor is bounded by the length of one argument, so the product
    // cannot wrap 64 bits; the sum is checked against the frame limit.
    uint64_t p = uint64_t(a) * uint64_t(b);
    if (p > kMaxRecords || *total > kMaxRecords - p) nomem();
    *total += p;
}

// The volume record of a name in the current disk group; ":5365:" and exit
// 11 when it has none.
uint32_t volume_key(const char* name) {
    // Looks up the name in the disk group last set by dgsetup.
    volrec* v = getvolrec(name);
    if (v == nullptr) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5365: volume %s not found\n", name);
        die(11);
    }
    return v->v_key;
}

// The disk-group key is read from global_dgrec, so dgsetup must run first. change_len has already
// bounded count, so the uint32_t cast cannot cut it.
AssignmentRequest* new_request(int op, uint64_t count, size_t* len) {
    *len = change_len(count);
    AssignmentRequest* rq = static_cast<AssignmentRequest*>(xmalloc(*len));
    rq->aq_op = uint32_t(op);
    rq->aq_dgkey[0] = global_dgrec->dg_key[0];
    rq->aq_dgkey[1] = global_dgrec->dg_key[1];
    rq->aq_count = uint32_t(count);
    return rq;
}

// The records follow the request head directly, in the same block.
AssignmentRecord* records_of(AssignmentRequest* rq) {
    return reinterpret_cast<AssignmentRecord*>(rq + 1);
}

// Host completion can end the program when the client name does not fit.
void fill_record(AssignmentRecord* r, uint32_t key, const char* client, uint32_t limit, uint32_t access) {
    r->ar_volkey = key;
    get_host_name(client, r->ar_host);
    r->ar_policy_limit = limit;
    r->ar_policy_access = access;
    r->ar_state = 0;
}

// One argument group: the volume list, the client list and, except for deletes, the policy pair.
// For a delete the pair stays zero, as xmalloc left it.
struct ChangeGroup {
    NameList vols;
    NameList clients;
    uint32_t limit;
    uint32_t access;
};

}  // namespace

// Rejecting counts over kMaxRecords keeps the multiplication within size_t and the request within
// one frame.
size_t change_len(uint64_t count) {
    if (count > kMaxRecords) nomem();
    return sizeof(AssignmentRequest) + size_t(count) * sizeof(AssignmentRecord);
}

// Upper-cases the word into up before searching the table, so "ro" matches RO and gives limit 1,
// access 1. A word of eight or more characters fails before any copying.
bool policy_pair(const char* word, uint32_t* limit, uint32_t* access) {
    static const struct {
        const char* word;
        uint32_t limit, access;
    } kPolicies[] = {{"R", 3, 1}, {"RO", 1, 1}, {"RR", 1, 0}, {"RW", 3, 3}, {"NONE", 3, 0}};
    char up[8];
    size_t n = strlen(word);
    if (n >= sizeof up) return false;
    for (size_t i = 0; i < n; i++) up[i] = char(toupper(static_cast<unsigned char>(word[i])));
    up[n] = '\0';
    for (const auto& p : kPolicies) {
        if (strcmp(up, p.word) == 0) {
            *limit = p.limit;
            *access = p.access;
            return true;
        }
    }
    return false;
}

// A dotted name is taken as complete; any other name gets a dot and the domain appended. Both
// forms are lower-cased at the end.
int get_host_name(const char* name, char host[ASSIGN_HOSTLEN]) {
    size_t n = strlen(name);
    if (strchr(name, '.') != nullptr) {
        // A dotted name needs room for its terminator, so it must be shorter than ASSIGN_HOSTLEN.
        if (n >= ASSIGN_HOSTLEN) {
            volpfmt(stderr, VOLPFMT_ERROR, ":5452:Node name length should be less than %d\n", ASSIGN_HOSTLEN);
            die(1);
        }
        memcpy(host, name, n + 1);
    } else {
        // The secure RPC domain; the system reports an unset one as "(none)".
        char dom[256];
        // One byte is held back and set below, so the domain is terminated even when the call
        // truncates it.
        bool ok = getdomainname(dom, sizeof dom - 1) == 0;
        dom[sizeof dom - 1] = '\0';
        // An unset domain becomes empty, which leaves the name with a trailing dot.
        if (ok && strcmp(dom, "(none)") == 0) dom[0] = '\0';
        size_t d = ok ? strlen(dom) : 0;
        // The room needed is name, dot, domain and terminator: node1 in domain lab takes 5 + 1 + 3
        // + 1 = 10 bytes. A failed domain query is reported as a length error.
        if (!ok || n + 1 + d + 1 > ASSIGN_HOSTLEN) {
            volpfmt(stderr, VOLPFMT_ERROR, ":5445:Hostname length should be less than %d\n", ASSIGN_HOSTLEN);
            die(1);
        }
        memcpy(host, name, n);
        host[n] = '.';
        memcpy(host + n + 1, dom, d + 1);
    }
    lower(host);
    return 0;
}

// Returns the first match in the order of cfg, searching only SAN disk groups that carry a volume
// array. *dg is set only on a match.
const volrec* guid_lookup(const dgcfg_all* cfg, const vol_guid* g, const dgrec** dg) {
    for (uint32_t i = 0; i < cfg->ca_ndg; i++) {
        const dgcfg* c = dgcfg_all_dg(cfg, i);
        if (!(c->cf_dg.dg_flags & DG_FLAG_SAN) || c->cf_vols == nullptr) continue;
        for (uint32_t j = 0; j < c->cf_nvol; j++) {
            if (vol_guid_compare(&c->cf_vols[j].v_guid, g) == 0) {
                *dg = &c->cf_dg;
                return &c->cf_vols[j];
            }
        }
    }
    return nullptr;
}

int find_vol_guids(char** v, int first, int last) {
    // Failing to get the configuration is only a warning with result 1, which make_change turns
    // into a usage error.
    dgcfg_all* cfg = dg_getconfig_all(CFG_RECS | 0x10 | CFG_VOL);
    if (cfg == nullptr) {
        volpfmt(stderr, VOLPFMT_WARNING, ":5361: no disk group found\n");
        return 1;
    }
    static const vol_guid zero{};
    for (int i = first; i <= last; i++) {
        vol_guid g = strtovolguid(v[i], nullptr);
        if (memcmp(&g, &zero, sizeof g) == 0) continue;  // a volume name
        const dgrec* dg = nullptr;
        const volrec* vol = guid_lookup(cfg, &g, &dg);
        if (vol == nullptr) continue;  // left as typed: fails the name check later
        char dgname[33], vname[33];
        vol_field_copy(dgname, dg->dg_name2, sizeof dg->dg_name2);
        vol_field_copy(vname, vol->v_name, sizeof vol->v_name);
        // The first resolved GUID fixes g_diskgroup when -g was not given. A later GUID in another
        // group stops the lookup with result 1, and names replaced before it stay replaced.
        if (g_diskgroup != nullptr && strcmp(g_diskgroup, dgname) != 0) {
            volpfmt(stderr, VOLPFMT_WARNING, ":5364: only one dg allowed\n");
            free(cfg);
            return 1;
        }
        if (g_diskgroup == nullptr) g_diskgroup = copystr(dgname);
        // The new copy lies outside the list's text, so list_free frees it later.
        v[i] = copystr(vname);
    }
    free(cfg);
    return 0;
}

// Codes 2 and 17 get fixed texts; any other code is described by vol_copy_volerror.
int send_change(void* req, size_t len) {
    struct iovec iov = {req, len};
    if (_vol_send(VOLREQ_ASSIGN_CHANGE, &iov, 1, nullptr, 0) == 0) return 0;
    int err = vol_errno;
    const char* text = err == 2    ? "Entry not found"
                       : err == 17 ? "Entry already exists"
                                   : vol_copy_volerror(err);
    volpfmt(stderr, VOLPFMT_ERROR, ":0: %s\n", text);
    return err;
}

// Arguments come in groups of three (volume list, client list, policy) or, for deletes, two. Each
// group contributes volumes × clients records, in group, volume, client order.
int make_change(action* ap, int argc, char** argv, int op) {
    bool del = op == ASSIGN_OP_DELETE || op == ASSIGN_OP_FORCE_DELETE;
    int per = del ? 2 : 3;
    if (argc < per) usage();
    // Example: add with six arguments gives two groups. Seven arguments leave one over, which
    // fails the check after the loop.
    size_t ngroups = size_t(argc / per);
    ChangeGroup* groups = static_cast<ChangeGroup*>(xmalloc(ngroups * sizeof(ChangeGroup)));
    uint64_t count = 0;
    size_t g = 0;
    int i = 0;
    for (; argc - i >= per; i += per, g++) {
        ChangeGroup* cg = &groups[g];
        split_list(argv[i], &cg->vols);
        // GUID texts may set g_diskgroup, so every group is parsed before dgsetup selects the disk
        // group.
        if (find_vol_guids(cg->vols.v, 0, int(cg->vols.n) - 1) != 0) usage();
        split_list(argv[i + 1], &cg->clients);
        // Clients are lowered here as well as after completion in get_host_name.
        for (size_t c = 0; c < cg->clients.n; c++) lower(cg->clients.v[c]);
        if (!del && !policy_pair(argv[i + 2], &cg->limit, &cg->access)) usage();
        add_count(&count, cg->vols.n, cg->clients.n);
    }
    if (i != argc) usage();

    dgsetup(g_diskgroup, 1);
    size_t len;
    AssignmentRequest* rq = new_request(op, count, &len);
    AssignmentRecord* r = records_of(rq);
    for (size_t k = 0; k < g; k++) {
        const ChangeGroup* cg = &groups[k];
        for (size_t v = 0; v < cg->vols.n; v++) {
            // An unknown volume ends the program with status 11 before anything is sent.
            uint32_t key = volume_key(cg->vols.v[v]);
            for (size_t c = 0; c < cg->clients.n; c++) fill_record(r++, key, cg->clients.v[c], cg->limit, cg->access);
        }
    }
    // All records go out in one request. On failure the daemon's code becomes the exit status.
    int err = send_change(rq, len);
    if (err != 0) die_code(err);
    free(rq);
    for (size_t k = 0; k < g; k++) {
        list_free(&groups[k].vols);
        list_free(&groups[k].clients);
    }
    free(groups);
    return 0;
}

// Every volume of the single list gets every client of every (client list, policy) pair. Two
// volumes with pairs of one and two clients, for example, give six records.
int do_set(action* ap, int argc, char** argv) {
    // A volume list and whole (client list, policy) pairs only.
    if (argc < 3 || (argc - 1) % 2 != 0) usage();
    NameList vols;
    split_list(argv[0], &vols);
    // Example: argc 5 gives two pairs.
    size_t npairs = size_t(argc - 1) / 2;
    ChangeGroup* pairs = static_cast<ChangeGroup*>(xmalloc(npairs * sizeof(ChangeGroup)));
    uint64_t clients = 0;
    for (size_t p = 0; p < npairs; p++) {
        ChangeGroup* pg = &pairs[p];
        split_list(argv[1 + 2 * p], &pg->clients);
        for (size_t c = 0; c < pg->clients.n; c++) lower(pg->clients.v[c]);
        if (!policy_pair(argv[2 + 2 * p], &pg->limit, &pg->access)) usage();
        // Adding each client count times one keeps the running total checked against the frame
        // limit.
        add_count(&clients, pg->clients.n, 1);
    }
    uint64_t count = 0;
    add_count(&count, vols.n, size_t(clients));

    dgsetup(g_diskgroup, 1);
    size_t len;
    // -f turns the set into ASSIGN_OP_FORCE_SET.
    AssignmentRequest* rq = new_request(f_force ? ASSIGN_OP_FORCE_SET : ASSIGN_OP_SET, count, &len);
    AssignmentRecord* r = records_of(rq);
    for (size_t v = 0; v < vols.n; v++) {
        uint32_t key = volume_key(vols.v[v]);
        for (size_t p = 0; p < npairs; p++)
            for (size_t c = 0; c < pairs[p].clients.n; c++)
                fill_record(r++, key, pairs[p].clients.v[c], pairs[p].limit, pairs[p].access);
    }
    int err = send_change(rq, len);
    if (err != 0) die_code(err);
    free(rq);
    for (size_t p = 0; p < npairs; p++) list_free(&pairs[p].clients);
    free(pairs);
    list_free(&vols);
    return 0;
}

int do_init(action* ap, int argc, char** argv) {
    // At most three characters are accepted, so word holds the upper-cased text and its
    // terminator; the loop copies through the terminator.
    if (argc < 1 || strlen(argv[0]) > 3) usage();
    char word[4];
    for (size_t i = 0; i <= strlen(argv[0]); i++) word[i] = char(toupper(static_cast<unsigned char>(argv[0][i])));
    uint32_t on;
    // ON or OFF, in any case; anything else is a usage error.
    if (strcmp(word, "ON") == 0)
        on = 1;
    else if (strcmp(word, "OFF") == 0)
        on = 0;
    else
        usage();
    struct iovec iov = {&on, sizeof on};
    // The flag goes out as one 32-bit value. A failed send ends the program with status 255.
    if (_vol_send(VOLREQ_ASSIGN_EXPORT, &iov, 1, nullptr, 0) != 0) die(255);
    return 0;
}

}  // namespace ztexport
