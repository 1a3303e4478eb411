// ztra_dg4: every disk group, imported or deported, must have the current
// disk group version.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

#define DASHES58 "----------------------------------------------------------"
static_assert(sizeof DASHES58 == 59, "58 hyphens");

static const ztra_line info_block[] = {
    {VOLPFMT_INFO, ":5510: %s - DESCRIPTION\n", {ZTRA_ARG_RULENAME}},
    {0x23, ":8462: " DASHES58 "\n", {}},
    {VOLPFMT_INFO, ":6054: \tThis rule checks for disk groups which are not of the\n\t\t\tcurrent version and needed to be disk group upgraded.\n", {}},
    {0, nullptr, {}},
};

const ztra_program ztra_prog = {
    "ztra_dg4", "vg:d:hH", "[-g diskgroup] [-d file]", 0,
    7247, 7211, nullptr,
    nullptr, info_block, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, 0, 0, 0,
};

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, 0x50010000);
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, 0x23, ":8462: " DASHES58 "\n");
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgconfig *dg = cfg->dgrecs[i]->dg_rec;
        // "current" means the current disk group version for deported groups too.
        bool current = dg->current == 1;
        if (current) volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
        else volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
        if (dg->imported == 1 && current)
            volpfmt(stderr, VOLPFMT_PLAIN, ":6240:\t Disk group (%s) does have the current\n\t disk group version\n",
                    dg->name);
        else if (dg->imported == 1)
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":6241:\t Disk group (%s) does not have the current\n\t disk group version\n", dg->name);
        else if (current)
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":6248:\t The deported disk group (%s) does have the\n\t current disk group version\n", dg->name);
        else
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":6249:\t The deported disk group (%s) does not have the\n\t current disk group version\n",
                    dg->name);
    }
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
