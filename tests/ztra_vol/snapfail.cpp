// Linked into a rule program built for tests: replaces the snapshot's weak
// allocator so that a run can lose one allocation on purpose.
//   ZTRA_TEST_FAIL_AT=N      the N-th call (counted from 1) returns null
//   ZTRA_TEST_COUNT_CALLS=1  prints "calls=<count>" on standard output at exit
#include <stdio.h>
#include <stdlib.h>

static long g_calls = 0;

static void print_calls(void) { printf("calls=%ld\n", g_calls); }

void *ztra_snap_calloc(size_t size) {
    static long fail_at = -1;
    if (g_calls == 0) {
        const char *at = getenv("ZTRA_TEST_FAIL_AT");
        if (at) fail_at = atol(at);
        if (getenv("ZTRA_TEST_COUNT_CALLS")) atexit(print_calls);
    }
    if (++g_calls == fail_at) return nullptr;
    return calloc(1, size);
}
