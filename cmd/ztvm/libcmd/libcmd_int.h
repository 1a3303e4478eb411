// Helpers shared inside the command support library; not part of its API.
#pragma once

#include <stddef.h>

// count * size zero-filled bytes; an overflowing size counts as running out
// of memory (":734:" and die(5)), like any failed allocation.
void* xmallocarray(size_t count, size_t size);
