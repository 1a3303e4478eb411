// Record request stubs and fetch functions of the configuration daemon.
//
// Stubs send one request for the current disk group and return what the
// daemon reports: the reply count (which for children and type lists may
// exceed the room n while only n records were filled), or -1 with vol_errno.
// A negative room is refused with 72 before sending. They print nothing.
//
// Fetch functions hand out arrays allocated with malloc that belong to the
// caller (free). Process-wide state: only the daemon channel (clntipc.h).
#pragma once

#include <stdint.h>

#include "vol_types.h"
#include "volrecs.h"

// ---- by names: n names of 32 bytes in, count found and n records out ----
int sd_get(const recname *names, sdrec *recs, int n);         // 36
int plex_get(const recname *names, plexrec *recs, int n);     // 37
int vol_get(const recname *names, volrec *recs, int n);       // 38
int rlink_get(const recname *names, reprec *recs, int n);     // 41
int rvg_get(const recname *names, rvolrec *recs, int n);      // 42
int dm_get(const recname *names, dmrec *recs, int n);         // 59
int da_get(const recname *names, darec *recs, int n);         // 63
int dco_get(const recname *names, dcorec *recs, int n);       // 158
int snap_get(const recname *names, snaprec *recs, int n);     // 165
int stpool_get(const recname *names, stpoolrec *recs, int n); // 180
int vset_get(const recname *names, vsetrec *recs, int n);     // 233
int cache_get(const recname *names, cacherec *recs, int n);   // 244

// ---- children of a parent record (name cut to 31 characters) ----
int vol_get_plex(const char *vol, plexrec *recs, int n);        // 39
int plex_get_sd(const char *plex, sdrec *recs, int n);          // 40
int rvg_get_logvol(const char *rvg, volrec *recs, int n);       // 43, n must be 1 (else 71)
int rvg_get_datavol(const char *rvg, volrec *recs, int n);      // 44
int rvg_get_rlink(const char *rvg, reprec *recs, int n);        // 45
int dco_get_snap(const char *dco, snaprec *recs, int n);        // 159
int stpool_get_dm(const char *stpool, dmrec *recs, int n);      // 181
int stpool_get_spare(const char *stpool, dmrec *recs, int n);   // 182
int stpool_get_vol(const char *stpool, volrec *recs, int n);    // 183
int stpool_get_info(const char *stpool, inforec *recs, int n);  // 184
int vset_get_vols(const char *vset, volrec *recs, int n);       // 234

// Names of all records of one type (VOL_TYPE_*) in the current disk group.
int vol_name(recname *names, int type, int n);  // 35

// Fixed replies.
int vol_summary(sumrec *sum);                                // 34: 0 or -1
int dg_get(dgrec *dg);                                       // 60: 1 or -1
int dg_get_import_id(const unsigned char importid[8], dgrec *dg);  // 61: 0 or -1

// Blocks of any length, owned by the caller (free); null with vol_errno.
void *da_get_all(void);     // 235
void *da_get_alldgs(void);  // 258

// Disk access geometry (236): n names and one caller word per name. n <= 0
// or a null pointer is refused with 71.
int da_get_geom(const recname *names, const uint32_t *words, dageom *recs, int n);

// ---- fetch functions ----

// One record by name. A bad name prints ":1287:Volume %s: %s\n" (":558:Disk",
// ":4579:Dco", ":4581:Snap") with the reason and returns 2 without asking;
// otherwise *count gets the reply count (0: no such record, -1: the request
// failed) and the result is 0, or -1 when the request failed.
int ztvm_getvolrec(const char *name, volrec *rec, int *count);
int ztvm_getdmrec(const char *name, dmrec *rec, int *count);
int ztvm_getdcorec(const char *name, dcorec *rec, int *count);
int ztvm_getsnaprec(const char *name, snaprec *rec, int *count);

// Child lists with grow-and-retry: the count of children (the array, also
// for 0, is *out's and the caller's), -1 when a request failed (vol_errno
// kept, nothing handed out), or 5 when memory ran out (nothing handed out).
int ztvm_getvolhier(const volrec *vol, plexrec **out);
int ztvm_getplexhier(const plexrec *plex, sdrec **out);
int ztvm_getdcohier(const dcorec *dco, snaprec **out);

// Member volumes of a volume set: the count, with *out the caller's array
// (null for a count of 0); -1 with 71 (null argument), 12 (no memory) or 72
// (the request failed).
int vset_get_volsx(const vsetrec *vset, volrec **out);
