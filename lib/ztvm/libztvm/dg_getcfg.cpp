// Configuration requests: one disk group's configuration block (by current
// disk group, name, id or search pattern) or all disk groups, linked in
// place; and the I/O fencing test built on the header-only block.
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include "clntipc.h"
#include "dglink.h"
#include "dgops.h"
#include "vol_error.h"
#include "volreqblk.h"

namespace {

// Sends one request, receives the reply in a newly allocated block and links it in place with the
// caller's flags, so those flags must describe what the daemon actually sent. If sending fails,
// vol_errno comes from the send. If linking fails, the block is freed, null is returned and the
// linker sets vol_errno 3. On success the caller owns the block; info nodes built by linking must
// be released with dgcfg_free_infos before the block is freed.
dgcfg *fetch_cfg(uint32_t code, struct iovec *req, int nreq, uint32_t flags) {
    size_t len = 0;
    void *blk = _vol_send_alloc_resp_len(code, req, nreq, &len);
    if (blk == nullptr) return nullptr;
    if (dgcfg_link(blk, len, flags) < 0) {
        free(blk);
        return nullptr;
    }
    return static_cast<dgcfg *>(blk);
}

// Same as fetch_cfg, but for the all-disk-groups reply, which is checked and linked by
// dgcfg_all_link.
dgcfg_all *fetch_all(struct iovec *req, int nreq, uint32_t flags) {
    size_t len = 0;
    void *blk = _vol_send_alloc_resp_len(VOLREQ_DG_GETCONFIG_ALL, req, nreq, &len);
    if (blk == nullptr) return nullptr;
    if (dgcfg_all_link(blk, len, flags) < 0) {
        free(blk);
        return nullptr;
    }
    return static_cast<dgcfg_all *>(blk);
}

// Requests 70 and 71: flags, the text's length with its NUL, the text.
dgcfg *getconfig_internal(const char *text, uint32_t flags, uint32_t code) {
    // A null text fails with vol_errno 71 before anything is sent. An empty string is still sent,
    // as a single NUL byte.
    if (text == nullptr) {
        vol_errno = 71;
        return nullptr;
    }
    // Only the CFG_MASK_BYNAME bits go to the daemon, while the full flags drive linking. For
    // example, "dg1" sends a length word of 4 and a 4-byte second piece.
    uint32_t hdr[2] = {flags & CFG_MASK_BYNAME, uint32_t(strlen(text) + 1)};
    struct iovec req[2] = {{hdr, sizeof hdr}, {const_cast<char *>(text), strlen(text) + 1}};
    return fetch_cfg(code, req, 2, flags);
}

bool text_ok(const char *s, size_t max) { return s != nullptr && s[0] != 0 && strlen(s) <= max; }

int io_fenced(const char *text, uint32_t code) {
    // The flags are fixed, and only dg_iofenced is read before the block is freed. The result is 1
    // when the field is non-zero, 0 when it is zero, and -1 (vol_errno from the request) when no
    // configuration came back.
    dgcfg *c = getconfig_internal(text, 0x1010, code);
    if (c == nullptr) return -1;
    int fenced = c->cf_dg.dg_iofenced != 0;
    free(c);
    return fenced;
}

}  // namespace

dgcfg *dg_getconfig(uint32_t flags) {
    // The request is a single 4-byte word and names no disk group; the daemon answers for the
    // channel's current one.
    uint32_t w = flags & CFG_MASK_CURRENT;
    struct iovec req[1] = {{&w, 4}};
    return fetch_cfg(VOLREQ_DG_GETCONFIG, req, 1, flags);
}

dgcfg *dg_getconfig_name(const char *name, uint32_t flags) {
    return getconfig_internal(name, flags, VOLREQ_DG_GETCONFIG_NAME);
}
// The device text is sent unchanged through the by-name request.
dgcfg *dg_getconfig_diskdev(const char *dev, uint32_t flags) { return dg_getconfig_name(dev, flags); }
dgcfg *dg_getconfig_id(const char *id, uint32_t flags) {
    return getconfig_internal(id, flags, VOLREQ_DG_GETCONFIG_ID);
}

dgcfg *dg_getconfig_search(const unsigned char *pattern, uint32_t flags) {
    if (pattern == nullptr) {
        vol_errno = 71;
        return nullptr;
    }
    // The pattern carries its own length, big-endian, in its first two bytes.
    uint32_t plen = (uint32_t(pattern[0]) << 8) | pattern[1];
    // The length comes from the first two bytes of the pattern. The caller must supply at least
    // two bytes and at least plen bytes in total.
    uint32_t hdr[2] = {flags & CFG_MASK_CURRENT, plen};
    // The second piece starts at the pattern itself, so the two length bytes are part of what is
    // sent. For example, leading bytes 0x00 0x05 send five bytes: the two length bytes plus three
    // more.
    struct iovec req[2] = {{hdr, sizeof hdr}, {const_cast<unsigned char *>(pattern), plen}};
    return fetch_cfg(VOLREQ_DG_GETCONFIG_SEARCH, req, 2, flags);
}

dgcfg_all *dg_getconfig_all(uint32_t flags) {
    // The second word is always 2. Each word travels as its own 4-byte piece.
    uint32_t w[2] = {flags & CFG_MASK_ALL, 2};
    struct iovec req[2] = {{&w[0], 4}, {&w[1], 4}};
    return fetch_all(req, 2, flags);
}

dgcfg_all *dg_config_cache(uint32_t flags, uint32_t word) {
    // Unlike dg_getconfig_all, the flags are sent unmasked and the caller chooses the second word.
    // Linking still uses the same flags.
    uint32_t w[2] = {flags, word};
    struct iovec req[2] = {{&w[0], 4}, {&w[1], 4}};
    return fetch_all(req, 2, flags);
}

int dg_io_fenced(const char *name) {
    // The name must be non-null, non-empty and at most VOL_NAMELEN characters. Otherwise the call
    // fails with vol_errno 75 without contacting the daemon.
    if (!text_ok(name, VOL_NAMELEN)) {
        vol_errno = 75;
        return -1;
    }
    return io_fenced(name, VOLREQ_DG_GETCONFIG_NAME);
}

int dg_io_fenced_id(const char *id) {
    // Unlike a name, an empty id passes this check.
    if (id == nullptr || strlen(id) > DG_IDLEN) {
        vol_errno = 75;
        return -1;
    }
    return io_fenced(id, VOLREQ_DG_GETCONFIG_ID);
}
