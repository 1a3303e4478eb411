// ztra_redundancy: every volume with its layout, state, mirrors, columns and
// logs, then the volumes that meet the redundancy level volume_redundancy
// (0 none, 1 RAID-5, 2 mirrored) and those that do not.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "volpfmt.h"
#include "ztra_api.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"
#include "ztra_walk.h"

// Default text registered for volume_redundancy; level 0 makes the run report volumes without
// judging any of them.
static const char volume_redundancy[] = "0";
static voff vredundancy;

// Declared ahead because ztra_prog names it as the check handler, which takes the place of a
// static check block.
static int check_level(struct action *ap, int argc, char **argv);

static const ztra_tunable_def tunables[] = {
    {.name = "volume_redundancy", .dflt = volume_redundancy, .value = &vredundancy},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8466: -------------------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO, .fmt = ":5017: \tThis rule checks for volumes redundancy.\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5106: \tvolume_redundancy - volume redundancy check\n"},
    {.flags = ZTRA_FL_NOHDR, .fmt = ":4860:                       (2) - mirror redundancy check\n"},
    {.flags = ZTRA_FL_NOHDR, .fmt = ":4859:                       (1) - RAID5 redundancy check\n"},
    {.flags = ZTRA_FL_NOHDR, .fmt = ":4858:                       (0) - no redundancy level check\n"},
    {},
};

// volume_redundancy has no bounds: the range test alone refuses a level.
const ztra_program ztra_prog = {
    .rulename = "ztra_redundancy",
    .help_topics_no = 7259,
    .help_options_no = 7224,
    .help_attributes = ":5775:Attributes for this command:\n\n volume_redundancy=number\tSet the redundancy level check.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .do_check = check_level,
    .range_msg = ":8755:\tvolume_redundancy- (%lld) invalid redundancy level\n",
    .range_min = 0,
    .range_max = 2,
    .range_status = 255,
};

static const ztra_line results[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8475: ---------------------------------------\n\n"},
    {},
};

static constexpr uint32_t kWant = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_DG | ZTRA_WANT_VOL;

// The check resolves the level as the run does and shows it; the value
// picks its line as a whole 64-bit number.
static int check_level(struct action *, int argc, char **argv) {
    // Unlike the run, the check never stops on a bad level. It resolves the tunables into a zeroed
    // rule and prints the invalid-level line for a value such as 3. It then frees the attributes
    // and returns 0.
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5117:(%s) Start...\n", rulename);
    ztra_rule rule;
    memset(&rule, 0, sizeof rule);
    ztra_resolve_tunables(&rule, argc, argv);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    static const ztra_line heading[] = {ZTRA_ROW_TUNEABLES, ZTRA_ROW_DASH58, {}};
    ztra_print_rows(heading, nullptr);
    long long v = vredundancy;
    if (v == 2) volpfmt(stderr, VOLPFMT_INFO, ":8503: \tvolume_redundancy- (%lld) mirror redundancy level check\n", v);
    else if (v == 1) volpfmt(stderr, VOLPFMT_INFO, ":8500: \tvolume_redundancy - (%lld) RAID5 redundancy level check\n", v);
    else if (v == 0) volpfmt(stderr, VOLPFMT_INFO, ":8501: \tvolume_redundancy - (%lld) no redundancy level check\n", v);
    else
        volpfmt(stderr, VOLPFMT_INFO,
                ":8502: \tvolume_redundancy - invalid redundancy level specified (only 0, 1, or 2) is valid\n");
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    ztra_free_attributes(&rule);
    return 0;
}

