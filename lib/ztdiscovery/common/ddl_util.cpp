// Helpers shared by the plug-ins (see ddl_util.h).
#include "ddl_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The length byte page[3] plus the 4-byte header bounds the read; example: page[3] = 16 gives size
// 20, so off 25 returns 0.
unsigned char ddl_page_byte(const unsigned char *page, size_t off) {
    if (!page) return 0;
    size_t size = 4 + size_t(page[3]);
    return off < size ? page[off] : 0;
}

void ddl_inq_identify(const unsigned char *inq, ddl_inq_ident *id) {
    // Fixed offsets in the standard inquiry data: vendor at 8, product at 16, revision at 32.
    strcpy_nb(inq + 8, id->vendor, sizeof id->vendor);
    strcpy_nb(inq + 16, id->product, sizeof id->product);
    strcpy_nb(inq + 32, id->revision, sizeof id->revision);
    // The low three bits of byte 2 become one digit, e.g. 0x05 gives "5".
    id->scsi_version[0] = char('0' + (inq[2] & 7));
    id->scsi_version[1] = '\0';
}

// Writes 16 bytes as 32 hex digits; bytes past the page's end print as "00".
void ddl_hex_serial(const unsigned char *page, size_t from, char *out) {
    for (size_t i = 0; i < 16; i++)
        snprintf(out + 2 * i, DDL_SERIAL_LEN - 2 * i, "%02x", ddl_page_byte(page, from + i));
}

// Steps over two descriptors: the second starts at 8 + byte 7, and the third 4 + its length byte
// past that. Example: byte 7 = 12 gives second 20; byte 23 = 8 gives third 32, so n is read at 36
// + n.
unsigned char ddl_third_descriptor_byte(const unsigned char *page, size_t n) {
    size_t second = 8 + size_t(ddl_page_byte(page, 7));
    size_t third = (second + 4 + size_t(ddl_page_byte(page, second + 3))) % 256;
    return ddl_page_byte(page, third + 4 + n);
}

// A failed inquiry returns its error unchanged; the serial is the 16 bytes from offset 8.
int ddl_d0_cab_serial(ddl_dev_handle *handle, char *cab) {
    unsigned char *page = nullptr;
    int word = 0;
    int err = do_inquiry(handle, 1, 0xD0, 0, &word, &page);
    if (err != 0) return err;
    ddl_hex_serial(page, 8, cab);
    free(page);
    return 0;
}

int ddl_80_cab_serial(ddl_dev_handle *handle, char *cab) {
    unsigned char *page = nullptr;
    int word = 0;
    if (do_inquiry(handle, 1, 0x80, 0, &word, &page) != 0) return 1;
    // Copies page[3] bytes after the 4-byte header; a nonzero bascii_copy result gives -1, while a
    // failed inquiry gives 1.
    int bad = bascii_copy(cab, page + 4, page[3], DDL_SERIAL_LEN);
    free(page);
    return bad ? -1 : 0;
}

void ddl_join4(char *out, size_t size, const char *a, const char *b, const char *c, const char *d) {
    // Joins the four strings with '_', e.g. "A", "B", "C", "D" gives "A_B_C_D", truncated to size.
    snprintf(out, size, "%s%c%s%c%s%c%s", a, '_', b, '_', c, '_', d);
}

void ddl_make_udid(char *out, const char *vendor, const char *product, const char *cab, const char *lun) {
    ddl_join4(out, DDL_UDID_LEN, vendor, product, cab, lun);
}

// Any failure while setting or creating the three attributes makes it return -1.
int ddl_serial_list(nv_list **list, const char *vendor, const char *product, const char *cab, const char *lun) {
    char udid[DDL_UDID_LEN];
    ddl_make_udid(udid, vendor, product, cab, lun);
    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_CAB_SERIAL_NO, cab);
    ddl_attrs_set(&a, DDL_ATTR_LUN_SERIAL_NO, lun);
    ddl_attrs_set(&a, DDL_ATTR_UDID, udid);
    int rc = ddl_attrs_create(&a, list);
    ddl_attrs_free(&a);
    return rc == 0 ? 0 : -1;
}

int ddl_tpd_attrs_append(nv_list **list, nv_list *old, const char *ctlr, const ddl_inq_ident *id,
                         const char *meta_name, uint32_t meta_dev, const uint32_t *subs, uint32_t count) {
    char meta_devno[16], value[16];
    snprintf(meta_devno, sizeof meta_devno, "%ud", meta_dev);
    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_ATTR_TPD_PHY_CTLR, ctlr);
    ddl_attrs_set(&a, DDL_ATTR_TPD_LOGI_CTLR, ctlr);
    ddl_attrs_set(&a, DDL_ATTR_REVISION, id->revision);
    ddl_attrs_set(&a, DDL_ATTR_SCSI_VERSION, id->scsi_version);
    ddl_attrs_set(&a, DDL_ATTR_TPD_META_NAME, meta_name);
    ddl_attrs_set(&a, DDL_ATTR_TPD_META_DEVNO, meta_devno);
    // The first subpath opens a new entry, and each later one is appended to that same entry.
    for (uint32_t i = 0; i < count; i++) {
        snprintf(value, sizeof value, "%ud", subs[i]);
        if (i == 0)
            ddl_attrs_set(&a, DDL_ATTR_TPD_SUBPATH, value);
        else
            ddl_attrs_extend(&a, value);
    }
    int rc = ddl_attrs_append(&a, list, old);
    ddl_attrs_free(&a);
    return rc == 0 ? 0 : -1;
}

void ddl_attrs_init(ddl_attrs *a) {
    memset(a, 0, sizeof *a);
}

int ddl_attrs_set(ddl_attrs *a, const char *name, const char *value) {
    // failed is sticky: once set, every later set, extend, create or append fails until
    // ddl_attrs_init clears it.
    if (a->failed || a->count >= DDL_ATTRS_MAX || nv_set_value(&a->entry[a->count], name, value) != 0) {
        a->failed = 1;
        return -1;
    }
    a->count++;
    return 0;
}

int ddl_attrs_extend(ddl_attrs *a, const char *value) {
    nv_list *grown = nullptr;
    // Builds the extended copy first and frees the old entry only after that succeeds.
    if (a->failed || a->count == 0 || nv_append_value(&grown, a->entry[a->count - 1], value, nullptr) != 0) {
        a->failed = 1;
        return -1;
    }
    nv_free(a->entry[a->count - 1]);
    a->entry[a->count - 1] = grown;
    return 0;
}

// Unused slots are null, so the first of them ends the argument list; the
// trailing nullptr ends it when all are used.
int ddl_attrs_create(ddl_attrs *a, nv_list **out) {
    if (a->failed) return -1;
    nv_list **e = a->entry;
    return nv_create_list(out, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11],
                          e[12], e[13], e[14], e[15], nullptr);
}

int ddl_attrs_append(ddl_attrs *a, nv_list **out, nv_list *old) {
    if (a->failed) return -1;
    nv_list **e = a->entry;
    return nv_append_list(out, old, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10],
                          e[11], e[12], e[13], e[14], e[15], nullptr);
}

void ddl_attrs_free(ddl_attrs *a) {
    // Frees only the count entries set; failed is left as it was.
    for (int i = 0; i < a->count; i++) nv_free(a->entry[i]);
    a->count = 0;
}
// Ties the table size to the 16 slots written out in ddl_attrs_create and ddl_attrs_append.
static_assert(DDL_ATTRS_MAX == 16, "ddl_attrs_create passes exactly 16 slots");
