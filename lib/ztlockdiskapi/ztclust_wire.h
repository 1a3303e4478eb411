// Cluster request socket: request codes and the init header, shared by the
// client library and the simulated cluster daemon.
//
// Request: payload length (u32, the sum of the pieces), code (u32), then the
// pieces; all words in the host's byte order. The reply has no header: the
// status word, then the operation's fields.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum ztclust_code : uint32_t {
    ZTCLUST_OPEN = 0,    // lockdisk_record (80)          -> status, handle
    ZTCLUST_CLOSE = 1,   // handle                        -> status
    ZTCLUST_INIT = 2,    // lockdisk_init_header, data    -> status, lockdisk_record
    ZTCLUST_DEINIT = 3,  // the caller's 32-bit argument  -> status
    ZTCLUST_REINIT = 4,  // as init                       -> as init
};

struct lockdisk_init_header {
    char name[32];     // at most 31 characters, the rest zero
    uint32_t datalen;  // bytes of data that follow
};
static_assert(sizeof(lockdisk_init_header) == 36, "lockdisk_init_header is 36 bytes");
static_assert(offsetof(lockdisk_init_header, datalen) == 32, "datalen at 32");

const size_t kLockdiskRecordSize = 80;
const size_t kZtclustPortalMax = 108;  // AF_UNIX path room, NUL included
