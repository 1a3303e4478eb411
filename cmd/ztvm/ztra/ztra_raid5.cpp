// ztra_raid5: every RAID-5 volume must have between too_narrow_raid5 and
// too_wide_raid5 columns.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Used in the list and check blocks. The heading uses ZTRA_ROW_DASH58 instead.
#define DASHES55 "-------------------------------------------------------"
static_assert(sizeof DASHES55 == 56, "55 hyphens");

// Default upper column limit, parsed into wideR5.
static const char too_wide_raid5[] = "8";
// Default lower column limit, parsed into narrowR5.
static const char too_narrow_raid5[] = "4";
static voff wideR5, narrowR5;

static const ztra_tunable_def tunables[] = {
    {.name = "too_wide_raid5", .dflt = too_wide_raid5, .value = &wideR5},
    {.name = "too_narrow_raid5", .dflt = too_narrow_raid5, .value = &narrowR5},
    {},
};

// Here the dash row ends in a single newline, and the body is a headerless row rather than an INFO
// row.
static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8463: ------------------------------------------------------\n"},
    {.flags = ZTRA_FL_NOHDR, .fmt = ":6268:\tThis rule checks for RAID-5 volumes which are too\n\t\t\tnarrow or too wide\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6041: " DASHES55 "\n\ttoo_wide_raid5 - max. number of RAID5 columns\n\t                 Warn if actual "
            "number of RAID5 columns\n\t                 is greater than this amount.\n\ttoo_narrow_raid5 - min. "
            "number of RAID5 columns\n\t                  Warn if actual number of RAID5 columns\n\t                  "
            "is less than this amount.\n"},
    {},
};

// The two %s take ZTRA_ARG_DEFAULT0 and ZTRA_ARG_DEFAULT1, in the order the names appear in the
// text.
static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6040: " DASHES55 "\n\ttoo_wide_raid5 - (%s) RAID5 columns\n\ttoo_narrow_raid5 - (%s) RAID5 columns\n",
     .args = {ZTRA_ARG_DEFAULT0, ZTRA_ARG_DEFAULT1}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_raid5",
    .help_topics_no = 7255,
    .help_options_no = 7220,
    .help_attributes = ":5773:Attributes for this command:\n\n too_wide_raid5=number         Set the max. number of "
                       "RAID5 columns.\n too_narrow_raid5=number       Set the min. number of RAID5 columns.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Takes only RAID-5 volumes and prints exactly one verdict for each of them.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_raid5(vol)) return false;
    // The column count widened with its sign against the whole 64-bit limits.
    int32_t ncol = int32_t(vol->ncol);
    // Both limits are inclusive for PASS. With 4 and 8, 3 columns is too narrow, 4 to 8 pass, and
    // 9 is too wide. Because the narrow test comes first, limits set as 10 and 8 report 9 columns
    // only as too narrow.
    if (int64_t(ncol) < narrowR5)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6025: %s VIOLATION:\n\t Disk group (%s) RAID5 volume (%s) contains (%d) columns\n\t which is lower "
                "than the RAID5 volume width default (%lld)\n",
                rulename, dgname, vol->name, ncol, (long long)narrowR5);
    else if (int64_t(ncol) > wideR5)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6024: %s VIOLATION:\n\t Disk group (%s) RAID5 volume (%s) contains (%d) columns\n\t which is "
                "greater than the RAID5 volume width default (%lld)\n",
                rulename, dgname, vol->name, ncol, (long long)wideR5);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6013: %s PASS:\n\t Disk group (%s) RAID5 volume (%s) contains (%d) columns\n\t which is okay\n",
                rulename, dgname, vol->name, ncol);
    return true;
}

static const ztra_line heading[] = {ZTRA_ROW_RESULTS, ZTRA_ROW_DASH58, {}};

static const ztra_line no_raid5[] = {
    ZTRA_ROW_INFO_TITLE,
    {.flags = ZTRA_FL_PLAIN, .fmt = ":5614:\t Disk group (%s) does not have any RAID5 volumes\n", .args = {ZTRA_ARG_DGNAME}},
    {},
};

// Needs no plex records, because the column count is a field of the volume.
static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_raid5,
};

int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
