// Dump file layout (version 1), shared by the reader and the writer.
// All integers are big-endian.
//
//   offset 0   8 bytes  magic "ZTKDUMP\0"
//          8   4        version, 1
//         12   4        number of segments n
//         16   n * 24   segment table: address (8), length (8), file offset (8)
//         ...           segment bytes, anywhere in the file
//
// Every segment must lie inside the file and must not run past the top of
// the address space; a dump that breaks either rule does not open.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kvm.h"

#define ZTKVM_MAGIC "ZTKDUMP"  // with its NUL: 8 bytes
#define ZTKVM_MAGIC_LEN 8
#define ZTKVM_VERSION 1u
#define ZTKVM_OFF_VERSION 8
#define ZTKVM_OFF_NSEGS 12
#define ZTKVM_HDR_SIZE 16u
#define ZTKVM_SEG_SIZE 24u

static_assert(sizeof(ZTKVM_MAGIC) == ZTKVM_MAGIC_LEN, "magic is 8 bytes with its NUL");

// A decoded segment table entry.
struct ztkvm_seg {
    uint64_t addr;
    uint64_t len;
    uint64_t off;
};

// The symbol file remembered by kvm_open (null when none was given).
extern "C" const char *ztkvm_namelist(const kvm_t *kd);
