// Opening the daemon channel for the rule programs that use it directly.
#include "ztra_vold.h"

#include <stdio.h>

#include "action.h"
#include "clntipc.h"
#include "die.h"
#include "vol_error.h"
#include "volfatal.h"
#include "volpfmt.h"

void voldsetup(void) {
    if (vol_check() < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5112: ztconfigd not running\n");
        volfatalexit();
    }
    if (vol_open() < 0) {
        int err = vol_errno;  // printing must not change the status chosen
        vol_perror(progname);
        die(err == 2 ? 4 : 6);
    }
}