namespace {

// One examined volume in a singly linked list, kept in the order the run met the volumes. The
// names are copied, so the list outlives the configuration snapshot.
struct vol_list_entry {
    char dgname[ZTRA_NAMELEN];
    char volname[ZTRA_NAMELEN];
    int pass;  // 1: meets the level
    vol_list_entry *next;
};

struct vol_list_head {
    vol_list_entry *first, *last;
    // Counts added entries; at levels 1 and 2 a zero count means no volume was recorded.
    uint32_t count;
};

// snprintf keeps at most ZTRA_NAMELEN - 1 characters and always ends the copy, so a long name is
// cut rather than running past the field.
void copy_name(char (&to)[ZTRA_NAMELEN], const char *from) {
    snprintf(to, sizeof to, "%s", from);
}

// An entry that cannot be had (":734:" printed) leaves the volume out.
void list_add_entry(vol_list_head *h, const char *dgname, const char *volname, int pass) {
    auto *e = static_cast<vol_list_entry *>(ztra_snap_xmalloc(sizeof(vol_list_entry)));
    if (!e) return;
    copy_name(e->dgname, dgname);
    copy_name(e->volname, volname);
    e->pass = pass;
    // Appends at the tail so the lists print in the order found; the first entry also becomes the
    // head.
    if (h->last) h->last->next = e;
    else h->first = e;
    h->last = e;
    h->count++;
}

// Prints only entries whose pass equals wanted: 1 gives PASS lines, any other value gives
// VIOLATION lines.
void print_vol_list(const vol_list_head *h, int wanted) {
    for (const vol_list_entry *e = h->first; e; e = e->next) {
        if (e->pass != wanted) continue;
        if (wanted == 1) volpfmt(stderr, VOLPFMT_PLAIN, ":7179: \tPASS: Diskgroup (%s)\t", e->dgname);
        else volpfmt(stderr, VOLPFMT_PLAIN, ":7180: \tVIOLATION: Diskgroup (%s)\t", e->dgname);
        volpfmt(stderr, VOLPFMT_PLAIN, ":5025: \tVolume (%s)\n", e->volname);
    }
}

// Reads next before freeing each entry, then zeroes the head so first, last and count describe an
// empty list again.
void free_vol_list(vol_list_head *h) {
    for (vol_list_entry *e = h->first; e;) {
        vol_list_entry *next = e->next;
        free(e);
        e = next;
    }
    *h = vol_list_head{};
}

// Maps the layout type to a word by index. Type 3 gives concat, while 0 and 7 give unknown. Any
// type of 9 or more also gives unknown instead of reading past the table.
const char *layout_word(uint32_t type) {
    static const char *const words[] = {"unknown", "RAID5", "striped", "concat", "stripedpro",
                                        "concatpro", "relayout", "unknown", "mixed"};
    return type < sizeof words / sizeof words[0] ? words[type] : "unknown";
}

// Prints the name, the layout and every state whose bit is set, so a volume may show several
// states or none. Mirror and column counts and the log lines appear only when nonzero.
void report_volume(const ztra_volconfig *v) {
    static const struct {
        uint32_t bit;
        const char *line;
    } states[] = {
        {ZTRA_VOL_UNINITIALIZED, ":5048: \t\t\tuninitialized\n"}, {ZTRA_VOL_STARTED, ":5046: \t\t\tstarted\n"},
        {ZTRA_VOL_STOPPED, ":5047: \t\t\tstopped\n"},             {ZTRA_VOL_DEGRADED, ":5045: \t\t\tdegraded\n"},
        {ZTRA_VOL_UNUSABLE, ":5049: \t\t\tunusable\n"},
    };
    const char *layout = layout_word(v->type);
    volpfmt(stderr, VOLPFMT_PLAIN, ":5026: \tVolume = (%s)\n", v->name);
    volpfmt(stderr, VOLPFMT_PLAIN, ":5054: \t\tvolume is of type = (%s)\n", layout);
    volpfmt(stderr, VOLPFMT_PLAIN, ":5055: \t\tvolume state is:\n");
    for (const auto &s : states)
        if (v->ztvmstate & s.bit) volpfmt(stderr, VOLPFMT_PLAIN, s.line, "");  // no argument
    if (v->nummirrors) volpfmt(stderr, VOLPFMT_PLAIN, ":5051: \t\tnumber of volume mirrors is = (%d)\n", int32_t(v->nummirrors));
    if (v->ncol) volpfmt(stderr, VOLPFMT_PLAIN, ":5050: \t\tnumber of columns in volume is = (%d)\n", int32_t(v->ncol));
    if (v->haslog) volpfmt(stderr, VOLPFMT_PLAIN, ":5052: \t\tthis (%s) volume has a log\n", layout);
    if (v->hasdco) volpfmt(stderr, VOLPFMT_PLAIN, ":5053: \t\tthis (%s) volume log is a DCO log\n", layout);
}

}  // namespace

