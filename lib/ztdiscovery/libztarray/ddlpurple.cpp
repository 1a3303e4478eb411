// Array support plug-in for the T3 array: claims LUNs whose inquiry vendor
// and product are SUN / T300 and reports their serials, array type and owner.
#include <stdlib.h>
#include <string.h>

#include "ddl_util.h"

namespace {

const char *purple_info[] = {
    "VID=SUN", "PID=T300", "ATYPE=A/P-C, A/PF-T3PLUS", "ANAME=T3", "ASL_VERSION=vm-4.0-rev-3", nullptr,
};

// Array type and owner from page 0x83; -1 for an array type the plug-in does
// not know.
int type_and_owner(const ddl_device *dev, const unsigned char *page, char *atype, size_t atype_size,
                   char *owner) {
    if (ddl_page_byte(page, 3) <= 20) {
        strcpy(atype, "A/P-C");
        *owner = (dev->inquiry[6] & 0x20) ? 'N' : 'Y';
        return 0;
    }
    unsigned char own = ddl_page_byte(page, 31);
    // Neither bit set: this path is not the primary one, so not the owner.
    *owner = (own & 1) ? 'Y' : 'N';
    switch (ddl_third_descriptor_byte(page, 0)) {
    case 1:
        strcpy(atype, "A/P-C");
        return 0;
    case 2:
    case 3:
        strcpy(atype, "A/PF-T3PLUS");
        return 0;
    default:
        ddlmsg(DDL_MSG_FLAG, 4644, "T3 claim_device: Unsupported mp_support on T3 array %s\n", dev->name);
        return -1;
    }
}

}  // namespace

extern "C" void vendor_info(void **info) {
    *info = static_cast<void *>(purple_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    if (strcmp(id.vendor, "SUN") != 0 || strcmp(id.product, "T300") != 0) return DDL_NOT_CLAIMED;

    char lun[DDL_SERIAL_LEN];
    if (bascii_copy(lun, dev->inquiry + 36, 12, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4645, "T3 claim_device: %s lun_serial_no invalid\n", dev->name);
        return DDL_CLAIM_FAILED;
    }

    unsigned char *page = nullptr;
    int word = 0;
    int err = do_inquiry(dev->handle, 1, 0x83, 0, &word, &page);
    if (err != 0) {
        ddlmsg(DDL_MSG_FLAG, 4647, "T3 claim_device: x83 inquiry failed  for %s - %s", dev->name, strerror(err));
        return DDL_CLAIM_FAILED;
    }
    char atype[15];
    char owner = 'N';
    int rc = type_and_owner(dev, page, atype, sizeof atype, &owner);
    free(page);
    if (rc != 0) return DDL_CLAIM_FAILED;

    char cab[DDL_SERIAL_LEN];
    err = ddl_d0_cab_serial(dev->handle, cab);
    if (err != 0) {
        ddlmsg(DDL_MSG_FLAG, 4647, "T3 claim_device: xD0 inquiry failed for %s - %s", dev->name, strerror(err));
        return DDL_CLAIM_FAILED;
    }

    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, id.vendor, id.product, cab, lun);
    char port_prefix[15];
    strcpy(port_prefix, owner == 'Y' ? "PRIMARY" : "SECONDARY");
    char port[129];
    ddl_join4(port, sizeof port, atype, cab, lun, port_prefix);
    char owner_text[2] = {owner, '\0'};

    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_ATYPE, atype);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_REVISION, id.revision);
    ddl_attrs_set(&a, DDL_ATTR_SCSI_VERSION, id.scsi_version);
    ddl_attrs_set(&a, DDL_ATTR_LUN_OWNER, owner_text);
    ddl_attrs_set(&a, DDL_ATTR_ANAME, "T3");
    ddl_attrs_set(&a, DDL_ATTR_PORT_SERIAL_NO, port);
    // The UDID entry is formed like the other plug-ins' but not listed.
    nv_list *udid_entry = nullptr;
    int bad = nv_set_value(&udid_entry, DDL_ATTR_UDID, udid) != 0 || ddl_attrs_create(&a, list) != 0;
    nv_free(udid_entry);
    ddl_attrs_free(&a);
    if (bad) {
        ddlmsg(DDL_MSG_FLAG, 4646, "T3 claim_device: nv_create_list() fails for %s\n", dev->name);
        return DDL_CLAIM_FAILED;
    }
    return DDL_CLAIMED;
}
