// ztra_stripes2: every stripe volume must have between too_narrow_stripe and
// too_wide_stripe columns.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Text defaults for the two tunables. The tunables table pairs too_wide_stripe with toowide and
// too_narrow_stripe with toonarrow.
static const char too_wide_stripe[] = "16";
static const char too_narrow_stripe[] = "3";
static voff toowide, toonarrow;

// These rows set no bounds, so any value may arrive here. check_volume copes with this by keeping
// only the low 32 bits of each limit.
static const ztra_tunable_def tunables[] = {
    {.name = "too_wide_stripe", .dflt = too_wide_stripe, .value = &toowide},
    {.name = "too_narrow_stripe", .dflt = too_narrow_stripe, .value = &toonarrow},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8465: --------------------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6153: This rule checks for stripe volumes which have too\n\t\t\tmany or too few columns\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5102: \ttoo_wide_stripe - max. number of columns in a striped plex.\n"},
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6045: \t                  Warn if a striped volume has more than\n\t                  this amount of "
            "columns.\n"},
    {.flags = ZTRA_FL_INFO, .fmt = ":5098: \ttoo_narrow_stripe - min. number of columns in a striped plex.\n"},
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6043: \t                    Warn if a striped volume has less than\n\t                    this amount "
            "of columns.\n"},
    {},
};

// ZTRA_ARG_DEFAULT0 and ZTRA_ARG_DEFAULT1 follow the order of the tunables table, where
// too_wide_stripe comes first, so the wide row is printed before the narrow one.
static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8470: ---------------------------------------------\n"},
    {.flags = ZTRA_FL_INFO, .fmt = ":5546: \ttoo_wide_stripe - (%s) columns in a striped volume\n",
     .args = {ZTRA_ARG_DEFAULT0}},
    {.flags = ZTRA_FL_NOHDR, .fmt = ":5544: \ttoo_narrow_stripe - (%s) columns in a striped volume\n",
     .args = {ZTRA_ARG_DEFAULT1}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_stripes2",
    .help_topics_no = 7262,
    .help_options_no = 7227,
    .help_attributes = ":5774:Attributes for this command:\n\n too_wide_stripe=number\t\tSet the max. # of columns in a "
                       "striped plex.\n too_narrow_stripe=number\tSet the min. # of columns in a striped plex.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Non-stripe volumes return false and print nothing. A stripe volume prints one verdict to stderr
// and returns true. The narrow test runs first, so if the limits cross (narrow above wide), a
// count below narrow is reported as too few rather than too many.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_stripe(vol)) return false;
    // The column count and the low 32 bits of the limits, all signed 32-bit.
    int32_t ncol = int32_t(vol->ncol);
    // Going through uint64_t and then uint32_t keeps the low 32 bits. For example, a limit of
    // 4294967299 (2^32 + 3) acts as 3, and a limit with bit 31 set becomes negative once it is an
    // int32_t.
    int32_t narrow = int32_t(uint32_t(uint64_t(toonarrow)));
    int32_t wide = int32_t(uint32_t(uint64_t(toowide)));
    // Both limits are inclusive. With the defaults 3 and 16, ncol 2 is reported as too low, 17 as
    // too high, and 3 through 16 pass.
    if (ncol < narrow)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":13356: %s VIOLATION:\n\t Disk group (%s) stripe volume (%s) contains\n\t (%d) columns which is "
                "lower than the stripe volume\n\t width default (%d)\n",
                rulename, dgname, vol->name, ncol, narrow);
    else if (ncol > wide)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6035: %s VIOLATION:\n\tDisk group (%s) stripe volume (%s) contains\n\t (%d) columns which is "
                "greater than the stripe volume\n\t width default (%d)\n",
                rulename, dgname, vol->name, ncol, wide);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6015: %s PASS:\n\t Disk group (%s) stripe volume (%s) contains\n\t (%d) columns which is okay\n",
                rulename, dgname, vol->name, ncol);
    // Returns true for a violation too; the result tells the walk only that the volume was a
    // stripe.
    return true;
}

static const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8474: -----------------------------------------\n\n"},
    {},
};

static const ztra_line no_stripes[] = {
    ZTRA_ROW_INFO_TITLE,
    {.flags = ZTRA_FL_PLAIN, .fmt = ":5617:\t Disk group (%s) does not have any stripe volumes\n", .args = {ZTRA_ARG_DGNAME}},
    {},
};

// Same walk settings as the other stripe rule: check_volume handles each volume, and no_stripes
// prints the disk-group name.
static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_stripes,
};

// The rule runs entirely through ztra_volume_walk, and its result is returned unchanged.
int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
