// Record fetching for commands: all-or-named arrays, single records, child
// lists with grow-and-retry. The record families differ only in request,
// record size and texts, so each family is one generic routine over a table.
//
// The failure path may longjmp to trans_jump across these frames: the code
// here keeps to plain C objects (no destructors to skip).
#include <limits.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "die.h"
#include "getrec.h"
#include "libcmd_int.h"
#include "vol_error.h"
#include "volfatal.h"
#include "volname.h"
#include "volpfmt.h"
#include "volrecget.h"

namespace {

// Untyped signatures, so one generic routine can call any family's request through a table entry.
typedef int (*byname_fn)(const recname*, void*, int);
typedef int (*children_fn)(const char*, void*, int);

// Casts the untyped buffer back to R and calls F; each instantiation for a record type becomes one
// table entry.
template <class R, int (*F)(const recname*, R*, int)>
int byname(const recname* n, void* r, int c) {
    return F(n, (R*)r, c);
}

template <class R, int (*F)(const char*, R*, int)>
int kids(const char* parent, void* r, int c) {
    return F(parent, (R*)r, c);
}

// A failed request: back to the transaction's restart point, or the end.
[[noreturn]] void request_failed(void) {
    // Inside an open transaction (trans_state 2) the failure unwinds to trans_jump with -1;
    // otherwise volfatal reports it and ends the program.
    if (trans_state == 2) longjmp(trans_jump, -1);
    volfatal();
}

void check_name(char* dst, const char* name, const char* badname) {
    // vol_set_name fills the fixed-width dst with a limit of 31; a rejected name prints badname
    // with the name and vol_errstr, then ends with status 2.
    if (vol_set_name(dst, name, 31) < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, badname, name, vol_errstr);
        die(2);
    }
}

// Clamps so that an unsigned count never turns negative as an int: 0x80000000 becomes INT_MAX,
// while 12 stays 12.
int count_of(uint32_t word) { return word > (uint32_t)INT_MAX ? INT_MAX : (int)word; }

// ---- all or named records of one type ----

struct family1 {
    // Index into the summary's sum_count array, giving how many records of this type exist.
    int sumword;
    // Record type number passed to vol_name when every name is listed.
    int nametype;
    size_t recsize;
    byname_fn get;
    const char* badname;
};

// With count 0, the summary gives the count, vol_name lists the names and all of them are fetched;
// otherwise each given name is checked in turn. For example, a summary of 5 volumes with only 3
// names listed fetches and returns 3 records.
int fetch_records(void** out, int count, char** names, const family1* f) {
    int given = count;
    if (count == 0) {
        sumrec sum;
        if (vol_summary(&sum) < 0) volfatal();
        count = count_of(sum.sum_count[f->sumword]);
    }
    recname* list = namealloc((size_t)(count < 0 ? 0 : count));
    if (given == 0) {
        int n = vol_name(list, f->nametype, count);
        if (n < 0) request_failed();
        // A shorter name list shrinks count, so the array, the request and the return value all
        // match the names actually listed.
        if (n < count) count = n;
    } else {
        for (int i = 0; i < count; i++) check_name(list[i], names[i], f->badname);
    }
    // *out gets the array before the request, so the array belongs to the caller even when
    // request_failed jumps away.
    void* recs = xmallocarray((size_t)count, f->recsize);
    *out = recs;
    if (f->get(list, recs, count) < 0) request_failed();
    free(list);
    return count;
}

const family1 f_vols = {SUM_VOL, 4, sizeof(volrec), byname<volrec, vol_get>, ":1287:Volume %s: %s\n"};
const family1 f_plexes = {SUM_PLEX, 3, sizeof(plexrec), byname<plexrec, plex_get>, ":869:Plex %s: %s\n"};
const family1 f_sds = {SUM_SD, 2, sizeof(sdrec), byname<sdrec, sd_get>, ":1005:Subdisk %s: %s\n"};
const family1 f_disks = {SUM_DM, 17, sizeof(dmrec), byname<dmrec, dm_get>, ":558:Disk %s: %s\n"};
const family1 f_rvols = {SUM_RVG, 9, sizeof(rvolrec), byname<rvolrec, rvg_get>, ":3597:Rvg %s: %s\n"};
const family1 f_reps = {SUM_RLINK, 8, sizeof(reprec), byname<reprec, rlink_get>, ":3556:Rlink %s: %s\n"};
const family1 f_stpools = {SUM_STPOOL, 10, sizeof(stpoolrec), byname<stpoolrec, stpool_get>, ":6834:StPool %s: %s\n"};
const family1 f_vsets = {SUM_VSET, 11, sizeof(vsetrec), byname<vsetrec, vset_get>, ":7112:Volume Set %s: %s\n"};
const family1 f_caches = {SUM_CACHE, 5, sizeof(cacherec), byname<cacherec, cache_get>, ":7195:Cache %s: %s\n"};

