// Process-wide error state of the client library.
//
// Every client library call that fails returns a negative value (as a rule
// -1) or a null pointer and leaves the reason in vol_errno: a code of the
// library itself (1 system error, 2 daemon not accessible, 3 protocol error,
// ...) or the status the configuration daemon returned. vol_errstr points at
// a text explaining the last rejection of a name check. Not thread-safe, like
// all of the library's state.
#pragma once

#include <stdint.h>

extern int vol_errno;
extern const char* vol_errstr;
