// ztra_drl1: a mirror volume of at least mirror_threshold must have a DRL log.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Default text for the mirror_threshold tunable, handed over as .dflt in the table below;
// check_volume itself reads only mthreshold.
static const char mirror_threshold[] = "1g";
// Reached through the .value pointer in tunables; check_volume compares every mirror's size
// against it as unsigned 64-bit.
static voff mthreshold;

// Each row ties a tunable's name to its default text and its value slot; the empty entry closes
// the table, as it closes every row array in this file.
static const ztra_tunable_def tunables[] = {
    {.name = "mirror_threshold", .dflt = mirror_threshold, .value = &mthreshold},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8475: ---------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6151: This rule checks for large mirror volumes which do\n\t\t\tnot have an associated DRL log\n"},
    {},
};

// The tunable's description sits inside the headerless dash message.
static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6037: " ZTRA_DASHES58
            "\n\tmirror_threshold - large mirror threshold size\n\t                   Warn if a mirror is of "
            "greater\n\t                   than this size and does not have\n\t                   an attached "
            "DRL log.\n"},
    {},
};

// The single %s in the tuneables line is filled from ZTRA_ARG_DEFAULT0.
static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO,
     .fmt = ":5539: \tmirror_threshold - (%s) mirror volume check size\n",
     .args = {ZTRA_ARG_DEFAULT0}},
    {},
};

// Hands the rule name, help message numbers, tunables and the info, list and check text blocks to
// the shared skeleton.
const ztra_program ztra_prog = {
    .rulename = "ztra_drl1",
    .help_topics_no = 7252,
    .help_options_no = 7216,
    .help_attributes =
        ":5771:Attributes for this command:\n\n mirror_threshold=number\tSet the mirror volume threshold check size.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Returns false for any volume that is not a mirror and true for every mirror, whatever verdict it
// printed. A mirror gets exactly one of three messages: INFO when it is too small, PASS when
// haslog is exactly 1, and VIOLATION for any other haslog value.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_mirror(vol)) return false;
    long long size = vol->size;
    // A size equal to the threshold fails this < test, so it is checked for a log rather than
    // skipped.
    if (uint64_t(vol->size) < uint64_t(mthreshold))
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6008: %s INFO:\n\t Disk group (%s) mirror volume (%s) of size\n\t (%lld) is skipped because it "
                "is less than\n\t the mirror_threshold size of (%lld)\n",
                rulename, dgname, vol->name, size, (long long)mthreshold);
    else if (vol->haslog == 1)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6012: %s PASS:\n\t Disk group (%s) mirror volume (%s) of size\n\t (%lld) has a DRL log\n",
                rulename, dgname, vol->name, size);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6023: %s VIOLATION:\n\t Disk group (%s) mirror volume (%s) of size\n\t (%lld) does not have a "
                "DRL log\n",
                rulename, dgname, vol->name, size);
    // Reached after any of the three verdicts.
    return true;
}

static const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8473: ------------------------------------------\n\n"},
    {},
};

static const ztra_line no_mirrors[] = {
    {.flags = ZTRA_FL_PLAIN,
     .fmt = ":6005: %s INFO:\n\t Disk group (%s) does not have any mirror volumes\n",
     .args = {ZTRA_ARG_RULENAME, ZTRA_ARG_DGNAME}},
    {},
};

// Asks for volume and disk-group records but no plex records, because check_volume reads only
// fields of the volume itself.
static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_mirrors,
};

// The whole rule is this one walk, and its result is the program's result.
int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
