// Plug-in loader of the discovery stand-in.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "ztdiscovery.h"
#include "ztsim.h"

extern "C" int ztddl_load(const char *path, ztddl_plugin *p, char *err, size_t errsize) {
    // Zeroing first means a failed load leaves dl null, so calling ztddl_unload on that record
    // returns 0 without calling dlclose.
    memset(p, 0, sizeof *p);
    // Paths at or above the field size are refused, which leaves room for the terminator that the
    // strcpy at the end relies on.
    if (!path || strlen(path) >= sizeof p->path) {
        snprintf(err, errsize, "plug-in path too long");
        return -1;
    }
    // RTLD_NOW resolves every symbol here, so a plug-in with an unresolved reference fails to load
    // instead of failing at its first call.
    void *dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        snprintf(err, errsize, "%s", dlerror());
        return -1;
    }
    auto vi = reinterpret_cast<ztddl_vendor_info_fn>(dlsym(dl, "vendor_info"));
    auto cd = reinterpret_cast<ztddl_claim_fn>(dlsym(dl, "claim_device"));
    if (!vi || !cd) {
        // When both exports are missing, the message names vendor_info.
        snprintf(err, errsize, "%s: missing export %s", path, vi ? "claim_device" : "vendor_info");
        dlclose(dl);
        return -1;
    }
    p->dl = dl;
    p->vendor_info = vi;
    p->claim_device = cd;
    strcpy(p->path, path);
    return 0;
}

extern "C" int ztddl_unload(ztddl_plugin *p) {
    if (!p->dl) return 0;
    int rc = dlclose(p->dl);
    p->dl = nullptr;
    p->vendor_info = nullptr;
    p->claim_device = nullptr;
    if (rc != 0) return -1;
    // A library that stays mapped would keep its state and skip its load
    // hook on the next dlopen.
    void *still = dlopen(p->path, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only when the library is still loaded, and that handle adds a
    // reference; it is closed at once, and 1 reports that the library stayed mapped.
    if (still) {
        dlclose(still);
        return 1;
    }
    return 0;
}

extern "C" int ztddl_info_form(const void *info) {
    if (!info) return ZTDDL_INFO_NONE;
    // Anything not tagged as a list is read as a table, an nv entry included.
    return ztsim_nv_kind(info) == ZTSIM_NV_LIST ? ZTDDL_INFO_LIST : ZTDDL_INFO_TABLE;
}
