// Fuzz target: the SPARCstorage Array physical-path parse over any path the
// discovery layer may hand back. Results must be one of its three statuses
// and the texts must end within their buffers.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ddlssa_parse.h"
#include "ztsim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int dev = -1;
    if (dev < 0) {
        ztsim_reset();
        dev = ztsim_add_device("/dev/rdsk/c0t0d0s2");
    }
    std::string path(reinterpret_cast<const char *>(data), size);
    path = path.substr(0, path.find('\0'));
    ztsim_set_physpath(dev, path.c_str());
    char lun[SSA_LUN_LEN], cab[SSA_CAB_LEN];
    memset(lun, 'L', sizeof lun);
    memset(cab, 'C', sizeof cab);
    int rc = ssa_parse_path(ztsim_device(dev), lun, cab);
    if (rc != 0 && rc != 1 && rc != -1) abort();
    if (rc == 0 && (!memchr(lun, '\0', sizeof lun) || !memchr(cab, '\0', sizeof cab))) abort();
    return 0;
}
