// Writer of version-1 dumps, for tests and fixtures.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvm.h"
#include "kvm_dump.h"

// Puts the most significant byte first, as the big-endian layout requires.
static void put_be32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

static void put_be64(unsigned char *p, uint64_t v) {
    put_be32(p, (uint32_t)(v >> 32));
    put_be32(p + 4, (uint32_t)v);
}

// Writes the header, then the whole table, then each segment's bytes in table order, so offsets
// run on from the table's end: with two segments of 100 and 50 bytes the table ends at 16 + 2 * 24
// = 64, giving offsets 64 and 164.
extern "C" int ztkvm_write_dump(const char *path, const struct ztkvm_segment *segs, size_t nsegs) {
    if (!path || (nsegs && !segs) || nsegs > UINT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    FILE *fp = fopen(path, "wbe");
    if (!fp) return -1;
    unsigned char hdr[ZTKVM_HDR_SIZE] = {};
    memcpy(hdr, ZTKVM_MAGIC, ZTKVM_MAGIC_LEN);
    put_be32(hdr + ZTKVM_OFF_VERSION, ZTKVM_VERSION);
    put_be32(hdr + ZTKVM_OFF_NSEGS, (uint32_t)nsegs);
    bool ok = fwrite(hdr, sizeof hdr, 1, fp) == 1;
    uint64_t off = ZTKVM_HDR_SIZE + (uint64_t)nsegs * ZTKVM_SEG_SIZE;
    for (size_t i = 0; ok && i < nsegs; i++) {
        unsigned char e[ZTKVM_SEG_SIZE];
        put_be64(e, segs[i].addr);
        put_be64(e + 8, segs[i].len);
        put_be64(e + 16, off);
        off += segs[i].len;
        ok = fwrite(e, sizeof e, 1, fp) == 1;
    }
    for (size_t i = 0; ok && i < nsegs; i++)
        if (segs[i].len) ok = fwrite(segs[i].data, (size_t)segs[i].len, 1, fp) == 1;
    // errno is saved before fclose so a failed write reports its own cause; when only fclose
    // fails, fclose's errno stands.
    int saved = errno;
    if (fclose(fp) != 0 && ok) return -1;
    if (!ok) {
        errno = saved ? saved : EIO;
        return -1;
    }
    return 0;
}
