// Text forms of sizes, sequence numbers, record ids, GUIDs, timestamps and
// durations.
//
// Parsers never print. A missing number leaves the end pointer at the start
// of the text; a range error sets errno to ERANGE and clamps; errno is left
// as it was on success. End pointers may be null.
//
// Printing functions write into the caller's buffer, or, given null, into a
// static buffer of their own that the next call overwrites (not thread-safe):
// vofftostr 24 bytes, volseqnotostr/volridtostr 24 (shared), volguidtostr
// 39, voltimestamptostr 25. A caller's buffer must be at least as large.
#pragma once

#include <stdint.h>
#include <time.h>

#include "vol_types.h"

// Number parser flags.
#define VOLNUM_SECTORS_IN 0x01   // no suffix: 512-byte sectors, result in bytes
#define VOLNUM_SECTORS_IN2 0x02  // same as 0x01
#define VOLNUM_SECTORS 0x04      // result (and plain numbers) in sectors
#define VOLNUM_UNIT 0x08         // result (and plain numbers) in `unit` bytes
#define VOLNUM_SUM 0x10          // a sum of terms: 1g+512m, 1g-1

// Parse one number (or a sum with VOLNUM_SUM) with suffixes s, b, k, m, g
// and " b". Returns the value; *end is set behind the last character used.
int64_t vol_sscan_number(const char *s, char **end, int flags, int64_t unit);
// A single number in bytes (flags and unit ignored).
int64_t vol_number(const char *s, char **end, int flags, int64_t unit);
// A sum of terms in sectors (flags and unit ignored).
voff strtovoff(const char *s, char **end, int flags, int64_t unit);
// Apply the suffix multiplier mult (bytes) to value for the result unit.
int64_t finishnum(int negative, int overflow, int64_t value, int64_t mult, int64_t unit);

char *vofftostr(voff v, char *buf);

// "%u.%u". A text without the dot gives zero words and *end at the start.
// A word above 4294967295 saturates with errno ERANGE.
volseqno strtovolseqno(const char *s, char **end);
volrid strtovolrid(const char *s, char **end);
char *volseqnotostr(volseqno v, char *buf);
char *volridtostr(volrid v, char *buf);

// "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}" (lower case out,
// either case in). A bad text gives the all-zero GUID.
char *volguidtostr(const vol_guid *g, char *buf);
vol_guid strtovolguid(const char *s, char **end);
// Hex digit to value: 0 ok, 1 not a hex digit.
int hexchar_to_intchar(char c, unsigned char *out);
int hexchar_to_intchar_2(char hi, char lo, unsigned char *out);

// The 24-character ctime form ("Wed Dec 16 12:10:41 2026"), local time.
char *voltimestamptostr(time_t t, char *buf);
// Back from that form; -1 on a bad text.
time_t strtotimestamp(const char *s, char **end);
// Duration as "%T" (HH:MM:SS) into buf (at least 100 bytes); returns buf.
char *sec_to_timestr(int32_t secs, char *buf);
