// The daemon rendezvous on Linux.
//
// A rendezvous is a listening UNIX-domain stream socket at a path. A client
// probes it by connecting, and opens a channel by creating a socketpair and
// handing one end to the daemon with SCM_RIGHTS over a connection to the
// rendezvous; it keeps the other end. The channel is a bidirectional byte
// stream. Writes never raise SIGPIPE.
//
// Every function returns -1 with errno set on failure. Errors that mean "the
// daemon is not there": ENOENT (no rendezvous), ECONNREFUSED (nobody listens,
// or the path is not a socket), EAGAIN (backlog full, non-blocking open),
// ECONNRESET / EPIPE (the daemon went away during the hand-over). A path that
// does not fit a socket address fails with ENAMETOOLONG, never truncated.
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <sys/uio.h>

// Probe: 1 when something listens at path, 0 when the path exists but is not
// a rendezvous (not a socket, or a socket nobody listens on), -1 with errno
// when it cannot be reached (ENOENT, EACCES, ENAMETOOLONG, ...).
int zt_rdv_probe(const char* path);

// Open a channel through the rendezvous at path. nonblock: do not wait when
// the daemon's backlog is full (EAGAIN). Returns the caller's end of the new
// channel (blocking mode, not close-on-exec).
int zt_rdv_open_channel(const char* path, int nonblock);

// Write the pieces on a channel with one sendmsg, without SIGPIPE. Returns
// the bytes written (possibly fewer than asked) or -1 with errno.
ssize_t zt_rdv_writev(int fd, const struct iovec* iov, int iovcnt);

// ---- daemon side ----

// Create a listening rendezvous at path (an existing socket file there is
// replaced; the new one appears atomically, already listening). mode is
// applied to the socket file. Returns the listening descriptor.
int zt_rdv_listen(const char* path, mode_t mode);

// Receive a channel handed over on an accepted rendezvous connection (read
// without blocking). Returns the channel descriptor; -2 when the peer closed
// without handing one over (a probe); -3 when nothing has arrived yet; -1
// with errno on error. Descriptors beyond the first are closed.
int zt_rdv_recv_channel(int conn);
