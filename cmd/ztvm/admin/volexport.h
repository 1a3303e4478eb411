// ztexport internals shared by its source files: the command-wide globals,
// the keyword handlers and the helpers the bulk apply reuses.
//
// Everything here lives in namespace ztexport so that the command's own
// usage routine does not meet the command support library's `usage`.
// Handlers return only on success; every failure ends the process through
// die() (or volfatal) with the exit status of the failure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "action.h"
#include "volassign.h"
#include "volrecs.h"

namespace ztexport {

extern const char* g_diskgroup;  // -g; may be filled by the GUID lookup
extern const char* g_tabfile;    // -d
extern int f_force;              // -f
extern int q_flag;               // -q, or the listing header is out

// Usage error: ":5446:Incorrect usage\n\n", the full usage, die(1).
[[noreturn]] void usage();
// ":734:Memory allocation failure\n" and die(5).
[[noreturn]] void nomem();
// die() with a daemon error code as the exit status: the code itself for 1
// to 255, 255 for anything else, so that no failure exits 0.
[[noreturn]] void die_code(int code);
int exit_code(int code);

int do_add(action* ap, int argc, char** argv);
int do_replace(action* ap, int argc, char** argv);
int do_delete(action* ap, int argc, char** argv);
int do_set(action* ap, int argc, char** argv);
int do_list(action* ap, int argc, char** argv);
int do_init(action* ap, int argc, char** argv);
int do_all(action* ap, int argc, char** argv);

int make_change(action* ap, int argc, char** argv, int op);

// Completes name (lower case, ".<domain>" appended when it holds no dot)
// into the host field; ends the program with status 1 when it does not fit.
int get_host_name(const char* name, char host[ASSIGN_HOSTLEN]);
// Resolves the GUID texts among v[first..last] to volume names (the
// pointers are replaced by new copies); 0, or 1 after a warning.
int find_vol_guids(char** v, int first, int last);
// First volume of a SAN disk group of cfg whose GUID is g; null when none.
// *dg gets its disk group record.
const volrec* guid_lookup(const dgcfg_all* cfg, const vol_guid* g, const dgrec** dg);
// The policy pair of a policy word as typed (any case); false when the word
// is none of R, RO, RR, RW, NONE.
bool policy_pair(const char* word, uint32_t* limit, uint32_t* access);
// Sends a change request (header and records built); on failure prints the
// daemon's reason with ":0: %s\n" and returns vol_errno, else 0.
int send_change(void* req, size_t len);
// Request bytes for count records, with checked arithmetic: nomem() when
// the size does not fit a frame.
size_t change_len(uint64_t count);

int get_and_print_assigns(const dgrec* dg, int n, const volrec* vols);

}  // namespace ztexport
