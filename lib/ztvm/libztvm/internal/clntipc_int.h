// Internals of the daemon client shared by the request channel (clntipc.cpp)
// and the event channel (volnotify.cpp). Not part of the library's API.
#pragma once

#include <stdint.h>
#include <sys/uio.h>

// Select "*request*" when no rendezvous was chosen yet.
void ztipc_default_rendezvous(void);

// Connect a channel of the given kind (VOL_CONNECT_*), reusing *fdp's number
// on a reconnect. Event channels (kind bit 1) send mask in the request and
// are left non-blocking. Returns the descriptor or -1 with vol_errno.
int ztipc_retry(int kind, int* fdp, int* badp, int* idp, uint32_t mask);

// Send one frame; the frame length, or -1 with vol_errno.
int ztipc_sendreq(int fd, uint32_t code, const struct iovec* iov, int n);
