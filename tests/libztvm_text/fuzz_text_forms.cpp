// Every text parser of the client library over arbitrary bytes: none may
// crash or read past the text, and end pointers stay inside it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vol_number.h"
#include "volname.h"
#include "volpfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    const char* t = s.c_str();
    size_t len = strlen(t);
    char* end;
    auto inside = [&](const char* e) {
        if (e < t || e > t + len)
            abort();
    };
    strtovoff(t, &end, 0, 0);
    inside(end);
    vol_number(t, &end, 0, 0);
    inside(end);
    for (int flags : {0x01, 0x08, 0x0c, 0x18})
        vol_sscan_number(t, &end, flags, (int64_t)size - 8), inside(end);
    strtovolseqno(t, &end);
    inside(end);
    strtovolguid(t, &end);
    inside(end);
    strtotimestamp(t, &end);
    inside(end);

    int num;
    const char *cat, *rest;
    extract_cat_mid_str(1, t, &num, &cat, &rest);
    if (strlen(cat) > 256 || rest < t || rest > t + len)
        abort();
    extract_cat_mid_str(0, t, &num, &cat, &rest);

    recname n;
    vol_set_name(n, t, 31);
    // Two halves as fixed 32-byte fields, unterminated on purpose.
    char a[32], b[32];
    memset(a, 0, sizeof a);
    memset(b, 0, sizeof b);
    memcpy(a, data, size < 32 ? size : 32);
    if (size > 32)
        memcpy(b, data + 32, size - 32 < 32 ? size - 32 : 32);
    int x = ztvmnamecmp_n(a, b, 32), y = ztvmnamecmp_n(b, a, 32);
    if (x != -y)
        abort();
    if (ztvmnamecmp(t, t) != 0)
        abort();
    return 0;
}
