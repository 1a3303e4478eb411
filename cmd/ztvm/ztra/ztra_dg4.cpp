// ztra_dg4: every disk group, imported or deported, must have the current
// disk group version.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":6054: \tThis rule checks for disk groups which are not of the\n\t\t\tcurrent version and needed to be disk group upgraded.\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_dg4",
    .help_topics_no = 7247,
    .help_options_no = 7211,
    .info = info_block,
};

// No imported-only flag is asked for, so the snapshot takes deported groups as well as imported
// ones.
static constexpr uint32_t kWant = ZTRA_WANT_CACHE | ZTRA_WANT_ORPHAN | ZTRA_WANT_DG;

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    // Without a snapshot nothing is printed and the rule returns 7.
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, ZTRA_FL_NOHDR, ":8462: " ZTRA_DASHES58 "\n");
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        // Each group's own record carries both the imported and current values used below.
        const ztra_dgconfig *dg = cfg->dgrecs[i]->dg_rec;
        // "current" means the current disk group version for deported groups too.
        bool current = dg->current == 1;
        // Only a current value of exactly 1 passes; any other value is a violation.
        if (current) volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
        else volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
        // The detail line is chosen by two tests: imported exactly 1 gets the imported wording,
        // any other value the deported wording, each in its current or not-current form.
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
    // Released only after every group is reported, since dg points into the snapshot.
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
