// ztra_mirstripe: mirror-stripe volumes that are large, or whose striped
// plexes have many subdisks, should be laid out as stripe-mirrors.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Default text for the size limit, parsed into mirror_threshold.
static const char large_mirror_size[] = "1g";
// Default text for the subdisk-count limit, parsed into sdthreshold.
static const char nsd_threshold[] = "8";
// mirror_threshold is compared unsigned with the volume size. sdthreshold is compared directly
// with the subdisk count.
static voff mirror_threshold, sdthreshold;

static const ztra_tunable_def tunables[] = {
    {.name = "large_mirror_size", .dflt = large_mirror_size, .value = &mirror_threshold},
    {.name = "nsd_threshold", .dflt = nsd_threshold, .value = &sdthreshold},
    {},
};

// Each block is one message holding title, dash line and body.
static const ztra_line info_block[] = {
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6000: %s - DESCRIPTION\n" ZTRA_DASHES58 "\n\tThis rule checks for large mirror-striped volumes\n\twhich "
            "should be relayout as striped-mirrors instead\n",
     .args = {ZTRA_ARG_RULENAME}},
    {},
};

// Unlike the other rules, which build blocks from shared rows, each block here is a single message
// with the rule name as its only argument.
static const ztra_line list_block[] = {
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6004: %s - TUNEABLES default values\n" ZTRA_DASHES58 "\n\tlarge_mirror_size - large mirror-stripe "
            "threshold size\n\t                    Warn if a mirror-stripe volume is larger\n\t                    "
            "than this amount.\n\tnsd_threshold - large mirror-stripe num of subdisk threshold\n\t                Warn "
            "if a mirror-stripe volume has greater\n\t                than this amount of subdisks.\n",
     .args = {ZTRA_ARG_RULENAME}},
    {},
};

// The second line's ":7539: " is part of the text, not a message id.
static const ztra_line check_block[] = {
    {.flags = ZTRA_FL_INFO,
     .fmt = ":13302: %s - TUNEABLES\n:7539: " ZTRA_DASHES58 "\n\tlarge_mirror_size - (%s) volume check size\n\t"
            "nsd_threshold - (%s) number of subdisks\n",
     .args = {ZTRA_ARG_RULENAME, ZTRA_ARG_DEFAULT0, ZTRA_ARG_DEFAULT1}},
    {},
};

// Sets the STRICT_USAGE and TOPICS_NONAME variants, which the other volume rules in this set leave
// unset.
const ztra_program ztra_prog = {
    .rulename = "ztra_mirstripe",
    .variants = ZTRA_P_STRICT_USAGE | ZTRA_P_TOPICS_NONAME,
    .help_topics_no = 7243,
    .help_options_no = 7219,
    .help_attributes = ":5767:Attributes for this command:\n\n large_mirror_size=size\t\tSet the max. large_mirror "
                       "threshold size.\n nsd_threshold=number\t\tSet the the min. number of subdisks value.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Takes only mirror-stripe volumes and returns true for each of them. The size verdict and the
// subdisk verdict are independent, so one volume can print PASS and then a subdisk VIOLATION.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_mirror_stripe(vol)) return false;
    // The last striped plex decides, afresh for each volume; a plex list that
    // cannot be had leaves the count at 0. The name stays in the snapshot.
    int64_t nsd = 0;
    // With no striped plex, nsd stays 0 and plex_name stays an empty string.
    const char *plex_name = "";
    // Example: striped plexes holding 10 and then 4 subdisks leave nsd=4, so with the default
    // limit of 8 no subdisk message appears.
    ztra_for_each_plex(vol, [&](ztra_plexconfig *plex) {
        if (plex->type != ZTRA_PLEX_STRIPED) return;
        // sdcount is cut to 32 signed bits before widening, so a count of 0x80000000 becomes
        // -2147483648.
        nsd = int32_t(plex->sdcount);
        plex_name = plex->name;
    });
    long long size = vol->size;
    // Either PASS or VIOLATION is always printed. A size equal to mirror_threshold fails this test
    // and takes the VIOLATION branch.
    if (uint64_t(vol->size) < uint64_t(mirror_threshold))
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7161: %s PASS:\n\t Disk group (%s), large mirror-stripe volume (%s)\n\t of size (%lld) is not "
                "greater than the mirror-stripe\n\t threshold (%lld).\n",
                rulename, dgname, vol->name, size, (long long)mirror_threshold);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":13357: %s VIOLATION:\n\t Disk group (%s), large mirror-stripe volume (%s)\n\t of size (%lld) is "
                "greater than the mirror-stripe\n\t threshold (%lld) and should be relayout to a\n\t stripe-mirror "
                "volume.\n",
                rulename, dgname, vol->name, size, (long long)mirror_threshold);
    // The test is strictly greater: with the limit at 8, a plex of 9 subdisks is reported and a
    // plex of 8 is not.
    if (nsd > sdthreshold)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7165: %s VIOLATION:\n\t Disk group (%s), large mirror-stripe\n\t volume (%s) should be "
                "relayout'ed to a\n\t stripe-mirror volume, due to plex (%s)\n\t being comprised of more than %lld "
                "subdisks.\n",
                rulename, dgname, vol->name, plex_name, (long long)sdthreshold);
    return true;
}

static const ztra_line heading[] = {
    {.flags = ZTRA_FL_INFO, .fmt = ":6003: %s - RESULTS \n" ZTRA_DASHES58 "\n", .args = {ZTRA_ARG_RULENAME}},
    {},
};

static const ztra_line no_mirror_stripes[] = {
    {.flags = ZTRA_FL_PLAIN, .fmt = ":7157: %s INFO:\n\t Disk group (%s) does not have any mirror-stripe volumes\n",
     .args = {ZTRA_ARG_RULENAME, ZTRA_ARG_DGNAME}},
    {},
};

// Also asks for subdisk and plex records, because the plex walk above reads sdcount.
static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_SD | ZTRA_WANT_PLEX | ZTRA_WANT_VOL |
            ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_mirror_stripes,
};

int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
