// ztexport list: query the assignments of the volumes of one or all SAN disk
// groups (request 174) and print them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clntipc.h"
#include "dglink.h"
#include "dgops.h"
#include "dgsup.h"
#include "die.h"
#include "getrec.h"
#include "volexport.h"
#include "volfatal.h"
#include "volname.h"
#include "volpfmt.h"

namespace ztexport {

// Zero until the listing header is printed or -q suppresses it. It is shared across every disk
// group of one run, so the header appears at most once.
int q_flag = 0;

namespace {

// The listing's policy and state words are held in fields of 7 characters;
// a longer catalogue text is cut there.
constexpr size_t kWordLen = 7;

// Copies a catalogue text, or dflt when the catalogue has none, cut at kWordLen characters;
// callers pass buffers of kWordLen + 1.
const char* word(const char* key, const char* dflt, char* buf) {
    vol_field_copy(buf, gettxt(key, dflt), kWordLen);
    return buf;
}

// Inverts the table of policy_pair: access 3 shows RW, access 1 with limit 1 shows RO, access 1
// alone shows R, and limit 1 alone shows RR. Anything else shows NONE; limit 3 with access 0, for
// example, gives NONE.
const char* policy_word(const AssignmentRecord* r, char* buf) {
    if (r->ar_policy_access == 3) return word("ztvm.mesg:5460", "RW", buf);
    if (r->ar_policy_access == 1 && r->ar_policy_limit == 1) return word("ztvm.mesg:5458", "RO", buf);
    if (r->ar_policy_access == 1) return word("ztvm.mesg:5457", "R", buf);
    if (r->ar_policy_limit == 1) return word("ztvm.mesg:5459", "RR", buf);
    return word("ztvm.mesg:5450", "NONE", buf);
}

// For an active state the word is raised step by step: READ and WRITE together show RW, and
// neither bit shows NONE. An inactive state shows DIS only when it equals ASSIGN_ST_DISABLED
// exactly; otherwise it shows a dash.
const char* state_word(uint32_t st, char* buf) {
    if (st & ASSIGN_ST_ACTIVE) {
        const char* w = word("ztvm.mesg:5450", "NONE", buf);
        if (st & ASSIGN_ST_READ) w = word("ztvm.mesg:5457", "R", buf);
        if (st & ASSIGN_ST_WRITE) w = word("ztvm.mesg:5460", "RW", buf);
        return w;
    }
    if (st == ASSIGN_ST_DISABLED) return word("ztvm.mesg:5427", "DIS", buf);
    return "-";
}

// Sends the query; the reply block is the caller's. Never returns on failure.
void* get_assigns(const void* query, size_t len, size_t* rlen) {
    struct iovec iov = {const_cast<void*>(query), len};
    // The reply's length comes back through rlen. On failure the daemon's reason is printed, and
    // vol_errno becomes the exit status.
    void* r = _vol_send_alloc_resp_len(VOLREQ_ASSIGN_QUERY, &iov, 1, rlen);
    if (r == nullptr) {
        int err = vol_errno;
        volpfmt(stderr, VOLPFMT_ERROR, ":5367: ztexport %s\n", vol_copy_volerror(err));
        die_code(err);
    }
    return r;
}

bool layered(const volrec* v) { return (v->v_flags & VOL_V_LAYERED) != 0; }

// Lists every SAN disk group in sorted order. Each group is made current with dgsetup so that
// getvols reads its volumes, and a group with no volumes prints nothing, not even the header.
void list_all_dgs() {
    dgcfg_all* cfg = dg_getconfig_all(0x10);
    // volfatal ends the process.
    if (cfg == nullptr) volfatal();
    dgcfg_all_sort(cfg);
    for (uint32_t i = 0; i < cfg->ca_ndg; i++) {
        const dgcfg* c = dgcfg_all_dg(cfg, i);
        if (!(c->cf_dg.dg_flags & DG_FLAG_SAN)) continue;
        char name[33];
        vol_field_copy(name, c->cf_dg.dg_name, sizeof c->cf_dg.dg_name);
        const dgrec* dg = dgsetup(name, 1);
        volrec* vols = nullptr;
        int nv = getvols(&vols, 0, nullptr);
        if (nv > 0) get_and_print_assigns(dg, nv, vols);
        free(vols);
    }
    free(cfg);
}

}  // namespace

// Queries only the volumes that are neither layered nor marked VOL_V_NOASSIGN, then prints each
// reply record as one line under the header.
int get_and_print_assigns(const dgrec* dg, int n, const volrec* vols) {
    // The head is 20 bytes while only 16 + 8 * count go out: room for both.
    size_t sendlen = assign_query_len(uint32_t(n));
    size_t room = sizeof(AssignmentQuery) + size_t(n) * sizeof(uint32_t);
    if (room < sendlen) room = sendlen;
    AssignmentQuery* q = static_cast<AssignmentQuery*>(xmalloc(room));
    uint32_t* keys = reinterpret_cast<uint32_t*>(q + 1);
    uint32_t count = 0;
    for (int i = 0; i < n; i++)
        if (!layered(&vols[i]) && !(vols[i].v_flags & VOL_V_NOASSIGN)) keys[count++] = vols[i].v_key;
    q->qq_dgkey[0] = dg->dg_key[0];
    q->qq_dgkey[1] = dg->dg_key[1];
    q->qq_count = count;
    size_t rlen = 0;
    // The query goes out with the filtered count, so its length can be smaller than the buffer.
    unsigned char* reply = static_cast<unsigned char*>(get_assigns(q, assign_query_len(count), &rlen));
    free(q);

    // When q_flag is already set, by -q or by an earlier group, no header is printed.
    if (!q_flag) {
        fputs(gettxt("ztvm.mesg:5342",
                     " DISK GROUP      VOLUME          VOLUME CLIENT                   POLICY STATE\n"),
              stdout);
        q_flag = 1;
    }
    // Trust the reply's count only as far as the block holds records.
    size_t nrec = 0;
    if (rlen >= sizeof(AssignmentReplyHead)) {
        AssignmentReplyHead h;
        memcpy(&h, reply, sizeof h);
        // Example: a block holding a head and two and a half records, with qr_count 5, yields nrec
        // 2.
        nrec = (rlen - sizeof h) / sizeof(AssignmentRecord);
        if (h.qr_count < nrec) nrec = h.qr_count;
    }
    char dgname[33];
    vol_field_copy(dgname, dg->dg_name, sizeof dg->dg_name);
    for (size_t i = 0; i < nrec; i++) {
        AssignmentRecord r;
        memcpy(&r, reply + sizeof(AssignmentReplyHead) + i * sizeof r, sizeof r);
        const volrec* v = nullptr;
        // Each record is matched back to the caller's volume array by key to find its name.
        for (int k = 0; k < n && v == nullptr; k++)
            if (vols[k].v_key == r.ar_volkey) v = &vols[k];
        // A key that is not in the array ends the program with status 7, after the lines already
        // printed are flushed.
        if (v == nullptr) {
            fflush(stdout);
            die(7);
        }
        char vname[33], host[ASSIGN_HOSTLEN + 1], pw[kWordLen + 1], sw[kWordLen + 1];
        vol_field_copy(vname, v->v_name, sizeof v->v_name);
        vol_field_copy(host, r.ar_host, sizeof r.ar_host);
        // Disk group, volume and client are padded to 15, 15 and 31 columns; policy and state are
        // padded to 6 and 4.
        printf(" %-15s %-15s %-31s %-6s %-4s\n", dgname, vname, host, policy_word(&r, pw), state_word(r.ar_state, sw));
    }
    free(reply);
    return 0;
}

int do_list(action* ap, int argc, char** argv) {
    // With no volume arguments and no -g, every SAN disk group is listed.
    if (argc == 0 && g_diskgroup == nullptr) {
        list_all_dgs();
        return 0;
    }
    const dgrec* dg = dgsetup(g_diskgroup, 1);
    volrec* vols = nullptr;
    // Without arguments, all volumes of the group are fetched. With arguments, the check below
    // reads vols[i] as the record for argv[i].
    int n = getvols(&vols, argc, argc > 0 ? argv : nullptr);
    bool bad = false;
    // Every unknown or layered name is reported before the single exit with status 11.
    for (int i = 0; i < argc && i < n; i++) {
        if (vols[i].v_name[0] == '\0') {
            volpfmt(stderr, VOLPFMT_ERROR, ":1249:Volume %s not in configuration\n", argv[i]);
            bad = true;
        } else if (layered(&vols[i])) {
            volpfmt(stderr, VOLPFMT_ERROR, ":5476:Volume %s is layered\n", argv[i]);
            bad = true;
        }
    }
    if (bad) die(11);
    get_and_print_assigns(dg, n, vols);
    free(vols);
    return 0;
}

}  // namespace ztexport
