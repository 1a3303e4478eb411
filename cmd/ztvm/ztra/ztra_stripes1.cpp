// ztra_stripes1: the stripe unit of every stripe volume must be a multiple of
// default_stripeunit.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Text default for the default_stripeunit tunable. The tunables row pairs it with dstripeunit, the
// voff that check_volume reads as its divisor.
static const char default_stripeunit[] = "8";
static voff dstripeunit;

// The unit is a signed 32-bit divisor: bounded so that it is never 0 and
// never -1 (INT_MIN % -1 traps as well), and is its own low 32 bits.
static const ztra_tunable_def tunables[] = {
    {.name = "default_stripeunit", .dflt = default_stripeunit, .value = &dstripeunit, .bounded = true, .min = 1,
     .max = 2147483647},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8467: ------------------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6154: This rule checks for stripe volumes whose stripes are\n\t\t\tnot a multiple of the default stripe "
            "unit size.\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6046: \tdefault_stripeunit - use this stripe unit size to check\n\t                     against stripe "
            "volumes.  Warn if a stripe\n\t                     does not have a stripe unit which is a\n\t          "
            "           multiple of this value.\n"},
    {},
};

static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5533: \tdefault_stripeunit - (%s)k stripe unit size.\n", .args = {ZTRA_ARG_DEFAULT0}},
    {},
};

// This is the rule's descriptor. It holds the rule name, the help message numbers, the tunables,
// and the info, list and check row blocks. Each block ends with an empty {} entry.
const ztra_program ztra_prog = {
    .rulename = "ztra_stripes1",
    .help_topics_no = 7261,
    .help_options_no = 7226,
    .help_attributes = ":5765:Attributes for this command:\n\n default_stripeunit=number\tSet stripe unit size to check "
                       "stripe volumes.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// The walk calls this for each volume. A volume that ztra_is_stripe rejects returns false and
// prints nothing. Each stripe volume prints exactly one PASS or VIOLATION message to stderr and
// returns true.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_stripe(vol)) return false;
    int32_t unit = int32_t(dstripeunit);
    // Only whether the remainder is zero matters, so a negative size such as -16 with unit 8 still
    // passes. Example: unit 8 and size 128 give 128 % 8 = 0, so PASS. Size 100 gives a remainder
    // of 4, so VIOLATION.
    int32_t size = int32_t(vol->stripe_size);
    if (size % unit != 0)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6030: %s VIOLATION:\n\t Disk group (%s) Stripe volume (%s) contains a\n\t stripe unit size (%d) "
                "which is not a multiple of\n\t the default stripe unit size (%d)\n",
                rulename, dgname, vol->name, size, unit);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6016: %s PASS:\n\t Disk group (%s) Stripe volume (%s) contains\n\t a stripe unit size (%d) which "
                "is a multiple of\n\t the default stripe unit size (%d)\n",
                rulename, dgname, vol->name, size, unit);
    // Returns true after a violation as well. The result says only that the volume was a stripe,
    // not that it passed.
    return true;
}

static const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8465: --------------------------------------------------\n\n"},
    {},
};

static const ztra_line no_stripes[] = {
    ZTRA_ROW_INFO_TITLE,
    {.flags = ZTRA_FL_PLAIN, .fmt = ":5617:\t Disk group (%s) does not have any stripe volumes\n", .args = {ZTRA_ARG_DGNAME}},
    {},
};

// check_volume handles each volume, heading is the results header, and no_stripes names the disk
// group through ZTRA_ARG_DGNAME.
static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_stripes,
};

// All the work runs through ztra_volume_walk with this file's walk table, and its result is
// returned unchanged.
int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
