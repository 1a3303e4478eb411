// ztra_drl2: a mirror volume of at least large_mirror_size must have its DRL
// log mirrored (two DRL plexes or more).
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_walk.h"

// Default text for large_mirror_size, which fills large_volume through the tunable table.
static const char large_mirror_size[] = "20g";
static voff large_volume;

static const ztra_tunable_def tunables[] = {
    {.name = "large_mirror_size", .dflt = large_mirror_size, .value = &large_volume},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8467: ------------------------------------------------\n\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6056: \tThis rule checks for large mirror volumes which do\n\t\t\tnot have DRL log mirrored\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6047: \tlarge_mirror_size - large mirror-stripe threshold size\n\t                    Warn if a "
            "mirror-stripe volume is larger\n\t                    than this amount.\n"},
    {},
};

static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":5534: \tlarge_mirror_size - (%s) volume check size\n", .args = {ZTRA_ARG_DEFAULT0}},
    {},
};

// Gives the skeleton the rule name, help numbers, the one tunable and the three text blocks.
const ztra_program ztra_prog = {
    .rulename = "ztra_drl2",
    .help_topics_no = 7253,
    .help_options_no = 7217,
    .help_attributes = ":5766:Attributes for this command:\n\n large_mirror_size=number\tSet the large mirror-stripe "
                       "threshold size.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

// Only mirrors are taken, and every mirror returns true. A volume under the size limit gets a
// single INFO line. A larger one gets PASS or VIOLATION for mirroring, plus a second VIOLATION
// when it has no log at all.
static bool check_volume(const char *dgname, ztra_volconfig *vol) {
    if (!ztra_is_mirror(vol)) return false;
    long long size = vol->size;
    // The comparison is unsigned. A volume exactly at large_volume is not under the limit and goes
    // on to the DRL count.
    if (uint64_t(vol->size) < uint64_t(large_volume)) {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7158: %s INFO:\n\t Disk group (%s) mirror volume (%s) of size\n\t (%lld) was found and the size "
                "was under the\n\t test criteria size of (%lld)\n",
                rulename, dgname, vol->name, size, (long long)large_volume);
        // Returning early here keeps a small mirror out of both DRL checks below.
        return true;
    }
    // Only a volume with a log has DRL plexes worth counting; a plex list
    // that cannot be had counts none.
    bool haslog = vol->haslog == 1;
    uint32_t drls = haslog ? ztra_count_plexes(vol, ZTRA_PLEX_DRL) : 0;
    // Worked cases: a log with one DRL plex gives drls=1, which prints the mirroring VIOLATION
    // alone. haslog 0 gives drls=0, which prints that VIOLATION and then the no-log VIOLATION, so
    // two lines for one volume.
    if (drls >= 2)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7159: %s PASS:\n\t Disk group (%s) large mirror volume (%s) of size\n\t (%lld) has DRL's mirrored\n",
                rulename, dgname, vol->name, size);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7163: %s VIOLATION:\n\t Disk group (%s) large mirror volume (%s) of size\n\t (%lld) does not have "
                "DRL's mirrored\n",
                rulename, dgname, vol->name, size);
    // Only haslog exactly 1 counts as a log, so any other value also lands here.
    if (!haslog)
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7167: %s VIOLATION\n\t Disk group (%s) mirror volume (%s) of size\n\t (%lld) does not have a DRL "
                "log\n",
                rulename, dgname, vol->name, size);
    return true;
}

static const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8468: -----------------------------------------------\n\n"},
    {},
};

// Unlike drl1, the rule name comes from ZTRA_ROW_INFO_TITLE, and the body takes only the disk
// group name.
static const ztra_line no_mirrors[] = {
    ZTRA_ROW_INFO_TITLE,
    {.flags = ZTRA_FL_PLAIN, .fmt = ":5615:\t Disk group (%s) does not have any mirror volumes\n", .args = {ZTRA_ARG_DGNAME}},
    {},
};

// Adds ZTRA_WANT_PLEX to drl1's set, because check_volume counts the volume's DRL plexes.
static const ztra_walk walk = {
    .want = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_PLEX | ZTRA_WANT_VOL | ZTRA_WANT_DG,
    .heading = heading,
    .volume = check_volume,
    .none = no_mirrors,
};

int ztra_run_rule(void) { return ztra_volume_walk(&walk); }
