// Array support plug-in for disks behind the Alternate Pathing multipath
// driver: a path is claimed when the driver names its metanode. The LUN is
// identified as a T3, A5000 or SPARCstorage Array disk, else as an anonymous
// AP node, and the metanode's name, controller and sub-paths are added.
//
// Process-wide state, built by the load hook (only when the driver's admin
// node opens) and freed by the unload hook; claims only read it:
//  - ap_map: metanode device number -> name, from the nodes under
//    /dev/ap/rdsk (newest entry first);
//  - e_d_list: the A5000 enclosure map of the discovery layer.
// Device numbers are the 32-bit form of ztdev_tpd.h.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ddl_util.h"
#include "ddlssa_parse.h"
#include "ztdev_tpd.h"
#include "ztdiscovery.h"

namespace {

const char *ap_info[] = {
    "VID=SUN",
    "PID=",
    "ATYPE=A/A",
    "ANAME=AP_NODES, AP_SENA, AP_T3, AP_SSA",
    "TPD_CONTROLLED=Y",
    "TPD_SUPPRESSED=N",
    "TPD_DEVICES=/dev/ap/dsk",
    "ASL_CACHE=Y",
    "ASL_VERSION=vm-4.0-rev-1",
    "MT_SAFE=N",
    nullptr,
};

const char kAdmin[] = ZTDEV_AP_ADMIN_PATH;
const char kMetaDir[] = "/dev/ap/rdsk/";

ddl_metanode *ap_map;
a5k_enclosure *e_d_list;

// One entry per node mcCtTdDs2 (nothing after the slice number), named mcCtTdD.
int take_ap_node(const char *entry, char *name, size_t size) {
    unsigned ctlr = 0, target = 0, disk = 0, slice = 0;
    char extra = 0;
    if (sscanf(entry, "mc%ut%ud%us%u%c", &ctlr, &target, &disk, &slice, &extra) != 4 || slice != 2) return 0;
    snprintf(name, size, "mc%ut%ud%u", ctlr, target, disk);
    return 1;
}

const ddl_metanode_walk kApWalk = {
    kMetaDir, take_ap_node, 4619, 4632, "ap_map_insert:failed to allocate memory\n", 4272, "ap_map_insert() failed.",
};

// ---- Identities: 0 when the identity applies and *out was made ----

// The list of a SUN array LUN (T3, A5000): PID, ANAME, serials, UDID. 0 or -1.
int sun_identity_list(nv_list **out, const char *pid, const char *aname, const char *cab, const char *lun) {
    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, "SUN", pid, cab, lun);
    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_PID, pid);
    ddl_attrs_set(&a, DDL_ATTR_ANAME, aname);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    int rc = ddl_attrs_create(&a, out);
    ddl_attrs_free(&a);
    return rc;
}

int purple_get_da_sno(ddl_device *dev, nv_list **out) {
    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    if (strcmp(id.product, "T300") != 0) return -1;
    char lun[DDL_SERIAL_LEN];
    if (bascii_copy(lun, dev->inquiry + 36, 12, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4445, "PURPLE purple_get_da_sno: lun_serial_no invalid\n");
        return -1;
    }
    char cab[DDL_SERIAL_LEN];
    int err = ddl_d0_cab_serial(dev->handle, cab);
    if (err != 0) {
        ddlmsg(DDL_MSG_FLAG, 4306, "AP purple_get_da_sno: inquiry failed - %s", strerror(err));
        return 1;
    }
    if (sun_identity_list(out, "T300", "AP_T3", cab, lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4307, "AP purple_get_da_sno: nv_create_list() fails \n");
        return -1;
    }
    return 0;
}

int a5k_get_da_sno(ddl_device *dev, nv_list **out) {
    int devno = find_device_number(dev);
    if (devno == -1) {
        ddlmsg(DDL_MSG_FLAG, 4631, "a5k_get_da_sno: Could not get device number for %s\n", dev->name);
        return -1;
    }
    const a5k_enclosure *enclr = nullptr;
    const a5k_disk *disk = nullptr;
    for (const a5k_enclosure *e = e_d_list; e && !disk; e = e->next)
        for (const a5k_disk *d = e->disks; d; d = d->next)
            if (d->devno == uint32_t(devno)) {
                enclr = e;
                disk = d;
                break;
            }
    if (!disk) return -1;
    char cab[DDL_SERIAL_LEN], lun[DDL_SERIAL_LEN];
    if (bascii_copy(cab, reinterpret_cast<const unsigned char *>(enclr->wwn), 16, sizeof cab) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4301, "AP a5k_get_da_sno: cab_serial_no invalid\n");
        return -1;
    }
    if (bascii_copy(lun, reinterpret_cast<const unsigned char *>(disk->wwn), 16, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4302, "AP a5k_get_da_sno: lun_serial_no invalid");
        return -1;
    }
    if (sun_identity_list(out, "SENA", "AP_SENA", cab, lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4477, "SENA claim_device: nv_create_list() fails \n");
        return -1;
    }
    return 0;
}

