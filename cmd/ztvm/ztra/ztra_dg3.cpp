// ztra_dg3: the configuration copies on disk and the kernel configuration
// log of each disk group must be long enough for the configuration it holds.
// Talks to the configuration daemon directly; no object bus, no tunables.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clntipc.h"
#include "dgops.h"
#include "volfatal.h"
#include "volname.h"
#include "volpfmt.h"
#include "ztra_skel.h"
#include "ztra_vold.h"

static const ztra_line heading[] = {ZTRA_ROW_RESULTS, ZTRA_ROW_DASH58, {}};

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO,
     .fmt = ":6267:\tThis rule checks disk group configurations to verify\n\t\t\tthat the disk group has correct \"on disk "
     "config\" size.\n"},
    {},
};

const ztra_program ztra_prog = {
    .rulename = "ztra_dg3",
    .help_topics_no = 7246,
    .help_options_no = 7210,
    .info = info_block,
};

// Every kind of record, but no id, name or record pass: header-only blocks
// with their counts. 0x10 and 0x1000 are the daemon's own bits.
static constexpr uint32_t kConfigWant = CFG_VOL | CFG_SD | CFG_PLEX | CFG_DM | CFG_INFO | CFG_RVG | CFG_RLINK |
                                        CFG_DCO | CFG_SNAP | CFG_STPOOL | CFG_VSET | CFG_CACHE | 0x10 | 0x1000;
static_assert(kConfigWant == 0x1df09f, "want word of the configuration request");
// Slightly above 2.2: the limit is held and computed in single precision.
static const float kCopyFactor = 2.2f;
static const uint32_t kLogDivisor = 20;

// Record counts of the block that the kernel log must hold, summed in 32 bits.
static uint32_t log_records(const dgcfg *c) {
    return c->cf_nrvg + c->cf_nrlink + c->cf_nvol + c->cf_nplex + c->cf_nsd + c->cf_ndm + c->cf_word520 +
           c->cf_ndco + c->cf_nsnap;
}

static void copy_lines(const dginfo *info, float limit) {
    for (uint32_t k = 0; k < info->di_nconfig; k++) {
        const dgconfiginfo *ci = &info->di_configs[k];
        char disk[sizeof ci->ci_diskname + 1];
        vol_field_copy(disk, ci->ci_diskname, sizeof ci->ci_diskname);
        int len = int32_t(ci->ci_len);
        bool short_copy = float(len) < limit;
        const char *text;
        if (ci->ci_flags & DGCI_DISABLED)
            text = short_copy ? ":6244:\t Disk group (%s) this disabled on disk configuration\n\t copy on disk (%s) is "
                                "length (%d) which is less than\n\t the recomended\n"
                              : ":6245:\t Disk group (%s) this disabled on disk configuration\n\t copy on disk (%s) is "
                                "length (%d) which is within the\n\t recomended\n";
        else if (ci->ci_flags & DGCI_ONLINE)
            text = short_copy ? ":6242:\t Disk group (%s) this active on disk configuration\n\t copy on disk (%s) is "
                                "length (%d) which is less than\n\t the recomended\n"
                              : ":6243:\t Disk group (%s) this active on disk configuration\n\t copy on disk (%s) is "
                                "length (%d) which is within\n\t the recomended\n";
        else
            continue;
        volpfmt(stderr, VOLPFMT_PLAIN, short_copy ? ":5517: %s VIOLATION:\n" : ":5516: %s PASS:\n", rulename);
        volpfmt(stderr, VOLPFMT_PLAIN, text, info->di_name, disk, len);
    }
}

// The kernel log line names the disk and length of the last copy listed;
// a group without copies has none to name.
static void log_line(const dgcfg *c, const dginfo *info, const char *dgname) {
    char disk[sizeof info->di_configs->ci_diskname + 1] = "";
    int len = 0;
    if (info->di_nconfig > 0) {
        const dgconfiginfo *last = &info->di_configs[info->di_nconfig - 1];
        vol_field_copy(disk, last->ci_diskname, sizeof last->ci_diskname);
        len = int32_t(last->ci_len);
    }
    bool short_log = info->loglen < log_records(c) / kLogDivisor;
    volpfmt(stderr, VOLPFMT_PLAIN, short_log ? ":5517: %s VIOLATION:\n" : ":5516: %s PASS:\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN,
            short_log ? ":6246:\t For this disk group (%s), the active on disk\n\t kernel configuration log on disk "
                        "(%s) is of length\n\t (%d) which is less than the recomended.\n"
                      : ":6247:\t For this disk group (%s), the active on disk\n\t kernel configuration log on disk "
                        "(%s) is of\n\t length (%d) which is within the recomended.\n",
            dgname, disk, len);
}

int ztra_run_rule(void) {
    voldsetup();
    dgcfg_all *all = dg_getconfig_all(kConfigWant);
    if (!all) volfatal();
    dgcfg_all_sort(all);
    ztra_print_rows(heading, nullptr);

    int result = 0;
    bool evaluated = false;
    for (uint32_t i = 0; i < all->ca_ndg; i++) {
        const dgcfg *c = dgcfg_all_dg(all, i);
        // Names and ids are fixed fields that need not end in a NUL.
        char name[sizeof c->cf_dg.dg_name + 1], id[sizeof c->cf_dg.dg_id + 1];
        vol_field_copy(name, c->cf_dg.dg_name, sizeof c->cf_dg.dg_name);
        vol_field_copy(id, c->cf_dg.dg_id, sizeof c->cf_dg.dg_id);
        dginfo *info = dg_get_info_id(id);
        if (!info && vol_errno == 67) info = dg_get_info_name(name);
        if (!info) {
            if (vol_errno != 67) {
                free(all);
                volfatal();
            }
            volpfmt(stderr, VOLPFMT_ERROR, ":582:Disk group %s: No such disk group\n", name);
            result = 11;
            continue;
        }
        float limit = float(info->permlen - info->free) * kCopyFactor;
        if (g_diskgroup == nullptr || strcmp(info->di_name, g_diskgroup) == 0) {
            evaluated = true;
            copy_lines(info, limit);
            log_line(c, info, name);
        }
        // Each reply is released once its group is done: none is kept.
        free(info);
    }
    free(all);
    if (!evaluated) {
        if (g_diskgroup)
            volpfmt(stderr, VOLPFMT_ERROR, ":5143:Disk group (%s) is not imported or is not valid.\n", g_diskgroup);
        else
            volpfmt(stderr, VOLPFMT_ERROR, ":5153:No disk group information can be retrieved\n");
        result = -1;
    }
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return result;
}