int ztra_run_rule(void) {
    // The range test in do_run_rule has already held the full value to 0..2, so the low 32 bits
    // are the whole level.
    int32_t level = int32_t(uint32_t(uint64_t(vredundancy)));  // the low 32 bits
    ztra_list_head lh = {};
    vol_list_head vl = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    // A failed snapshot returns 7, which do_run_rule turns into exit status 7.
    if (!cfg) return 7;
    ztra_print_rows(results, nullptr);
    for (uint32_t i = 0; i < cfg->ndg; i++) {
        const ztra_dgrecs *rs = cfg->dgrecs[i];
        // On the standard output, ahead of the group's lines on the error stream.
        printf("\nDisk group: (%s)\n", rs->dg_rec->name);
        fflush(stdout);
        for (uint32_t k = 0; k < rs->nvol_recs; k++) {
            const ztra_volconfig *v = rs->vol_recs[k];
            report_volume(v);
            // Level 1 passes RAID-5 volumes and level 2 passes volumes with two or more mirrors.
            // Level 0 adds nothing, so the list stays empty.
            if (level == 1) list_add_entry(&vl, rs->dg_rec->name, v->name, ztra_is_raid5(v));
            else if (level == 2) list_add_entry(&vl, rs->dg_rec->name, v->name, int32_t(v->nummirrors) >= 2);
        }
        // Printed after the group's heading on the standard output, in place of any volume report.
        if (rs->nvol_recs == 0) volpfmt(stderr, VOLPFMT_INFO, ":7172: Disk Group has no volumes.\n");
    }
    volpfmt(stderr, VOLPFMT_PLAIN, ":6231:\n\n(%s) - RESULTS", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":5999: ########################################\n\n");
    // Level 0 judges no volume: every volume meets it, and no PASS or VIOLATION list prints.
    if (level == 0) {
        volpfmt(stderr, VOLPFMT_PLAIN, ":8743:\n\nThe user defined redundancy criteria is volumes with NO redundancy\n");
        volpfmt(stderr, VOLPFMT_PLAIN, ":8742:\nAll volumes meet the user redundancy criteria\n\n");
    } else {
        // Any level reaching the else is 2, so the mirrored line reads (2)-way.
        if (level == 1) volpfmt(stderr, VOLPFMT_PLAIN, ":7287:\n\nThe user defined redundancy criteria is RAID-5 volumes\n");
        else volpfmt(stderr, VOLPFMT_PLAIN, ":7286:\n\nThe user defined redundancy criteria is (%d)-way mirrored volumes\n", level);
        if (vl.count == 0) {
            // Nothing examined: no sections, no Done line, no closing line.
            ztra_free_config(&lh, cfg);
            return 0;
        }
        // Both sections walk the same list, PASS entries first and then the rest.
        volpfmt(stderr, VOLPFMT_PLAIN, ":7285:\nThe following volumes meet the user redundancy criteria\n\n");
        print_vol_list(&vl, 1);
        volpfmt(stderr, VOLPFMT_PLAIN, ":7284:\nThe following volumes do not meet the redundancy criteria\n\n");
        print_vol_list(&vl, 0);
    }
    // Reached at level 0 too, where the list is empty and freeing does nothing.
    free_vol_list(&vl);
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