int ssa_get_da_sno(ddl_device *dev, nv_list **out) {
    char lun[SSA_LUN_LEN], cab[SSA_CAB_LEN];
    if (ssa_parse_path(dev, lun, cab) != 0) return -1;
    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, "SUN", "SSA", cab, lun);

    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_ANAME, "AP_SSA");
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    int rc = ddl_attrs_create(&a, out);
    ddl_attrs_free(&a);
    return rc == 0 ? 0 : -1;
}

// A LUN of no known array: an anonymous AP node.
int ap_nodes_get_da_sno(ddl_device *dev, nv_list **out) {
    char lun[DDL_SERIAL_LEN];
    if (bascii_copy(lun, dev->inquiry + 36, 12, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4445, "PURPLE purple_get_da_sno: lun_serial_no invalid\n");
        return -1;
    }
    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, "SUN", "APNODES", "AP_NODES", lun);

    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_PID, "APNODES");
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, "AP_NODES");
    ddl_attrs_set(&a, DDL_ATTR_ANAME, "AP_NODES");
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    int rc = ddl_attrs_create(&a, out);
    ddl_attrs_free(&a);
    return rc == 0 ? 0 : -1;
}

// The first identity that applies, in this order, else the anonymous one.
int ap_extract_da_sno(ddl_device *dev, nv_list **out) {
    typedef int (*identity_fn)(ddl_device *, nv_list **);
    static const identity_fn kIdentities[] = {purple_get_da_sno, a5k_get_da_sno, ssa_get_da_sno};
    for (identity_fn f : kIdentities)
        if (f(dev, out) == 0) return 0;
    return ap_nodes_get_da_sno(dev, out);
}

// The identity list of the LUN and the metanode's attributes, appended into
// *list. 0, or -1 with *list untouched.
int fill_info(int admin, uint32_t meta_dev, ddl_device *dev, nv_list **list) {
    const ddl_metanode *meta = ddl_metanode_find(ap_map, meta_dev);
    if (!meta) {
        ddlmsg(DDL_MSG_FLAG, 4303, "AP claim device: Metanode name not found in ap_map\n");
        return -1;
    }
    uint32_t subs[QRL_PATHS_MAX] = {};
    qrl_get_paths paths = {meta_dev, QRL_PATHS_BUFSIZE, uint64_t(uintptr_t(subs)), 0, 0};
    if (ioctl(admin, QRL_XCHG_GET_PATHS, &paths) < 0) {
        ddlmsg(DDL_MSG_FLAG, 4357, "QRL_XCHG_GET_PATHS failed with errno = %d\n", errno);
        return -1;
    }
    // The driver may report more sub-paths than the buffer holds.
    uint32_t count = paths.count < QRL_PATHS_MAX ? paths.count : QRL_PATHS_MAX;

    nv_list *ident = nullptr;
    if (ap_extract_da_sno(dev, &ident) != 0) return -1;

    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    unsigned ctlr = 0, target = 0, disk = 0;
    sscanf(meta->name, "mc%ut%ud%u", &ctlr, &target, &disk);
    char ctlr_name[16];
    snprintf(ctlr_name, sizeof ctlr_name, "mc%u", ctlr);
    // Each sub-path as the device number of its slice 0.
    for (uint32_t i = 0; i < count; i++) subs[i] -= 2u;
    int rc = ddl_tpd_attrs_append(list, ident, ctlr_name, &id, meta->name, meta_dev, subs, count);
    nv_free(ident);
    if (rc != 0) {
        ddlmsg(DDL_MSG_FLAG, 4305, "AP fill_info: nv_create_list() fails \n");
        return -1;
    }
    return 0;
}

int claim_with_admin(int admin, ddl_device *dev, nv_list **list) {
    int devno = find_device_number(dev);
    if (devno == -1) {
        ddlmsg(DDL_MSG_FLAG, 4304, "AP claim_device: Could not get device number for %s\n", dev->name);
        return DDL_NOT_CLAIMED;
    }
    qrl_get_metanode m = {uint32_t(devno), 0};
    if (ioctl(admin, QRL_XCHG_GET_METANODE, &m) < 0) return DDL_NOT_CLAIMED;
    if (fill_info(admin, m.meta_dev, dev, list) < 0) {
        ddlmsg(DDL_MSG_FLAG, 4281, "fill_info failed\n");
        return DDL_NOT_CLAIMED;
    }
    return DDL_CLAIMED;
}

}  // namespace

DDL_LOAD_HOOK void apinit() {
    int fd = ddl_open_admin(kAdmin);
    if (fd < 0) return;
    close(fd);
    ddl_metanode_build(&kApWalk, &ap_map);
    ztdiscovery_get_a5k_map(&e_d_list);
}

DDL_UNLOAD_HOOK void apfini() {
    if (e_d_list) ztdiscovery_free_map(&e_d_list);
    ddl_metanode_free(&ap_map);
}

extern "C" void vendor_info(void **info) {
    *info = static_cast<void *>(ap_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    int admin = ddl_open_admin(kAdmin);
    if (admin < 0) return DDL_NOT_CLAIMED;
    int rc = claim_with_admin(admin, dev, list);
    close(admin);
    return rc;
}
