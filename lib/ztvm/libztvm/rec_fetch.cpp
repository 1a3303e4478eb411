// Fetch functions: one record by a checked name, and child lists that grow
// their array until the daemon's count fits.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vol_error.h"
#include "volname.h"
#include "volpfmt.h"
#include "volrecget.h"

namespace {

// The single-record fetch: check the name, ask for one record by name.
template <typename Rec>
int get_one(const char *name, Rec *rec, int *count, int (*stub)(const recname *, Rec *, int),
            const char *badfmt) {
    recname field;
    memset(field, 0, sizeof field);
    if (vol_set_name(field, name, VOL_NAMELEN) < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, badfmt, name, vol_errstr);
        return 2;
    }
    int n = stub(&field, rec, 1);
    *count = n;
    return n < 0 ? -1 : 0;
}

// Array of r records, or null when the size does not fit or memory is out.
void *alloc_array(size_t r, size_t size, bool zero) {
    size_t bytes;
    if (__builtin_mul_overflow(r, size, &bytes)) return nullptr;
    if (bytes == 0) bytes = 1;
    return zero ? calloc(1, bytes) : malloc(bytes);
}

// Grow-and-retry over one children stub: returns the count, -1 or 5.
template <typename Rec>
int hier(const char *parent, uint32_t room, uint32_t start, Rec **out,
         int (*stub)(const char *, Rec *, int)) {
    size_t r = room != 0 ? room : start;
    Rec *arr = static_cast<Rec *>(alloc_array(r, sizeof(Rec), false));
    if (arr == nullptr) return 5;
    for (;;) {
        memset(arr, 0, r * sizeof(Rec));
        int n = stub(parent, arr, int(r));
        if (n < 0) {
            free(arr);
            return -1;
        }
        if (size_t(n) <= r) {
            *out = arr;
            return n;
        }
        free(arr);
        r = size_t(n);
        arr = static_cast<Rec *>(alloc_array(r, sizeof(Rec), false));
        if (arr == nullptr) return 5;
    }
}

// A parent's 32-byte name field as a terminated text.
struct Name {
    char s[33];
    explicit Name(const char *field) {
        memcpy(s, field, 32);
        s[32] = 0;
    }
};

}  // namespace

int ztvm_getvolrec(const char *name, volrec *rec, int *count) {
    return get_one(name, rec, count, vol_get, ":1287:Volume %s: %s\n");
}
int ztvm_getdmrec(const char *name, dmrec *rec, int *count) {
    return get_one(name, rec, count, dm_get, ":558:Disk %s: %s\n");
}
int ztvm_getdcorec(const char *name, dcorec *rec, int *count) {
    return get_one(name, rec, count, dco_get, ":4579:Dco %s: %s\n");
}
int ztvm_getsnaprec(const char *name, snaprec *rec, int *count) {
    return get_one(name, rec, count, snap_get, ":4581:Snap %s: %s\n");
}

int ztvm_getvolhier(const volrec *vol, plexrec **out) {
    return hier(Name(vol->v_name).s, vol->v_nplex, 2, out, vol_get_plex);
}
int ztvm_getplexhier(const plexrec *plex, sdrec **out) {
    return hier(Name(plex->pl_name).s, plex->pl_nsd, 4, out, plex_get_sd);
}
int ztvm_getdcohier(const dcorec *dco, snaprec **out) {
    return hier(Name(dco->dco_name).s, dco->dco_nsnap, 2, out, dco_get_snap);
}

int vset_get_volsx(const vsetrec *vset, volrec **out) {
    if (vset == nullptr || out == nullptr) {
        vol_errno = 71;
        return -1;
    }
    *out = nullptr;
    Name parent(vset->vs_name);
    size_t r = vset->vs_nvol != 0 ? vset->vs_nvol : 1;
    for (;;) {
        volrec *arr = static_cast<volrec *>(alloc_array(r, sizeof(volrec), true));
        if (arr == nullptr) {
            vol_errno = 12;
            return -1;
        }
        int n = vset_get_vols(parent.s, arr, int(r));
        if (n < 0) {
            free(arr);
            vol_errno = 72;
            return -1;
        }
        if (size_t(n) <= r) {
            if (n == 0) free(arr);
            else *out = arr;
            return n;
        }
        free(arr);
        r = size_t(n);
    }
}
