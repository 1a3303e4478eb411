// Reading one property of an object-bus property set, shared by the snapshot
// reader and the rules that walk the bus themselves.
#pragma once

#include <stdint.h>

#include "ztapi.h"
#include "ztra_vmprovapi.h"  // ZTRA_NAMELEN

// Finds property `name` in `set` and takes its value into `field` only when
// it carries type code `code`; otherwise (also when it is missing) the field
// gets 0 or the empty text. The field's type follows the code: 1 int8_t,
// 2 and 3 uint32_t, 5 int64_t (two 32-bit words, high first), 6 and 7
// char[ZTRA_NAMELEN] (a wide text converted; both cut to 31 characters, a
// text that cannot be converted is empty). Releases the found property.
// Returns the find status: 0 when found.
ZtStatus ztra_find_prop(PsPropset set, const char *name, uint32_t code, void *field);
