// ztra_dg6: a disk group that is seen on disks must be imported.
#include <stdio.h>
#include <string.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

#define DASHES58 "----------------------------------------------------------"
static_assert(sizeof DASHES58 == 59, "58 hyphens");

static const ztra_line info_block[] = {
    {VOLPFMT_INFO, ":5510: %s - DESCRIPTION\n", {ZTRA_ARG_RULENAME}},
    {0x23, ":8462: " DASHES58 "\n", {}},
    {VOLPFMT_INFO, ":6053: \tThis rule checks for disk groups that are seen\n\t\t\tbut that are not imported.\n", {}},
    {0, nullptr, {}},
};

const ztra_program ztra_prog = {
    "ztra_dg6", "vg:d:hH", "[-g diskgroup] [-d file]", 0,
    7249, 7213, nullptr,
    nullptr, info_block, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, 0, 0, 0,
};

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, 0x50110000);
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, 0x23, ":8462: " DASHES58 "\n");
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs *rs = cfg->dgrecs[i];
        const ztra_dgconfig *dg = rs->dg_rec;
        if (dg->imported == 1) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":9447:\n %s PASS:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5651:\t This imported disk group (%s) has (%d) disks\n", dg->name,
                    int(rs->ndisk_recs));
        } else if (dg->imported == 0 && int32_t(dg->diskcount) >= 1) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":9448:\n %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5638:\t The disk group (%s) is seen but is not imported\n", dg->name);
            if (strcmp(dg->name, "rootdg") == 0) {
                volpfmt(stderr, VOLPFMT_PLAIN, ":5515: %s NOTE:\n", rulename);
                volpfmt(stderr, VOLPFMT_PLAIN,
                        ":6254:\t This disk group (%s is not imported but it is also\n\t named \"rootdg\" and must "
                        "be from an older or an\n\t alternate rootdg\n",
                        dg->name);
            }
        }
        // A deported group with no disk in the snapshot is not reported.
    }
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
