// ztra_dg1: an imported disk group must have fewer disks than max_disks_per_dg.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

#define DASHES58 "----------------------------------------------------------"
static_assert(sizeof DASHES58 == 59, "58 hyphens");

static const char max_disks_per_dg[] = "250";
static voff maxdisks;

static const ztra_tunable_def tunables[] = {
    {"max_disks_per_dg", max_disks_per_dg, &maxdisks},
    {nullptr, nullptr, nullptr},
};

static const ztra_line info_block[] = {
    {VOLPFMT_INFO, ":5510: %s - DESCRIPTION\n", {ZTRA_ARG_RULENAME}},
    {0x23, ":8473: ------------------------------------------\n\n", {}},
    {VOLPFMT_INFO, ":8498: This rule checks for disk group configurations\n\t\t\tin which the disk group has become too large\n", {}},
    {0, nullptr, {}},
};

static const ztra_line list_block[] = {
    {VOLPFMT_INFO, ":5512: %s - TUNEABLES default values\n", {ZTRA_ARG_RULENAME}},
    {0x23, ":8462: " DASHES58 "\n", {}},
    {VOLPFMT_INFO, ":6049: \tmax_disks_per_dg - threshold value of the maximum number of\n\t                   disks in a disk group.  Warn if a disk\n\t                   group has more than this many of disks\n", {}},
    {0, nullptr, {}},
};

static const ztra_line check_block[] = {
    {VOLPFMT_INFO, ":5513: %s - TUNEABLES\n", {ZTRA_ARG_RULENAME}},
    {0x23, ":8462: " DASHES58 "\n", {}},
    {VOLPFMT_INFO, ":5537: \tmax_disks_per_dg - (%s) threshold of disks in a disk group\n", {ZTRA_ARG_DEFAULT0}},
    {0, nullptr, {}},
};

const ztra_program ztra_prog = {
    "ztra_dg1", "vg:d:hH", "[-g diskgroup] [-d file]", 0,
    7244, 7208,
    ":5769:Attributes for this command:\n\n max_disks_per_dg=number\tSet the max. number of disks in a disk group.\n",
    tunables, info_block, list_block, check_block,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, 0, 0, 0,
};

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, 0x701f0000);
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, 0x23, ":8472: -------------------------------------------\n\n");
    int32_t limit = int32_t(uint32_t(uint64_t(maxdisks)));  // the low 32 bits, signed
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgconfig *dg = cfg->dgrecs[i]->dg_rec;
        int32_t n = int32_t(dg->numdisks);
        if (n < limit) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5625:\t Disk group (%s) okay amount of disks in this disk group (%d)\n",
                    dg->name, n);
        } else {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":8745:\t Disk group (%s) too many disks in this disk group (%d)\n",
                    dg->name, n);
        }
    }
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
