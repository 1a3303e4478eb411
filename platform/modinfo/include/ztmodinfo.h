// Kernel module information: a walk over the kernel's loaded-module list that
// reports, per module, whether it is loaded and whether it is installed
// (its initialisation has completed).
//
// On Linux the list is the text list "/proc/modules" (one module per line:
// name, size, use count, users, state, address). A module listed there is
// loaded; it is also installed unless its state word is "Loading" (its
// initialisation is still running) or "Unloading" (it is being removed).
// A line with no state word counts as both.
//
// Tests: when the environment variable ZTSIM_MODULES names a file, that file
// is read in place of "/proc/modules" (same format). Nothing else in the
// project reads this variable. A list that is not a regular file (a FIFO, a
// directory) is no list: the walk ends at once, it never waits on one.
//
// C linkage; no state is kept between calls (each call reads the list anew).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define ZT_MODINFO_FIRST (-1)   // `after` value that starts the walk
#define ZT_MOD_LOADED 1u
#define ZT_MOD_INSTALLED 2u
#define ZT_MODNAME_LEN 64

typedef struct zt_modinfo {
    int id;                       // position in the list, from 1
    unsigned state;               // ZT_MOD_LOADED | ZT_MOD_INSTALLED bits
    char name[ZT_MODNAME_LEN];    // NUL-terminated, cut to fit
} zt_modinfo;

// Fills *info with the module that follows the one with id `after`
// (ZT_MODINFO_FIRST: the first module). Returns 0, or -1 when the walk has
// ended or the list cannot be read (*info is then untouched).
int zt_modinfo_next(int after, zt_modinfo *info);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(zt_modinfo) == 72, "zt_modinfo layout");
#endif
