// A plug-in used only by the tests: it has load and unload hooks, hands out
// its vendor information as a name-value list, and behaves by device name so
// that the loader's checks can be shown to catch a plug-in that breaks the
// contract.
#include <stdio.h>
#include <string.h>

#include "ddl_util.h"

namespace {

int loads;   // stays 1 when every dlclose really unloads the library
nv_list *kept;  // what the "-leak" claim holds back from the loader

// A function-local static of an inline function: the kind of object that
// would pin the library in memory if it became a unique global symbol.
inline int &claims() {
    static int n;
    return n;
}

DDL_LOAD_HOOK void test_init() {
    ++loads;
    ddlmsg(DDL_MSG_FLAG, 1, "test_init: load %d\n", loads);
}

DDL_UNLOAD_HOOK void test_fini() {
    nv_free(kept);
    ddlmsg(DDL_MSG_FLAG, 2, "test_fini: %d claims\n", claims());
}

bool ends_with(const char *s, const char *tail) {
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

}  // namespace

extern "C" void vendor_info(void **info) {
    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, DDL_KEY_VID, "TEST");
    ddl_attrs_set(&a, DDL_KEY_PID, "PROBE");
    ddl_attrs_set(&a, DDL_KEY_TPD_HIDDEN_DEVS, "c1t2d3");
    ddl_attrs_extend(&a, "c1t2d4");
    nv_list *l = nullptr;
    if (ddl_attrs_create(&a, &l) != 0) {
        ddlmsg(DDL_MSG_FLAG, 3, "test vendor_info: list failed\n");
        l = nullptr;
    }
    ddl_attrs_free(&a);
    *info = l;
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    claims()++;
    if (ends_with(dev->name, "-leak")) {
        nv_free(kept);
        kept = nullptr;
        nv_set_value(&kept, DDL_ATTR_UDID, "lost");
        return DDL_NOT_CLAIMED;
    }
    if (ends_with(dev->name, "-scribble")) {
        *list = nullptr;
        return DDL_NOT_CLAIMED;
    }
    if (ends_with(dev->name, "-nolist")) return DDL_CLAIMED;
    if (!ends_with(dev->name, "s2")) return DDL_NOT_CLAIMED;
    ddl_attrs a;
    ddl_attrs_init(&a);
    char devno[16];
    snprintf(devno, sizeof devno, "%ud", unsigned(find_device_number(dev)));
    ddl_attrs_set(&a, DDL_ATTR_TPD_META_DEVNO, devno);
    ddl_attrs_set(&a, DDL_ATTR_TPD_SUBPATH, "100d");
    ddl_attrs_extend(&a, "200d");
    ddl_attrs_extend(&a, "300d");
    int rc = ddl_attrs_create(&a, list) == 0 ? DDL_CLAIMED : DDL_CLAIM_FAILED;
    ddl_attrs_free(&a);
    return rc;
}
