// Disk group requests: import, deport, flush, property and option updates,
// the reservation update and disk group information.
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include "clntipc.h"
#include "dglink.h"
#include "dgops.h"
#include "vol_error.h"
#include "volreqblk.h"

namespace {

// Given (non-null), non-empty and at most max characters.
bool given_ok(const char *s, size_t max) { return s != nullptr && s[0] != 0 && strlen(s) <= max; }
// Null, or as given_ok.
bool optional_ok(const char *s, size_t max) { return s == nullptr || given_ok(s, max); }
// Null, or at most max characters (empty allowed).
bool short_ok(const char *s, size_t max) { return s == nullptr || strlen(s) <= max; }

// Sets vol_errno 75 and returns -1. Every argument check in this file fails through here.
int bad_name() {
    vol_errno = 75;
    return -1;
}

void put_text(char *field, const char *s) {
    // No NUL is copied, so the field must already be zeroed and callers must have checked the
    // length. A null s leaves the field zeroed.
    if (s != nullptr) memcpy(field, s, strlen(s));
}

int send_block(uint32_t code, void *blk, size_t len) {
    struct iovec req[1] = {{blk, len}};
    // No reply pieces are given. A failure returns -1 with vol_errno from _vol_send.
    return _vol_send(code, req, 1, nullptr, 0) < 0 ? -1 : 0;
}

// The deport requests by name and by id end alike: flags, new name, text.
template <typename Req>
int send_deport(uint32_t code, Req *rq, uint32_t flags, const char *newname, const char *text) {
    // Req must provide dp_flags, dp_newname and dp_text. Null texts leave those fields zeroed.
    rq->dp_flags = flags;
    put_text(rq->dp_newname, newname);
    put_text(rq->dp_text, text);
    return send_block(code, rq, sizeof *rq);
}

int opts_request(uint32_t code, const char *name, const uint32_t *opts, bool repeat_first) {
    // A null name is allowed, leaving op_name zeroed. opts must hold at least three words.
    if (!optional_ok(name, VOL_NAMELEN) || opts == nullptr) return bad_name();
    dg_opts_req rq;
    memset(&rq, 0, sizeof rq);
    put_text(rq.op_name, name);
    rq.op_w1 = opts[0];
    // With repeat_first, opts[1] is never sent. Bit 0x10 of opts[0] decides whether the second and
    // third words are opts[0] and opts[2] or both stay zero. For example, opts {0x11, 7, 9} sends
    // 0x11, 0x11, 9 for a property update and 0x11, 7, 9 for dg_set.
    if (!repeat_first) {
        rq.op_w2 = opts[1];
        rq.op_w3 = opts[2];
    } else if (opts[0] & 0x10) {
        rq.op_w2 = opts[0];
        rq.op_w3 = opts[2];
    }
    return send_block(code, &rq, sizeof rq);
}

// The whole field is sent as one piece of width bytes. The reply is linked as a dginfo owned by
// the caller, and null is returned if linking fails.
dginfo *get_info(uint32_t code, void *field, size_t width) {
    struct iovec req[1] = {{field, width}};
    size_t len = 0;
    void *blk = _vol_send_alloc_resp_len(code, req, 1, &len);
    if (blk == nullptr) return nullptr;
    if (dginfo_link(blk, len) < 0) {
        free(blk);
        return nullptr;
    }
    return static_cast<dginfo *>(blk);
}

}  // namespace

int dg_import(const char *name, const char *id, const char *newname, const unsigned char *bytes7,
              const uint32_t *opts, const char *text) {
    // The name, id and new name are each optional, and text may be null or empty. bytes7 must
    // provide sizeof im_bytes bytes.
    if (!optional_ok(name, VOL_NAMELEN) || !optional_ok(id, DG_IDLEN) || !optional_ok(newname, VOL_NAMELEN) ||
        !short_ok(text, VOL_NAMELEN) || bytes7 == nullptr || opts == nullptr)
        return bad_name();
    dg_import_req rq;
    memset(&rq, 0, sizeof rq);
    put_text(rq.im_name, name);
    put_text(rq.im_id, id);
    put_text(rq.im_newname, newname);
    rq.im_opt1 = opts[0];
    // This is the same rule opts_request applies with repeat_first: opts[1] is never sent.
    if (opts[0] & 0x10) {
        rq.im_opt2 = opts[0];
        rq.im_opt3 = opts[2];
    }
    memcpy(rq.im_bytes, bytes7, sizeof rq.im_bytes);
    put_text(rq.im_text, text);
    // The daemon asks for a restart while a conflicting transaction ran.
    for (;;) {
        // The same request is resent for as long as the failure is vol_errno 22, with no limit on
        // attempts. Any other result is returned.
        int rc = send_block(VOLREQ_DG_IMPORT, &rq, sizeof rq);
        if (rc == 0 || vol_errno != 22) return rc;
    }
}

