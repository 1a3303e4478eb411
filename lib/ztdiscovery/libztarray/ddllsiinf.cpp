// Array support plug-in for the LSI INF-01-00 array: claims LUNs whose
// inquiry vendor and product are LSI / INF-01-00 and reports their serials,
// array type and owner.
#include <stdlib.h>
#include <string.h>

#include "ddl_util.h"

namespace {

// Null-terminated table of KEY=VALUE texts. It is static data that vendor_info hands out by
// address, so the discovery layer must not free it.
const char *lsiinf_info[] = {
    "VID=LSI", "PID=INF-01-00", "ATYPE=A/P, A/PF", "ANAME=LSI-INF", "ASL_VERSION=vm-4.0-rev-1", nullptr,
};

}  // namespace

extern "C" void vendor_info(void **info) {
    *info = static_cast<void *>(lsiinf_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    ddl_inq_ident id;
    ddl_inq_identify(dev->inquiry, &id);
    if (strcmp(id.vendor, "LSI") != 0 || strcmp(id.product, "INF-01-00") != 0) return DDL_NOT_CLAIMED;

    char lun[DDL_SERIAL_LEN];
    // The LUN serial is the 12 inquiry bytes from byte 36, taken as bascii_copy text. Vendor and
    // product already matched, so bad text fails the claim instead of declining it.
    if (bascii_copy(lun, dev->inquiry + 36, 12, sizeof lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "LSIINF claim_device: lun_serial_no invalid for %s\n", dev->name);
        return DDL_CLAIM_FAILED;
    }

    unsigned char *page = nullptr;
    int word = 0;
    int err = do_inquiry(dev->handle, 1, 0x83, 0, &word, &page);
    if (err != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "LSIINF claim_device: x83 inquiry failed for %s - %s\n", dev->name, strerror(err));
        return DDL_CLAIM_FAILED;
    }
    char atype[15];
    char owner;
    // When the page length (byte 3) is above 20, the third descriptor is read: its identifier byte
    // 0 of 3 gives A/PF and byte 1 of 0 makes this path the owner. Otherwise inquiry byte 6
    // decides: 0x70 gives 'N', 0x30 gives 'Y'.
    if (ddl_page_byte(page, 3) > 20) {
        strcpy(atype, ddl_third_descriptor_byte(page, 0) == 3 ? "A/PF" : "A/P");
        owner = ddl_third_descriptor_byte(page, 1) == 0 ? 'Y' : 'N';
    } else {
        strcpy(atype, "A/P");
        owner = (dev->inquiry[6] & 0x70) == 0x70 ? 'N' : 'Y';
    }
    free(page);

    char cab[DDL_SERIAL_LEN];
    // err is an errno value for strerror; on failure cab stays unfilled.
    err = ddl_d0_cab_serial(dev->handle, cab);
    if (err != 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "LSIINF claim_device: inquiry failed for %s - %s\n", dev->name, strerror(err));
        return DDL_CLAIM_FAILED;
    }

    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, id.vendor, id.product, cab, lun);
    char owner_text[2] = {owner, '\0'};

    ddl_attrs a;
    ddl_attrs_init(&a);
    // Results of the set calls are not checked; a failed set marks the builder, so
    // ddl_attrs_create then fails. The list keeps this entry order.
    ddl_attrs_set(&a, DDL_ATTR_ATYPE, atype);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_REVISION, id.revision);
    ddl_attrs_set(&a, DDL_ATTR_SCSI_VERSION, id.scsi_version);
    ddl_attrs_set(&a, DDL_ATTR_LUN_OWNER, owner_text);
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    int bad = ddl_attrs_create(&a, list) != 0;
    ddl_attrs_free(&a);
    if (bad) {
        ddlmsg(DDL_MSG_FLAG, 0, "LSIINF claim_device: nv_create_list() fails for %s\n", dev->name);
        return DDL_CLAIM_FAILED;
    }
    return DDL_CLAIMED;
}
