// ztra_spares: the number of spare disks of a disk group lies between two
// recommendations derived from its number of disks, and the largest spare is
// as large as the largest other disk; then the disks that lost their device,
// from the configuration daemon.
#include <stdio.h>
#include <stdlib.h>

#include "clntipc.h"
#include "dgops.h"
#include "die.h"
#include "volfatal.h"
#include "volpfmt.h"
#include "vol_error.h"
#include "ztra_skel.h"
#include "ztra_vmprovapi.h"

// The run divides the number of disks by max_disk_spare_ratio for the upper recommendation and by
// min_disk_spare_ratio for the lower one.
static const char max_disk_spare_ratio[] = "20";
static const char min_disk_spare_ratio[] = "10";
static voff maxdisk, mindisk;

// Both divide the number of disks: bounded so that the low 32 bits the
// rule uses are the whole value and never 0 or negative.
static const ztra_tunable_def tunables[] = {
    {.name = "max_disk_spare_ratio", .dflt = max_disk_spare_ratio, .value = &maxdisk, .bounded = true, .min = 1,
     .max = 2147483647},
    {.name = "min_disk_spare_ratio", .dflt = min_disk_spare_ratio, .value = &mindisk, .bounded = true, .min = 1,
     .max = 2147483647},
    {},
};

static const ztra_line info_block[] = {
    {.flags = ZTRA_FL_INFO,
     .fmt = ":10238: %s - DESCRIPTION\n--------------------------------------------------\n\nThis rule checks that the "
     "number of spare disks in a\ndisk group is within the \"VM best practices\" thresholds.\n",
     .args = {ZTRA_ARG_RULENAME}},
    {},
};

static const ztra_line list_block[] = {
    {.flags = ZTRA_FL_INFO,
     .fmt = ":10264: %s - TUNEABLES default values\n" ZTRA_DASHES58
     "\n\tmax_disk_spare_ratio - max. percentage of spare disks in the\n\t                       disk group.  Warn "
     "if the number of\n\t                       spare disks is less than this percent\n\tmin_disk_spare_ratio - "
     "min. percentage of spare disks in the\n\t                       disk group.  Warn if the number of\n\t     "
     "                  spare disks is greater than this percent\n",
     .args = {ZTRA_ARG_RULENAME}},
    {},
};

