// Test rule program with two tunables (the data of a spare-disk style rule):
// its check prints the resolved values on standard output.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"

static voff maxdisk, mindisk;

static const ztra_tunable_def tunables[] = {
    {"max_disk_spare_ratio", "20", &maxdisk},
    {"min_disk_spare_ratio", "10", &mindisk},
    {nullptr, nullptr, nullptr},
};

static const ztra_line check_block[] = {
    {VOLPFMT_INFO, ":5513: %s - TUNEABLES\n", {ZTRA_ARG_RULENAME}},
    {VOLPFMT_INFO, ":9001: \tmax_disk_spare_ratio - (%s) min (%s)\n", {ZTRA_ARG_DEFAULT0, ZTRA_ARG_DEFAULT1}},
    {0, nullptr, {}},
};

static const ztra_line info_block[] = {
    {VOLPFMT_INFO, ":5510: %s - DESCRIPTION\n", {ZTRA_ARG_RULENAME}},
    {0, nullptr, {}},
};

const ztra_program ztra_prog = {
    "ztra_spares", "vg:d:hH", "[-g diskgroup] [-d file]", ZTRA_P_STRICT_USAGE,
    7260, 7225, ":11920:Attributes for this command:\n\n max_disk_spare_ratio=number\n",
    tunables, info_block, nullptr, check_block,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, 0, 0, 0,
};

int ztra_run_rule(void) {
    printf("dg=%s max=%lld min=%lld\n", g_diskgroup ? g_diskgroup : "(all)", (long long)maxdisk,
           (long long)mindisk);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    return maxdisk == 99 ? 7 : 0;  // 99: the check "cannot run"
}
