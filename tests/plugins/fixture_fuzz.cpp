// Feeds arbitrary text to the fixture parser of the discovery stand-in.
#include <stdint.h>

#include "ztsim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ztsim_reset();
    char err[256];
    ztsim_parse_fixture(reinterpret_cast<const char *>(data), size, "fuzz", err, sizeof err);
    return 0;
}
