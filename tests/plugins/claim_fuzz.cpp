// Feeds arbitrary inquiry data and VPD pages to the claims of the T3 and LSI
// plug-ins. Byte 0 picks the plug-in, forces its identity (so most inputs
// get past the vendor test), fails pages and picks a list call to fail; up
// to DDL_INQUIRY_LEN bytes of inquiry data follow; the rest is split between
// page 0x83 and the vendor page, each given whole (header included).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ztdiscovery.h"
#include "ztsim.h"

namespace {

ztddl_plugin plugins[2];

void load(const char *path, ztddl_plugin *p) {
    char err[1200];
    if (ztddl_load(path, p, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    load(ZT_PURPLE, &plugins[0]);
    load(ZT_LSIINF, &plugins[1]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t ctl = data[0];
    data++;
    size--;
    ztsim_reset();
    int d = ztsim_add_device("/dev/rdsk/c1t0d0s2");
    size_t n = size < DDL_INQUIRY_LEN ? size : DDL_INQUIRY_LEN;
    ztsim_set_inquiry(d, 0, data, n);
    data += n;
    size -= n;
    int which = ctl & 1;
    if (ctl & 2) {
        const char *ident = which ? "LSI     INF-01-00       " : "SUN     T300            ";
        ztsim_set_inquiry(d, 8, ident, 24);
    }
    size_t half = size / 2;
    if (ctl & 4) ztsim_set_page_error(d, 0x83, 5);
    else ztsim_set_page_raw(d, 0x83, data, half);
    if (ctl & 8) ztsim_set_page_error(d, 0xd0, 6);
    else ztsim_set_page_raw(d, 0xd0, data + half, size - half);

    long base = ztsim_nv_live();
    ztsim_nv_fail_at(ctl >> 4);
    nv_list *list = nullptr;
    int rc = plugins[which].claim_device(ztsim_device(d), &list);
    if (rc == 0) nv_free(list);
    else if (list) abort();  // the out list is written only for a claim
    if (rc < -1 || rc > 1) abort();
    if (ztsim_nv_live() != base) abort();  // a leaked entry or list
    ztsim_nv_fail_at(0);
    return 0;
}
