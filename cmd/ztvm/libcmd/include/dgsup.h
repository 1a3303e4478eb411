// Disk group set-up for commands.
//
// dgsetup makes a disk group the current one of the daemon connection and
// returns its record; it never returns on failure (a message and die(9), or
// the daemon's error through volfatal). global_dgrec points at the record of
// the last successful dgsetup (a static buffer the next call overwrites), or
// is null before that.
#pragma once

#include "volrecs.h"

#define DG_FLAG_SAN 0x10000000u

extern struct dgrec* global_dgrec;

// san: 1 the group must be a SAN disk group, 0 it must not, other: no test.
struct dgrec* dgsetup(const char* name, int san);
// Selects the group of global_dgrec again by id; ends the program on failure.
void dgreconnect(void);
// First word of the daemon's activation policy answer (non-zero: supported);
// 0 when the request fails.
uint32_t supports_activation_policies(void);
