// Physical-path parse of SPARCstorage Array disks (see ddlssa_parse.h).
//
// /devices/bus@1,0/SUNW,pln@a0000000,7a7b4c/disk@3,0:c,raw
//   LUN text "300" (unit address 3,0), cabinet text "7a7b4c".
#include "ddlssa_parse.h"

#include <string.h>

namespace {
const char kMarker[] = "/SUNW,pln@";
}

long ssa_strfind(const char *s, const char *find) {
    const char *p = strstr(s, find);
    return p ? long(p - s) : -1;
}

int ssa_parse_path(const ddl_device *dev, char lun[SSA_LUN_LEN], char cab[SSA_CAB_LEN]) {
    char path[1024];
    if (find_physical_path(dev, path) < 0) return -1;
    path[sizeof path - 1] = '\0';

    // From the second "/" on.
    char *first = strchr(path, '/');
    char *text = first ? strchr(first + 1, '/') : nullptr;
    if (!text) return -1;
    long at = ssa_strfind(text, kMarker);
    if (at < 0) return 1;
    char *marker = text + at;

    // Every cut must lie beyond the marker, or the later searches would run
    // into what was cut away.
    char *colon = strrchr(text, ':');
    if (!colon || colon < marker) return -1;
    *colon = '\0';

    // The LUN text is the last unit address; the marker holds an '@' itself,
    // so one is always found, and when it is the marker's own the pln node is
    // the last component and the cut below finds no "/".
    char *unit = strrchr(text, '@');
    if (!unit || strlen(unit + 1) >= SSA_LUN_LEN) return -1;
    strcpy(lun, unit + 1);
    char *comma = strchr(lun, ',');
    if (!comma) return -1;
    *comma = '0';
    *unit = '\0';

    char *slash = strrchr(marker + 1, '/');
    if (!slash) return -1;
    *slash = '\0';

    comma = strrchr(text, ',');
    if (!comma || strlen(comma + 1) >= SSA_CAB_LEN) return -1;
    strcpy(cab, comma + 1);
    return 0;
}
