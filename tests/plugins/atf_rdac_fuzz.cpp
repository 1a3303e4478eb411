// Feeds arbitrary VPD pages 0x80, 0x00 and 0x83 (each given whole, header
// included) to the claims of the ATF and RDAC plug-ins.
//
// Byte 0: bit 0 picks the plug-in; bits 1-2 the device link (ATF) or device
// name and physical path (RDAC); bits 3-5 make pages 0x80, 0x00, 0x83 fail.
// Byte 1: the list call to fail (low 3 bits, 0 none). Bytes 2 and 3 split the
// rest between the three pages.
//
// The ATF plug-in remembers every path it is handed. An instrumented library
// cannot be unloaded under the fuzzer (its coverage counters would go with
// it), so the plug-in's source is built into this program and its unload
// hook empties the list after each input. Each input claims the path twice:
// the second claim must be skipped. RDAC has no state and is loaded once.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ztdiscovery.h"
#include "ztsim.h"

#include "ddlatf.cpp"

namespace {

ztddl_plugin rdac;
std::string dir;

// Every target is ATF-controlled; they differ in the made-up identifier.
const char *const kTargets[4] = {
    "../../devices/pseudo/atf@0/atf@1,2:c,raw",  // identifier "2"
    "../../devices/pseudo/atf@7",                // no ':'
    "../../devices/pseudo/atf@9:c",              // no ','
    "../../devices/pseudo/atf@0/atf@1,:c,raw",   // empty identifier
};
const char *const kRdacNames[4] = {"/dev/rdsk/c1t0d0s2", "c1t0d0s2", "/dev/rdsk/", "/dev/rdsk/c1t0d0s2"};
const char *const kRdacPaths[4] = {
    "/devices/pseudo/rdnexus@1/rdriver@0,0:c,raw", "/devices/pseudo/rdnexus@1/rdriver@0,0:c,raw",
    "/devices/pseudo/rdnexus@1/rdriver@0,0:c,raw", "/devices/pci@1f,0/sd@0,0:c,raw"};

void load(const char *path, ztddl_plugin *p) {
    char err[1200];
    if (ztddl_load(path, p, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        abort();
    }
}

std::string link_name(int variant) {
    return dir + "/c1t" + std::to_string(variant) + "d0s2";
}

int claim(ztddl_claim_fn claim_fn, ddl_device *dev) {
    long base = ztsim_nv_live();
    nv_list *const untouched = reinterpret_cast<nv_list *>(&base);
    nv_list *list = untouched;
    int rc = claim_fn(dev, &list);
    if (rc == 0) {
        if (list == untouched || ztsim_nv_kind(list) != ZTSIM_NV_LIST) abort();
        nv_free(list);
    } else if (list != untouched) {
        abort();  // the out list is written only for a claim
    }
    if (ztsim_nv_live() != base) abort();  // a leaked entry or list
    return rc;
}

// The links live in a temporary directory of their own, removed at exit.
void remove_links() {
    for (int i = 0; i < 4; i++) unlink(link_name(i).c_str());
    rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/zttpdfuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
    atexit(remove_links);
    for (int i = 0; i < 4; i++)
        if (symlink(kTargets[i], link_name(i).c_str()) != 0) abort();
    load(ZT_RDAC, &rdac);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    uint8_t ctl = data[0], fail = data[1] & 7;
    size_t n80 = data[2], n00 = data[3];
    data += 4;
    size -= 4;
    if (n80 > size) n80 = size;
    if (n00 > size - n80) n00 = size - n80;
    int variant = (ctl >> 1) & 3;
    bool is_atf = ctl & 1;

    ztsim_reset();
    int d = ztsim_add_device(is_atf ? link_name(variant).c_str() : kRdacNames[variant]);
    if (!is_atf) ztsim_set_physpath(d, kRdacPaths[variant]);
    if (ctl & 8) ztsim_set_page_error(d, 0x80, 5);
    else ztsim_set_page_raw(d, 0x80, data, n80);
    if (ctl & 16) ztsim_set_page_error(d, 0x00, 5);
    else ztsim_set_page_raw(d, 0x00, data + n80, n00);
    if (ctl & 32) ztsim_set_page_error(d, 0x83, 5);
    else ztsim_set_page_raw(d, 0x83, data + n80 + n00, size - n80 - n00);

    ztsim_nv_fail_at(fail);
    if (is_atf) {
        int rc = claim(claim_device, ztsim_device(d));
        if (rc < -1 || rc > 1) abort();
        ztsim_nv_fail_at(0);
        if (claim(claim_device, ztsim_device(d)) != 2) abort();  // handed in once already
        atf_fini();
    } else {
        int rc = claim(rdac.claim_device, ztsim_device(d));
        if (rc < -1 || rc > 1) abort();
    }
    ztsim_nv_fail_at(0);
    return 0;
}
