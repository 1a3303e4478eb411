// Zero-filling allocators; running out of memory ends the program.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "die.h"
#include "getrec.h"
#include "libcmd_int.h"
#include "volpfmt.h"

namespace {

// Local to this file; it ends the program with status 5.
[[noreturn]] void nomem(void) {
    volpfmt(stderr, VOLPFMT_ERROR, ":734:Memory allocation failure\n");
    die(5);
}

}  // namespace

void* xmallocarray(size_t count, size_t size) {
    // Ends the program when count × size would wrap, for example when count is SIZE_MAX / size +
    // 1. A zero size passes the check and asks for nothing.
    if (size != 0 && count > (size_t)-1 / size) nomem();
    return xmalloc(count * size);
}

void* xmalloc(size_t n) {
    // A zero request becomes 4 bytes, so a usable block comes back instead of whatever calloc
    // returns for zero.
    if (n == 0) n = 4;
    // calloc zero-fills the block, which copystr and callers that fill only part of a block rely
    // on.
    void* p = calloc(1, n);
    if (!p) nomem();
    return p;
}

char* copystr(const char* s) {
    size_t n = strlen(s);
    char* p = (char*)xmalloc(n + 1);
    // The terminator is not copied; the zero-filled block supplies it.
    memcpy(p, s, n);
    return p;
}

// Each of these allocators returns a zeroed array of n records and ends the program on overflow or
// when memory runs out.
volrec* volalloc(size_t n) { return (volrec*)xmallocarray(n, sizeof(volrec)); }
plexrec* plexalloc(size_t n) { return (plexrec*)xmallocarray(n, sizeof(plexrec)); }
sdrec* sdalloc(size_t n) { return (sdrec*)xmallocarray(n, sizeof(sdrec)); }
dmrec* dmalloc(size_t n) { return (dmrec*)xmallocarray(n, sizeof(dmrec)); }
darec* daalloc(size_t n) { return (darec*)xmallocarray(n, sizeof(darec)); }
rvolrec* rvolalloc(size_t n) { return (rvolrec*)xmallocarray(n, sizeof(rvolrec)); }
reprec* repalloc(size_t n) { return (reprec*)xmallocarray(n, sizeof(reprec)); }
dcorec* dcoalloc(size_t n) { return (dcorec*)xmallocarray(n, sizeof(dcorec)); }
snaprec* snapalloc(size_t n) { return (snaprec*)xmallocarray(n, sizeof(snaprec)); }
cacherec* cachealloc(size_t n) { return (cacherec*)xmallocarray(n, sizeof(cacherec)); }
vsetrec* vsetalloc(size_t n) { return (vsetrec*)xmallocarray(n, sizeof(vsetrec)); }
stpoolrec* stpoolalloc(size_t n) { return (stpoolrec*)xmallocarray(n, sizeof(stpoolrec)); }
inforec* infoalloc(size_t n) { return (inforec*)xmallocarray(n, sizeof(inforec)); }
lockrec* lockalloc(size_t n) { return (lockrec*)xmallocarray(n, sizeof(lockrec)); }
recname* namealloc(size_t n) { return (recname*)xmallocarray(n, sizeof(recname)); }
char** argvalloc(size_t n) { return (char**)xmallocarray(n, sizeof(char*)); }
void lockfree(lockrec* p) { free(p); }
