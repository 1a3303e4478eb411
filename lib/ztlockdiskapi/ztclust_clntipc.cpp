// Client side of the cluster daemon's request socket: the rendezvous
// directory, one connection per request, and the framed exchange.

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ztclust_wire.h"
#include "ztlockdisk.h"

namespace {

const char kPortalPath[] = "/etc/zt/ztclust_request";
const char kPortalInvalid[] = "/invalid/rendezvous/point/file";
const char kRootEnv[] = "__ZTVM_ROOT_DIR";
const char kSocketName[] = "/socket";

static_assert(sizeof(((sockaddr_un*)nullptr)->sun_path) == kZtclustPortalMax, "AF_UNIX path room");

// Fixed on first use (set_portal_name), never changed afterwards.
pthread_once_t g_portal_once = PTHREAD_ONCE_INIT;
const char* g_portal = kPortalPath;

void set_portal_name() {
    // secure_getenv: a set-id program must not be steered to another daemon
    // by whoever runs it.
    const char* root = secure_getenv(kRootEnv);
    if (!root) return;
    char* joined = nullptr;
    if (asprintf(&joined, "%s/%s", root, kPortalPath) < 0) {
        g_portal = kPortalInvalid;
        return;
    }
    g_portal = joined;  // kept for the life of the process
}

// The socket's address; -1 with ENAMETOOLONG when it does not fit.
int getsockaddr(sockaddr_un* sa, socklen_t* len) {
    size_t dirlen = strlen(g_portal);
    if (dirlen + sizeof kSocketName > sizeof sa->sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    memcpy(sa->sun_path, g_portal, dirlen);
    memcpy(sa->sun_path + dirlen, kSocketName, sizeof kSocketName);
    *len = (socklen_t)(offsetof(sockaddr_un, sun_path) + dirlen + sizeof kSocketName - 1);
    return 0;
}

int exchange_error() { return errno == ENXIO ? ZTCLUST_ENXIO : ZTCLUST_EIO; }

// Writes one piece completely. MSG_NOSIGNAL: a daemon that went away is an
// error of the call, not a signal to the host program.
int bwrite(int sock, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t k = send(sock, p, len, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return exchange_error();
        p += k;
        len -= (size_t)k;
    }
    return 0;
}

// Reads one piece completely; the end of the stream first is an error.
int bread(int sock, void* data, size_t len) {
    char* p = static_cast<char*>(data);
    while (len > 0) {
        ssize_t k = read(sock, p, len);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return exchange_error();
        if (k == 0) {
            errno = ECONNRESET;
            return ZTCLUST_EIO;
        }
        p += k;
        len -= (size_t)k;
    }
    return 0;
}

bool pieces_ok(const struct iovec* v, int n) { return n <= 0 || v != nullptr; }

}  // namespace

extern "C" int ztclust_open(void) {
    pthread_once(&g_portal_once, set_portal_name);
    sockaddr_un sa;
    socklen_t len;
    if (getsockaddr(&sa, &len) != 0) return -1;
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    if (connect(sock, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        int err = errno;
        close(sock);
        errno = err;
        return -1;
    }
    return sock;
}

extern "C" int ztclust_send(int sock, uint32_t code, const struct iovec* request, int nrequest,
                            const struct iovec* reply, int nreply) {
    if (!pieces_ok(request, nrequest) || !pieces_ok(reply, nreply)) {
        errno = EINVAL;
        return ZTCLUST_EIO;
    }
    // The length word counts the whole payload; refuse what it cannot.
    uint64_t total = 0;
    for (int i = 0; i < nrequest; i++) {
        total += request[i].iov_len;
        if (total > UINT32_MAX) {
            errno = EMSGSIZE;
            return ZTCLUST_EIO;
        }
    }
    uint32_t header[2] = {(uint32_t)total, code};
    int rc = bwrite(sock, header, sizeof header);
    for (int i = 0; rc == 0 && i < nrequest; i++)
        if (request[i].iov_len) rc = bwrite(sock, request[i].iov_base, request[i].iov_len);
    for (int i = 0; rc == 0 && i < nreply; i++)
        if (reply[i].iov_len) rc = bread(sock, reply[i].iov_base, reply[i].iov_len);
    return rc;
}

extern "C" void ztclust_close(int sock) {
    if (sock >= 0) close(sock);
}
