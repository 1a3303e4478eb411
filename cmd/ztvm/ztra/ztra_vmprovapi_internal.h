// Internal to the configuration snapshot sources.
#pragma once

#include <stddef.h>

// The allocator behind the snapshot's private xmalloc: a zero-filled block
// or null. Defined weak so that a test program can make it fail on purpose.
void *ztra_snap_calloc(size_t size);

// Zero-filled block of size (4 bytes for 0), or null after
// ":734:Memory allocation failure"; never ends the program.
void *ztra_snap_xmalloc(size_t size);