static const ztra_line check_block[] = {
    {.flags = ZTRA_FL_INFO,
     .fmt = ":10281: %s - TUNEABLES\n" ZTRA_DASHES58
     "\n\tmax_disk_spare_ratio - (%s) max. percent of spare disks\n\tmin_disk_spare_ratio - (%s) min. percent of "
     "spare disks\n",
     .args = {ZTRA_ARG_RULENAME, ZTRA_ARG_DEFAULT0, ZTRA_ARG_DEFAULT1}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_spares",
    .help_topics_no = 7260,
    .help_options_no = 7225,
    .help_attributes = ":11920:Attributes for this command:\n\n max_disk_spare_ratio=number\tSet the max percent of "
                       "spare disks threshold.\n min_disk_spare_ratio=number\tSet the min percent of spare disks "
                       "threshold.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

static constexpr uint32_t kWant = ZTRA_WANT_CACHE | ZTRA_WANT_IMPORTED | ZTRA_WANT_ORPHAN | ZTRA_WANT_DG |
                                  ZTRA_WANT_VOL | ZTRA_WANT_PLEX | ZTRA_WANT_SD | ZTRA_WANT_DISK;

namespace {

// Largest public region lengths of one disk group (unsigned).
struct spare_summary {
    // Both stay 0 when the group has no disk of that kind; a negative publen, taken as unsigned,
    // counts as very large.
    uint64_t nonspare_max;
    uint64_t spare_max;
};

// n / d rounded: one more when the remainder is at least d halved. The
// divisors were bounded to 1..2^31-1 before the run.
int32_t rounded_quotient(int32_t n, int32_t d) {
    // For d = 10, n = 25 gives 2 remainder 5, which is at least 5, so 3; n = 24 gives 2. For d =
    // 20, n = 25 gives 1 remainder 5, below 10, so 1.
    int32_t q = n / d;
    return n % d >= d / 2 ? q + 1 : q;
}

// Ends one finding with a line holding a single space.
void finding_end() { volpfmt(stderr, VOLPFMT_PLAIN, ":0: \n"); }

// n counts every disk record of the group and s its spares. The lower recommendation low is n /
// lower_div rounded, held to 1..8. The upper one is n / upper_div rounded, raised to at least low.
// For n = 25 with the defaults, low = 3 and up = 3.
void check_spares(const char *dg, int32_t n, int32_t s, int32_t lower_div, int32_t upper_div) {
    enum { NONE, LOWER_VIOLATION, LOWER_PASS } lower = NONE;
    bool upper_violation = false;
    int32_t low = rounded_quotient(n, lower_div);
    if (low < 1) low = 1;
    if (low > 8) low = 8;
    // Exactly s == low prints no lower finding. An empty group gets low 1, so with no spares it is
    // a lower violation.
    if (s < low) {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6033: %s VIOLATION:\n\t This disk group (%s) has (%d) disk(s) and (%d) allocated\n\t as spare "
                "disks. It is recommended that a disk group with\n\t (%d) disk(s) have at least (%d) disk(s) "
                "allocated as spare\n\t disks.\n",
                rulename, dg, n, s, n, low);
        finding_end();
        lower = LOWER_VIOLATION;
    } else if (s > low && n > 0) {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6019: %s PASS:\n\t This disk group (%s) meets the minimum requirement of\n\t having more than "
                "10%% of it's disks allocated as spares.\n\t This disk group (%s) has (%d) disk(s) and (%d) "
                "disk(s)\n\t allocated as spare disks, which is greater than the\n\t recommended number of spare "
                "disks (%d).\n",
                rulename, dg, dg, n, s, low);
        finding_end();
        lower = LOWER_PASS;
    }
    int32_t up = rounded_quotient(n, upper_div);
    if (up < low) up = low;
    // cap is n / 5 rounded half up: n = 25 gives 50, so cap 5; n = 13 gives 26, so 2 + 1 = 3.
    int32_t n2 = int32_t(uint32_t(n) * 2u);  // one fifth of n, rounded half up
    int32_t cap = n2 / 10 + (n2 % 10 >= 5 ? 1 : 0);
    // The upper check passes when any one of the three limits holds: for n = 25, 5 spares pass
    // through cap and 6 are a violation.
    if (s <= up || s <= 3 || s <= cap) {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":11227: %s PASS:\n\t This disk group (%s) meets the minimum requirement of not\n\t having more "
                "than a maximum of 3 spare disks, and if more\n\t than 3 spare disks are allocated, then the number "
                "of spares\n\t should not be more than 20%% of all the disks in the disk group.\n\t This disk group "
                "(%s) has (%d) disk(s) and (%d)\n\t allocated as spare disks. Ideally, it is recommended that a\n\t "
                "disk group with (%d) disk(s) have (%d) disk(s)\n\t allocated as spare disks.\n",
                rulename, dg, dg, n, s, n, up);
    } else {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":7166: %s VIOLATION:\n\t This disk group (%s) has (%d) disk(s) and (%d)\n\t allocated as spare "
                "disks. It is recommended that a\n\t disk group with (%d) disk(s) have (%d) disk(s)\n\t allocated "
                "as spare disks.\n",
                rulename, dg, n, s, n, up);
        upper_violation = true;
    }
    // Closes the upper finding, pass or violation.
    finding_end();
    // The plain PASS follows only when the lower check printed nothing (s equals low) and the
    // upper check passed.
    if (lower == NONE && !upper_violation) {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6017: %s PASS:\n\t This disk group (%s) has (%d) disks and (%d)\n\t allocated as spare disks\n",
                rulename, dg, n, s);
        finding_end();
    }
}

void check_spares_sizes(const char *dg, const spare_summary &sum) {
    // No line at all when the group has no spare, or when all its spares have publen 0.
    if (sum.spare_max == 0) return;
    long long spare = (long long)sum.spare_max, other = (long long)sum.nonspare_max;
    // A tie passes; unlike the pass line, a violation is closed with finding_end.
    if (sum.spare_max >= sum.nonspare_max) {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":13355: %s PASS:\n\t This disk group (%s) the largest spare disk is of\n\t VM size (%lld), which is "
                "larger or equal to the\n\t largest non-spare disk of VM size (%lld).  It is\n\t recommended that "
                "there are spare disks available\n\t which are at least as large as the largest non-spare\n\t "
                "disk.\n",
                rulename, dg, spare, other);
    } else {
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":13359: %s VIOLATION:\n\t This disk group (%s) the largest spare disk is of\n\t VM size (%lld), "
                "which is smaller than the largest\n\t non-spare disk of VM size (%lld).  It is recommended\n\t "
                "that there are spare disks available which are at least\n\t as large as the largest non-spare "
                "disk.\n",
                rulename, dg, spare, other);
        finding_end();
    }
}

