// Array support plug-in for A5000 enclosures: a path is an A5000 disk when
// its device number is in the enclosure map that the discovery layer builds;
// the enclosure and disk WWNs are its cabinet and LUN serials.
//
// Process-wide state: the map head e_d_list, filled by the load hook and
// freed by the unload hook; claims only read it.
#include <string.h>

#include "ddl_util.h"
#include "ztdiscovery.h"

namespace {

const char *sena_info[] = {
    "VID=SENA", "PID=", "ANAME=SENA", "ATYPE=A/A", "ASL_CACHE=Y", "ASL_VERSION=vm-4.0-rev-1", nullptr,
};

a5k_enclosure *e_d_list;

// The first disk of that device number, walking the enclosures and their
// disks in map order. 0 with both out parameters set, or -1.
int find_enclr_and_dev(uint32_t devno, a5k_enclosure **enclr, a5k_disk **disk) {
    for (a5k_enclosure *e = e_d_list; e; e = e->next)
        for (a5k_disk *d = e->disks; d; d = d->next)
            if (d->devno == devno) {
                *enclr = e;
                *disk = d;
                return 0;
            }
    return -1;
}

}  // namespace

// The hooks and the diagnostic dump have external linkage only so that a test
// built from this source can call them; the export list keeps them out of the
// plug-in's interface.
DDL_LOAD_HOOK void a5kinit() {
    ztdiscovery_get_a5k_map(&e_d_list);
}

DDL_UNLOAD_HOOK void a5kfini() {
    if (e_d_list) ztdiscovery_free_map(&e_d_list);
}

// Diagnostic dump of the map; not called by the claim.
void print_a5k_map() {
    if (!e_d_list) return;
    ddlmsg(DDL_MSG_FLAG, 0, "\nMap of SENA devices connected with the system :\n\n");
    for (a5k_enclosure *e = e_d_list; e; e = e->next) {
        ddlmsg(DDL_MSG_FLAG, 0, "enclr WWN : %s,\tnum_of_devs : %d\n", e->wwn, e->num_of_devs);
        int i = 0;
        for (a5k_disk *d = e->disks; d; d = d->next, i++)
            ddlmsg(DDL_MSG_FLAG, 0, "LUN #%2d WWN : %s,\tdev_t : 0x%x\n", i, d->wwn, d->devno);
        ddlmsg(DDL_MSG_FLAG, 0, "\n");
    }
}

extern "C" void vendor_info(void **info) {
    *info = static_cast<void *>(sena_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    uint32_t devno = dev->handle->word[DDL_HANDLE_DEVNO_WORD];
    if (devno == 0xffffffffu) return DDL_NOT_CLAIMED;
    a5k_enclosure *enclr = nullptr;
    a5k_disk *disk = nullptr;
    if (find_enclr_and_dev(devno, &enclr, &disk) != 0) return DDL_NOT_CLAIMED;

    char cab[DDL_SERIAL_LEN], lun[DDL_SERIAL_LEN];
    if (bascii_copy(cab, reinterpret_cast<const unsigned char *>(enclr->wwn), 16, sizeof cab) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4635, "SENA claim_device: cab_serial_no invalid");
        return DDL_CLAIM_FAILED;
    }
    if (bascii_copy(lun, reinterpret_cast<const unsigned char *>(disk->wwn), 16, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4636, "SENA claim_device: lun_serial_no invalid");
        return DDL_CLAIM_FAILED;
    }

    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, "SENA", id.product, cab, lun);

    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_PID, id.product);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_REVISION, id.revision);
    ddl_attrs_set(&a, DDL_ATTR_SCSI_VERSION, id.scsi_version);
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    int rc = ddl_attrs_create(&a, list);
    ddl_attrs_free(&a);
    if (rc != 0) {
        ddlmsg(DDL_MSG_FLAG, 4477, "SENA claim_device: nv_create_list() fails \n");
        return DDL_CLAIM_FAILED;
    }
    return DDL_CLAIMED;
}
