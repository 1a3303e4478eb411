// Current disk group selection and the boot and default disk group names.
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include "clntipc.h"
#include "dgops.h"
#include "vol_error.h"
#include "volreqblk.h"

namespace {

char boot_name[33];
char default_name[33];

int set_current(uint32_t code, const char *text, size_t width) {
    char field[DG_IDLEN + 1];
    memset(field, 0, sizeof field);
    if (text != nullptr) strncpy(field, text, width - 1);
    struct iovec req[1] = {{field, width}};
    struct iovec resp[1] = {{_ztvm_import_id, 8}};
    return _vol_send(code, req, 1, resp, 1) < 0 ? -1 : 0;
}

// The daemon sends 32 bytes; a name of 32 characters without a NUL still
// comes back terminated (the buffers have one byte more).
char *get_name(uint32_t code, char *buf) {
    memset(buf, 0, 33);
    struct iovec resp[1] = {{buf, 32}};
    if (_vol_send(code, nullptr, 0, resp, 1) < 0) return nullptr;
    buf[32] = 0;
    return buf;
}

const char *boot_if(const char *name) {
    return strcmp(name, "bootdg") == 0 ? dg_get_boot() : name;
}

}  // namespace

int dg_set_current(const char *name) { return set_current(VOLREQ_DG_SET_CURRENT, name, 32); }
int dg_set_current_id(const char *id) { return set_current(VOLREQ_DG_SET_CURRENT_ID, id, DG_IDLEN + 1); }

char *dg_get_boot(void) { return get_name(VOLREQ_DG_GET_BOOT, boot_name); }
char *dg_get_default(void) { return get_name(VOLREQ_DG_GET_DEFAULT, default_name); }

const char *dgchoose(const char *name) {
    if (name != nullptr && strcmp(name, "defaultdg") != 0) return boot_if(name);
    const char *env = getenv("ZTVM_DEFAULTDG");
    if (env != nullptr && strcmp(env, "defaultdg") != 0) return boot_if(env);
    const char *dflt = dg_get_default();
    if (dflt == nullptr) return nullptr;
    return boot_if(dflt);
}
