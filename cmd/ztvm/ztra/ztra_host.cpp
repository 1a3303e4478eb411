// ztra_host: the host id recorded in the volboot contents must be the node
// name of the running system. Talks to the configuration daemon directly; no
// object bus, no tunables, no disk group (-g is not an option).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include "clntipc.h"
#include "die.h"
#include "vol_error.h"
#include "voldctl.h"
#include "volfatal.h"
#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vold.h"

#define DASHES50 "--------------------------------------------------"
static_assert(sizeof DASHES50 == 51, "50 hyphens");

// The dash line ends with an empty line of its own.
static constexpr ztra_line kDashRow = {.flags = ZTRA_FL_NOHDR, .fmt = ":8465: " DASHES50 "\n\n"};
static const ztra_line heading[] = {ZTRA_ROW_RESULTS, kDashRow, {}};
// No empty line closes the info block.
static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    kDashRow,
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6269:\tThis rule checks that the system \"hostname\" in the\n\t\t\t\"/etc/zt/volboot\" file matched the actual "
     "system\n\t\t\t\"hostname\" at the time the system was booted\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_host",
    .opt_letters = "vd:hH",
    .variants = ZTRA_P_NO_G_HELP | ZTRA_P_INFO_OPEN,
    .help_topics_no = 7254,
    .help_options_no = 7218,
    .info = info_block,
};

int ztra_run_rule(void) {
    voldsetup();
    volbootinfo *vb = voldctl_get_volboot();
    if (!vb) {
        int err = vol_errno;
        volpfmt(stderr, VOLPFMT_ERROR, ":465:Cannot get volboot file: %s\n", vol_strerror(err));
        vol_errno = err;
        volfatalexit();
    }
    struct utsname u;
    if (uname(&u) < 0) {
        int err = errno;
        free(vb);
        volpfmt(stderr, VOLPFMT_ERROR, ":1785:uname failed: %s\n", strerror(err));
        die(3);
    }
    ztra_print_rows(heading, nullptr);
    // Exact and case-sensitive: a host id differing only in case is another host.
    if (strcmp(vb->vb_hostid, u.nodename) != 0) {
        volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6251:\t The host name in the volboot file (%s) does not\n\t match the current system host name (%s)\n",
                vb->vb_hostid, u.nodename);
    } else {
        volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6252:\t The host name in the volboot file (%s) is the\n\t same as the system host name (%s)\n",
                vb->vb_hostid, u.nodename);
    }
    free(vb);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
