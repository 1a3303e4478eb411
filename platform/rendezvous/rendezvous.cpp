/*
 * Implements both sides of a daemon rendezvous over UNIX-domain stream sockets. Clients go through
 * connect_to, either just to see whether anyone listens or to pass one end of a fresh socketpair
 * to the daemon as SCM_RIGHTS data, keeping the other end as the channel. The daemon binds under a
 * temporary name and renames it into place, then takes handed-over descriptors off accepted
 * connections without blocking. make_addr is the one place a path becomes a socket address, so
 * every entry point rejects empty and oversized paths alike.
 */
#include "rendezvous.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Fill a socket address; a path that does not fit is an error, never cut.
int make_addr(const char* path, struct sockaddr_un* sa) {
    memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    size_t n = strlen(path);
    if (n == 0) {
        errno = ENOENT;
        return -1;
    }
    // The terminating NUL must fit too, so a path of exactly sizeof sun_path bytes is refused.
    if (n >= sizeof sa->sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(sa->sun_path, path, n + 1);
    return 0;
}

int connect_to(const char* path, int nonblock) {
    struct sockaddr_un sa;
    if (make_addr(path, &sa) != 0) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblock ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    if (connect(fd, (struct sockaddr*)&sa, sizeof sa) != 0) {
        // close may change errno, so the connect failure's errno is restored after it.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

int zt_rdv_probe(const char* path) {
    // Connects without blocking so a full backlog fails at once instead of stalling the probe;
    // ENOTSOCK and ECONNREFUSED both mean a path that exists but has no listener.
    int fd = connect_to(path, 1);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    if (errno == ECONNREFUSED || errno == ENOTSOCK) return 0;
    return -1;
}

int zt_rdv_open_channel(const char* path, int nonblock) {
    int rdv = connect_to(path, nonblock);
    if (rdv < 0) return -1;
    int sv[2];
    // The pair is made without SOCK_CLOEXEC, so the end returned to the caller survives exec.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        int e = errno;
        close(rdv);
        errno = e;
        return -1;
    }
    // One data byte carries the descriptor; the daemon ignores its value.
    char byte = 'C';
    struct iovec iov = {&byte, 1};
    union {
        char buf[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } ctl;
    memset(&ctl, 0, sizeof ctl);
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctl.buf;
    msg.msg_controllen = sizeof ctl.buf;
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &sv[0], sizeof(int));
    ssize_t k;
    do {
        k = sendmsg(rdv, &msg, MSG_NOSIGNAL);
    } while (k < 0 && errno == EINTR);
    // sv[0] is closed whatever the outcome, since on success the daemon holds its own copy from
    // the message; a send that moved no byte without an error is reported as EPIPE.
    int e = errno;
    close(rdv);
    close(sv[0]);
    if (k != 1) {
        close(sv[1]);
        errno = k < 0 ? e : EPIPE;
        return -1;
    }
    return sv[1];
}

ssize_t zt_rdv_writev(int fd, const struct iovec* iov, int iovcnt) {
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = const_cast<struct iovec*>(iov);
    msg.msg_iovlen = (size_t)iovcnt;
    return sendmsg(fd, &msg, MSG_NOSIGNAL);
}

int zt_rdv_listen(const char* path, mode_t mode) {
    struct sockaddr_un sa;
    if (make_addr(path, &sa) != 0) return -1;
    // Bind under a temporary name and rename into place once listening, so
    // a client never finds a socket file that refuses connections.
    char tmp[sizeof sa.sun_path];
    // Appending the process id gives each process its own temporary name; the length is checked
    // here because make_addr only sees the finished name.
    int n = snprintf(tmp, sizeof tmp, "%s.%ld", path, (long)getpid());
    if (n < 0 || (size_t)n >= sizeof tmp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    struct sockaddr_un ta;
    if (make_addr(tmp, &ta) != 0) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Removes a stale file under the temporary name, which would otherwise make bind fail.
    unlink(tmp);
    if (bind(fd, (struct sockaddr*)&ta, sizeof ta) != 0 || chmod(tmp, mode) != 0 ||
        listen(fd, 64) != 0 || rename(tmp, path) != 0) {
        int e = errno;
        unlink(tmp);
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int zt_rdv_recv_channel(int conn) {
    char byte;
    struct iovec iov = {&byte, 1};
    union {
        // Room for up to eight descriptors, so extra ones a sender passes are received and closed
        // below; MSG_CMSG_CLOEXEC marks each received descriptor close-on-exec.
        char buf[CMSG_SPACE(sizeof(int) * 8)];
        struct cmsghdr align;
    } ctl;
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctl.buf;
    msg.msg_controllen = sizeof ctl.buf;
    ssize_t k;
    do {
        k = recvmsg(conn, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (k < 0 && errno == EINTR);
    if (k < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -3;
        return -1;
    }
    int got = -1;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        size_t nfd = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < nfd; i++) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (got < 0)
                got = fd;
            else
                close(fd);
        }
    }
    if (got >= 0) return got;
    if (k == 0) return -2;
    // Data without a descriptor: not a channel hand-over.
    errno = EPROTO;
    return -1;
}
