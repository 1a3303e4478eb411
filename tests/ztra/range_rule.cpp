// Test rule program with a range-tested tunable, a topic list without the
// program name and an info block without its closing empty line.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"

static voff level;

static const ztra_tunable_def tunables[] = {
    {"volume_redundancy", "0", &level},
    {nullptr, nullptr, nullptr},
};

static const ztra_line info_block[] = {
    {VOLPFMT_INFO, ":5510: %s - DESCRIPTION\n", {ZTRA_ARG_RULENAME}},
    {0, nullptr, {}},
};

const ztra_program ztra_prog = {
    "ztra_redundancy", "vg:d:hH", "[-g diskgroup] [-d file]", ZTRA_P_TOPICS_NONAME | ZTRA_P_INFO_OPEN,
    7259, 7224, nullptr,
    tunables, info_block, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    ":8755:\tvolume_redundancy- (%lld) invalid redundancy level\n", 0, 2, 255,
};

int ztra_run_rule(void) {
    printf("level=%lld\n", (long long)level);
    return 0;
}
