// Sizes and plain numbers: the number parser with unit suffixes and sums of
// terms, and decimal output of sizes.
#include "vol_number.h"

#include <errno.h>
#include <stdint.h>

namespace {

// The byte size that the s and b suffixes stand for, and the unit used under VOLNUM_SECTORS.
const int64_t SECTOR = 512;

// Character tests of the parser: ASCII only, so bytes of 0x80 and above are
// neither blanks, letters nor digits whatever the locale says.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Value of c as a digit of base, or -1.
int digit_value(char c, int base) {
    // For example, "018" is octal: '1' is accepted, '8' returns -1 here and stops the scan, so the
    // value is 1 and the end is left at the '8'.
    if (c >= '0' && c <= '7')
        return c - '0';
    if (c == '8' || c == '9')
        return base >= 10 ? c - '0' : -1;
    if (base == 16) {
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
    }
    return -1;
}

// Byte multiplier of the suffix at *pp (advanced past it), or 0.
int64_t suffix_mult(const char **pp) {
    // A letter suffix is one character. A blank followed by b counts only when no letter or digit
    // follows: "10 b" is 10 sectors, but in "10 bytes" the 'y' leaves the suffix unread and the
    // end stays at the blank.
    const char *p = *pp;
    int64_t m = 0;
    switch (*p) {
    case 's': case 'S': case 'b': case 'B': m = SECTOR; break;
    case 'k': case 'K': m = 1024; break;
    case 'm': case 'M': m = 1024 * 1024; break;
    case 'g': case 'G': m = 1024 * 1024 * 1024; break;
    case ' ': case '\t':
        if ((p[1] == 'b' || p[1] == 'B') && !is_alnum(p[2])) {
            *pp = p + 2;
            return SECTOR;
        }
        return 0;
    default: return 0;
    }
    *pp = p + 1;
    return m;
}

int64_t clamp(bool negative) { return negative ? INT64_MIN : INT64_MAX; }

void set_end(char **end, const char *p) {
    if (end)
        *end = const_cast<char *>(p);
}

// One term.
int64_t scan_term(const char *s, char **end, int flags, int64_t unit) {
    // VOLNUM_SECTORS is tested first, so it wins when both unit flags are set.
    int64_t u = 1;
    if (flags & VOLNUM_SECTORS)
        u = SECTOR;
    else if (flags & VOLNUM_UNIT)
        u = unit > 0 ? unit : 1;  // a unit of 0 or less would divide by zero

    const char *p = s;
    while (is_space(*p))
        p++;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    } else if (*p == '+') {
        p++;
    }
    // Without a digit, the end is set back to s itself, before any blanks or sign. Callers test e
    // == s to see that no number was read.
    if (!is_digit(*p)) {
        set_end(end, s);
        return 0;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
        p++;
    }
    // A negative value is built by subtraction, so "-9223372036854775808" reaches INT64_MIN
    // without overflowing.
    int64_t v = 0;
    bool overflow = false;
    for (int d; (d = digit_value(*p, base)) >= 0; p++) {
        // After an overflow the remaining digits are still consumed, so the end lands past the
        // whole number.
        if (overflow)
            continue;
        int64_t t;
        if (__builtin_mul_overflow(v, (int64_t)base, &t) ||
            (negative ? __builtin_sub_overflow(t, (int64_t)d, &t)
                      : __builtin_add_overflow(t, (int64_t)d, &t)))
            overflow = true;
        else
            v = t;
    }
    // For "4k" with no flags, v = 4, m = 1024 and u = 1, giving 4096. Under VOLNUM_SECTORS, u =
    // 512 and the result is 4 × (1024 / 512) = 8 sectors. A bare "3" under VOLNUM_SECTORS takes m
    // = u = 512 and stays 3.
    int64_t m = suffix_mult(&p);
    if (m == 0) {
        if (flags & (VOLNUM_SECTORS | VOLNUM_UNIT))
            m = u;
        else if (flags & (VOLNUM_SECTORS_IN | VOLNUM_SECTORS_IN2))
            m = SECTOR;
        else
            m = 1;
    }
    set_end(end, p);
    return finishnum(negative, overflow, v, m, u);
}

}  // namespace

// Converts value, counted in units of mult bytes, into units of unit bytes. For example, value
// 1000 with mult 1 and unit 512 is divided to give 1, truncated toward zero, while mult 1024 with
// unit 512 multiplies by 2.
int64_t finishnum(int negative, int overflow, int64_t value, int64_t mult, int64_t unit) {
    if (unit <= 0)
        unit = 1;
    if (mult <= 0)
        mult = 1;
    if (overflow) {
        errno = ERANGE;
        return clamp(negative);
    }
    if (mult < unit)
        return value / (unit / mult);
    int64_t r;
    // When the product overflows, errno becomes ERANGE and the result is clamped toward the sign
    // of value.
    if (__builtin_mul_overflow(value, mult / unit, &r)) {
        errno = ERANGE;
        return clamp(value < 0);
    }
    return r;
}

// In sum mode, further terms are read only while the next character is a digit or a sign.
// "1g+512k" adds two terms, but "1g 5" stops at the blank. On success the caller's errno is put
// back, never left cleared.
int64_t vol_sscan_number(const char *s, char **end, int flags, int64_t unit) {
    if (!(flags & VOLNUM_SUM))
        return scan_term(s, end, flags, unit);
    int term_flags = flags & ~VOLNUM_SUM;
    int saved = errno;
    errno = 0;
    char *e;
    int64_t sum = scan_term(s, &e, term_flags, unit);
    // When the first term fails, the end is left at s or the errno is ERANGE. An errno from the
    // scan is kept; otherwise the caller's errno is restored.
    if (errno || e == s) {
        if (!errno)
            errno = saved;
        set_end(end, e);
        return sum;
    }
    while (is_digit(*e) || *e == '-' || *e == '+') {
        char *e2;
        int64_t t = scan_term(e, &e2, term_flags, unit);
        if (errno) {
            set_end(end, e2);
            return sum;
        }
        // A term with no digit, such as "+x", ends the sum, with the end left before it.
        if (e2 == e)
            break;
        if (__builtin_add_overflow(sum, t, &sum)) {
            errno = ERANGE;
            set_end(end, e2);
            // When the running sum overflows, the clamp follows the sign of the term that caused
            // it.
            return clamp(t < 0);
        }
        e = e2;
    }
    errno = saved;
    set_end(end, e);
    return sum;
}

// Parses with no flags: a single term whose suffixes count in bytes.
int64_t vol_number(const char *s, char **end, int flags, int64_t unit) {
    return vol_sscan_number(s, end, 0, 0);
}

// Adds terms and gives the result in sectors, so "1m" becomes 2048.
voff strtovoff(const char *s, char **end, int flags, int64_t unit) {
    return vol_sscan_number(s, end, VOLNUM_SUM | VOLNUM_SECTORS, 0);
}

// When buf is null, the result goes to a static buffer that the next such call overwrites. 24
// bytes hold 19 digits, a sign and the terminator.
char *vofftostr(voff v, char *buf) {
    static char own[24];
    if (!buf)
        buf = own;
    // Negate as unsigned so the smallest value keeps its digits.
    uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + mag % 10);
        mag /= 10;
    } while (mag);
    int k = 0;
    if (v < 0)
        buf[k++] = '-';
    while (n)
        buf[k++] = tmp[--n];
    buf[k] = '\0';
    return buf;
}
