// Test seam linked into a rule program: the snapshot's allocator fails its
// ZTTEST_NOMEM_AT-th call (from 1) for blocks of ZTTEST_NOMEM_SIZE bytes.
#include <stdlib.h>

void *ztra_snap_calloc(size_t size) {
    static const char *want = getenv("ZTTEST_NOMEM_SIZE");
    static const char *at = getenv("ZTTEST_NOMEM_AT");
    static long seen = 0;
    if (want && at && size == size_t(atol(want)) && ++seen == atol(at)) return nullptr;
    return calloc(1, size);
}
