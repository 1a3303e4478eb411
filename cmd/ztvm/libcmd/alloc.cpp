// Zero-filling allocators; running out of memory ends the program.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "die.h"
#include "getrec.h"
#include "volpfmt.h"

namespace {

[[noreturn]] void nomem(void) {
    volpfmt(stderr, VOLPFMT_ERROR, ":734:Memory allocation failure\n");
    die(5);
}

// count * size, where an overflow counts as running out of memory.
void* array_alloc(size_t count, size_t size) {
    if (size != 0 && count > (size_t)-1 / size) nomem();
    return xmalloc(count * size);
}

}  // namespace

void* xmalloc(size_t n) {
    if (n == 0) n = 4;
    void* p = calloc(1, n);
    if (!p) nomem();
    return p;
}

char* copystr(const char* s) {
    size_t n = strlen(s);
    char* p = (char*)xmalloc(n + 1);
    memcpy(p, s, n);
    return p;
}

volrec* volalloc(size_t n) { return (volrec*)array_alloc(n, sizeof(volrec)); }
plexrec* plexalloc(size_t n) { return (plexrec*)array_alloc(n, sizeof(plexrec)); }
sdrec* sdalloc(size_t n) { return (sdrec*)array_alloc(n, sizeof(sdrec)); }
dmrec* dmalloc(size_t n) { return (dmrec*)array_alloc(n, sizeof(dmrec)); }
darec* daalloc(size_t n) { return (darec*)array_alloc(n, sizeof(darec)); }
rvolrec* rvolalloc(size_t n) { return (rvolrec*)array_alloc(n, sizeof(rvolrec)); }
reprec* repalloc(size_t n) { return (reprec*)array_alloc(n, sizeof(reprec)); }
dcorec* dcoalloc(size_t n) { return (dcorec*)array_alloc(n, sizeof(dcorec)); }
snaprec* snapalloc(size_t n) { return (snaprec*)array_alloc(n, sizeof(snaprec)); }
cacherec* cachealloc(size_t n) { return (cacherec*)array_alloc(n, sizeof(cacherec)); }
vsetrec* vsetalloc(size_t n) { return (vsetrec*)array_alloc(n, sizeof(vsetrec)); }
stpoolrec* stpoolalloc(size_t n) { return (stpoolrec*)array_alloc(n, sizeof(stpoolrec)); }
inforec* infoalloc(size_t n) { return (inforec*)array_alloc(n, sizeof(inforec)); }
lockrec* lockalloc(size_t n) { return (lockrec*)array_alloc(n, sizeof(lockrec)); }
recname* namealloc(size_t n) { return (recname*)array_alloc(n, sizeof(recname)); }
char** argvalloc(size_t n) { return (char**)array_alloc(n, sizeof(char*)); }
void lockfree(lockrec* p) { free(p); }
