// Fuzz target: the description parser must survive any input.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "cfgdesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cfgdesc::Description d;
    std::string err;
    cfgdesc::load_text(std::string(reinterpret_cast<const char*>(data), size), "fuzz.cfg", &d, &err);
    return 0;
}
