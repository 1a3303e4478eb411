// Module information from the kernel's text list of loaded modules.
#include "ztmodinfo.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "volfile.h"

namespace {

const char kModules[] = "/proc/modules";

// Parses one line: the first word is the name, the fifth the state. Returns
// false for a line without a name.
bool parse_line(char *line, zt_modinfo *info) {
    char *save = nullptr;
    char *word[5] = {};
    int n = 0;
    for (char *w = strtok_r(line, " \t\r\n", &save); w && n < 5; w = strtok_r(nullptr, " \t\r\n", &save))
        word[n++] = w;
    if (n == 0) return false;
    snprintf(info->name, sizeof info->name, "%s", word[0]);
    info->state = ZT_MOD_LOADED | ZT_MOD_INSTALLED;
    if (word[4] && (strcmp(word[4], "Loading") == 0 || strcmp(word[4], "Unloading") == 0))
        info->state = ZT_MOD_LOADED;
    return true;
}

// The module list as a stream, only when a regular file lies at path (a
// FIFO there would block the caller).
FILE *open_list(const char *path) {
    int fd = vol_open_kind(path, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

}  // namespace

extern "C" int zt_modinfo_next(int after, zt_modinfo *info) {
    if (!info || after == INT_MAX) return -1;
    const char *path = getenv("ZTSIM_MODULES");
    FILE *f = open_list(path && *path ? path : kModules);
    if (!f) return -1;
    int want = after < 0 ? 1 : after + 1;
    int id = 0;
    int rc = -1;
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) >= 0) {
        zt_modinfo m;
        if (!parse_line(line, &m)) continue;
        if (++id < want) continue;
        m.id = id;
        *info = m;
        rc = 0;
        break;
    }
    free(line);
    fclose(f);
    return rc;
}
