// Internal to the command support library and its tests; not installed.
#pragma once

#include <stddef.h>

// Release name of the running system into buf; 0, or -1 when unknown.
// Defined weak so that tests can replace it to exercise the release branches.
int zt_release_name(char *buf, size_t len);
