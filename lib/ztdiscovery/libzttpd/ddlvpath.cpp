// Array support plug-in for vpath pseudo devices of IBM 2105 LUNs: a path is
// claimed when the vpath driver names its metanode; the LUN's serials come
// from the inquiry data and the metanode's name and sub-paths are added.
//
// Process-wide state: vpath_map, metanode device number -> name, from the
// vpath nodes under /dev/rdsk (newest entry first). Built by the load hook,
// built again on demand by vendor_info while it is empty, freed by the
// unload hook. A mutex guards it, so two threads asking for vendor
// information at once build it once.
// Device numbers are the 32-bit form of ztdev_tpd.h.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ddl_util.h"
#include "ztdev_tpd.h"

namespace {

const char *vpath_info[] = {
    "VID=IBM",          "PID=2105",         "ANAME=VPATH_SHARK",
    "ATYPE=A/A",        "TPD_CONTROLLED=Y", "TPD_SUPPRESSED=N",
    "TPD_DEVICES=/dev/dsk", "ASL_CACHE=Y",  "ASL_VERSION=vm-4.0-rev-1",
    nullptr,
};

const char kAdmin[] = ZTDEV_VPATH_ADMIN_PATH;
const char kMetaDir[] = "/dev/rdsk/";

pthread_mutex_t map_lock = PTHREAD_MUTEX_INITIALIZER;
ddl_metanode *vpath_map;  // guarded by map_lock

// Entries live until the unload hook, so the pointer stays valid after the
// lock is let go.
const ddl_metanode *get_metanode_name(uint32_t devno) {
    pthread_mutex_lock(&map_lock);
    const ddl_metanode *e = ddl_metanode_find(vpath_map, devno);
    pthread_mutex_unlock(&map_lock);
    return e;
}

// One entry per node whose name begins with "vpath" and holds the letter c,
// named as it is.
int take_vpath_node(const char *entry, char *name, size_t size) {
    if (strncmp(entry, "vpath", 5) != 0 || !strchr(entry, 'c')) return 0;
    snprintf(name, size, "%s", entry);
    return 1;
}

const ddl_metanode_walk kVpathWalk = {
    kMetaDir, take_vpath_node, 0, 0, "vpath_map_insert:failed to allocate memory\n", 0, "vpath_map_insert() failed",
};

int shark_get_da_sno(ddl_device *dev, nv_list **out) {
    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    if (strncmp(id.product, "2105", 4) != 0) return -1;
    char lun[DDL_SERIAL_LEN], cab[DDL_SERIAL_LEN];
    if (bascii_copy(lun, dev->inquiry + 36, 8, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "SHARK shark_get_da_sno: %s lun_serial_no invalid\n", dev->name);
        return -1;
    }
    if (bascii_copy(cab, dev->inquiry + 39, 5, sizeof cab) != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "SHARK shark_get_da_sno: %s cab_serial_no invalid", dev->name);
        return -1;
    }
    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    int rc = ddl_attrs_create(&a, out);
    ddl_attrs_free(&a);
    if (rc != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "VPATH shark_get_da_sno: nv_create_list() fails %s\n", dev->name);
        return -1;
    }
    return 0;
}

int vpath_extract_da_sno(ddl_device *dev, nv_list **out) {
    return shark_get_da_sno(dev, out);
}

// The LUN's identity and the metanode's attributes, appended into *list.
// 0, or -1 with *list untouched.
int fill_info(int admin, uint32_t meta_dev, ddl_device *dev, nv_list **list) {
    const ddl_metanode *meta = get_metanode_name(meta_dev);
    if (!meta) {
        ddlmsg(DDL_MSG_FLAG, 0, "VPATH claim device: %s meta_dev 0x%x Metanode name not found in vpath_map\n",
               dev->name, meta_dev);
        return -1;
    }
    uint32_t subs[QRL_PATHS_MAX] = {};
    qrl_get_paths paths = {meta_dev, QRL_PATHS_BUFSIZE, uint64_t(uintptr_t(subs)), 0, 0};
    if (ioctl(admin, QRL_XCHG_GET_PATHS, &paths) < 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "QRL_XCHG_GET_PATHS for %s meta_dev 0x%x failed with errno = %d\n", dev->name,
               meta_dev, errno);
        return -1;
    }
    // The driver may report more sub-paths than the buffer holds.
    uint32_t count = paths.count < QRL_PATHS_MAX ? paths.count : QRL_PATHS_MAX;

    nv_list *ident = nullptr;
    if (vpath_extract_da_sno(dev, &ident) != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "VPATH fill_Info: vpath_extract_da_sno failed for %s %s 0x%x\n", dev->name,
               meta->name, meta_dev);
        return -1;
    }

    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    // vpath12c names the metanode vpath12; a name without a number is kept.
    unsigned number = 0;
    char letter = 0;
    char meta_name[1024];
    if (sscanf(meta->name, "vpath%u%c", &number, &letter) >= 1)
        snprintf(meta_name, sizeof meta_name, "vpath%u", number);
    else
        snprintf(meta_name, sizeof meta_name, "%s", meta->name);
    // Each sub-path as the device number of its slice 0.
    for (uint32_t i = 0; i < count; i++) subs[i] &= ~7u;
    int rc = ddl_tpd_attrs_append(list, ident, "pseudo", &id, meta_name, meta_dev, subs, count);
    nv_free(ident);
    if (rc != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "VPATH fill_info: nv_create_list() fails for %s\n", dev->name);
        return -1;
    }
    return 0;
}

int claim_with_admin(int admin, ddl_device *dev, nv_list **list) {
    int devno = find_device_number(dev);
    if (devno == -1) {
        ddlmsg(DDL_MSG_FLAG, 0, "VPATH claim_device: Could not get device number for %s\n", dev->name);
        return DDL_NOT_CLAIMED;
    }
    qrl_get_metanode m = {uint32_t(devno), 0};
    if (ioctl(admin, QRL_XCHG_GET_METANODE, &m) < 0) return DDL_NOT_CLAIMED;
    return fill_info(admin, m.meta_dev, dev, list) < 0 ? DDL_NOT_CLAIMED : DDL_CLAIMED;
}

}  // namespace

DDL_LOAD_HOOK void vpathinit() {
    pthread_mutex_lock(&map_lock);
    ddl_metanode_build(&kVpathWalk, &vpath_map);
    pthread_mutex_unlock(&map_lock);
}

DDL_UNLOAD_HOOK void vpathfini() {
    pthread_mutex_lock(&map_lock);
    ddl_metanode_free(&vpath_map);
    pthread_mutex_unlock(&map_lock);
}

extern "C" void vendor_info(void **info) {
    pthread_mutex_lock(&map_lock);
    if (!vpath_map) ddl_metanode_build(&kVpathWalk, &vpath_map);
    pthread_mutex_unlock(&map_lock);
    *info = static_cast<void *>(vpath_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    int admin = ddl_open_admin(kAdmin);
    if (admin < 0) return DDL_NOT_CLAIMED;
    int rc = claim_with_admin(admin, dev, list);
    close(admin);
    return rc;
}
