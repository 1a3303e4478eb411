// Recovery log of lumarot: a 44-byte header (host byte order) followed by a
// data area of one unit per column holding the new contents of the stripe
// named in the header.
//
//   off  size  field
//     0    12  magic "SDS2ZTVMR5", a NUL and one more zero byte
//    12     4  state (LOG_*)
//    16     4  stripe
//    20     4  shift
//    24     4  columns
//    28     4  stripes
//    32     4  stripe_unit (blocks)
//    36     4  block_size (bytes)
//    40     4  length (blocks)
//    44     -  data area: slot j at 44 + j x unit
//
// Only the main thread uses the log; the header copy and descriptor are
// process-wide. Every write of the log is synchronous (O_DSYNC) and checked
// for its full byte count; a failed write gives -1 after a message line.
#pragma once

#include <cstdint>

#include "column.h"

enum {
    LOG_INITIAL = 0,
    LOG_IN_PROGRESS = 1,
    LOG_COMPLETE = 2,
    LOG_DONE = 3,
};

struct log_hdr {
    char magic[12];
    int32_t state;
    int32_t stripe;
    int32_t shift;
    int32_t columns;
    int32_t stripes;
    int32_t stripe_unit;
    int32_t block_size;
    int32_t length;
};
static_assert(sizeof(log_hdr) == 44, "recovery log header is 44 bytes");
static_assert(__builtin_offsetof(log_hdr, state) == 12, "state at 12");
static_assert(__builtin_offsetof(log_hdr, length) == 40, "length at 40");

#define LOG_MAGIC "SDS2ZTVMR5"
#define LOG_HDR_SIZE 44

extern log_hdr log_header;
extern int log_fd;

// Opens an existing log read-only (a regular file only: never waits on a
// FIFO) and locks it for the rest of the process, without waiting. 0 no
// log, 1 opened and locked, -1 after a line: not a usable file ("Could not
// read 44 bytes of header from logfile") or in use by another run.
int log_claim(const char* path);
// Creates the log with its whole LOG_INITIAL header: written to a new file
// without a name (locked), synced, linked into place (never over an
// existing file), directory synced. 0 or -1.
int log_init(const char* path, int columns, int stripes, int stripe_unit, int length);
// Examines the log log_claim opened. 0 no log, 3 done, 4 intact (log open
// for writing), -1 unusable.
int log_check(const char* path, int columns, int stripes, int stripe_unit, int length);
// 1 when the last log_check read a whole header with the magic in state
// LOG_INITIAL (no column was changed, so the log may be removed).
int log_check_initial();
// Writes the unit buffers of cols[0 .. count-1] to data slots 0 .. count-1
// with one synchronous write (more only past the system's limits).
int log_stripes(column_ctl* cols, int count);
int update_log_header(int stripe, int shift, int state);
// update_log_header in two steps, so that work with no durable effect can
// start between them: store the values (and print the trace), then write.
void log_header_set(int stripe, int shift, int state);
int log_header_write();
// 5 with *start set, or -1 (the log is kept).
int log_recover(column_ctl* cols, int* start);
void log_close();