// Counts spares among all disk records and keeps the largest length of each kind, then runs the
// count check and the size check for the group.
void check_group(const ztra_dgrecs *rs, int32_t lower_div, int32_t upper_div) {
    spare_summary sum = {};
    int32_t s = 0;
    for (uint32_t k = 0; k < rs->ndisk_recs; k++) {
        const ztra_diskconfig *d = rs->disk_recs[k];
        uint64_t len = uint64_t(d->publen);
        // A reference to the maximum for the disk's own kind, so one comparison serves spares and
        // other disks.
        uint64_t &max = d->spare ? sum.spare_max : sum.nonspare_max;
        if (d->spare) s++;
        if (len > max) max = len;  // on equal sizes the first disk stays
    }
    check_spares(rs->dg_rec->name, int32_t(rs->ndisk_recs), s, lower_div, upper_div);
    check_spares_sizes(rs->dg_rec->name, sum);
}

// One line on the standard output per disk media record without a device:
// its name, its state word and the first qualifier that applies.
void print_lost_disk(const dmrec &dm) {
    static const struct {
        uint32_t bit;
        const char *key, *word;
    } qualifiers[] = {
        {0x1, "ztvm.mesg:225", " reserved"}, {0x2, "ztvm.mesg:237", " spare"},
        {0x4, "ztvm.mesg:2002", " failing"}, {0x8, "ztvm.mesg:3298", " nohotuse"},
        {0x20, "ztvm.mesg:9893", " allocrsvd"},
    };
    // Bit 0x100 picks removed over failed. Only the first qualifier in table order prints, so
    // flags 0x106 give "removed spare" in the default texts.
    const char *state = (dm.dm_flags & 0x100) ? gettxt("ztvm.mesg:1722", "removed") : gettxt("ztvm.mesg:1596", "failed");
    const char *qualifier = "";
    for (const auto &q : qualifiers)
        if (dm.dm_flags & q.bit) {
            qualifier = gettxt(q.key, q.word);
            break;
        }
    // The name is printed up to its field's size, so a name filling the whole field needs no
    // terminator.
    printf("%.*s %s%s\n", int(sizeof dm.dm_name), dm.dm_name, state, qualifier);
}

void list_group_lost_disks(const dgcfg *c) {
    // A record with an empty dm_daname has no device; a null record array lists nothing.
    for (uint32_t k = 0; c->cf_dms && k < c->cf_ndm; k++)
        if (c->cf_dms[k].dm_daname[0] == '\0') print_lost_disk(c->cf_dms[k]);
}

// Record pass of the disk media records (0x10 is the daemon's own word).
constexpr uint32_t kDiskMediaRecords = 0x418;

// Reports the daemon's error text and ends the program through volfatalexit, so callers never go
// on with a null configuration.
[[noreturn]] void no_records() {
    volpfmt(stderr, VOLPFMT_ERROR, ":462:Cannot get records from %s: %s\n", "ztconfigd", vol_strerror(vol_errno));
    volfatalexit();
}

// With -g the group is asked for by name: the channel's current disk group
// is nothing the command selected.
void list_removed_disks() {
    // Each configuration is released with free once its disks are listed, and stdout is flushed at
    // the end.
    if (g_diskgroup) {
        dgcfg *c = dg_getconfig_name(g_diskgroup, kDiskMediaRecords);
        if (!c) no_records();
        list_group_lost_disks(c);
        free(c);
    } else {
        dgcfg_all *all = dg_getconfig_all(kDiskMediaRecords);
        if (!all) no_records();
        for (uint32_t i = 0; i < all->ca_ndg; i++) list_group_lost_disks(dgcfg_all_dg(all, i));
        free(all);
    }
    fflush(stdout);
}

}  // namespace

int ztra_run_rule(void) {
    // A failed IPC check exits with status 3; a failed open goes to volfatal.
    if (vol_check() < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":684:IPC failure: %s\n", vol_strerror(vol_errno));
        die(3);
    }
    if (vol_open() < 0) volfatal();
    int32_t upper_div = int32_t(uint32_t(uint64_t(maxdisk)));  // the low 32 bits
    int32_t lower_div = int32_t(uint32_t(uint64_t(mindisk)));
    ztra_list_head lh = {};
    ztra_config *cfg = ztra_rule_snapshot(&lh, g_diskgroup, kWant);
    // A failed snapshot returns 7, giving exit status 7 from do_run_rule before any result line,
    // with the daemon connection already opened.
    if (!cfg) return 7;
    volpfmt(stderr, VOLPFMT_INFO, ":10255: %s - RESULTS \n-----------------------------------------\n\n", rulename);
    // Each disk group gets its own count and size findings, in snapshot order.
    for (uint32_t i = 0; i < cfg->ndg; i++) check_group(cfg->dgrecs[i], lower_div, upper_div);
    ztra_free_config(&lh, cfg);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    // The lost-disk lines go to stdout after the results and the Done line on stderr, asked of the
    // daemon apart from the snapshot.
    list_removed_disks();
    return 0;
}