int dg_deport_rename(const char *name, const char *newname, const char *text, uint32_t flags) {
    // The name is required, while newname and text may be null or empty. text is limited to
    // DG_IDLEN characters.
    if (!given_ok(name, VOL_NAMELEN) || !short_ok(newname, VOL_NAMELEN) || !short_ok(text, DG_IDLEN))
        return bad_name();
    dg_deport_req rq;
    memset(&rq, 0, sizeof rq);
    put_text(rq.dp_name, name);
    return send_deport(VOLREQ_DG_DEPORT, &rq, flags, newname, text);
}

int dg_deport_id_rename(const char *id, const char *newname, const char *text, uint32_t flags) {
    // A null id is rejected, but an empty id is accepted.
    if (id == nullptr || !short_ok(id, DG_IDLEN) || !short_ok(newname, VOL_NAMELEN) || !short_ok(text, DG_IDLEN))
        return bad_name();
    dg_deport_id_req rq;
    memset(&rq, 0, sizeof rq);
    put_text(rq.dp_id, id);
    return send_deport(VOLREQ_DG_DEPORT_ID, &rq, flags, newname, text);
}

// A plain deport sends no new name, no text and zero flags.
int dg_deport(const char *name) { return dg_deport_rename(name, nullptr, nullptr, 0); }
int dg_deport_id(const char *id) { return dg_deport_id_rename(id, nullptr, nullptr, 0); }

int dg_flush_name(const char *name, uint32_t flags) {
    if (!given_ok(name, VOL_NAMELEN)) return bad_name();
    dg_flush_name_req rq;
    memset(&rq, 0, sizeof rq);
    put_text(rq.fl_name, name);
    rq.fl_flags = flags;
    return send_block(VOLREQ_DG_FLUSH_NAME, &rq, sizeof rq);
}

int dg_flush_id(const char *id, uint32_t flags) {
    // An empty id is accepted here, as in dg_deport_id_rename.
    if (id == nullptr || strlen(id) > DG_IDLEN) return bad_name();
    dg_flush_id_req rq;
    memset(&rq, 0, sizeof rq);
    put_text(rq.fl_id, id);
    rq.fl_flags = flags;
    return send_block(VOLREQ_DG_FLUSH_ID, &rq, sizeof rq);
}

int dg_prop_update(const char *name, const uint32_t *opts) {
    return opts_request(VOLREQ_DG_PROP_UPDATE, name, opts, true);
}
int dg_set(const char *name, const uint32_t *opts) { return opts_request(VOLREQ_DG_SET, name, opts, false); }

int dg_pr_update(const dgrec *dg, uint32_t word) {
    if (dg == nullptr) {
        vol_errno = 71;
        return -1;
    }
    dg_pr_req rq;
    memset(&rq, 0, sizeof rq);
    rq.pr_word = word;
    // The zeroed request header is followed by the whole dgrec as a second piece, and the reply is
    // scattered over _ztvm_eresp.
    struct iovec req[2] = {{&rq, sizeof rq}, {const_cast<dgrec *>(dg), sizeof *dg}};
    return _vol_send(VOLREQ_DG_PR_UPDATE, req, 2, _ztvm_eresp, _nztvm_eresp) < 0 ? -1 : 0;
}

dginfo *dg_get_info_name(const char *name) {
    if (!given_ok(name, VOL_NAMELEN)) {
        vol_errno = 75;
        return nullptr;
    }
    // The name travels in a fixed 32-byte zeroed field, whatever its length.
    char field[32] = {};
    put_text(field, name);
    return get_info(VOLREQ_DG_GET_INFO_NAME, field, sizeof field);
}

dginfo *dg_get_info_id(const char *id) {
    if (id == nullptr || strlen(id) > DG_IDLEN) {
        vol_errno = 75;
        return nullptr;
    }
    // Because the id is at most DG_IDLEN characters, the extra byte keeps the field
    // NUL-terminated.
    char field[DG_IDLEN + 1] = {};
    put_text(field, id);
    return get_info(VOLREQ_DG_GET_INFO_ID, field, sizeof field);
}
