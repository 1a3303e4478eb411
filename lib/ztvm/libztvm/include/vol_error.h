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
#include <sys/uio.h>

extern int vol_errno;
extern const char* vol_errstr;

// Error details the daemon may return as the payload of a failed reply:
// failing operation, second error number, and two record names. The name
// pointers are fixed to two 32-byte buffers of the library.
extern uint32_t vol_err_volop;
extern uint32_t vol_err_errno2;
extern char* vol_err_name1;
extern char* vol_err_name2;

// Ready reply pieces over exactly those details, in this order: {volop, 4},
// {errno2, 4}, {name1 buffer, 32}, {name2 buffer, 32}. A request stub that
// wants the details passes them as its reply pieces.
extern struct iovec _ztvm_eresp[4];
extern int _nztvm_eresp;  // 4

// Error texts. _vol_errlist[code] is the built-in text of a code from 0 to
// 400, or null for a slot without text; _vol_nerr is 401.
extern const char* const _vol_errlist[];
extern const int _vol_nerr;

// Text of an error code: the system text for code 1 while errno is not 0,
// else the catalogue text (default: the table text), else "Configuration
// daemon error %d". Never null. The result may be a static buffer that the
// next call overwrites (not reentrant).
const char* vol_strerror(int code);

// Print the last error on the standard error stream, without a message
// header: "<prefix>: " when prefix is neither null nor empty, then the text
// (for code 1 "System error: " and the system's text for errno).
void vol_perror(const char* prefix);

// Text of an error number of a volume copy operation (2, 3, 4, 11 have
// their own texts; any other number is a system error number).
const char* vol_copy_volerror(int err);