// ---- one record by name ----

// Fetches one record through a plain by-name stub into buf.
void* fetch_one(const char* name, void* buf, byname_fn get, const char* badname) {
    recname n;
    check_name(n, name, badname);
    int got = get(&n, buf, 1);
    if (got < 0) request_failed();
    // A result of 0 means the group has no such record, so the caller gets null rather than the
    // buffer.
    return got == 0 ? nullptr : buf;
}

// The same through a one-record fetch function of the client library, whose
// positive result is an exit status.
typedef int (*fetch_fn)(const char*, void*, int*);
template <class R, int (*F)(const char*, R*, int*)>
int fetch(const char* n, void* r, int* c) {
    return F(n, (R*)r, c);
}

// Unlike fetch_one, a positive library result is an exit status and ends the program through die;
// whether a record exists comes from found, not from rc.
void* fetch_one_lib(const char* name, void* buf, fetch_fn get, const char* badname) {
    recname n;
    check_name(n, name, badname);
    int found = 0;
    int rc = get(n, buf, &found);
    if (rc > 0) die(rc);
    if (rc < 0) request_failed();
    return found == 0 ? nullptr : buf;
}

// ---- child lists ----

void set_context(int kind, const char* parent) {
    // Marks the operation as 6, "getting associations of", with the kind and parent name, so a
    // failure report names the parent. Exactly 32 bytes are copied, so parent must have that many
    // readable bytes.
    trans_op_req = 6;
    trans_rec_type = kind;
    memcpy(trans_op_name1, parent, 32);
    trans_op_name1[31] = '\0';
}

struct family3 {
    int kind;
    // Room for the first attempt when the parent record stores a child count of 0.
    int start;
    size_t recsize;
    children_fn get;
    // Whether error 22 inside a transaction unwinds to trans_jump instead of returning -1.
    bool jump_on_22;
};

// The parent's stored child count sizes the first array; a request that answers with more children
// than there is room for gets a fresh array of that size and is asked again. For example, a volume
// set recording 2 volumes that now holds 3 answers 3, is retried with room 3 and returns 3.
int fetch_children(const char* parent_field, uint32_t parent_count, void** out, const family3* f) {
    char parent[33];
    vol_field_copy(parent, parent_field, sizeof(recname));
    set_context(f->kind, parent);
    int room = parent_count ? count_of(parent_count) : f->start;
    void* recs = xmallocarray((size_t)room, f->recsize);
    int n = f->get(parent, recs, room);
    // Repeats while the count keeps growing between attempts; a reply that fits, or a negative
    // error, ends the loop.
    while (n > room) {
        free(recs);
        room = n;
        recs = xmallocarray((size_t)room, f->recsize);
        n = f->get(parent, recs, room);
    }
    if (n < 0) {
        free(recs);
        // On every failure the array is freed and *out is left untouched.
        if (f->jump_on_22 && vol_errno == 22 && trans_state == 2) longjmp(trans_jump, -1);
        return -1;
    }
    *out = recs;
    return n;
}

const family3 c_vsetvols = {6, 1, sizeof(volrec), kids<volrec, vset_get_vols>, true};
const family3 c_datavols = {1, 1, sizeof(volrec), kids<volrec, rvg_get_datavol>, true};
const family3 c_replicas = {1, 1, sizeof(reprec), kids<reprec, rvg_get_rlink>, true};
// The same lists fetched as members of a whole group never jump: the group
// fetch releases what it holds and reports -1 instead.
const family3 c_member_datavols = {1, 1, sizeof(volrec), kids<volrec, rvg_get_datavol>, false};
const family3 c_member_replicas = {1, 1, sizeof(reprec), kids<reprec, rvg_get_rlink>, false};
// Storage pool lists start with room for 4 and never jump, so getstpoolhier sees -1 when a request
// fails.
const family3 c_spdms = {7, 4, sizeof(dmrec), kids<dmrec, stpool_get_dm>, false};
const family3 c_spspares = {7, 4, sizeof(dmrec), kids<dmrec, stpool_get_spare>, false};
const family3 c_spvols = {7, 4, sizeof(volrec), kids<volrec, stpool_get_vol>, false};
const family3 c_spinfos = {7, 4, sizeof(inforec), kids<inforec, stpool_get_info>, false};

}  // namespace

