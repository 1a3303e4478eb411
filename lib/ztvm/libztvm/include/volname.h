// Record names: checking before they travel to the daemon, and natural
// order for listings (disk9 before disk10).
#pragma once

#include <stddef.h>

#include "vol_types.h"

struct dgcfg;
struct dgcfg_all;

// Process-wide, initially 1: names must be ASCII (bytes below 0x80).
extern int onlyascii;

// Check src and copy it into dst (maxlen + 1 bytes). The name ends at a NUL
// or newline. Returns 0, or -1 with the reason in vol_errstr (dst is then
// undefined). Does not print.
int vol_set_name(char *dst, const char *src, int maxlen);
void vol_set_name_noa_ok(void);  // allow bytes from 0x80 up
void vol_set_name_aonly(void);   // ASCII only again

// Natural order of two NUL-terminated names: -1, 0 or 1.
int ztvmnamecmp(const char *a, const char *b);
// The same, reading at most n bytes of each name (fixed-size name fields).
int ztvmnamecmp_n(const char *a, const char *b, int n);
// Skip zeros at p; *start = first character behind them; count the digits
// from there; *end = first character behind them. Returns the count.
int str_no_digits(const char *p, const char **start, const char **end);

// qsort comparators over arrays of configuration records: natural order of
// the record's 32-byte name field (never reading past it).
int volnamecmp(const void *a, const void *b);   // volrec, name at 280
int plexnamecmp(const void *a, const void *b);  // plexrec, 128
int sdnamecmp(const void *a, const void *b);    // sdrec, 192
int dmnamecmp(const void *a, const void *b);    // dmrec, 536
int dgnamecmp(const void *a, const void *b);    // dgrec, 45
int danamecmp(const void *a, const void *b);    // darec, 492
int rvolnamecmp(const void *a, const void *b);  // rvolrec, 112
int repnamecmp(const void *a, const void *b);   // reprec, 88

// qsort comparator over an array of dgcfg pointers: natural order of the
// embedded disk group names.
int dgconfigcmp(const void *a, const void *b);
// Orders the disk groups of a linked dgcfg_all in place by dgconfigcmp, from
// the second one on: the first disk group of the reply keeps its place.
void dgcfg_all_sort(dgcfg_all *all);

// Text of a fixed-size field of a daemon record (a record name is 32 bytes,
// a disk group id 65), which need not hold a NUL: at most width bytes up to
// the first NUL, then a NUL. dst holds width + 1 bytes.
void vol_field_copy(char *dst, const char *field, size_t width);
