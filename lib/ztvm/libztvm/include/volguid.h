// GUID generator: version-1 (time-based) identifiers for new configuration
// objects. Generators on one host serialise on a System V semaphore keyed on
// "/etc/zt/.uuid_sem_lock" and share the last timestamp, node id and clock
// sequence through "/etc/zt/guid.state" (16 bytes, big-endian). Not safe for
// use from several threads of one process (unlocked static state).
#pragma once

#include "vol_types.h"

// Fills *g; returns 0, or 1 after printing the failure line (no id made).
int vol_guid_generate(vol_guid* g);
// Fills *g; returns 0 (a missing or unwritable state file is no failure), or
// 1 when the semaphore key cannot be had (*g untouched).
int vol_guid_create(vol_guid* g);
// Byte-wise comparison of the 16 bytes (memcmp semantics).
int vol_guid_compare(const vol_guid* a, const vol_guid* b);
// Copies src to dst (source first).
void vol_guid_copy(const vol_guid* src, vol_guid* dst);
// Writes the braced text form and a newline on the standard output.
void vol_guid_print(const vol_guid* g);
