#include "vol_error.h"

int vol_errno = 0;
const char* vol_errstr = nullptr;
