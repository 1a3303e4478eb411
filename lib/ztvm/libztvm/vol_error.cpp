/*
 * Holds the last error's code and text, and a four-part iovec whose parts land in the error
 * globals.
 */
#include "vol_error.h"

int vol_errno = 0;
const char* vol_errstr = nullptr;

uint32_t vol_err_volop = 0;
uint32_t vol_err_errno2 = 0;
static char err_name1[32];
static char err_name2[32];
char* vol_err_name1 = err_name1;
char* vol_err_name2 = err_name2;

struct iovec _ztvm_eresp[4] = {
    {&vol_err_volop, 4},
    {&vol_err_errno2, 4},
    {err_name1, 32},
    {err_name2, 32},
};
int _nztvm_eresp = 4;
