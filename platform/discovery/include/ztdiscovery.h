// Services of the device discovery layer proper: the A5000 enclosure map and
// the plug-in loader. C linkage; process-wide; not thread-safe.
#pragma once

#include "ztscsi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct a5k_disk {
    char wwn[36];              // WWN text; plug-ins use the first 16 characters
    uint32_t devno;            // device number of the disk's path
    struct a5k_disk *next;
} a5k_disk;

typedef struct a5k_enclosure {
    char wwn[36];
    int num_of_devs;
    a5k_disk *disks;           // first disk
    struct a5k_enclosure *next;
} a5k_enclosure;

// Fills *head with a fresh copy of the enclosure map (null when there are no
// enclosures). Returns 0, or -1 when out of memory (*head is then null).
int ztdiscovery_get_a5k_map(a5k_enclosure **head);
// Frees a map built by ztdiscovery_get_a5k_map and sets *head to null.
void ztdiscovery_free_map(a5k_enclosure **head);

// The loader. A plug-in is opened with dlopen (RTLD_NOW | RTLD_LOCAL), so its
// load-time hook runs; ztddl_unload closes it, so its unload-time hook runs.
typedef void (*ztddl_vendor_info_fn)(void **info);
typedef int (*ztddl_claim_fn)(ddl_device *dev, nv_list **list);

typedef struct ztddl_plugin {
    void *dl;
    ztddl_vendor_info_fn vendor_info;
    ztddl_claim_fn claim_device;
    char path[1024];
} ztddl_plugin;

// 0 on success; -1 with a reason in err (dlopen failure, missing export).
int ztddl_load(const char *path, ztddl_plugin *p, char *err, size_t errsize);
// Closes the plug-in. 0 when the library is really gone from the process,
// 1 when it stays mapped after dlclose (it could not be unloaded), -1 when
// dlclose failed.
int ztddl_unload(ztddl_plugin *p);

// The two forms vendor_info may hand out.
enum { ZTDDL_INFO_NONE = 0, ZTDDL_INFO_TABLE = 1, ZTDDL_INFO_LIST = 2 };
// Tells the forms apart: a name-value list is recognised by its tag; any
// other non-null pointer is a null-terminated table of "KEY=VALUE" texts.
int ztddl_info_form(const void *info);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(a5k_disk) == 48, "a5k_disk layout");
static_assert(sizeof(a5k_enclosure) == 56, "a5k_enclosure layout");
#endif
