// zt_busread: lists every volume manager object through the object-bus
// stand-in and reads each one's properties, as a rule process would, and
// prints the number of objects read. The yardstick of bench/rules/run.sh.
#include <stdio.h>

#include "ztra_client.h"

int main() {
    static const char *const classes[] = {"zmpt_ztvm_diskgroup", "zmpt_ztvm_volume", "zmpt_ztvm_plex",
                                          "zmpt_ztvm_subdisk", "zmpt_ztvm_disk"};
    doconnect();
    unsigned long long read = 0;
    for (const char *cls : classes) {
        uint32_t n = 0;
        ObId *ids = nullptr;
        if (DbGetObjects(client_hdb, cls, &n, &ids) != 0) continue;
        for (uint32_t i = 0; i < n; i++) {
            PsPropset set = nullptr;
            if (ObGetProperties(client_hdb, ids[i], &set) != 0) continue;
            PsProperty *prop = nullptr;
            if (PsFindProperty(set, "Name", &prop) == 0) _ZtFree(prop, __FILE__, __LINE__);
            PsDestroyPropset(set);
            read++;
        }
        _ZtFree(ids, __FILE__, __LINE__);
    }
    dodisconnect();
    printf("%llu\n", read);
    return read ? 0 : 1;
}
