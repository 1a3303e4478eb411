// Fatal error reporting: the transaction context, the error-to-exit-status
// table and the three ways to end a program after a failed daemon request.
//
// The context globals are process-wide and unlocked; commands fill them while
// they work and the report only reads them. volfatal, lockfatal and
// volfatalexit never return: they end through die(), except the lock report
// (vol_errno 63), which prints and calls exit() itself.
#pragma once

#include <setjmp.h>

#include "volrecs.h"

extern int trans_state;          // 1 no transaction open, 2 open
extern jmp_buf trans_jump;       // restart point of the open transaction
extern int trans_op_req;         // operation under way, 1 to 11
extern int trans_rec_type;       // kind of record it concerns
extern char trans_op_name1[32];  // record operated on
extern char trans_op_name2[32];  // associated record, or the new name
extern char trans_op_name3[32];  // third record (not reported)

// Exit status for an error code (20 when the code is not in the table).
int volexitcode(int code);
// Prints the report of vol_errno in its context and returns volexitcode of
// it; for vol_errno 63 prints the lock report and exits.
int print_error(struct lockrec* locks, int nlocks);
[[noreturn]] void volfatal(void);
[[noreturn]] void lockfatal(struct lockrec* locks, int nlocks);
[[noreturn]] void volfatalexit(void);
