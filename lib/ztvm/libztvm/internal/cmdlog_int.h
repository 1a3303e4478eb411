// Internal to the client library's command log and its tests; not installed.
#pragma once

// Points in the command log's work where another process may act. The
// library calls cmdlog_seam at each; its own definition does nothing and is
// weak, so that a test program can replace it to act exactly there.
enum {
    CMDLOG_SEAM_LOG_MISSING = 1,  // the log was not there to append to; before creating it
    CMDLOG_SEAM_LOG_EXISTS = 2,   // creating the log found one; before looking for it again
    CMDLOG_SEAM_CNTL_REWRITE = 3, // the control file is being rewritten; before the new block replaces the old
};

void cmdlog_seam(int where);
