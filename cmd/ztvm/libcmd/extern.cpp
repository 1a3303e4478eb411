// Process-wide transaction context read by the fatal error report.
#include "volfatal.h"

int trans_state = 1;
jmp_buf trans_jump;
int trans_op_req = 0;
int trans_rec_type = 0;
char trans_op_name1[32];
char trans_op_name2[32];
char trans_op_name3[32];
