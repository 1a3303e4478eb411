// Fuzz target: a crash dump image read the way vembrot64 -k reads it, from
// the segment table through the ring's indexes and records to the printed
// table. The symbol values are fixed (those of the test images), so seeds
// made by the test fixture reach every step.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "kvm.h"
#include "vembrot.h"

namespace {

enum : uint64_t { ADDR_TRACE = 0x7000, ADDR_COUNT = 0x7010, ADDR_CURR = 0x7020, ADDR_START = 0x7030 };
constexpr long kCount = 64;  // records asked for: bounds the work per input

FILE *sink() {
    static FILE *fp = fopen("/dev/null", "w");
    return fp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kvm_t *kd = ztkvm_open_image(data, size, nullptr);
    if (!kd) return 0;
    struct nlist nl[VEMBRT_NSYMS + 1];
    vembrt_symbols(nl);
    nl[VEMBRT_SYM_TRACE].n_value = ADDR_TRACE;
    nl[VEMBRT_SYM_COUNT].n_value = ADDR_COUNT;
    nl[VEMBRT_SYM_CURR].n_value = ADDR_CURR;
    nl[VEMBRT_SYM_START].n_value = ADDR_START;
    vembrt_ring ring;
    if (vembrt_dump_indices(kd, nl, &ring) == VEMBRT_DUMP_OK) {
        size_t nrec = vembrt_dump_nrec(kCount, &ring);
        unsigned char *buf = (unsigned char *)calloc((size_t)kCount, VEMBRT_RECSIZE);
        if (buf && vembrt_dump_records(kd, nl, buf, nrec) == VEMBRT_DUMP_OK && sink())
            vembrt_print_table(sink(), buf, nrec, ring.curr, ring.start);
        free(buf);
    }
    kvm_close(kd);
    return 0;
}
