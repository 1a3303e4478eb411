// Array support plug-in for the SPARCstorage Array: recognises its disks by
// the pln node in their physical device path and takes the LUN and cabinet
// texts from that path. Prints no messages; keeps no state.
#include "ddl_util.h"
#include "ddlssa_parse.h"

namespace {

const char *ssa_info[] = {
    "VID=SSA", "PID=SSA", "ANAME=SSA", "ATYPE=A/A", "ASL_VERSION=vm-4.0-rev-1", nullptr,
};

}  // namespace

extern "C" void vendor_info(void **info) {
    *info = static_cast<void *>(ssa_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    char lun[SSA_LUN_LEN], cab[SSA_CAB_LEN];
    int rc = ssa_parse_path(dev, lun, cab);
    if (rc == 1) return DDL_NOT_CLAIMED;
    if (rc != 0) return DDL_CLAIM_FAILED;

    char scsi_version[2] = {char('0' + (dev->inquiry[2] & 7)), '\0'};
    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, "SSA", "SSA", cab, lun);

    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_SCSI_VERSION, scsi_version);
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    rc = ddl_attrs_create(&a, list);
    ddl_attrs_free(&a);
    return rc == 0 ? DDL_CLAIMED : DDL_CLAIM_FAILED;
}
