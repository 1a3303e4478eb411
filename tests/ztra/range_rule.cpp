// Test rule program with a range-tested tunable, a bounded one (a divisor
// must lie in 1..2147483647), a topic list without the program name and an
// info block without its closing empty line.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"

static voff level, unit;

static const ztra_tunable_def tunables[] = {
    {.name = "volume_redundancy", .dflt = "0", .value = &level},
    {.name = "unit", .dflt = "8", .value = &unit, .bounded = true, .min = 1, .max = 2147483647},
    {},
};

static const ztra_line info_block[] = {
    {.flags = ZTRA_FL_INFO, .fmt = ":5510: %s - DESCRIPTION\n", .args = {ZTRA_ARG_RULENAME}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_redundancy",
    .variants = ZTRA_P_TOPICS_NONAME | ZTRA_P_INFO_OPEN,
    .help_topics_no = 7259,
    .help_options_no = 7224,
    .tunables = tunables,
    .info = info_block,
    .range_msg = ":8755:\tvolume_redundancy- (%lld) invalid redundancy level\n",
    .range_min = 0,
    .range_max = 2,
    .range_status = 255,
};

int ztra_run_rule(void) {
    printf("level=%lld unit=%lld\n", (long long)level, (long long)unit);
    return 0;
}
