// ztra_dg5: an imported disk group should not consist of a single disk.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

#define DASHES58 "----------------------------------------------------------"
static_assert(sizeof DASHES58 == 59, "58 hyphens");

static const ztra_line info_block[] = {
    {VOLPFMT_INFO, ":5510: %s - DESCRIPTION\n", {ZTRA_ARG_RULENAME}},
    {0x23, ":8462: " DASHES58 "\n", {}},
    {VOLPFMT_INFO, ":6051: \tThis rule checks for disk group configurations in which\n\t\t\tit has only one VM configured disk.\n", {}},
    {0, nullptr, {}},
};

const ztra_program ztra_prog = {
    "ztra_dg5", "vg:d:hH", "[-g diskgroup] [-d file]", 0,
    7248, 7212, nullptr,
    nullptr, info_block, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, 0, 0, 0,
};

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, 0x70110000);
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, 0x23, ":8462: " DASHES58 "\n");
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs *rs = cfg->dgrecs[i];
        int n = int(rs->ndisk_recs);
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
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
