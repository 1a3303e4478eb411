// Helpers shared by the plug-ins, linked into each one from a static library
// with hidden visibility (so no plug-in exports them).
//
// Page readers never look past 4 + the page length (byte 3): a byte beyond
// counts as 0. Text results are always NUL-terminated within their stated
// buffer size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ddl_plugin.h"

// Byte `off` of a VPD page as do_inquiry returns it, or 0 past its end.
unsigned char ddl_page_byte(const unsigned char *page, size_t off);

// Inquiry fields used by most plug-ins.
struct ddl_inq_ident {
    char vendor[DDL_VENDOR_LEN];      // bytes 8-15, blanks removed
    char product[DDL_PRODUCT_LEN];    // bytes 16-31, blanks removed
    char revision[DDL_REVISION_LEN];  // bytes 32-35, blanks removed
    char scsi_version[2];             // byte 2 & 7 as a digit
};
void ddl_inq_identify(const unsigned char *inquiry, ddl_inq_ident *id);

// Page bytes from..from+15 as 32 lower-case hexadecimal digits into out
// (DDL_SERIAL_LEN bytes).
void ddl_hex_serial(const unsigned char *page, size_t from, char *out);

// Identifier byte n of the third identification descriptor of page 0x83, as
// the T3 and LSI arrays lay it out: the second descriptor follows the first,
// the third follows the second, the offset wrapping at 256 (0 past the page).
unsigned char ddl_third_descriptor_byte(const unsigned char *page, size_t n);

// The cabinet serial of page 0xD0 (bytes 8-23, ddl_hex_serial) into cab
// (DDL_SERIAL_LEN bytes). 0, or the inquiry's error number (cab untouched).
int ddl_d0_cab_serial(ddl_dev_handle *handle, char *cab);

// The cabinet serial of page 0x80 (its data as bascii_copy text) into cab
// (DDL_SERIAL_LEN bytes). 0; 1 when the page cannot be read (cab untouched);
// -1 when its text is not valid.
int ddl_80_cab_serial(ddl_dev_handle *handle, char *cab);

// *list = a new list CAB_SERIAL_NO, LUN_SERIAL_NO and UDID (made of vendor,
// product, cab and lun). 0 or -1 (*list untouched).
int ddl_serial_list(nv_list **list, const char *vendor, const char *product, const char *cab, const char *lun);

// a_b_c_d ("%s%c%s%c%s%c%s" with '_') into out of `size` bytes, cut to fit.
void ddl_join4(char *out, size_t size, const char *a, const char *b, const char *c, const char *d);
// The unique disk id into out (DDL_UDID_LEN bytes).
void ddl_make_udid(char *out, const char *vendor, const char *product, const char *cab, const char *lun);

// Attribute list builder: entries are made one by one with nv_set_value and
// kept in order; ddl_attrs_create / ddl_attrs_append make the list from them,
// and ddl_attrs_free frees the entries (always call it, also after a failure).
#define DDL_ATTRS_MAX 16
struct ddl_attrs {
    nv_list *entry[DDL_ATTRS_MAX];
    int count;
    int failed;   // a set or extend failed; create/append then fail too
};
void ddl_attrs_init(ddl_attrs *a);
// Adds an entry name=value. 0, or -1 when the list service failed or the
// builder is full.
int ddl_attrs_set(ddl_attrs *a, const char *name, const char *value);
// Adds a further value to the last entry (nv_append_value). 0 or -1.
int ddl_attrs_extend(ddl_attrs *a, const char *value);
// *out = a new list of the entries (nv_create_list). 0 or -1 (*out untouched).
int ddl_attrs_create(ddl_attrs *a, nv_list **out);
// *out = old's entries then these (nv_append_list); old stays the caller's.
int ddl_attrs_append(ddl_attrs *a, nv_list **out, nv_list *old);
void ddl_attrs_free(ddl_attrs *a);

// *list = old's entries, then the attributes of a path-driver metanode:
// physical and logical controller ctlr, the inquiry's revision and SCSI
// version, the metanode's name and device number, and TPD_SUBPATH with one
// value per sub-path (none when count is 0), each printed as given ("%ud").
// 0 or -1 (*list untouched); old stays the caller's.
int ddl_tpd_attrs_append(nv_list **list, nv_list *old, const char *ctlr, const ddl_inq_ident *id,
                         const char *meta_name, uint32_t meta_dev, const uint32_t *subs, uint32_t count);

// Metanode map of a path driver: device number -> name of each metanode the
// driver shows as a character node in one directory (a link to one counts),
// newest entry first. The list belongs to the caller (ddl_metanode_free);
// callers that share it between threads keep their own lock around these.
struct ddl_metanode {
    char name[1024];
    uint32_t devno;  // 32-bit form of ztdev_tpd.h
    ddl_metanode *next;
};
static_assert(sizeof(ddl_metanode) == 1040, "ddl_metanode layout");

// What one plug-in's map is made of, and its message numbers and texts.
struct ddl_metanode_walk {
    const char *dir;  // ends in '/'
    // 1 with the map name in name (size bytes) when the entry is a metanode.
    int (*take)(const char *entry, char *name, size_t size);
    int stat_msgno;          // "Couldn't stat DIR: errno != ENOENT"
    int alloc_msgno;         // an entry could not be allocated
    const char *alloc_text;
    int insert_msgno;        // ... and the walk stops there
    const char *insert_text;
};
// Adds the metanodes of w->dir to *head. 0; -1 when the directory cannot be
// stat'ed (no message for ENOENT) or an entry could not be allocated (the
// entries made so far stay). A directory that cannot be opened adds nothing.
int ddl_metanode_build(const ddl_metanode_walk *w, ddl_metanode **head);
// The entry of devno, or null.
const ddl_metanode *ddl_metanode_find(const ddl_metanode *head, uint32_t devno);
// Frees every entry; *head becomes null.
void ddl_metanode_free(ddl_metanode **head);

// Opens a path driver's admin node read-only (close-on-exec): the descriptor
// when a character device opens there, else -1 with errno. Anything else at
// the path (a FIFO, which would block the caller, a file, a directory) is
// no driver.
int ddl_open_admin(const char *path);
