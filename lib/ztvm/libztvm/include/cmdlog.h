// Command log: administrative commands record each invocation in
// "/etc/zt/log/cmdlog", rotated by size into "/etc/zt/log/cmdlog.<n>" and
// governed by the 32-byte control file "/etc/zt/log/.cmdlog".
//
// A failure to log never stops a command: cbr_cmdlog returns 0 when the record
// was written, 1 when logging is switched off and -1 on failure, and prints
// warnings (flags 2, standard error) only when the control file asks for them.
// The control block is process-wide state, reloaded at each record.
#pragma once

#include <stdint.h>

// Control file contents, host order in memory, big-endian on disk.
struct zt_cntl_blk {
    int32_t format;     // written as 10
    int32_t reserved;   // carried over as read
    int64_t maxsize;    // kilobytes; -1 means no limit
    int32_t keep;       // rotated copies to keep; -1 keeps all
    int32_t next;       // number of the next rotated copy
    int32_t logging;    // -1 switches logging off
    int32_t warnings;   // -1 prints the warnings
};

extern struct zt_cntl_blk zt_cntl_blk;

int cbr_cmdlog(int argc, char** argv, long clientid);
int cbr_writecntlfile(int mode, struct zt_cntl_blk* blk);
char** cbr_cpargv(int argc, char** argv);
void cbr_freeargv(int argc, char** argv, int flag);
