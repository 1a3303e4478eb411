// ztra_dg6: a disk group that is seen on disks must be imported.
#include <stdio.h>
#include <string.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":6053: \tThis rule checks for disk groups that are seen\n\t\t\tbut that are not imported.\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_dg6",
    .help_topics_no = 7249,
    .help_options_no = 7213,
    .info = info_block,
};

// Deported groups are loaded as well as imported ones, with their disk records.
static constexpr uint32_t kWant = ZTRA_WANT_CACHE | ZTRA_WANT_ORPHAN | ZTRA_WANT_DISK | ZTRA_WANT_DG;

int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, ZTRA_FL_NOHDR, ":8462: " ZTRA_DASHES58 "\n");
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs *rs = cfg->dgrecs[i];
        const ztra_dgconfig *dg = rs->dg_rec;
        // Three outcomes: imported exactly 1 passes with its disk record count; imported 0 with at
        // least one disk seen is a violation; any other case prints nothing.
        if (dg->imported == 1) {
            // These two headers start with a newline, unlike the other rules' PASS and VIOLATION
            // lines.
            volpfmt(stderr, VOLPFMT_PLAIN, ":9447:\n %s PASS:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5651:\t This imported disk group (%s) has (%d) disks\n", dg->name,
                    int(rs->ndisk_recs));
        } else if (dg->imported == 0 && int32_t(dg->diskcount) >= 1) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":9448:\n %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5638:\t The disk group (%s) is seen but is not imported\n", dg->name);
            // A group named exactly rootdg gets an extra note after its violation lines.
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
    // Released only after the loop, as rs and dg point into the snapshot.
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
