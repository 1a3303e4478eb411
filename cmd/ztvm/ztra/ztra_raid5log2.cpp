// ztra_raid5log2: a RAID-5 volume should have a log, of a size between
// r5_min_size and r5_max_size. Walks the object bus itself and asks the
// provider for each log size.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_bus.h"

// DASHES41 rules off the info block, and DASHES38 rules off the heading.
#define DASHES41 "-----------------------------------------"
static_assert(sizeof DASHES41 == 42, "41 hyphens");
#define DASHES38 "--------------------------------------"
static_assert(sizeof DASHES38 == 39, "38 hyphens");

// Default upper log size, parsed into r5_high.
static const char r5_max_size[] = "1g";
// Default lower log size, parsed into r5_low.
static const char r5_min_size[] = "64m";
static voff r5_high, r5_low;

static const ztra_tunable_def tunables[] = {
    {.name = "r5_max_size", .dflt = r5_max_size, .value = &r5_high},
    {.name = "r5_min_size", .dflt = r5_min_size, .value = &r5_low},
    {},
};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6042: " DASHES41 "\n\n\tThis rule checks for recomended minimum and maximum RAID5\n\tlog sizes.\n"},
    {},
};

static const ztra_line list_block[] = {
    ZTRA_ROW_DEFAULTS,
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6039: " ZTRA_DASHES58
            "\n\tr5_max_size - max. RAID5 log check size\n\t              Warn if a RAID5 log is greater than\n\t"
            "              this size.\n\tr5_min_size - min. RAID5 log check size\n\t              Warn if a RAID5 "
            "log is less than\n\t              this size.\n"},
    {},
};

static const ztra_line check_block[] = {
    ZTRA_ROW_TUNEABLES,
    {.flags = ZTRA_FL_NOHDR,
     .fmt = ":6038: " ZTRA_DASHES58
            "\n\tr5_max_size - (%s) maximum RAID5 log check size\n\tr5_min_size - (%s) mininum RAID5 log check size\n",
     .args = {ZTRA_ARG_DEFAULT0, ZTRA_ARG_DEFAULT1}},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_raid5log2",
    .help_topics_no = 7257,
    .help_options_no = 7222,
    .help_attributes =
        ":5772:Attributes for this command:\n\n r5_max_size=number\t\tSet the max. RAID5 log check "
        "size.\n r5_min_size=number\t\tSet the min. RAID5 log check size.\n",
    .tunables = tunables,
    .info = info_block,
    .list = list_block,
    .check = check_block,
};

namespace {

// The method number check_log passes to ztra_bus_call; its reply is read from w->out.
const uint32_t kLogSizeMethod = 3028;
// A null-terminated name list given to ztra_bus_run. check_group asks for children of this same
// name.
const char *const preload[] = {"zmpt_ztvm_volume", nullptr};

// Reports the log of one RAID-5 volume that has one.
int check_log(ztra_bus_walk *w, ObId id, const char *dgname, const char *volname) {
    ZtStatus st = ztra_bus_call(w, id, kLogSizeMethod);
    if (st != 0) return ztra_bus_fail(w, ":4939: PrCallDispatch(): error=%x\n", st);
    // A logsize that is missing or of another type is left at 0 by ztra_find_prop, so with the 64m
    // default it is reported as too small.
    int64_t size = 0;
    if ((st = ztra_find_prop(w->out, "logsize", PS_TYPE_UINT64, &size)) != 0)
        return ztra_bus_fail(w, ":4947: PsFindProperty() get volume fields error = %x\n", st);
    // Compared unsigned, so PASS covers r5_low through r5_high inclusive. A size exactly at
    // r5_high passes, and one unit more is too large.
    uint64_t u = uint64_t(size);
    if (u < uint64_t(r5_low))
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6028: %s VIOLATION:\n\t Disk group (%s) RAID5 volume (%s) has too small RAID5\nlog size (%lld)\n",
                rulename, dgname, volname, (long long)size);
    else if (u <= uint64_t(r5_high))
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6021: %s PASS:\n\tDisk group (%s) RAID5 volume (%s) has reasonable log size (%lld)\n", rulename,
                dgname, volname, (long long)size);
    else
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6027: %s VIOLATION:\n\t Disk group (%s) RAID5 volume (%s) has too large RAID5\n\t log size (%lld)\n",
                rulename, dgname, volname, (long long)size);
    // Releases the call's reply once its size has been read and reported.
    ztra_bus_drop_call(w);
    return 0;
}

// The RAID-5 volumes of one disk group.
int check_group(ztra_bus_walk *w, ObId dgid, const char *dgname) {
    ZtStatus st = ztra_bus_children(w, ZTRA_BUS_VOL, dgid, "zmpt_ztvm_volume");
    if (st != 0) return ztra_bus_fail(w, ":4932: ObGetChildObjects(): error = %x\n", st);
    // Set by any RAID-5 volume, even one whose haslog is neither 0 nor 1 and so prints nothing.
    int raid5 = 0;
    for (uint32_t i = 0; i < w->n[ZTRA_BUS_VOL]; i++) {
        ObId id = w->ids[ZTRA_BUS_VOL][i];
        if ((st = ztra_bus_props(w, ZTRA_BUS_VOL, id)) != 0)
            return ztra_bus_fail(w, ":4935: ObGetProperties() get properties error = %x\n", st);
        PsPropset set = w->sets[ZTRA_BUS_VOL];
        uint32_t type = 0;
        if ((st = ztra_find_prop(set, "type", PS_TYPE_UINT32, &type)) != 0)
            return ztra_bus_fail(w, ":4950: PsFindProperty() get volume type error = %x\n", st);
        if (type == ZTRA_VOL_RAID5) {
            raid5 = 1;
            char volname[ZTRA_NAMELEN];
            if ((st = ztra_find_prop(set, "Name", PS_TYPE_WSTRING, volname)) != 0)
                return ztra_bus_fail(w, ":4949: PsFindProperty() get volume name error = %x\n", st);
            int8_t haslog = 0;  // not a boolean: taken as no log
            if ((st = ztra_find_prop(set, "haslog", PS_TYPE_BOOLEAN, &haslog)) != 0)
                return ztra_bus_fail(w, ":4948: PsFindProperty() get volume haslog error = %x\n", st);
            if (haslog == 1) {
                // check_log's own status is replaced by 7.
                if (check_log(w, id, dgname, volname) != 0) return 7;
            } else if (haslog == 0) {
                volpfmt(stderr, VOLPFMT_PLAIN,
                        ":10892: %s VIOLATION:\n\t Disk group (%s) volume (%s) is RAID5 but has no log.\n\t It is "
                        "recommended that you add a log to this volume.\n",
                        rulename, dgname, volname);
            }
        }
        // Each volume's property set is dropped before the next one is fetched into the same slot.
        ztra_bus_drop_set(w, ZTRA_BUS_VOL);
    }
    // The child id list is released only after the loop, because each pass reads ids from it.
    ztra_bus_drop_ids(w, ZTRA_BUS_VOL);
    // The no-RAID-5 message appears only when not one volume of this group had the RAID-5 type.
    if (!raid5) ztra_bus_no_raid5(dgname);
    return 0;
}

const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8476: " DASHES38 "\n\n"},
    {},
};

}  // namespace

// ztra_bus_run is given the preload list, the heading and check_group, which it calls with each
// disk group's id and name.
int ztra_run_rule(void) { return ztra_bus_run(preload, heading, check_group); }
