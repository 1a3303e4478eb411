// Internals shared by the interposer core and its state helpers.
#pragma once

#include <stddef.h>

#include "devzt_sim.h"

namespace devsim {

// Registry lookups; the returned row lives as long as the process.
// find_device: any row of that path (the device exists); find_command: the
// row of that path and command word, or null.
const devzt_handler* find_device(const char* path);
const devzt_handler* find_command(const char* path, unsigned long cmd);

// Scripted faults from the "faults" file of the state directory: the errno to
// inject for this open or ioctl, or 0. A line with a count is used up.
int fault_for_open(const char* path);
int fault_for_ioctl(const char* path, unsigned long cmd);

// Appends one line (a newline is added) to "calls.log" of the state
// directory; nothing when there is none.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The C library's own open and close, for the helpers' private files.
int real_open(const char* path, int flags, int mode);
int real_close(int fd);

}  // namespace devsim
