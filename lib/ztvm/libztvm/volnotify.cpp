// Event channel: a second, non-blocking channel on which the daemon pushes
// events; frames are assembled across as many reads as they take.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "clntipc.h"
#include "internal/clntipc_int.h"

// Stage of the frame being read: 0 size, 1 magic, 2 status word, 3 payload, 4 trailer.
// vol_notify_handle acts on it only after the bytes for that stage have all arrived.
int note_stage = 0;

namespace {

// Event socket, or -1 when none is open. It is closed and reset only by vol_notify_open and
// vol_notify_close.
int note_fd = -1;
// Nonzero once the channel can no longer be used. vol_notify_handle then refuses to read, and
// notify_send reconnects instead of sending.
int note_bad = 0;
int note_client_id = 0;
// Event mask last requested, resent by notify_send and passed on when the channel is reopened.
uint32_t note_want = 0;
uint32_t note_size = 0;
uint32_t note_magic = 0;
uint32_t note_vol_errno = 0;
// Starts out pointing at the 4-byte size field, the same position that reset_reader sets.
unsigned char* note_rcvptr = reinterpret_cast<unsigned char*>(&note_size);
uint32_t note_nreceive = 4;
unsigned char* note_next_event = nullptr;

// Points the read loop at the next field: exactly n bytes are read into where before the switch
// runs for stage.
void expect(int stage, void* where, uint32_t n) {
    note_stage = stage;
    note_rcvptr = static_cast<unsigned char*>(where);
    note_nreceive = n;
}

void reset_reader() { expect(0, &note_size, 4); }

// Drops the payload buffer of a frame that was never returned to the caller.
void forget_partial() {
    free(note_next_event);
    note_next_event = nullptr;
}

// A frame that breaks the layout marks the channel unusable, because the stream position can no
// longer be trusted.
void* protocol_error() {
    vol_errno = 3;
    note_bad = -1;
    return nullptr;
}

// On a usable channel, sends the mask request; if the send fails with vol_errno 2, or the channel
// was already marked bad, it reopens the channel with the current mask. The reader is reset on
// both sides of the reopen, so bytes from the old connection are never taken as a frame start.
int notify_send() {
    if (note_bad == 0) {
        // Written whole: the mask request goes out in blocking mode.
        int fl = fcntl(note_fd, F_GETFL);
        if (fl != -1) fcntl(note_fd, F_SETFL, fl & ~O_NONBLOCK);
        vol_notify_mask_req m = {note_want, 0};
        struct iovec p = {&m, sizeof m};
        int r = ztipc_sendreq(note_fd, VOLREQ_NOTIFY_MASK, &p, 1);
        if (fl != -1) fcntl(note_fd, F_SETFL, fl);
        if (r >= 0) return 0;
        note_bad = 1;
        if (vol_errno != 2) return -1;
    }
    forget_partial();
    reset_reader();
    int fd = ztipc_retry(VOL_CONNECT_NOTIFY_REOPEN, &note_fd, &note_bad, &note_client_id, note_want);
    reset_reader();
    return fd;
}

}  // namespace

// Always starts from a fresh connection with an empty mask. The reader is reset only when the
// connect succeeds.
int vol_notify_open(void) {
    ztipc_default_rendezvous();
    if (note_fd >= 0) close(note_fd);
    note_fd = -1;
    note_bad = -1;
    note_client_id = 0;
    note_want = 0;
    forget_partial();
    int fd = ztipc_retry(VOL_CONNECT_NOTIFY, &note_fd, &note_bad, &note_client_id, 0);
    if (fd >= 0) reset_reader();
    return fd;
}

int vol_notify_setup(uint32_t mask) {
    note_want = mask;
    return notify_send();
}

int vol_notify_reconnect(void) {
    note_bad = -1;
    return notify_send();
}

void vol_notify_close(void) {
    if (note_fd >= 0) close(note_fd);
    note_fd = -1;
    note_client_id = 0;
    note_want = 0;
    forget_partial();
}

// Reads one frame across as many calls as it takes. A data frame has size = header + n with status
// 0, then n payload bytes, then the trailer; the caller receives the malloc'd payload. An error
// frame has size = header exactly and a nonzero status; it returns null with vol_errno set to that
// status.
void* vol_notify_handle(void) {
    if (note_bad) {
        errno = EBADF;
        vol_errno = 1;
        return nullptr;
    }
    for (;;) {
        while (note_nreceive > 0) {
            ssize_t k = read(note_fd, note_rcvptr, note_nreceive);
            if (k < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    vol_errno = 5;  // the position stays for the next call
                    return nullptr;
                }
                vol_errno = errno == ECONNRESET ? 2 : 1;
                note_bad = -1;
                return nullptr;
            }
            if (k == 0) {
                vol_errno = 2;
                note_bad = -1;
                return nullptr;
            }
            note_rcvptr += k;
            note_nreceive -= (uint32_t)k;
        }
        switch (note_stage) {
        case 0:
            // A size below the header length would make the payload length in stage 2 wrap around.
            if (note_size < VOL_FRAME_HDRSZ) return protocol_error();
            expect(1, &note_magic, 4);
            break;
        case 1:
            if (note_magic != VOL_FRAME_MAGIC) return protocol_error();
            expect(2, &note_vol_errno, 4);
            break;
        case 2: {
            uint32_t plen = note_size - VOL_FRAME_HDRSZ;
            if (plen > 0) {
                // Payload and a nonzero status together break the frame layout.
                if (note_vol_errno != 0) return protocol_error();
                note_next_event = static_cast<unsigned char*>(malloc(plen));
                if (!note_next_event) {
                    note_bad = -1;
                    vol_errno = 1;
                    errno = EAGAIN;
                    return nullptr;
                }
                expect(3, note_next_event, plen);
            } else {
                if (note_vol_errno == 0) return protocol_error();
                expect(4, &note_magic, 4);
            }
            break;
        }
        case 3:
            expect(4, &note_magic, 4);
            break;
        default: {
            if (note_magic != VOL_FRAME_TRAILER) return protocol_error();
            reset_reader();
            if (note_vol_errno != 0) {
                vol_errno = (int)note_vol_errno;
                return nullptr;
            }
            void* ev = note_next_event;
            note_next_event = nullptr;
            return ev;
        }
        }
    }
}
