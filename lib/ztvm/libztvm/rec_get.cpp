// Record request stubs: by names, children, names of one type and the fixed
// replies. Each is one request through the daemon channel.
#include <limits.h>
#include <string.h>
#include <sys/uio.h>

#include "clntipc.h"
#include "vol_error.h"
#include "volrecget.h"
#include "volreqblk.h"

namespace {

// The reply count as an int; a count that an int cannot hold is a protocol
// error rather than a negative "failure" with a stale error code.
int count_result(uint32_t count) {
    // A reply count of 0x80000000 or more takes this branch and yields -1 with vol_errno 3; a
    // count of 5 comes back as 5.
    if (count > uint32_t(INT_MAX)) {
        vol_errno = 3;
        return -1;
    }
    return int(count);
}

// Sends the count word followed by n names; the reply is a count word followed by room for exactly
// n records. The returned count is the daemon's, so it can exceed n, and callers must not read
// past n records.
int by_names(uint32_t code, size_t recsz, const recname *names, void *recs, int n) {
    // A negative n is refused here, before size_t(n) would turn it into a huge buffer length.
    if (n < 0) {
        vol_errno = 72;
        return -1;
    }
    uint32_t un = uint32_t(n), count = 0;
    struct iovec req[2] = {{&un, 4}, {const_cast<recname *>(names), sizeof(recname) * size_t(n)}};
    struct iovec resp[2] = {{&count, 4}, {recs, recsz * size_t(n)}};
    if (_vol_send(code, req, 2, resp, 2) < 0) return -1;
    return count_result(count);
}

// Asks for the children of one parent. cr_room tells the daemon how many records fit, and the
// reply offers only that much room. A count above n lets a caller such as rec_fetch's
// grow-and-retry loop size a new array.
int children(uint32_t code, size_t recsz, const char *parent, void *recs, int n) {
    if (n < 0) {
        vol_errno = 72;
        return -1;
    }
    vol_children_req rq;
    memset(&rq, 0, sizeof rq);
    // Copying at most sizeof-1 bytes into the zeroed request keeps the field terminated and
    // truncates longer names. A null parent sends an empty name.
    if (parent != nullptr) strncpy(rq.cr_parent, parent, sizeof rq.cr_parent - 1);
    rq.cr_room = uint32_t(n);
    uint32_t count = 0;
    struct iovec req[1] = {{&rq, sizeof rq}};
    struct iovec resp[2] = {{&count, 4}, {recs, recsz * size_t(n)}};
    if (_vol_send(code, req, 1, resp, 2) < 0) return -1;
    return count_result(count);
}

}  // namespace

int sd_get(const recname *names, sdrec *recs, int n) { return by_names(VOLREQ_SD_GET, sizeof *recs, names, recs, n); }
int plex_get(const recname *names, plexrec *recs, int n) { return by_names(VOLREQ_PLEX_GET, sizeof *recs, names, recs, n); }
int vol_get(const recname *names, volrec *recs, int n) { return by_names(VOLREQ_VOL_GET, sizeof *recs, names, recs, n); }
int rlink_get(const recname *names, reprec *recs, int n) { return by_names(VOLREQ_RLINK_GET, sizeof *recs, names, recs, n); }
int rvg_get(const recname *names, rvolrec *recs, int n) { return by_names(VOLREQ_RVG_GET, sizeof *recs, names, recs, n); }
int dm_get(const recname *names, dmrec *recs, int n) { return by_names(VOLREQ_DM_GET, sizeof *recs, names, recs, n); }
int da_get(const recname *names, darec *recs, int n) { return by_names(VOLREQ_DA_GET, sizeof *recs, names, recs, n); }
int dco_get(const recname *names, dcorec *recs, int n) { return by_names(VOLREQ_DCO_GET, sizeof *recs, names, recs, n); }
int snap_get(const recname *names, snaprec *recs, int n) { return by_names(VOLREQ_SNAP_GET, sizeof *recs, names, recs, n); }
int stpool_get(const recname *names, stpoolrec *recs, int n) { return by_names(VOLREQ_STPOOL_GET, sizeof *recs, names, recs, n); }
int vset_get(const recname *names, vsetrec *recs, int n) { return by_names(VOLREQ_VSET_GET, sizeof *recs, names, recs, n); }
int cache_get(const recname *names, cacherec *recs, int n) { return by_names(VOLREQ_CACHE_GET, sizeof *recs, names, recs, n); }

