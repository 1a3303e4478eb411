// Natural order of record names (disk9 before disk10) and the per-record
// comparators used to sort arrays of configuration records.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "volname.h"
#include "volrecs.h"

namespace {

// Characters are compared as signed 8-bit values; bytes of 0x80 and above
// are therefore negative and never digits.
bool is_digit(signed char c) { return c >= '0' && c <= '9'; }

// A name of at most `lim` readable bytes: positions at or past the limit
// read as the end of the name, so fixed fields are never overrun.
struct bounded {
    const char *s;
    int lim;
    signed char at(int i) const { return i < lim ? (signed char)s[i] : 0; }
};

// Digit run at i: zeros skipped up to *start, *count significant digits,
// *end the first position behind them.
void run_at(const bounded &b, int i, int *start, int *count, int *end) {
    while (b.at(i) == '0')
        i++;
    *start = i;
    while (is_digit(b.at(i)))
        i++;
    *end = i;
    *count = i - *start;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int natural_cmp(const bounded &a, const bounded &b) {
    int i = 0, j = 0;
    for (;;) {
        signed char x = a.at(i), y = b.at(j);
        if (x == 0)
            return y == 0 ? 0 : -1;
        if (y == 0)
            return 1;
        if (!is_digit(x) && !is_digit(y)) {
            if (x != y)
                return x < y ? -1 : 1;
            i++;
            j++;
            continue;
        }
        int sa, ca, ea, sb, cb, eb;
        run_at(a, i, &sa, &ca, &ea);
        run_at(b, j, &sb, &cb, &eb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        for (int k = 0; k < ca; k++)
            if (a.at(sa + k) != b.at(sb + k))
                return sign(a.at(sa + k) - b.at(sb + k));
        if (a.at(ea) != b.at(eb))
            return sign(a.at(ea) - b.at(eb));
        int la = ea - i, lb = eb - j;  // leading zeros counted
        if (la != lb)
            return la < lb ? -1 : 1;
        i = ea;
        j = eb;
    }
}

const int NAME_FIELD = 32;

int field_cmp(const void *a, const void *b, int off) {
    return ztvmnamecmp_n(static_cast<const char *>(a) + off, static_cast<const char *>(b) + off,
                         NAME_FIELD);
}

}  // namespace

int str_no_digits(const char *p, const char **start, const char **end) {
    while (*p == '0')
        p++;
    *start = p;
    while (is_digit((signed char)*p))
        p++;
    *end = p;
    return (int)(*end - *start);
}

int ztvmnamecmp(const char *a, const char *b) {
    return natural_cmp(bounded{a, INT_MAX}, bounded{b, INT_MAX});
}

int ztvmnamecmp_n(const char *a, const char *b, int n) {
    return natural_cmp(bounded{a, n}, bounded{b, n});
}

int volnamecmp(const void *a, const void *b) { return field_cmp(a, b, 280); }
int plexnamecmp(const void *a, const void *b) { return field_cmp(a, b, 128); }
int sdnamecmp(const void *a, const void *b) { return field_cmp(a, b, 192); }
int dmnamecmp(const void *a, const void *b) { return field_cmp(a, b, 536); }
int dgnamecmp(const void *a, const void *b) { return field_cmp(a, b, 45); }
int danamecmp(const void *a, const void *b) { return field_cmp(a, b, 492); }
int rvolnamecmp(const void *a, const void *b) { return field_cmp(a, b, 112); }
int repnamecmp(const void *a, const void *b) { return field_cmp(a, b, 88); }

int dgconfigcmp(const void *a, const void *b) {
    const dgcfg *x = *static_cast<const dgcfg *const *>(a);
    const dgcfg *y = *static_cast<const dgcfg *const *>(b);
    return ztvmnamecmp_n(x->cf_dg.dg_name, y->cf_dg.dg_name, int(sizeof x->cf_dg.dg_name));
}

void dgcfg_all_sort(dgcfg_all *all) {
    if (all->ca_ndg < 3) return;  // one disk group behind the first is already in order
    dgcfg **slots = reinterpret_cast<dgcfg **>(all + 1);
    qsort(slots + 1, all->ca_ndg - 1, sizeof *slots, dgconfigcmp);
}

void vol_field_copy(char *dst, const char *field, size_t width) {
    size_t n = strnlen(field, width);
    memcpy(dst, field, n);
    dst[n] = '\0';
}
