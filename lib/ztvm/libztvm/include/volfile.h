// Files the tools keep or read at fixed paths: opened without blocking on
// whatever lies there, and replaced whole.
//
// vol_open_kind opens path with flags (O_NONBLOCK and O_NOCTTY added while
// opening, O_NONBLOCK cleared again before returning) and keeps the
// descriptor only when the file is of the kind asked for: S_IFREG where a
// file is expected, S_IFCHR where a device is. A FIFO, socket or other kind
// never blocks the caller: it is closed again and -1 returned with errno
// EISDIR (a directory), ENODEV (a device was expected) or EINVAL (a file
// was expected). Symbolic links are followed unless flags hold O_NOFOLLOW.
// A file it creates (O_CREAT) gets mode 0666 less the umask, as open(2) and
// fopen give it; a caller that wants another mode sets it on the descriptor.
// Returns the descriptor (close-on-exec when flags ask for it), or -1.
//
// A replacement is made in two calls: vol_create_fresh makes tmp as a new
// regular file (a stale entry of that name is removed first, never opened,
// and the new file is created exclusively without following a link), the
// caller writes it, and vol_commit_file syncs it, closes it, renames it over
// path and syncs the directory, so that after a crash path holds the whole
// old contents or the whole new ones. Both return -1 with errno on failure
// (vol_create_fresh returns the new descriptor otherwise, vol_commit_file 0);
// vol_commit_file closes fd in every case and removes tmp when it fails.
//
// vol_write_all writes len bytes of buf to fd, going on after short writes
// and EINTR. SIGXFSZ is ignored meanwhile and its action then restored, so
// that past a file-size limit the write fails with EFBIG instead of the
// signal ending the process (also one that has it blocked: no SIGXFSZ is
// left pending). Returns 0, or -1 with errno (EIO when a write made no
// progress without an error).
#pragma once

#include <sys/types.h>

int vol_open_kind(const char* path, int flags, mode_t kind);
int vol_create_fresh(const char* tmp, mode_t mode);
int vol_commit_file(int fd, const char* tmp, const char* path);
int vol_write_all(int fd, const void* buf, size_t len);