// Each public wrapper casts its typed out pointer to void** and picks its family; the array
// becomes the caller's.
int getvols(volrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_vols); }
int getplexes(plexrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_plexes); }
int getsds(sdrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_sds); }
int getdisks(dmrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_disks); }
int getrvols(rvolrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_rvols); }
int getreps(reprec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_reps); }
int getstpools(stpoolrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_stpools); }
int getvsets(vsetrec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_vsets); }
int getcaches(cacherec** o, int c, char** n) { return fetch_records((void**)o, c, n, &f_caches); }

volrec* getvolrec(const char* name) {
    static volrec buf;
    // Goes through the client library, so a positive library result ends the program with that
    // status, unlike the by-name getters.
    return (volrec*)fetch_one_lib(name, &buf, fetch<volrec, ztvm_getvolrec>, ":1287:Volume %s: %s\n");
}

volrec* getcachevolrec(const cacherec* c) {
    static volrec buf;
    char name[33];
    // The volume name field is copied into a terminated buffer before it is validated and looked
    // up.
    vol_field_copy(name, c->c_volname, sizeof(recname));
    return (volrec*)fetch_one(name, &buf, byname<volrec, vol_get>, ":1287:Volume %s: %s\n");
}

volrec* getdcovolrec(const dcorec* d) {
    static volrec buf;
    char name[33];
    vol_field_copy(name, d->dco_volname, sizeof(recname));
    return (volrec*)fetch_one(name, &buf, byname<volrec, vol_get>, ":1287:Volume %s: %s\n");
}

// Each expansion defines its own static buffer, so two getters never share one, but a second call
// of the same getter overwrites the first result.
#define ZT_GETTER(fn, rec, stub, msg)                                     \
    rec* fn(const char* name) {                                           \
        static rec buf;                                                   \
        return (rec*)fetch_one(name, &buf, byname<rec, stub>, msg);       \
    }

ZT_GETTER(getplexrec, plexrec, plex_get, ":869:Plex %s: %s\n")
ZT_GETTER(getsdrec, sdrec, sd_get, ":1005:Subdisk %s: %s\n")
ZT_GETTER(getdmrec, dmrec, dm_get, ":558:Disk %s: %s\n")
ZT_GETTER(getdarec, darec, da_get, ":532:Device %s: %s\n")
ZT_GETTER(getrvolrec, rvolrec, rvg_get, ":3597:Rvg %s: %s\n")
ZT_GETTER(getreprec, reprec, rlink_get, ":3556:Rlink %s: %s\n")
ZT_GETTER(getstpoolrec, stpoolrec, stpool_get, ":6834:StPool %s: %s\n")
ZT_GETTER(getvsetrec, vsetrec, vset_get, ":7106:Volume set  %s: %s\n")
ZT_GETTER(getcacherec, cacherec, cache_get, ":7195:Cache %s: %s\n")
#undef ZT_GETTER

dcorec* getdcorec(const char* name) {
    static dcorec buf;
    return (dcorec*)fetch_one_lib(name, &buf, fetch<dcorec, ztvm_getdcorec>, ":4579:Dco %s: %s\n");
}

snaprec* getsnaprec(const char* name) {
    static snaprec buf;
    return (snaprec*)fetch_one_lib(name, &buf, fetch<snaprec, ztvm_getsnaprec>, ":4581:Snap %s: %s\n");
}

// Each wrapper passes the parent's stored child count as the first room, so an up-to-date count
// needs only a single request.
int getvsetvols(const vsetrec* v, volrec** o) { return fetch_children(v->vs_name, v->vs_nvol, (void**)o, &c_vsetvols); }
int getdatavols(const rvolrec* r, volrec** o) { return fetch_children(r->rv_name, r->rv_ndatavol, (void**)o, &c_datavols); }
int getreplicas(const rvolrec* r, reprec** o) { return fetch_children(r->rv_name, r->rv_nrlink, (void**)o, &c_replicas); }
int getstpooldms(const stpoolrec* s, dmrec** o) { return fetch_children(s->sp_name, s->sp_ndm, (void**)o, &c_spdms); }
int getstpoolspares(const stpoolrec* s, dmrec** o) { return fetch_children(s->sp_name, s->sp_nspare, (void**)o, &c_spspares); }
int getstpoolvols(const stpoolrec* s, volrec** o) { return fetch_children(s->sp_name, s->sp_nvol, (void**)o, &c_spvols); }
int getstpoolinfos(const stpoolrec* s, inforec** o) { return fetch_children(s->sp_name, s->sp_ninfo, (void**)o, &c_spinfos); }

