// Value types shared by the client library, the record layouts and the
// commands. Plain data, laid out as the configuration daemon sends them.
#pragma once

#include <stdint.h>
#include <time.h>

// A size or offset in 512-byte sectors (signed 64-bit).
typedef int64_t voff;

// Sequence number and record id: two unsigned 32-bit words, printed "%u.%u"
// (first word, dot, second word).
struct volseqno {
    uint32_t seq_hi;  // first word
    uint32_t seq_lo;  // second word
};
static_assert(sizeof(volseqno) == 8, "volseqno is two 32-bit words");

struct volrid {
    uint32_t rid_hi;  // first word
    uint32_t rid_lo;  // second word
};
static_assert(sizeof(volrid) == 8, "volrid is two 32-bit words");

// Globally unique id of a configuration object (time-based UUID layout).
struct vol_guid {
    uint32_t time_low;
    uint16_t time_mid;
    uint16_t time_hi_and_version;
    uint8_t clock_seq_hi_and_reserved;
    uint8_t clock_seq_low;
    uint8_t node[6];
};
static_assert(sizeof(vol_guid) == 16, "vol_guid is 16 bytes");

// Record name field: at most 31 characters and a terminating NUL.
#define VOL_NAMELEN 31
typedef char recname[32];
static_assert(sizeof(recname) == 32, "recname is a 32-byte field");
