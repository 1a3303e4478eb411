// The contract between the device discovery layer and an array support
// plug-in.
//
// A plug-in is a shared library that exports exactly two functions with C
// linkage, vendor_info and claim_device; everything else in it is hidden.
// Load-time and unload-time hooks are constructor and destructor functions
// (DDL_LOAD_HOOK / DDL_UNLOAD_HOOK); the library is built so that dlclose
// really unloads it and the next dlopen runs its load hook again.
//
// Ownership: the device record belongs to the discovery layer; a list handed
// back by claim_device, and a list handed out by vendor_info, belong to the
// discovery layer; a vendor table is the plug-in's static data.
// Calls into one plug-in never overlap.
#pragma once

#include "ztscsi.h"

#define DDL_EXPORT __attribute__((visibility("default")))
#define DDL_LOAD_HOOK __attribute__((constructor))
#define DDL_UNLOAD_HOOK __attribute__((destructor))

// claim_device results.
enum {
    DDL_CLAIM_FAILED = -1,   // the path is ours but its attributes or list failed
    DDL_CLAIMED = 0,         // ours, *list made
    DDL_NOT_CLAIMED = 1,     // not ours (or not identifiable); *list untouched
    DDL_SKIPPED = 2,         // handed in once already in this process
};

// First argument of every ddlmsg / msg call of a plug-in.
#define DDL_MSG_FLAG 0x70000

// Vendor information keys (KEY=VALUE texts or list entry names).
#define DDL_KEY_VID "VID"
#define DDL_KEY_PID "PID"
#define DDL_KEY_ANAME "ANAME"
#define DDL_KEY_ATYPE "ATYPE"
#define DDL_KEY_TPD_CONTROLLED "TPD_CONTROLLED"
#define DDL_KEY_TPD_SUPPRESSED "TPD_SUPPRESSED"
#define DDL_KEY_TPD_DEVICES "TPD_DEVICES"
#define DDL_KEY_TPD_HIDDEN_DEVS "TPD_HIDDEN_DEVS"
#define DDL_KEY_ASL_CACHE "ASL_CACHE"
#define DDL_KEY_ASL_VERSION "ASL_VERSION"
#define DDL_KEY_MT_SAFE "MT_SAFE"

// Claim attribute names.
#define DDL_ATTR_CAB_SERIAL_NO "CAB_SERIAL_NO"
#define DDL_ATTR_LUN_SERIAL_NO "LUN_SERIAL_NO"
#define DDL_ATTR_UDID "UDID"
#define DDL_ATTR_REVISION "REVISION"
#define DDL_ATTR_SCSI_VERSION "SCSI_VERSION"
#define DDL_ATTR_PID "PID"
#define DDL_ATTR_ANAME "ANAME"
#define DDL_ATTR_ATYPE "ATYPE"
#define DDL_ATTR_LUN_OWNER "LUN_OWNER"
#define DDL_ATTR_PORT_SERIAL_NO "PORT_SERIAL_NO"
#define DDL_ATTR_TPD_META_DEVNO "TPD_META_DEVNO"
#define DDL_ATTR_TPD_META_NAME "TPD_META_NAME"
#define DDL_ATTR_TPD_LOGI_CTLR "TPD_LOGI_CTLR"
#define DDL_ATTR_TPD_PHY_CTLR "TPD_PHY_CTLR"
#define DDL_ATTR_TPD_SUBPATH "TPD_SUBPATH"

// Buffer sizes shared by the plug-ins.
#define DDL_SERIAL_LEN 33    // serial numbers copied as text (32 characters)
#define DDL_UDID_LEN 93      // vendor_product_cabinet_lun
#define DDL_VENDOR_LEN 9     // inquiry vendor, blanks removed
#define DDL_PRODUCT_LEN 17   // inquiry product, blanks removed
#define DDL_REVISION_LEN 5   // inquiry revision, blanks removed

#ifdef __cplusplus
extern "C" {
#endif

// Stores the address of the plug-in's null-terminated table of "KEY=VALUE"
// texts, or a freshly built name-value list, in *info.
DDL_EXPORT void vendor_info(void **info);

// Decides whether dev is the plug-in's and, when it is, makes its attribute
// list in *list. Returns one of the DDL_* results above.
DDL_EXPORT int claim_device(ddl_device *dev, nv_list **list);

#ifdef __cplusplus
}
#endif
