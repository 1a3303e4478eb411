// Process-wide values of lumarot, set once by main before any column thread
// starts and only read afterwards (so the threads may read them unlocked).
#pragma once

extern const char* prog;  // first word of the command line
extern int debug;         // 1 after -d: trace lines on standard output
extern long blksz;        // block size in bytes (-b)
extern int global_suw;    // unit size in bytes: stripe unit x blksz
