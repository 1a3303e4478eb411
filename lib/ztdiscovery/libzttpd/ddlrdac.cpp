// Array support plug-in for paths of the RDAC failover driver: a path is the
// driver's when the last component of its physical device path begins with
// "rdriver". It has no state.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ddl_util.h"
#include "ddlatf_rdac_vpd.h"

namespace {

#define RDAC_PATH_LEN 1024

// Null-terminated list of KEY=value strings; vendor_info hands out this array itself, so the null
// entry is what tells a reader where it ends.
const char *rdac_info[] = {
    "VID=KORVANT",      "PID=RDACNODES",    "ANAME=RDAC", "ATYPE=A/A", "TPD_CONTROLLED=Y",
    "TPD_SUPPRESSED=Y", "ASL_VERSION=vm-4.0-rev-1", nullptr,
};

// Every RDAC message is unnumbered.
#define rdac_msg(text) ddlmsg(DDL_MSG_FLAG, 0, text)

// LUN identifier made up from the last component of the device name.
int rdac_fake_lun_id(const ddl_device *dev, unsigned char *type, char *lun) {
    // Takes the text after the last '/': a name of /dev/rdsk/c1t2d3s2 gives c1t2d3s2; a name
    // without '/' fails with -1 and leaves lun untouched.
    const char *slash = strrchr(dev->name, '/');
    if (!slash) return -1;
    snprintf(lun, DDL_SERIAL_LEN, "%s", slash + 1);
    *type = 0;
    return 0;
}

// LUN identifier: page 0 looks at the supported pages and goes on with page
// 0x83 or makes the identifier up; page 0x83 chooses a descriptor. 0 or -1.
int rdac_get_lun_id(ddl_dev_handle *handle, int page_code, char *lun, unsigned char *type,
                    const ddl_device *dev) {
    unsigned char *page = nullptr;
    int word = 0;
    if (page_code == 0x00) {
        // A failed page 0 inquiry does not fail the lookup: the identifier is made up from the
        // device name instead.
        if (do_inquiry(handle, 1, 0x00, 0, &word, &page) != 0) {
            rdac_msg("RDAC rdac_get_lun_id: Inquiry on VPD page 0x00 failed");
            rdac_msg("RDAC rdac_get_lun_id: LUN serial number will be faked");
            int rc = rdac_fake_lun_id(dev, type, lun);
            if (rc != 0) rdac_msg("rdac_get_lun_id: \t\t\t\t\trdac_fake_lun_id failed in SCSI_GET_VPD_PAGES case");
            return rc;
        }
        bool has_83 = ddl_tpd::lists_page_83_or_above(page);
        // The page is freed before recursing, so at most one inquiry buffer is held at a time.
        free(page);
        if (has_83) {
            // Asks again with 0x83, which takes the branch below and never recurses further.
            int rc = rdac_get_lun_id(handle, 0x83, lun, type, dev);
            if (rc != 0) rdac_msg("rdac_get_lun_id:0x00: rdac_get_lun_id with SCSI_GET_VPD_PAGES failed");
            return rc;
        }
        rdac_msg("RDAC rdac_get_lun_id: Page 0x83 not found");
        rdac_msg("RDAC rdac_get_lun_id: LUN serial number will be faked");
        int rc = rdac_fake_lun_id(dev, type, lun);
        if (rc != 0) rdac_msg("rdac_get_lun_id: rdac_fake_lun_id failed in 0x00 case");
        return rc;
    }
    // Any page code other than 0x00 and 0x83 is refused with -1.
    if (page_code != 0x83) return -1;
    if (do_inquiry(handle, 1, 0x83, 0, &word, &page) != 0) {
        rdac_msg("RDAC rdac_get_lun_id: Inquiry on VPD page 0x83 failed");
        rdac_msg("RDAC rdac_get_lun_id: LUN serial number will be faked");
        int rc = rdac_fake_lun_id(dev, type, lun);
        if (rc != 0) rdac_msg("rdac_get_lun_id: rdac_fake_lun_id failed in SCSI_DEVICE_ID_PAGE case");
        return rc;
    }
    ddl_tpd::lun_descriptor d;
    // Passing false keeps type 0 descriptors as candidates, so a page whose only descriptors are
    // type 0 still yields an identifier.
    int rc = ddl_tpd::choose_descriptor(page, false, &d);
    // When no descriptor is chosen, lun and type stay as the caller set them and -1 reaches
    // claim_device, which then does not claim.
    if (rc == 0) {
        ddl_tpd::copy_identifier(page, d, lun);
        *type = d.type;
    }
    free(page);
    return rc;
}

}  // namespace

extern "C" void vendor_info(void **info) {
    *info = static_cast<void *>(rdac_info);
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    char phys[RDAC_PATH_LEN];
    if (find_physical_path(dev, phys) < 0) {
        ddlmsg(DDL_MSG_FLAG, 0, "RDAC claim_device: readlink() fails for %s with error %s", dev->name,
               strerror(errno));
        return DDL_NOT_CLAIMED;
    }
    // The buffer is terminated at its last byte whatever find_physical_path wrote, so strrchr
    // below stays inside it.
    phys[RDAC_PATH_LEN - 1] = '\0';
    const char *slash = strrchr(phys, '/');
    if (!slash || strncmp(slash + 1, "rdriver", 7) != 0) return DDL_NOT_CLAIMED;

    char cab[DDL_SERIAL_LEN];
    int got = ddl_80_cab_serial(dev->handle, cab);
    if (got < 0) {
        rdac_msg("RDAC claim_device: bascii_copy\t\t\t\tfailed while copying cabinet serial number");
        return DDL_NOT_CLAIMED;
    }
    // A positive result keeps the path claimable, with the fixed cabinet serial RDAC_NODES in
    // place of the inquiry's.
    if (got > 0) {
        rdac_msg("RDAC claim_device: Cabinet serial \t\t\t\t\tnumber will be faked");
        strcpy(cab, "RDAC_NODES");
    }

    char lun[DDL_SERIAL_LEN] = "";
    unsigned char type = 0;
    if (rdac_get_lun_id(dev->handle, 0x00, lun, &type, dev) != 0) {
        rdac_msg("RDAC claim_device: rdac_get_lun_id failed!");
        return DDL_NOT_CLAIMED;
    }

    // A list that cannot be built gives DDL_CLAIM_FAILED, unlike the lookup failures above, which
    // give DDL_NOT_CLAIMED.
    if (ddl_serial_list(list, "KORVANT", "RDACNODES", cab, lun) != 0) {
        rdac_msg("RDAC claim_device: nv_create_list() fails \n");
        return DDL_CLAIM_FAILED;
    }
    return DDL_CLAIMED;
}
