// ztra_volplex: volumes and plexes whose state needs attention.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"
#include "ztra_walk.h"

// Rows of the info text; the empty entry ends the table.
static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8472: -------------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":8842: This rule checks for volumes and plexes which are\n\t\t\tin various states, such as:\n\n"
     "\t\t- disabled plexes\n\t\t- detached plexes\n\t\t- stopped volumes\n\t\t- disabled volumes\n"
     "\t\t- disabled logs\n\t\t- plexes which are failed\n\t\t- volumes which need recovery\n\n"},
    {},
};

// info points at the rows above.
const ztra_program ztra_prog = {
    .rulename = "ztra_volplex",
    .variants = ZTRA_P_INFO_OPEN,
    .help_topics_no = 7263,
    .help_options_no = 7228,
    .info = info_block,
};

// Printed once by ztra_run_rule before the first disk group.
static const ztra_line results[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8475: ---------------------------------------\n\n"},
    {},
};

// Selection bits for the snapshot; ZTRA_WANT_IMPORTED makes ztra_get_dg keep only groups whose
// imported is 1.
static constexpr uint32_t kWant = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_DG |
                                  ZTRA_WANT_VOL | ZTRA_WANT_PLEX | ZTRA_WANT_SD | ZTRA_WANT_DISK;

namespace {

// One plex state test: the state, the line naming its holder and whether it
// counts as a finding (an unusable plex is reported but is not one).
struct plex_test {
    uint32_t state;
    const char *vol_line;    // plex of a volume: the volume's name
    const char *group_line;  // unassociated plex: the disk group's name
    bool finding;
};

// Walked in this order, so the lines for one plex come out in table order.
const plex_test plex_tests[] = {
    {ZTRA_PLEX_DISABLED, ":5020: \tVolume (%s) has a disabled plex:\n",
     ":4997: \tDisk group (%s) has a unassociated plex:\n", true},
    {ZTRA_PLEX_RECOVERING, ":5022: \tVolume (%s) has a recovering plex:\n",
     ":4996: \tDisk group (%s) has a recovering plex:\n", true},
    {ZTRA_PLEX_RECOVERABLE, ":5021: \tVolume (%s) has a recoverable plex:\n",
     ":4995: \tDisk group (%s) has a recoverable plex:\n", true},
    {ZTRA_PLEX_FAILED, ":5019: \tVolume (%s) has a detached plex:\n",
     ":4994: \tDisk group (%s) has a detached plex:\n", true},
    {ZTRA_PLEX_UNUSABLE, ":5024: \tVolume (%s) has an unuseable plex:\n",
     ":4999: \tDisk group (%s) has an unuseable plex:\n", false},
    {ZTRA_PLEX_UNINITIALIZED, ":5023: \tVolume (%s) has an uninitialized plex:\n",
     ":4998: \tDisk group (%s) has an uninitialized plex:\n", true},
};

// The volume tests on whole state codes (a degraded and started volume is
// neither stopped nor degraded here), then on its plexes' states.
bool check_volume(ztra_volconfig *v) {
    // Exact matches on ztvmstate; a state not listed here prints nothing.
    static const struct {
        uint32_t state;
        const char *line;
    } states[] = {
        {ZTRA_VOL_STOPPED, ":7182: \tVolume(s) are in stopped state:\n"},
        {ZTRA_VOL_DEGRADED, ":7181: \tVolume(s) are in degraded state:\n"},
        {ZTRA_VOL_UNUSABLE, ":5032: \tVolume(s) is in unuseable state:\n"},
        {ZTRA_VOL_UNINITIALIZED, ":5031: \tVolume(s) is in uninitialized state:\n"},
    };
    bool found = false;
    for (const auto &s : states) {
        if (v->ztvmstate != s.state) continue;
        // The empty string fills the argument slot that volpfmt takes.
        volpfmt(stderr, VOLPFMT_PLAIN, s.line, "");  // the lines take no argument
        volpfmt(stderr, VOLPFMT_PLAIN, ":5044: \t\tVolume: (%s)\n", v->name);
        found = true;
    }
    // No plex list (no plexes, or no memory) leaves both counts 0.
    uint32_t disabled = 0, recoverable = 0;
    ztra_for_each_plex(v, [&](const ztra_plexconfig *p) {
        if (p->ztvmstate == ZTRA_PLEX_DISABLED) disabled++;
        if (p->ztvmstate == ZTRA_PLEX_RECOVERABLE) recoverable++;
    });
    // Compares counts against plcount, the count the volume record carries, not the number of
    // plexes visited.
    if (disabled == v->plcount) {
        volpfmt(stderr, VOLPFMT_PLAIN, ":5027: \tVolume in disabled state:\n");
        volpfmt(stderr, VOLPFMT_PLAIN, ":5044: \t\tVolume: (%s)\n", v->name);
        found = true;
    }
    if (recoverable == v->plcount) {
        volpfmt(stderr, VOLPFMT_PLAIN, ":5028: \tVolume needs recovery:\n");
        volpfmt(stderr, VOLPFMT_PLAIN, ":5044: \t\tVolume: (%s)\n", v->name);
        found = true;
    }
    return found;
}

// holder: the volume's or the disk group's name, as the line wants it.
bool check_plex(const ztra_plexconfig *p, const char *holder, bool orphan) {
    bool found = false;
    for (const plex_test &t : plex_tests) {
        if (p->ztvmstate != t.state) continue;
        volpfmt(stderr, VOLPFMT_PLAIN, orphan ? t.group_line : t.vol_line, holder);
        volpfmt(stderr, VOLPFMT_PLAIN, ":5043: \t\tPlex: (%s)\n", p->name);
        // Found only when a matching test counts as a finding: an unusable plex prints its lines
        // but leaves found false.
        found = found || t.finding;
    }
    return found;
}

// Returns "" when the plex has no volume or the record lacks ZTRA_R_VOL, so the format always gets
// a string.
const char *volume_name_of(ztra_plexconfig *p) {
    auto *v = static_cast<ztra_volconfig *>(plex_to_volume(p));
    return v && (v->flags & ZTRA_R_VOL) ? v->name : "";
}

}  // namespace

// Returns 7 when no snapshot could be built and 0 otherwise, whatever was found.
int ztra_run_rule(void) {
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    if (!cfg) return 7;
    ztra_print_rows(results, nullptr);
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs *rs = cfg->dgrecs[i];
        const char *dgname = rs->dg_rec->name;
        volpfmt(stderr, VOLPFMT_PLAIN, ":4929: Disk group: (%s)\n", dgname);
        bool found = false;
        // The check runs before the ||, so every volume is checked and printed even after a
        // finding.
        for (uint32_t k = 0; k < rs->nvol_recs; k++) found = check_volume(rs->vol_recs[k]) || found;
        for (uint32_t k = 0; k < rs->nplex_recs; k++)
            found = check_plex(rs->plex_recs[k], volume_name_of(rs->plex_recs[k]), false) || found;
        for (uint32_t k = 0; k < rs->norphan_plex_recs; k++)
            found = check_plex(rs->orphan_plex_recs[k], dgname, true) || found;
        // Printed only for a group with no finding.
        if (!found) volpfmt(stderr, VOLPFMT_INFO, ":7177: \tCompleted check for disk group (%s)\n\n", dgname);
    }
    // Frees the records before the closing lines are printed.
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
