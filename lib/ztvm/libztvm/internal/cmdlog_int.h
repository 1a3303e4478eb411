// Internal to the client library's command log and its tests; not installed.
#pragma once

#include <stdint.h>

// Points in the command log's work where another process may act. The
// library calls cmdlog_seam at each; its own definition does nothing and is
// weak, so that a test program can replace it to act exactly there.
enum {
    CMDLOG_SEAM_LOG_MISSING = 1,  // the log was not there to append to; before creating it
    CMDLOG_SEAM_LOG_EXISTS = 2,   // creating the log found one; before looking for it again
    CMDLOG_SEAM_CNTL_REWRITE = 3, // the control file is being rewritten; before the new block replaces the old
    CMDLOG_SEAM_COPY_MOVED = 4,   // a rotation moved a copy down by its number; before its next step
    CMDLOG_SEAM_LINKED = 5,       // a move by link and unlink has made the new name; before the old one goes
};

void cmdlog_seam(int where);

// Shared by the command log's two files: cbr_cmdlog.cpp (records, the
// control file and its lock) and cbr_cmdcopy.cpp (the rotated copies).

#define CMDLOG_DIR "/etc/zt/log"
#define CMDLOG_FILE CMDLOG_DIR "/cmdlog"
#define CMDLOG_CNTL CMDLOG_DIR "/.cmdlog"
#define CMDLOG_PATHLEN 256

// True when the control block asks for warnings.
int cmdlog_warnings_on(void);
// ":9661:" for name, unless err is ENOENT or warnings are off.
void cmdlog_warn_not_created(const char* name, int err);

// The new control file holding zt_cntl_blk, made but not yet in place: its
// descriptor, or CMDLOG_CNTL_NOT_MADE (errno set; nothing warned) or
// CMDLOG_CNTL_NOT_WRITTEN (warned). cmdlog_commit_cntl puts it in place
// (0) or removes it (-1). The caller holds the control file's lock.
enum { CMDLOG_CNTL_NOT_MADE = -1, CMDLOG_CNTL_NOT_WRITTEN = -2 };
int cmdlog_prepare_cntl(void);
int cmdlog_commit_cntl(int fd);

// The next copy number repaired: negative becomes 0; above what rotations
// make with this keep count (already repaired), the number after the highest
// copy there, at most that bound.
int32_t cmdlog_repair_next(int32_t keep, int32_t next);

// Rotates the log into a copy and records the number after it in the control
// file; pruning keeps the copies a new keep count allows. Both act on
// zt_cntl_blk; the caller holds the control file's lock.
void cmdlog_rotate_locked(void);
void cmdlog_prune_locked(void);
