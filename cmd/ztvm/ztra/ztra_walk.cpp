// The volume walk of the volume rules and the plex count they share.
#include "ztra_walk.h"

#include <stdio.h>

#include "volpfmt.h"

int ztra_volume_walk(const struct ztra_walk *walk) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, walk->want);
    if (!cfg) return 7;
    ztra_print_rows(walk->heading, nullptr);
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        ztra_dgrecs *rs = cfg->dgrecs[i];
        // The builder could not have the group's volume array (it printed
        // ":734:"): saying the group has no such volumes would be false.
        if (!rs->vol_recs) continue;
        const char *dgname = rs->dg_rec->name;
        bool found = false;
        for (uint32_t v = 0; v < rs->nvol_recs; v++)
            if (walk->volume(dgname, rs->vol_recs[v])) found = true;
        if (!found) ztra_print_rows(walk->none, dgname);
    }
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}

uint32_t ztra_count_plexes(struct ztra_volconfig *vol, uint32_t type) {
    uint32_t n = 0;
    ztra_for_each_plex(vol, [&](const ztra_plexconfig *p) {
        if (p->type == type) n++;
    });
    return n;
}
