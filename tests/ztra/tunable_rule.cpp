// Test rule program with two tunables (the data of a spare-disk style rule):
// its check prints the resolved values on standard output.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"

static voff maxdisk, mindisk;

static const ztra_tunable_def tunables[] = {
    {"max_disk_spare_ratio", "20", &maxdisk},
    {"min_disk_spare_ratio", "10", &mindisk},
    {},
};

static const ztra_line check_block[] = {
    {.flags = ZTRA_FL_INFO, .fmt = ":5513: %s - TUNEABLES\n", .args = {ZTRA_ARG_RULENAME}},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":9001: \tmax_disk_spare_ratio - (%s) min (%s)\n",
     .args = {ZTRA_ARG_DEFAULT0, ZTRA_ARG_DEFAULT1}},
    {},
};

static const ztra_line info_block[] = {
    {.flags = ZTRA_FL_INFO, .fmt = ":5510: %s - DESCRIPTION\n", .args = {ZTRA_ARG_RULENAME}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_spares",
    .variants = ZTRA_P_STRICT_USAGE,
    .help_topics_no = 7260,
    .help_options_no = 7225,
    .help_attributes = ":11920:Attributes for this command:\n\n max_disk_spare_ratio=number\n",
    .tunables = tunables,
    .info = info_block,
    .check = check_block,
};

int ztra_run_rule(void) {
    printf("dg=%s max=%lld min=%lld\n", g_diskgroup ? g_diskgroup : "(all)", (long long)maxdisk,
           (long long)mindisk);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    return maxdisk == 99 ? 7 : 0;  // 99: the check "cannot run"
}
