// ztra_raid5log1: every RAID-5 volume must have a log.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// The info text is a headerless row, not an INFO row.
static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8593:---------------------------------------------------\n\n"},
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6876:This rule checks for RAID-5 volumes which do not have\n\t\t\tan associated log\n"},
    {},
};

// Without tunables, but with its own wording of the closing line.
static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":7176: This rule does not have any user setable variables\n"},
    {},
};

// Carries the same no-variables message as list_block, under the tuneables title.
static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":7176: This rule does not have any user setable variables\n"},
    {},
};

// Has no tunables and no help_attributes, since the rule has no settings.
const ztra_program ztra_prog = {
    .rulename = "ztra_raid5log1",
    .help_topics_no = 7256,
    .help_options_no = 7221,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Takes only RAID-5 volumes and returns true for each of them.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_raid5(vol)) return false;
    // Only haslog exactly 1 passes. Every other value is reported as having no log.
    if (vol->haslog == 1)
        volpfmt(stderr, VOLPFMT_PLAIN, ":6014: %s PASS:\n\t Disk group (%s) RAID5 volume (%s) has a RAID5  log\n",
                rulename, dgname, vol->name);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6026: %s VIOLATION:\n\t Disk group (%s) RAID5 volume (%s) does not have a log\n", rulename,
                dgname, vol->name);
    return true;
}

// Reuses drl2's heading message number and dash text unchanged.
static const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8468: -----------------------------------------------\n\n"},
    {},
};

// Carries both rule name and disk group as arguments, unlike the row-based form in ztra_raid5.
static const ztra_line no_raid5[] = {
    {.flags = ZTRA_FL_PLAIN,
     .fmt = ":6007: %s INFO:\n\t Disk group (%s) does not have any RAID5 volumes\n",
     .args = {ZTRA_ARG_RULENAME, ZTRA_ARG_DGNAME}},
    {},
};

static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_raid5,
};

int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
