// Text of an error code, through the message catalogue.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "vol_error.h"
#include "volpfmt.h"

namespace {

char strerr_buf[512];
constexpr int kFallbackNumber = 497;
const char kFallback[] = "Configuration daemon error %d";

// The fallback text is a printf format with one %d; a catalogue text is used
// as the format only when it has exactly that shape, so a damaged catalogue
// cannot make the formatting read arguments that are not there.
bool one_int_conversion(const char* f) {
    int convs = 0;
    for (const char* p = f; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        if (p[1] != 'd') return false;
        convs++;
        p++;
    }
    return convs <= 1;
}

}  // namespace

const char* vol_strerror(int code) {
    if (code == 1 && errno != 0) return strerror(errno);
    if (code >= 0 && code < _vol_nerr && _vol_errlist[code]) {
        const char* table = _vol_errlist[code];
        char key[32];
        snprintf(key, sizeof key, "ztvm.mesg:%d", code <= 300 ? code + 2800 : code + 10083);
        const char* t = gettxt(key, table);
        snprintf(strerr_buf, sizeof strerr_buf, "%s", t ? t : "");
        return strerr_buf[0] ? strerr_buf : table;
    }
    char key[32];
    snprintf(key, sizeof key, "ztvm.mesg:%d", kFallbackNumber);
    const char* t = gettxt(key, kFallback);
    char fmt[256];
    snprintf(fmt, sizeof fmt, "%s", t ? t : "");
    if (!fmt[0] || !one_int_conversion(fmt)) snprintf(fmt, sizeof fmt, "%s", kFallback);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(strerr_buf, sizeof strerr_buf, fmt, code);
#pragma GCC diagnostic pop
    return strerr_buf;
}

const char* vol_copy_volerror(int err) {
    switch (err) {
    case 2: return gettxt("ztvm.mesg:745", "No associated, enabled, write-mode plexes");
    case 3: return gettxt("ztvm.mesg:744", "No associated, enabled, read-mode plexes");
    case 4: return gettxt("ztvm.mesg:3008", "Task aborted by administrator");
    case 11: return gettxt("ztvm.mesg:945", "Resource allocation failed");
    default: return strerror(err);
    }
}