int getvolhier(const volrec* v, plexrec** o) {
    // The context is set before the library call, so a failure report names this volume as the
    // parent.
    set_context(9, v->v_name);
    return ztvm_getvolhier(v, o);
}

int getplexhier(const plexrec* p, sdrec** o) {
    set_context(10, p->pl_name);
    return ztvm_getplexhier(p, o);
}

int getdcohier(const dcorec* d, snaprec** o) {
    set_context(3, d->dco_name);
    return ztvm_getdcohier(d, o);
}

namespace {

// The log volume, data volumes and rlinks of a group; frees what it made
// on failure.
int rvg_members(const rvolrec* rv, volrec** logvol, volrec** datavols, reprec** rlinks) {
    char name[33];
    vol_field_copy(name, rv->rv_name, sizeof(recname));
    volrec* lv = volalloc(1);
    // The log volume request must give 0 or 1 record, and anything else is a failure. Each later
    // failure frees what was allocated before it, and the out parameters are set only once all
    // three requests succeed.
    int n = rvg_get_logvol(name, lv, 1);
    if (n < 0 || n > 1) {
        free(lv);
        return -1;
    }
    volrec* dv = nullptr;
    int ndv = fetch_children(rv->rv_name, rv->rv_ndatavol, (void**)&dv, &c_member_datavols);
    if (ndv < 0) {
        free(lv);
        return -1;
    }
    reprec* rl = nullptr;
    int nrl = fetch_children(rv->rv_name, rv->rv_nrlink, (void**)&rl, &c_member_replicas);
    if (nrl < 0) {
        free(dv);
        free(lv);
        return -1;
    }
    *logvol = lv;
    *datavols = dv;
    *rlinks = rl;
    // The log volume is not counted here; callers add it.
    return ndv + nrl;
}

}  // namespace

int getrvolhier(const rvolrec* rv, volrec** logvol, volrec** datavols, reprec** rlinks) {
    set_context(1, rv->rv_name);
    int n = rvg_members(rv, logvol, datavols, rlinks);
    // Adds 1 for the log volume: 2 data volumes and 1 rlink give 4.
    return n < 0 ? -1 : n + 1;
}

int getrvolrec_hier(const char* name, rvolrec** rvg, volrec** logvol, volrec** datavols, reprec** rlinks) {
    // The operation and kind are set before the lookup; the parent name is filled in only once the
    // record is read.
    trans_op_req = 6;
    trans_rec_type = 1;
    recname n;
    check_name(n, name, ":3597:Rvg %s: %s\n");
    rvolrec* rv = rvolalloc(1);
    int got = rvg_get(&n, rv, 1);
    // Unlike the single-record getters, a failed lookup outside a transaction returns -1 instead
    // of ending the program.
    if (got < 0) {
        free(rv);
        if (trans_state == 2) longjmp(trans_jump, -1);
        return -1;
    }
    // A missing group returns 0 with no out parameter set.
    if (got == 0) {
        free(rv);
        return 0;
    }
    set_context(1, rv->rv_name);
    int m = rvg_members(rv, logvol, datavols, rlinks);
    if (m < 0) {
        free(rv);
        return -1;
    }
    *rvg = rv;
    // Counts the group record and the log volume: 2 data volumes and 1 rlink give 5.
    return 2 + m;
}

int getstpoolhier(const stpoolrec* sp, dmrec** dms, dmrec** spares, volrec** vols, inforec** infos) {
    set_context(7, sp->sp_name);
    // The lists are fetched in a fixed order. A failure returns -1 with the earlier arrays already
    // stored in their out parameters and owned by the caller, and the later ones untouched.
    int a = fetch_children(sp->sp_name, sp->sp_ndm, (void**)dms, &c_spdms);
    if (a < 0) return -1;
    int b = fetch_children(sp->sp_name, sp->sp_nspare, (void**)spares, &c_spspares);
    if (b < 0) return -1;
    int c = fetch_children(sp->sp_name, sp->sp_nvol, (void**)vols, &c_spvols);
    if (c < 0) return -1;
    int d = fetch_children(sp->sp_name, sp->sp_ninfo, (void**)infos, &c_spinfos);
    if (d < 0) return -1;
    // The plain sum: 2 disks, 0 spares, 3 volumes and 1 information record give 6.
    return a + b + c + d;
}
