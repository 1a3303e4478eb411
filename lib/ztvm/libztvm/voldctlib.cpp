// Daemon control and cluster requests, and the cluster message log printer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include "clntipc.h"
#include "dglink.h"
#include "vol_error.h"
#include "voldctl.h"
#include "volreqblk.h"

namespace {

// Sends the request code with no request or response buffers, and folds any negative result of
// _vol_send into -1, so callers see only 0 or -1.
int simple(uint32_t code) { return _vol_send(code, nullptr, 0, nullptr, 0) < 0 ? -1 : 0; }

int text_request(uint32_t code, const char *text) {
    // A null text sets vol_errno to 71 and returns -1 without contacting the daemon; the cluster
    // init and set-role requests below follow the same rule.
    if (text == nullptr) {
        vol_errno = 71;
        return -1;
    }
    // The length word counts the terminating NUL, so "abc" goes out as the word 4 followed by the
    // four bytes a, b, c, NUL.
    uint32_t len = uint32_t(strlen(text) + 1);
    struct iovec req[2] = {{&len, 4}, {const_cast<char *>(text), len}};
    return _vol_send(code, req, 2, nullptr, 0) < 0 ? -1 : 0;
}

// Most entries a message log prints.
constexpr size_t kMaxDump = 1000;

// The entry number is printed 1-based, so index 0 shows as "  1)". A direction other than 1 or 2,
// or a role other than 1 or 2, prints nothing in its column, and the later columns shift left.
void print_entry(size_t i, const vol_msgdump_ent &e) {
    printf("%3d)", int(i + 1));
    if (e.md_dir == 1) printf("%3c", 'S');
    else if (e.md_dir == 2) printf("%3c", 'R');
    if (e.md_role == 1) printf("   MASTER");
    else if (e.md_role == 2) printf("   SLAVE");
    printf("   %2d", int(e.md_srcdest));
    printf("   %6d", int(e.md_clid));
    printf("   %2x", unsigned(e.md_part));
    printf("   %8ld", long(e.md_size));
    printf("   %8p", reinterpret_cast<void *>(uintptr_t(e.md_ioptr)));
    printf("   %4d", int(e.md_clop));
    printf("   %4d", int(e.md_errno));
    // The time text need not be terminated by the daemon.
    printf("   %.*s\n", int(sizeof e.md_time), e.md_time);
}

}  // namespace

// Forwards unchanged to text_request, so init and host id share its null check and length-prefixed
// layout.
int init_or_hostid(uint32_t code, const char *text) { return text_request(code, text); }
int voldctl_init(const char *text) { return init_or_hostid(VOLREQ_VOLD_INIT, text); }
int voldctl_hostid(const char *text) { return init_or_hostid(VOLREQ_VOLD_HOSTID, text); }
int voldctl_default_dg(const char *text) { return text_request(VOLREQ_VOLD_DEFAULT_DG, text); }
int voldctl_boot_dg(const char *text) { return text_request(VOLREQ_VOLD_BOOT_DG, text); }

// The returned pointer is the allocated response block itself, not freed here. When volboot_link
// rejects the block, it is freed and the result is null.
volbootinfo *voldctl_get_volboot(void) {
    size_t len = 0;
    void *blk = _vol_send_alloc_resp_len(VOLREQ_VOLD_GET_VOLBOOT, nullptr, 0, &len);
    if (blk == nullptr) return nullptr;
    if (volboot_link(blk, len) < 0) {
        free(blk);
        return nullptr;
    }
    return static_cast<volbootinfo *>(blk);
}

int voldctl_vold_enable(void) { return simple(VOLREQ_VOLD_ENABLE); }
int voldctl_vold_disable(void) { return simple(VOLREQ_VOLD_DISABLE); }
int voldctl_vold_status(void) { return simple(VOLREQ_VOLD_STATUS); }
int voldctl_initqrl(void) { return simple(VOLREQ_VOLD_INITQRL); }

int voldctl_vold_stop(void) {
    // A stopping daemon closes its end: that is the success we asked for.
    // Resending over a new connection would stop a restarted daemon.
    if (_vol_send_once(VOLREQ_VOLD_STOP, nullptr, 0, nullptr, 0) == 0) return 0;
    return vol_errno == 2 ? 0 : -1;
}

void *ipc_getconfig_all(uint32_t w1, uint32_t w2, uint32_t w3) {
    // Built explicitly: w1, then 8 bytes from w2 (w2 and w3), then w3 again.
    uint32_t words[4] = {w1, w2, w3, w3};
    // The four words go out as one 16-byte buffer.
    struct iovec req[1] = {{words, sizeof words}};
    return _vol_send_alloc_resp(VOLREQ_GETCONFIG_ALL_IPC, req, 1);
}

void voldctl_get_msgdump(void) {
    size_t len = 0;
    void *blk = _vol_send_alloc_resp_len(VOLREQ_MSGDUMP, nullptr, 0, &len);
    if (blk == nullptr) return;
    printf("    DIR   ROLE SRC/DEST   CLID  PART      SIZE     IOPTR");
    printf("    CLOP  ERRNO  TIME\n");
    const vol_msgdump_ent *tab = static_cast<const vol_msgdump_ent *>(blk);
    // Whole entries only: a response of 10.5 entries' worth of bytes prints 10. Printing also
    // stops at 1000 entries, or at the first entry whose role is 0.
    size_t n = len / sizeof(vol_msgdump_ent);
    for (size_t i = 0; i < n && i < kMaxDump && tab[i].md_role != 0; i++) print_entry(i, tab[i]);
    free(blk);
}

int volclust_join(void) { return simple(VOLREQ_CLUST_JOIN); }
int volclust_stop(void) { return simple(VOLREQ_CLUST_STOP); }

int volclust_init(const char *text, uint32_t word) {
    if (text == nullptr) {
        vol_errno = 71;
        return -1;
    }
    // The second word is the text length plus 5, which is the text with its NUL plus 4 bytes. For
    // "node1" it is 10.
    uint32_t hdr[2] = {word, uint32_t(strlen(text) + 5)};
    struct iovec req[2] = {{hdr, sizeof hdr}, {const_cast<char *>(text), strlen(text) + 1}};
    return _vol_send(VOLREQ_CLUST_INIT, req, 2, nullptr, 0) < 0 ? -1 : 0;
}

// Exactly 16 bytes are read from bytes16 after the 4-byte role, so the caller must supply at least
// that many.
int volclust_set_role(uint32_t role, const void *bytes16) {
    if (bytes16 == nullptr) {
        vol_errno = 71;
        return -1;
    }
    struct iovec req[2] = {{&role, 4}, {const_cast<void *>(bytes16), 16}};
    return _vol_send(VOLREQ_CLUST_SET_ROLE, req, 2, nullptr, 0) < 0 ? -1 : 0;
}

// The response is written into buf, which must hold VOLCLUST_INFO_SIZE bytes.
int volclust_get_info(void *buf) {
    struct iovec resp[1] = {{buf, VOLCLUST_INFO_SIZE}};
    return _vol_send(VOLREQ_CLUST_GET_INFO, nullptr, 0, resp, 1) < 0 ? -1 : 0;
}

// As with the info request, buf must hold VOLCLUST_DGPOLICIES_SIZE bytes.
int volclust_get_dgpolicies(void *buf) {
    struct iovec resp[1] = {{buf, VOLCLUST_DGPOLICIES_SIZE}};
    return _vol_send(VOLREQ_CLUST_GET_DGPOLICIES, nullptr, 0, resp, 1) < 0 ? -1 : 0;
}
