// Client of the configuration daemon: rendezvous, the request channel,
// framed requests and replies, transactions with the two-reply commit, the
// search request, and the event channel.
//
// Contract:
//  - All state is process-wide and unguarded (one request channel, one event
//    channel per process); use the client from one thread.
//  - Calls return -1 (or null) on failure with the reason in vol_errno
//    (vol_error.h): 1 system error (errno holds the cause; also any exchange
//    on a closed channel), 2 daemon not accessible, 3 protocol error, 4
//    commit status lost, 5 would block (event channel), 12 / 26 no memory
//    for an allocated reply, or the daemon's status. Nothing is printed.
//  - Requests and replies travel as lists of pieces (struct iovec): sending
//    gathers them in order; receiving scatters the payload over them in
//    order. A reply shorter than the pieces fills only that many bytes; a
//    longer one is a protocol error.
//  - Outside a transaction a broken channel is reconnected (with the client
//    id and the current _ztvm_import_id) and the request sent again; inside
//    a transaction the request fails and the transaction is over.
//  - Reads never time out. Connect attempts follow vol_set_retry (default:
//    for ever, 2 s apart); __ZTVM_RETRY_SET=yes forces 31 attempts 2 s apart
//    at every connect.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#include "vol_error.h"
#include "volframe.h"

// Daemon facts of the last successful connect.
extern uint32_t vold_version;
extern uint32_t vold_flags;
extern unsigned char vold_volinfo[128];
extern uint32_t vold_dgvers_minsupp;
extern uint32_t vold_dgvers_maxsupp;

// Import id of the current disk group: cleared by vol_open, set by the disk
// group selection requests, sent with every connect.
extern unsigned char _ztvm_import_id[8];

// Select the rendezvous: "*request*", "*diag*", "*inquiry*" (fixed paths
// under /etc/zt; for the real super-user prefixed by $__ZTVM_ROOT_DIR), or
// any other string as the path itself, kept by pointer (not copied).
void vol_set_rendezvous(const char* name);
// Connect attempts after the first (-1: for ever) and seconds between them.
void vol_set_retry(int count, int interval);

// Probe the rendezvous: 0 when usable, -1 with vol_errno (2 not there or not
// a rendezvous, 1 other system errors). vol_check returns 0 at once when
// __ZTVM_CONNECT_WAIT is non-empty.
int vol_check(void);
int vol_check_internal(void);

// Open the request channel (closing one already open first): the new
// descriptor, or -1 with vol_errno. vol_close closes it.
int vol_open(void);
void vol_close(void);
// Client id of the request channel (0 when closed).
int get_client_id(void);

// One request: send code with the request pieces, scatter the reply payload
// over the reply pieces. 0, or -1 with vol_errno (the daemon's status for a
// failed reply, whose payload has been read into the reply pieces). Codes 5
// and 55 open a transaction, 6 commits it (two replies), 9 ends it.
int _vol_send(uint32_t code, const struct iovec* req, int nreq, const struct iovec* resp, int nresp);

// As _vol_send, but once the frame has been written a failure (2 when the
// daemon closed the channel) is returned: no reconnect, no resend. For
// requests that make the daemon go away (stop).
int _vol_send_once(uint32_t code, const struct iovec* req, int nreq, const struct iovec* resp, int nresp);

// One request whose reply payload comes back in a new block of at least one
// byte, owned by the caller (free). Null with vol_errno on failure.
void* _vol_send_alloc_resp(uint32_t code, const struct iovec* req, int nreq);
// The same, also giving the payload length in *len (when len is not null).
void* _vol_send_alloc_resp_len(uint32_t code, const struct iovec* req, int nreq, size_t* len);

// Search (request 46). The request's words 1..11 give the room per type
// (VOL_SW_*); word 12 the pattern's length. The reply pieces come in this
// argument order: subdisk, plex, volume, replicated volume group, rlink,
// volume set, dco, snap, cache. On success words 1-5 and 8-11 are replaced by
// the daemon's counts (which may exceed the room; only the room is read).
int _volmgr_search(vol_search_req* req, const void* pattern,
                   const struct iovec* sd, int nsd, const struct iovec* plex, int nplex,
                   const struct iovec* vol, int nvol, const struct iovec* rvg, int nrvg,
                   const struct iovec* rlink, int nrlink, const struct iovec* vset, int nvset,
                   const struct iovec* dco, int ndco, const struct iovec* snap, int nsnap,
                   const struct iovec* cache, int ncache);

// ---- event channel ----
//
// Open it (non-blocking descriptor, mask 0), set the mask, wait until the
// descriptor is readable, call vol_notify_handle until it returns null with
// vol_errno 5, handle each event it returns (a block owned by the caller,
// free). Codes 1, 2 and 3 leave the channel needing vol_notify_reconnect (or
// vol_notify_setup); a daemon error report (an empty frame with a status)
// returns null with that status and leaves the channel healthy.
int vol_notify_open(void);
int vol_notify_setup(uint32_t mask);  // 0, or the descriptor after a reconnect; -1
int vol_notify_reconnect(void);       // the descriptor, or -1
void* vol_notify_handle(void);
void vol_notify_close(void);
// Reader stage: 0 length, 1 magic, 2 status, 3 payload, 4 trailer.
extern int note_stage;
