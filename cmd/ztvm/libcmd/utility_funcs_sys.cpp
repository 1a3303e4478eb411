// Global-zone test: on releases from "5.10" on (compared as text), a command
// may run only where the reconfiguration directory is visible, which is the
// case in the global zone alone.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include "action.h"
#include "action_internal.h"

// Weak so that a test can supply the release text; the product always asks
// the kernel.
__attribute__((weak)) int zt_release_name(char *buf, size_t len) {
    struct utsname u;
    if (uname(&u) < 0)
        return -1;
    snprintf(buf, len, "%s", u.release);
    return 0;
}

int is_command_supported(void) {
    char release[sizeof(((struct utsname *)nullptr)->release)];
    // An unknown release takes the directory test rather than a free pass.
    if (zt_release_name(release, sizeof release) == 0 && strcmp(release, "5.10") < 0)
        return 1;
    DIR *d = opendir("/etc/zt/reconfig.d");
    if (!d)
        return 0;
    closedir(d);
    return 1;
}
