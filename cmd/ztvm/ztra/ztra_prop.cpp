// Reading one property of an object-bus property set.
#include "ztra_prop.h"

#include <stdlib.h>
#include <string.h>

#include "ztra_client.h"

namespace {

// field must hold at least ZTRA_NAMELEN bytes. It always ends NUL-terminated, and a null text
// leaves it empty.
void copy_text(char *field, const char *text) {
    field[0] = '\0';
    if (!text) return;  // a text that could not be converted stays empty
    strncpy(field, text, ZTRA_NAMELEN - 1);  // cut to 31 characters
    field[ZTRA_NAMELEN - 1] = '\0';
}

// Zeroes field at the width of its type code. Unknown codes leave it untouched.
void clear_field(void *field, uint32_t code) {
    switch (code) {
    case PS_TYPE_BOOLEAN: *static_cast<int8_t *>(field) = 0; break;
    case PS_TYPE_UINT32:
    case PS_TYPE_BITS32: *static_cast<uint32_t *>(field) = 0; break;
    case PS_TYPE_UINT64: *static_cast<int64_t *>(field) = 0; break;
    case PS_TYPE_STRING:
    case PS_TYPE_WSTRING: static_cast<char *>(field)[0] = '\0'; break;
    default: break;
    }
}

}  // namespace

// Clears field first, then fills it only when the property exists, matches code and has a value. A
// type mismatch still returns 0 with a zero value. A nonzero status comes only from
// PsFindProperty, and p is freed on both paths.
ZtStatus ztra_find_prop(PsPropset set, const char *name, uint32_t code, void *field) {
    clear_field(field, code);
    PsProperty *p = nullptr;
    ZtStatus st = PsFindProperty(set, name, &p);
    if (st != 0) {
        _ZtFree(p, __FILE__, __LINE__);
        return st;
    }
    if (p && p->ps_type == code && p->ps_value) {
        switch (code) {
        case PS_TYPE_BOOLEAN: *static_cast<int8_t *>(field) = *static_cast<const signed char *>(p->ps_value); break;
        case PS_TYPE_UINT32:
        case PS_TYPE_BITS32: memcpy(field, p->ps_value, sizeof(uint32_t)); break;
        case PS_TYPE_UINT64: {
            uint32_t w[2];  // high word first
            memcpy(w, p->ps_value, sizeof w);
            // Example: words 1 and 2 give 0x100000002.
            int64_t v = int64_t((uint64_t(w[0]) << 32) | w[1]);
            memcpy(field, &v, sizeof v);
            break;
        }
        case PS_TYPE_STRING: copy_text(static_cast<char *>(field), static_cast<const char *>(p->ps_value)); break;
        case PS_TYPE_WSTRING: {
            // The converted copy is freed once copy_text has cut it into field.
            char *s = convert_from_wchar(static_cast<const wchar_t *>(p->ps_value));
            copy_text(static_cast<char *>(field), s);
            free(s);
            break;
        }
        default: break;
        }
    }
    _ZtFree(p, __FILE__, __LINE__);
    return 0;
}
