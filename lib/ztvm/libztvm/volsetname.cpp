// Record name check and copy into a fixed name field.
#include "vol_error.h"
#include "volname.h"
#include "volpfmt.h"

int onlyascii = 1;

namespace {

// ASCII white space only: bytes of 0x80 and above are never blanks.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int reject(const char *key, const char *dflt) {
    vol_errstr = gettxt(key, dflt);
    return -1;
}

}  // namespace

void vol_set_name_noa_ok(void) { onlyascii = 0; }
void vol_set_name_aonly(void) { onlyascii = 1; }

int vol_set_name(char *dst, const char *src, int maxlen) {
    if (!src || src[0] == '\0' || src[0] == '\n') {
        dst[0] = '\0';
        return 0;
    }
    int n = 0;
    for (const char *p = src;;) {
        if (n >= maxlen)
            return reject("ztvm.mesg:1675", "name is too long");
        char c = *p;
        if (is_space(c) || c == '/')
            return reject("ztvm.mesg:1637", "invalid character in name");
        if (onlyascii && (unsigned char)c >= 0x80)
            return reject("ztvm.mesg:5137",
                          "Detected non-ascii character in name. Name must contain ascii "
                          "characters only.");
        dst[n++] = c;
        p++;
        // A newline ends the name, so a whole line read from a file will do.
        if (*p == '\0' || *p == '\n') {
            dst[n] = '\0';
            return 0;
        }
    }
}
