// Printing of the last client library error.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "vol_error.h"
#include "volpfmt.h"

void vol_perror(const char* prefix) {
    int saved = errno;  // printing the prefix may change errno
    if (prefix && *prefix) volpfmt(stderr, VOLPFMT_PLAIN, "ztvm.mesg:8578:%s: ", prefix);
    if (vol_errno == 1) {
        volpfmt(stderr, VOLPFMT_PLAIN, "ztvm.mesg:1050:System error: %s\n", strerror(saved));
    } else {
        errno = saved;
        volpfmt(stderr, VOLPFMT_PLAIN, "ztvm.mesg:0:%s\n", vol_strerror(vol_errno));
    }
}
