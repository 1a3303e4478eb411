// Services of the device discovery layer's SCSI support library, as the
// array support plug-ins call them. This is the stand-in's public face: a
// plug-in includes this header and links libztscsi, nothing else.
//
// Conventions:
//  - C linkage; integer statuses; no call keeps a pointer it was handed.
//  - `ddl_device` and its handle belong to the discovery layer; plug-ins only
//    read them.
//  - Buffers returned by do_inquiry belong to the caller (free()).
//  - nv_* objects (entries and lists) are created by the nv_* calls and freed
//    with nv_free; a list handed back from claim_device or vendor_info belongs
//    to the discovery layer. The variadic nv_* calls end their arguments with
//    a real null pointer (nullptr / (void *)0), never a plain 0.
//  - The stand-in serves everything from the fixture loaded through
//    ztsim.h; it is process-wide and not thread-safe (plug-in calls must not
//    overlap anyway).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of the standard inquiry buffer a device record points at. Bytes past
// what the device returned are zero.
#define DDL_INQUIRY_LEN 96

// Access record of one path. Only word 64 (counted from 0) has a meaning to
// plug-ins: the path's 32-bit device number, or -1.
#define DDL_HANDLE_WORDS 128
#define DDL_HANDLE_DEVNO_WORD 64
typedef struct ddl_dev_handle {
    uint32_t word[DDL_HANDLE_WORDS];
} ddl_dev_handle;

// The record of one disk path handed to claim_device.
typedef struct ddl_device {
    char name[128];            // device name (a link under /dev), NUL-terminated
    unsigned char *inquiry;    // DDL_INQUIRY_LEN bytes of standard inquiry data
    ddl_dev_handle *handle;    // passed unchanged to do_inquiry
} ddl_device;

// Opaque name-value object: either one entry (a name with one or more
// values) or a list of entries.
typedef struct nv_list nv_list;

// SCSI inquiry of a VPD page (evpd 1). On 0, *page is a new buffer of exactly
// 4 + page[3] bytes (byte 3 the page length, data from byte 4) that the caller
// frees with free(); otherwise a system error number and *page is untouched.
// *word, when not null, is set to 0.
int do_inquiry(ddl_dev_handle *handle, int evpd, int page_code, int unused,
               int *word, unsigned char **page);

// Copies `len` bytes of an inquiry or page field as text into dst (size
// dstsize), always NUL-terminated. 0: the field is valid text (printable
// ASCII, not empty, fits); nonzero: invalid, dst then holds "".
// Copying stops early at a NUL byte.
int bascii_copy(char *dst, const unsigned char *src, int len, int dstsize);

// Copies a blank-padded inquiry field of dstsize - 1 bytes without its blanks,
// NUL-terminated (stops at a NUL byte). Returns the length copied.
int strcpy_nb(const unsigned char *src, char *dst, int dstsize);

// The path's device number (word 64 of its handle), or -1.
int find_device_number(const ddl_device *dev);

// Physical device path of the path into buf (1024 bytes). Returns its length
// (0 or more), or -1 with errno set.
int find_physical_path(const ddl_device *dev, char *buf);

// Name-value lists. Each returns 0, or -1 on failure with *out untouched.
int nv_set_value(nv_list **out, const char *name, const char *value);
// entries..., nullptr: a new list of copies of the entries.
int nv_create_list(nv_list **out, ...);
// old, entries..., nullptr: a new list of copies of old's entries, then the
// new ones; old stays the caller's.
int nv_append_list(nv_list **out, nv_list *old, ...);
// old entry, values..., nullptr: a new entry with old's values, then the new
// ones; old stays the caller's.
int nv_append_value(nv_list **out, nv_list *old, ...);
// Frees an entry or a list (with its entries); null is ignored.
void nv_free(nv_list *obj);

// One diagnostic message: flag (0x70000 from plug-ins), message number (0
// where none), printf format. The stand-in captures it (see ztsim.h).
void ddlmsg(int flag, int num, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void msg(int flag, int num, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ddl_dev_handle) == 512, "handle layout");
static_assert(offsetof(ddl_dev_handle, word) + 4 * DDL_HANDLE_DEVNO_WORD == 256, "device number word");
static_assert(sizeof(ddl_device) == 144 && offsetof(ddl_device, inquiry) == 128, "device record layout");
#endif
