// Extension API of the /dev/zt device stand-in (libztdevsim.so, test-only).
//
// The stand-in is an LD_PRELOAD interposer: open/open64/openat (and their
// _2 fortify forms), ioctl and close are caught for the device paths that a
// handler file registers; every other path and descriptor goes straight to
// the C library. A simulated device is a memfd named "ztdevsim:<path>", so
// dup, fork, fcntl and close-on-exec behave as for any descriptor; fstat and
// fstat64 are caught too and call it a character device.
//
// A device family is one source file platform/devzt/dev_<family>.cpp with a
// static table of devzt_handler rows and one DEVZT_REGISTER(table) line; the
// build picks up every dev_*.cpp by itself. Several files may register
// commands on the same path (the table is keyed by path and command word).
//
// Process-wide state: the handler registry (filled by constructors before
// main, read-only afterwards). Everything else lives in the state directory
// named by ZTDEVSIM_DIR (see docs/devzt.md), so it is shared by every process
// of a test and visible to the test itself.
//
// Thread safety: handlers may be called from several threads at once; the
// state helpers are plain file operations (a put is one write of a whole
// file, not a transaction).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// One ioctl on a simulated device.
struct devzt_call {
    const char* path;   // the registered device path ("/dev/zt/iod")
    int fd;             // the caller's descriptor
    unsigned long cmd;  // the command word
    void* arg;          // the third argument as passed: a pointer or an integer
};

// Writes the argument words for the call log into out (at most cap bytes,
// NUL-terminated); called before any fault is injected, so a failing call
// still logs what it was given. Must not write through arg.
typedef void (*devzt_describe_fn)(const struct devzt_call* call, char* out, size_t cap);

// Performs the command: returns the ioctl result, or -1 with errno set.
typedef int (*devzt_act_fn)(const struct devzt_call* call);

struct devzt_handler {
    const char* path;            // absolute device path under "/dev/"
    unsigned long cmd;           // command word; 0 = no command, the row only
                                 // makes the device openable
    devzt_describe_fn describe;  // may be null (the log line has no words)
    devzt_act_fn act;            // may be null only when cmd is 0
};

// Adds n rows to the registry (at most 256 rows in all; extra rows are
// dropped with a message on standard error). Call from a constructor.
void devzt_register(const struct devzt_handler* rows, size_t n);

#define DEVZT_REGISTER_2(table, line) \
    __attribute__((constructor)) static void devzt_register_##line(void) { \
        devzt_register(table, sizeof(table) / sizeof((table)[0])); }
#define DEVZT_REGISTER_1(table, line) DEVZT_REGISTER_2(table, line)
#define DEVZT_REGISTER(table) DEVZT_REGISTER_1(table, __LINE__)

// ---- State directory helpers (keys are plain file names, "iod.count") ----

// Full path of a key in the state directory; -1 when ZTDEVSIM_DIR is unset
// or the path does not fit.
int devzt_state_path(const char* key, char* buf, size_t cap);

// Reads the whole file of a key into buf; returns the bytes read, or -1 when
// there is no state directory or no such file.
ssize_t devzt_state_read(const char* key, void* buf, size_t cap);

// Replaces the file of a key; 0, or -1 when it cannot be written.
int devzt_state_write(const char* key, const void* data, size_t len);

// A decimal (or 0x hex) integer kept in a key's file; dflt when missing or
// malformed.
long long devzt_state_get_int(const char* key, long long dflt);
int devzt_state_put_int(const char* key, long long value);

// ---- The caller's memory, as a driver's copy-in and copy-out reach it ----
// A bad address is a false result (the handler answers EFAULT), never a
// crash. Address 0 is bad; copy_out of 0 bytes succeeds whatever the address.
bool devzt_copy_in(void* dst, uint64_t src, size_t len);
bool devzt_copy_out(uint64_t dst, const void* src, size_t len);

#ifdef __cplusplus
}
#endif
