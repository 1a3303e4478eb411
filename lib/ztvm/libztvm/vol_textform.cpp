// Text forms of sequence numbers, record ids, GUIDs, timestamps and
// durations.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vol_number.h"

namespace {

const int TIMESTAMP_LEN = 24;

void set_end(char **end, const char *p) {
    if (end)
        *end = const_cast<char *>(p);
}

// One word read like strtoul on a 32-bit system: negative texts wrap modulo
// 2^32 and anything beyond 4294967295 saturates with ERANGE.
uint32_t read_word(const char *s, char **end) {
    // The caller's errno survives unless the text is out of range. strtoull negates a leading '-',
    // so "-1" comes back as ULLONG_MAX, mag becomes 1, and the result is 4294967295. "4294967296"
    // gives ERANGE and UINT32_MAX.
    int saved = errno;
    errno = 0;
    unsigned long long r = strtoull(s, end, 10);
    bool range = errno == ERANGE;
    if (!range)
        errno = saved;
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    unsigned long long mag = *p == '-' ? 0 - r : r;
    if (range || mag > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    return *p == '-' ? (uint32_t)(0 - (uint32_t)mag) : (uint32_t)mag;
}

// Both words of "%u.%u"; zero words and *end at the start without the dot.
void read_pair(const char *s, char **end, uint32_t *w1, uint32_t *w2) {
    // For "12.34" this gives 12 and 34, with the end after the 4. For "12" both words are 0 and
    // the end is s. The first word is stored only once the dot is seen.
    set_end(end, s);
    *w1 = *w2 = 0;
    char *e;
    uint32_t first = read_word(s, &e);
    if (*e != '.')
        return;
    *w1 = first;
    *w2 = read_word(e + 1, &e);
    set_end(end, e);
}

// Text from one call with a null buffer is overwritten by the next such call, whichever of the two
// functions it is.
char pair_buf[24];  // shared by volseqnotostr and volridtostr

const char *const wdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int find_word(const char *w, const char *const *list, int n) {
    for (int i = 0; i < n; i++)
        if (strcmp(w, list[i]) == 0)
            return i;
    return -1;
}

}  // namespace

volseqno strtovolseqno(const char *s, char **end) {
    volseqno v;
    read_pair(s, end, &v.seq_hi, &v.seq_lo);
    return v;
}

volrid strtovolrid(const char *s, char **end) {
    volrid v;
    read_pair(s, end, &v.rid_hi, &v.rid_lo);
    return v;
}

char *volseqnotostr(volseqno v, char *buf) {
    if (!buf)
        buf = pair_buf;
    // Two 10-digit words, the dot and the terminator take 22 bytes, which fits in 24.
    snprintf(buf, sizeof pair_buf, "%u.%u", v.seq_hi, v.seq_lo);
    return buf;
}

char *volridtostr(volrid v, char *buf) {
    if (!buf)
        buf = pair_buf;
    snprintf(buf, sizeof pair_buf, "%u.%u", v.rid_hi, v.rid_lo);
    return buf;
}

char *volguidtostr(const vol_guid *g, char *buf) {
    static char own[39];
    if (!buf)
        buf = own;
    // The text is 36 hex digits and dashes plus two braces, so 38 characters and a terminator:
    // exactly sizeof own.
    snprintf(buf, sizeof own, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g->time_low,
             g->time_mid, g->time_hi_and_version, g->clock_seq_hi_and_reserved, g->clock_seq_low,
             g->node[0], g->node[1], g->node[2], g->node[3], g->node[4], g->node[5]);
    return buf;
}

// Returns 0 and stores the value, or returns 1 and leaves *out untouched for a character that is
// not hex.
int hexchar_to_intchar(char c, unsigned char *out) {
    if (c >= '0' && c <= '9')
        *out = (unsigned char)(c - '0');
    else if (c >= 'a' && c <= 'f')
        *out = (unsigned char)(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        *out = (unsigned char)(c - 'A' + 10);
    else
        return 1;
    return 0;
}

// For example, 'a' and '3' give 0xa3.
int hexchar_to_intchar_2(char hi, char lo, unsigned char *out) {
    unsigned char h, l;
    if (hexchar_to_intchar(hi, &h) || hexchar_to_intchar(lo, &l))
        return 1;
    *out = (unsigned char)(h << 4 | l);
    return 0;
}

vol_guid strtovolguid(const char *s, char **end) {
    set_end(end, s);
    vol_guid g;
    memset(&g, 0, sizeof g);
    // This all-zero value is returned on every failure, with the end still at s.
    const vol_guid zero = g;
    unsigned int tl = 0;
    unsigned short tm = 0, th = 0;
    char c[16];
    int n_last = -1, n_brace = -1;
    // The positions after the last field and after the closing brace tell
    // where the scan stopped, so the end pointer never passes the text.
    int got = sscanf(s, "{%8x-%4hx-%4hx-%c%c%c%c-%c%c%c%c%c%c%c%c%c%c%c%c%n}%n", &tl, &tm, &th,
                     &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
                     &c[11], &c[12], &c[13], &c[14], &c[15], &n_last, &n_brace);
    if (got < 19)
        return zero;
    g.time_low = tl;
    g.time_mid = tm;
    g.time_hi_and_version = th;
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++)
        if (hexchar_to_intchar_2(c[2 * i], c[2 * i + 1], &bytes[i]))
            return zero;
    g.clock_seq_hi_and_reserved = bytes[0];
    g.clock_seq_low = bytes[1];
    memcpy(g.node, bytes + 2, 6);
    // The end goes past the brace when there is one, and otherwise past the last hex digit.
    set_end(end, s + (n_brace >= 0 ? n_brace : n_last));
    return g;
}

char *voltimestamptostr(time_t t, char *buf) {
    static char own[TIMESTAMP_LEN + 1];
    if (!buf)
        buf = own;
    char tmp[64];
    // ctime gives null for a time it cannot break down: print nothing then.
    const char *c = ctime_r(&t, tmp);
    // ctime's text is 24 characters and then a newline. Capping at 24 drops the newline and keeps
    // the year.
    size_t n = c ? strnlen(c, TIMESTAMP_LEN) : 0;
    memcpy(buf, c ? c : "", n);
    buf[n] = '\0';
    return buf;
}

// Reads the layout that voltimestamptostr writes. The weekday and month must be exact three-letter
// names, and the space in the format matches the double blank before a one-digit day. mktime reads
// the fields as local time, ignores tm_wday and normalises out-of-range values.
time_t strtotimestamp(const char *s, char **end) {
    set_end(end, s);
    char wd[4] = {0}, mo[4] = {0};
    int mday, hour, min, sec, year, n = -1;
    int got = sscanf(s, "%c%c%c %c%c%c %2d %2d:%2d:%2d %4d%n", &wd[0], &wd[1], &wd[2], &mo[0],
                     &mo[1], &mo[2], &mday, &hour, &min, &sec, &year, &n);
    // n stays -1 when the text ends before the year.
    if (got < 11 || n < 0)
        return -1;
    int wday = find_word(wd, wdays, 7);
    int mon = find_word(mo, months, 12);
    if (wday < 0 || mon < 0)
        return -1;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_wday = wday;
    tm.tm_isdst = 0;
    time_t t = mktime(&tm);
    if (t == (time_t)-1)
        return -1;
    set_end(end, s + n);
    return t;
}

// For example, 3725 seconds gives 1, 2 and 5, written by %T as "01:02:05".
char *sec_to_timestr(int32_t secs, char *buf) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_hour = secs / 3600;
    tm.tm_min = secs % 3600 / 60;
    tm.tm_sec = secs % 60;
    char tmp[100];
    size_t n = strftime(tmp, sizeof tmp, "%T", &tm);
    tmp[n] = '\0';
    strcpy(buf, tmp);
    return buf;
}
