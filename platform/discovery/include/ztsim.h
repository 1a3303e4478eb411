// Control side of the discovery stand-in: what a test, the fuzzer or the
// probe uses to set up devices, read captured messages, look into name-value
// lists and inject failures. Plug-ins never include this header.
//
// State is process-wide and lives in libztscsi. Strings returned point into
// that state and stay valid until the next change of it.
#pragma once

#include "ztscsi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Devices. ztsim_reset drops every device, enclosure and captured message
// (and the nv failure setting); handles and device records die with it.
void ztsim_reset(void);
// Adds a device with that name (< 128 bytes), inquiry all zero, device
// number -1, no pages, no physical path. Returns its index, or -1.
int ztsim_add_device(const char *name);
int ztsim_device_count(void);
ddl_device *ztsim_device(int index);            // null when out of range
int ztsim_find_device(const char *name);        // index or -1
// Writes inquiry bytes at offset; fails (-1) past DDL_INQUIRY_LEN.
int ztsim_set_inquiry(int index, size_t offset, const void *bytes, size_t n);
int ztsim_set_devno(int index, uint32_t devno);
// A page given by its data (header made, page length = n, n <= 255).
int ztsim_set_page(int index, int code, const void *data, size_t n);
// A page given whole, header included: the served buffer is exactly 4 + its
// byte 3, filled from bytes and padded with zeros.
int ztsim_set_page_raw(int index, int code, const void *bytes, size_t n);
// Inquiry of the page fails with this system error number (> 0).
int ztsim_set_page_error(int index, int code, int err);
int ztsim_set_physpath(int index, const char *path);
int ztsim_set_physpath_error(int index, int err);

// Enclosures for the A5000 map: an enclosure, then its disks in order.
int ztsim_add_enclosure(const char *wwn);                  // index or -1
int ztsim_add_enclosure_disk(int enclosure, const char *wwn, uint32_t devno);
int ztsim_enclosure_count(void);
const char *ztsim_enclosure_wwn(int enclosure);
int ztsim_enclosure_disk_count(int enclosure);
const char *ztsim_enclosure_disk_wwn(int enclosure, int disk);
uint32_t ztsim_enclosure_disk_devno(int enclosure, int disk);

// Fixture files (format in docs/plugins.md). 0, or -1 with "file:line:
// reason" in err. Devices are added to what is already there.
int ztsim_load_fixture(const char *path, char *err, size_t errsize);
int ztsim_parse_fixture(const char *text, size_t len, const char *file, char *err, size_t errsize);

// Captured messages, in the order they were written.
enum { ZTSIM_CALL_DDLMSG = 1, ZTSIM_CALL_MSG = 2 };
int ztsim_msg_count(void);
// Text of message i (null when out of range) and its call, flag and number.
const char *ztsim_msg(int i, int *call, int *flag, int *num);
void ztsim_msg_clear(void);

// Name-value introspection.
enum { ZTSIM_NV_NONE = 0, ZTSIM_NV_ENTRY = 1, ZTSIM_NV_LIST = 2 };
// Kind of the object p points at, read from its tag; p must point at 4
// readable bytes.
int ztsim_nv_kind(const void *p);
int ztsim_nv_count(const nv_list *list);          // entries of a list
const nv_list *ztsim_nv_at(const nv_list *list, int i);
const char *ztsim_nv_name(const nv_list *entry);
int ztsim_nv_value_count(const nv_list *entry);
const char *ztsim_nv_value(const nv_list *entry, int i);
// nv objects allocated and not yet freed (entries inside lists count too).
long ztsim_nv_live(void);
// Failure injection: counting from the next call, the n-th nv_set_value /
// nv_create_list / nv_append_list / nv_append_value call fails (0: none).
// Every call to this restarts the count.
void ztsim_nv_fail_at(int n);
int ztsim_nv_calls(void);                          // calls since the restart

#ifdef __cplusplus
}  // extern "C"
#endif
