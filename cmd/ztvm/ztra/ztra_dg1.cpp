// ztra_dg1: an imported disk group must have fewer disks than max_disks_per_dg.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

// Default for the threshold, kept as text; the tunables entry below names it and points at
// maxdisks, which holds the value the rule compares with.
static const char max_disks_per_dg[] = "250";
static voff maxdisks;

// Each entry gives a tunable's name, its default text and where its value goes; the empty entry
// ends the table.
static const ztra_tunable_def tunables[] = {
    {"max_disks_per_dg", max_disks_per_dg, &maxdisks},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8473: ------------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO, .fmt = ":8498: This rule checks for disk group configurations\n\t\t\tin which the disk group has become too large\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":6049: \tmax_disks_per_dg - threshold value of the maximum number of\n\t                   disks in a disk group.  Warn if a disk\n\t                   group has more than this many of disks\n"},
    {},
};

static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5537: \tmax_disks_per_dg - (%s) threshold of disks in a disk group\n", .args = {ZTRA_ARG_DEFAULT0}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_dg1",
    .help_topics_no = 7244,
    .help_options_no = 7208,
    .help_attributes =
        ":5769:Attributes for this command:\n\n max_disks_per_dg=number\tSet the max. number of disks in a disk group.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Record kinds the snapshot loads for this rule; the loop below reads only each group's own
// record.
static constexpr uint32_t kWant = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_DISK |
                                  ZTRA_WANT_SD | ZTRA_WANT_PLEX | ZTRA_WANT_VOL | ZTRA_WANT_DG;

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    // Builds the snapshot of the groups for g_diskgroup; without one the rule prints nothing and
    // returns 7.
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, ZTRA_FL_NOHDR, ":8472: -------------------------------------------\n\n");
    // Only the low 32 bits count: a threshold of 2^32 + 10 acts as 10, and one at or above 2^31 in
    // those bits turns negative, so any group with a non-negative count fails.
    int32_t limit = int32_t(uint32_t(uint64_t(maxdisks)));  // the low 32 bits, signed
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgconfig *dg = cfg->dgrecs[i]->dg_rec;
        int32_t n = int32_t(dg->numdisks);
        // Strictly fewer passes: with the default 250, a group of 249 disks passes and one of 250
        // is a violation.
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
    // An empty catalogue line ends the rule's output.
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
