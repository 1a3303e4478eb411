// Record fetching and allocators for commands.
//
// Ownership: every array handed out through an out parameter comes from
// xmalloc and is the caller's (free it). A single-record getter returns its
// own static buffer, overwritten by its next call (each getter has its own).
//
// Failures: allocators print ":734:Memory allocation failure\n" and die(5);
// a bad record name prints the family's message and die(2). A failed request
// of the all-or-named and single-record families jumps to trans_jump with -1
// inside a transaction (trans_state 2) and ends through volfatal otherwise.
// Child-list functions return -1 instead (getvsetvols, getdatavols and
// getreplicas jump for error 22 inside a transaction).
#pragma once

#include <stddef.h>

#include "volrecs.h"

void* xmalloc(size_t n);  // zero-filled; 4 bytes for 0
char* copystr(const char* s);

volrec* volalloc(size_t n);
plexrec* plexalloc(size_t n);
sdrec* sdalloc(size_t n);
dmrec* dmalloc(size_t n);
darec* daalloc(size_t n);
rvolrec* rvolalloc(size_t n);
reprec* repalloc(size_t n);
dcorec* dcoalloc(size_t n);
snaprec* snapalloc(size_t n);
cacherec* cachealloc(size_t n);
vsetrec* vsetalloc(size_t n);
stpoolrec* stpoolalloc(size_t n);
inforec* infoalloc(size_t n);
lockrec* lockalloc(size_t n);
recname* namealloc(size_t n);
char** argvalloc(size_t n);
void lockfree(lockrec* p);

// All records of a type (count 0) or the named ones; returns the count.
int getvols(volrec** out, int count, char** names);
int getplexes(plexrec** out, int count, char** names);
int getsds(sdrec** out, int count, char** names);
int getdisks(dmrec** out, int count, char** names);
int getrvols(rvolrec** out, int count, char** names);
int getreps(reprec** out, int count, char** names);
int getstpools(stpoolrec** out, int count, char** names);
int getvsets(vsetrec** out, int count, char** names);
int getcaches(cacherec** out, int count, char** names);

// One record by name, or null when the current disk group has none.
volrec* getvolrec(const char* name);
volrec* getcachevolrec(const cacherec* c);
volrec* getdcovolrec(const dcorec* d);
plexrec* getplexrec(const char* name);
sdrec* getsdrec(const char* name);
dmrec* getdmrec(const char* name);
darec* getdarec(const char* name);
rvolrec* getrvolrec(const char* name);
reprec* getreprec(const char* name);
dcorec* getdcorec(const char* name);
snaprec* getsnaprec(const char* name);
stpoolrec* getstpoolrec(const char* name);
vsetrec* getvsetrec(const char* name);
cacherec* getcacherec(const char* name);

// Child records with grow-and-retry: the count, or -1.
int getvsetvols(const vsetrec* vs, volrec** out);
int getdatavols(const rvolrec* rv, volrec** out);
int getreplicas(const rvolrec* rv, reprec** out);
int getstpooldms(const stpoolrec* sp, dmrec** out);
int getstpoolspares(const stpoolrec* sp, dmrec** out);
int getstpoolvols(const stpoolrec* sp, volrec** out);
int getstpoolinfos(const stpoolrec* sp, inforec** out);
int getvolhier(const volrec* v, plexrec** out);
int getplexhier(const plexrec* p, sdrec** out);
int getdcohier(const dcorec* d, snaprec** out);

// Replicated volume group hierarchies: data volumes + rlinks + 1 (and + 2
// with the group record), 0 for a missing group (getrvolrec_hier), or -1.
int getrvolhier(const rvolrec* rv, volrec** logvol, volrec** datavols, reprec** rlinks);
int getrvolrec_hier(const char* name, rvolrec** rvg, volrec** logvol, volrec** datavols, reprec** rlinks);
// Disks, spare disks, volumes and information records of a storage pool;
// the sum of the four counts, or -1.
int getstpoolhier(const stpoolrec* sp, dmrec** dms, dmrec** spares, volrec** vols, inforec** infos);
