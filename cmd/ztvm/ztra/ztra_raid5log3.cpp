// ztra_raid5log3: a RAID-5 volume of at least large_vol_size must have its
// RAID-5 log mirrored (two log plexes or more).
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Default text registered for the tunable. The check block prints this text itself, because
// ZTRA_ARG_DEFAULT0 reads the table's default and never a value resolved from arguments.
static const char large_vol_size[] = "20g";
// Filled by the skeleton's tunable resolution before ztra_run_rule runs. The entry is not bounded
// and the program sets no range message, so any resolved value reaches the walk.
static voff vol_threshold;

// The empty entry ends the table: the skeleton's loops stop at the first entry with no name.
static const ztra_tunable_def tunables[] = {
    {.name = "large_vol_size", .dflt = large_vol_size, .value = &vol_threshold},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8475: ---------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6152: This rule checks for large RAID5 volumes which do\n\t\t\tnot have the RAID5 log mirrored.\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5894: \tlarge_vol_size - large RAID5 volume threshold size\n"},
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6044: \t                  Warn if a RAID5 volume with a non-mirrored\n\t                  RAID5 log is "
            "greater than this amount.\n"},
    {},
};

static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5535: \tlarge_vol_size - (%s) volume check size\n", .args = {ZTRA_ARG_DEFAULT0}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_raid5log3",
    .help_topics_no = 7258,
    .help_options_no = 7223,
    .help_attributes =
        ":5768:Attributes for this command:\n\n large_vol_size=number\t\tSet the large RAID5 volume threshold size.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Returns false for a volume that is not RAID-5, and true for every RAID-5 volume whatever line it
// prints. Below the threshold a volume only gets an INFO line. At or above it, a haslog other than
// exactly 1 is a violation; otherwise two or more RAID-5 log plexes pass and fewer are a
// violation.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_raid5(vol)) return false;
    long long size = vol->size;
    // Both sides compare as unsigned 64-bit numbers, so a negative value ranks above every
    // non-negative one: with a threshold of -1, every RAID-5 volume counts as below it.
    if (uint64_t(vol->size) < uint64_t(vol_threshold))
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7156: %s INFO:\n\t Disk group (%s) RAID5 volume (%s) found but the size\n\t (%lld) is less the "
                "minimum RAID5 volume size for this\n\t test (%lld).\n",
                rulename, dgname, vol->name, size, (long long)vol_threshold);
    else if (vol->haslog != 1)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6026: %s VIOLATION:\n\t Disk group (%s) RAID5 volume (%s) does not have a log\n", rulename,
                dgname, vol->name);
    // A plex list that cannot be had counts no log plex.
    else if (ztra_count_plexes(vol, ZTRA_PLEX_RAID5LOG) >= 2)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6011: %s PASS:\n\t Disk group (%s) large RAID5 volume (%s) of size (%lld)\n\t has RAID5 logs "
                "mirrored\n",
                rulename, dgname, vol->name, size);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7162: %s VIOLATION:\n\t Disk group (%s) large RAID5 volume (%s) of size\n\t (%lld) does not have "
                "RAID5 logs mirrored\n",
                rulename, dgname, vol->name, size);
    return true;
}

static const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8474: -----------------------------------------\n\n"},
    {},
};

static const ztra_line no_raid5[] = {
    {.flags = ZTRA_FL_PLAIN,
     .fmt = ":6007: %s INFO:\n\t Disk group (%s) does not have any RAID5 volumes\n",
     .args = {ZTRA_ARG_RULENAME, ZTRA_ARG_DGNAME}},
    {},
};

static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_PLEX | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_raid5,
};

// The walk's result is returned as it is; the skeleton turns any nonzero result into exit status
// 7.
int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