int vol_get_plex(const char *vol, plexrec *recs, int n) { return children(VOLREQ_VOL_GET_PLEX, sizeof *recs, vol, recs, n); }
int plex_get_sd(const char *plex, sdrec *recs, int n) { return children(VOLREQ_PLEX_GET_SD, sizeof *recs, plex, recs, n); }
int rvg_get_logvol(const char *rvg, volrec *recs, int n) {
    // An rvg has exactly one log volume.
    if (n >= 0 && n != 1) {
        vol_errno = 71;
        return -1;
    }
    return children(VOLREQ_RVG_GET_LOGVOL, sizeof *recs, rvg, recs, n);
}
int rvg_get_datavol(const char *rvg, volrec *recs, int n) { return children(VOLREQ_RVG_GET_DATAVOL, sizeof *recs, rvg, recs, n); }
int rvg_get_rlink(const char *rvg, reprec *recs, int n) { return children(VOLREQ_RVG_GET_RLINK, sizeof *recs, rvg, recs, n); }
int dco_get_snap(const char *dco, snaprec *recs, int n) { return children(VOLREQ_DCO_GET_SNAP, sizeof *recs, dco, recs, n); }
int stpool_get_dm(const char *sp, dmrec *recs, int n) { return children(VOLREQ_STPOOL_GET_DM, sizeof *recs, sp, recs, n); }
int stpool_get_spare(const char *sp, dmrec *recs, int n) { return children(VOLREQ_STPOOL_GET_SPARE, sizeof *recs, sp, recs, n); }
int stpool_get_vol(const char *sp, volrec *recs, int n) { return children(VOLREQ_STPOOL_GET_VOL, sizeof *recs, sp, recs, n); }
int stpool_get_info(const char *sp, inforec *recs, int n) { return children(VOLREQ_STPOOL_GET_INFO, sizeof *recs, sp, recs, n); }
int vset_get_vols(const char *vset, volrec *recs, int n) { return children(VOLREQ_VSET_GET_VOLS, sizeof *recs, vset, recs, n); }

// The request is two words, the record type and the room n. The reply is a count and up to n
// names, and the count may exceed n just as in by_names.
int vol_name(recname *names, int type, int n) {
    if (n < 0) {
        vol_errno = 72;
        return -1;
    }
    uint32_t rq[2] = {uint32_t(type), uint32_t(n)}, count = 0;
    struct iovec req[1] = {{rq, sizeof rq}};
    struct iovec resp[2] = {{&count, 4}, {names, sizeof(recname) * size_t(n)}};
    if (_vol_send(VOLREQ_NAME, req, 1, resp, 2) < 0) return -1;
    return count_result(count);
}

int vol_summary(sumrec *sum) {
    struct iovec resp[1] = {{sum, sizeof *sum}};
    return _vol_send(VOLREQ_SUMMARY, nullptr, 0, resp, 1) < 0 ? -1 : 0;
}

// Success here returns 1, where vol_summary and dg_get_import_id return 0.
int dg_get(dgrec *dg) {
    struct iovec resp[1] = {{dg, sizeof *dg}};
    return _vol_send(VOLREQ_DG_GET, nullptr, 0, resp, 1) < 0 ? -1 : 1;
}

int dg_get_import_id(const unsigned char importid[8], dgrec *dg) {
    // The import id goes out as exactly 8 bytes, and the single reply part is filled with one
    // group record.
    struct iovec req[1] = {{const_cast<unsigned char *>(importid), 8}};
    struct iovec resp[1] = {{dg, sizeof *dg}};
    return _vol_send(VOLREQ_DG_GET_IMPORT_ID, req, 1, resp, 1) < 0 ? -1 : 0;
}

// There is no request body. The result of _vol_send_alloc_resp is returned as it stands.
void *da_get_all(void) { return _vol_send_alloc_resp(VOLREQ_DA_GET_ALL, nullptr, 0); }
void *da_get_alldgs(void) { return _vol_send_alloc_resp(VOLREQ_DA_GET_ALLDGS, nullptr, 0); }

// Unlike the other stubs, an n of 0 and any null pointer are refused with 71 before anything is
// sent.
int da_get_geom(const recname *names, const uint32_t *words, dageom *recs, int n) {
    if (n <= 0 || names == nullptr || words == nullptr || recs == nullptr) {
        vol_errno = 71;
        return -1;
    }
    uint32_t un = uint32_t(n), count = 0;
    // The three request parts are the count, then n names, then n 32-bit words, in that order.
    struct iovec req[3] = {{&un, 4},
                           {const_cast<recname *>(names), sizeof(recname) * size_t(n)},
                           {const_cast<uint32_t *>(words), 4 * size_t(n)}};
    struct iovec resp[2] = {{&count, 4}, {recs, sizeof(dageom) * size_t(n)}};
    if (_vol_send(VOLREQ_DA_GET_GEOM, req, 3, resp, 2) < 0) return -1;
    return count_result(count);
}
