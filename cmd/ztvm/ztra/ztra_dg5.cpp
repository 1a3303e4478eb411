// ztra_dg5: an imported disk group should not consist of a single disk.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":6051: \tThis rule checks for disk group configurations in which\n\t\t\tit has only one VM configured disk.\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_dg5",
    .help_topics_no = 7248,
    .help_options_no = 7212,
    .info = info_block,
};

// Disk records are loaded so that each group's ndisk_recs counts its disks.
static constexpr uint32_t kWant =
    ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_DISK | ZTRA_WANT_DG;

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    // Without a snapshot nothing is printed and the rule returns 7.
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, ZTRA_FL_NOHDR, ":8462: " ZTRA_DASHES58 "\n");
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs *rs = cfg->dgrecs[i];
        // The count is converted once for printing only.
        int n = int(rs->ndisk_recs);
        // Only exactly one disk is a violation: a group with no disk records passes and prints
        // (0).
        if (rs->ndisk_recs == 1) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":6255:\t This disk group (%s) consists of only %d disks\n",
                    rs->dg_rec->name, n);
        } else {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":13593:\t This disk group (%s) does not have too\n\t many or too few disks in the disk group "
                    "(%d)\n",
                    rs->dg_rec->name, n);
        }
    }
    // The snapshot is released after the loop, as rs points into it.
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
