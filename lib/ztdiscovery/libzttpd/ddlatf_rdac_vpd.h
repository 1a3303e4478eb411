// Page 0x83 descriptor choice shared by the ATF and RDAC plug-ins (each
// includes it into its own library; nothing here is exported).
//
// A descriptor is: byte 1 low four bits the identifier type, byte 3 the
// identifier length, the identifier from byte 4; the next one follows at
// 4 + length. The walk never reads past 4 + the page length (byte 3): a
// descriptor whose header or identifier would run past it ends the walk.
#pragma once

#include <stddef.h>
#include <string.h>

#include "ddl_util.h"

namespace ddl_tpd {

struct lun_descriptor {
    size_t offset;       // of the descriptor within the page
    unsigned char type;  // identifier type
    size_t length;       // identifier length
};

// Chooses the identifying descriptor of a page as do_inquiry returned it:
// the first one seen (type 0 skipped when skip_vendor_specific), replaced by
// a later one whose type is above 3 when the chosen one's type is higher.
// Returns 0 with *out filled, or -1 when no descriptor was chosen.
inline int choose_descriptor(const unsigned char *page, bool skip_vendor_specific, lun_descriptor *out) {
    const size_t end = 4 + size_t(page[3]);
    bool chosen = false;
    *out = lun_descriptor{0, 0, 0};
    for (size_t off = 4; off + 4 <= end;) {
        unsigned char type = page[off + 1] & 0x0f;
        size_t len = page[off + 3];
        if (off + 4 + len > end) break;
        if (!(skip_vendor_specific && type == 0)) {
            if (!chosen || (type > 3 && out->type > type)) {
                out->offset = off;
                out->type = type;
                out->length = len;
                chosen = true;
            }
        }
        off += 4 + len;
    }
    return chosen ? 0 : -1;
}

// The chosen descriptor's identifier as text into lun (DDL_SERIAL_LEN bytes,
// zeroed first, so it is "" or a terminated text whatever the copy says).
inline void copy_identifier(const unsigned char *page, const lun_descriptor &d, char *lun) {
    memset(lun, 0, DDL_SERIAL_LEN);
    (void)bascii_copy(lun, page + d.offset + 4, int(d.length), DDL_SERIAL_LEN);
}

// True when page 0x00 (supported pages: count in byte 3, codes from byte 4)
// lists a code of 0x83 or above; the list is scanned up to the first such
// code, which need not be 0x83 itself.
inline bool lists_page_83_or_above(const unsigned char *page) {
    const size_t end = 4 + size_t(page[3]);
    for (size_t i = 4; i < end; i++)
        if (page[i] >= 0x83) return true;
    return false;
}

}  // namespace ddl_tpd
