// ztra_dg2: the number of online configuration copies of a disk group should
// suit its number of disks. Walks the object bus itself and asks the provider
// for the numbers of configuration and log copies.
#include <stdio.h>

#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_bus.h"

#define DASHES43 "-------------------------------------------"
// The size checks keep each dash row at its stated length, since the row is pasted into message
// text.
static_assert(sizeof DASHES43 == 44, "43 hyphens");
#define DASHES46 "----------------------------------------------"
static_assert(sizeof DASHES46 == 47, "46 hyphens");

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8471: " DASHES43 "\n"},
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6150: This rule checks for disk group configurations in which\n\t\t\tthe disk group has too many or too "
            "few disk group\n\t\t\tconfiguration copies and if the disk group has too\n\t\t\tmany or too few disk "
            "group log copies.\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_dg2",
    .help_topics_no = 7245,
    .help_options_no = 7209,
    .info = info_block,
};

namespace {

// Provider method asked of each disk group; its reply is read for the nconfig and nlog properties.
const uint32_t kCopiesMethod = 2012;
// Object classes handed to ztra_bus_run, ended by a null pointer.
const char *const preload[] = {"zmpt_ztvm_disk", nullptr};

// The pass message shared by the three disk-count tiers of evaluate.
void pass(const char *dgname, uint32_t nconfig, uint32_t nlog, uint32_t ndisks) {
    volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN,
            ":6256:\t This disk group (%s) contains (%d) online\n\t disk config-copies and (%d) online disk logs "
            "and\n\t has (%d) disks which are within the recommended guidelines.\n",
            dgname, int(nconfig), int(nlog), int(ndisks));
}

// Picks one verdict by tier: no configuration and no log copies passes as the default whatever the
// disk count; no disks prints nothing; 1 to 4 disks need at least one copy per disk; 5 to 40 need
// 4; more than 40 need 8.
void evaluate(const char *dgname, uint32_t nconfig, uint32_t nlog, uint32_t ndisks) {
    if (nconfig == 0 && nlog == 0) {
        volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
        volpfmt(stderr, VOLPFMT_PLAIN,
                ":6260:\t This disk group (%s) has the default number\n\t disk config-copy (%d) and disk log (%d)\n",
                dgname, int(nconfig), int(nlog));
    } else if (ndisks == 0) {
        // nothing to compare with
    } else if (ndisks <= 4) {
        // For example, 3 disks with 2 copies is a violation that recommends at least 3, while 3
        // copies or more passes.
        if (nconfig >= ndisks)
            pass(dgname, nconfig, nlog, ndisks);
        else
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":6032: %s VIOLATION:\n\t This disk group (%s) contains (%d) online\n\t disk config-copies and "
                    "(%d) online disk logs but\n\t only (%d) disks. We recommend that you increase the\n\t number of "
                    "config copies to at least %d .\n",
                    rulename, dgname, int(nconfig), int(nlog), int(ndisks), int(ndisks));
    } else if (ndisks <= 40) {
        // The signed cast makes a count at or above 2^31 negative, so it fails; 20 disks with 3
        // copies is a violation, with 4 a pass.
        if (int32_t(nconfig) >= 4) {
            pass(dgname, nconfig, nlog, ndisks);
        } else {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":13592:\t This disk group (%s) contains only (%d) online\n\t disk config-copies and (%d) online "
                    "disk logs but\n\t it contains (%d) disks. We recommend that you\n\t increase the disk "
                    "config-copies to at least 4. \n",
                    dgname, int(nconfig), int(nlog), int(ndisks));
        }
    } else {
        // With 41 disks, 7 copies is a violation and 8 a pass.
        if (int32_t(nconfig) >= 8) {
            pass(dgname, nconfig, nlog, ndisks);
        } else {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":6257:\t This disk group (%s) contains only (%d) online\n\t disk config-copies and (%d) online "
                    "disk logs but\n\t has (%d) disks. We recommend that you increase the\n\t number of disk "
                    "config-copies to at least 8.\n",
                    dgname, int(nconfig), int(nlog), int(ndisks));
        }
    }
}

// One imported disk group: the provider's copy numbers and the disk count.
int check_group(ztra_bus_walk *w, ObId dgid, const char *dgname) {
    // Any failure from here on returns whatever ztra_bus_fail returns for the message and status.
    ZtStatus st = ztra_bus_call(w, dgid, kCopiesMethod);
    if (st != 0) return ztra_bus_fail(w, ":4938: PrCallDispatch() : error=%x\n", st);
    uint32_t nconfig = 0, nlog = 0;
    if ((st = ztra_find_prop(w->out, "nconfig", PS_TYPE_UINT32, &nconfig)) != 0)
        return ztra_bus_fail(w, ":4942: PsFindProperty() get disk group nconfig error = %x\n", st);
    if ((st = ztra_find_prop(w->out, "nlog", PS_TYPE_UINT32, &nlog)) != 0)
        return ztra_bus_fail(w, ":4943: PsFindProperty() get disk group nlog error = %x\n", st);
    // The call's reply is dropped once both numbers are read, before the disk children are listed
    // into the walk.
    ztra_bus_drop_call(w);
    if ((st = ztra_bus_children(w, ZTRA_BUS_DISK, dgid, "zmpt_ztvm_disk")) != 0)
        return ztra_bus_fail(w, ":4932: ObGetChildObjects(): error = %x\n", st);
    // The disk count is the number of disk children the bus returned for this group; zero is
    // passed over silently by evaluate unless both copy counts are zero.
    uint32_t ndisks = w->n[ZTRA_BUS_DISK];
    // Disk ids are only counted, so they are dropped at once.
    ztra_bus_drop_ids(w, ZTRA_BUS_DISK);
    evaluate(dgname, nconfig, nlog, ndisks);
    return 0;
}

const ztra_line heading[] = {
    ZTRA_ROW_RESULTS,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8469: " DASHES46 "\n"},
    {},
};

}  // namespace

// ztra_bus_run is given the preload classes, the heading and check_group, which it calls with each
// group's id and name.
int ztra_run_rule(void) { return ztra_bus_run(preload, heading, check_group); }
