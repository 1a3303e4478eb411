// Disk group set-up for commands.
#include <stdio.h>
#include <string.h>

#include "dgops.h"
#include "dgsup.h"
#include "die.h"
#include "vol_error.h"
#include "volfatal.h"
#include "volpfmt.h"
#include "volrecget.h"
#include "volreqblk.h"
#include "voldctl.h"

// Set only after a dgsetup has read the group record; dgreconnect reads the id and name through
// it, so it needs one successful dgsetup first.
struct dgrec* global_dgrec = nullptr;

// One buffer for every call: each dgsetup overwrites it, so a pointer returned by an earlier call
// then shows the newer group.
static struct dgrec dgsetup_buf;

struct dgrec* dgsetup(const char* name, int san) {
    const char* dg = dgchoose(name);
    if (!dg) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5466:Unable to determine default disk group\n");
        die(9);
    }
    if (strcmp(dg, "nodg") == 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5455:Operation requires a disk group\n");
        die(9);
    }
    int rc = dg_set_current_id(dg);
    // The by-name retry runs only when the id lookup fails with error 67 and the name is at most
    // 31 characters; its result replaces rc.
    if (rc < 0 && vol_errno == 67 && strlen(dg) <= 31) rc = dg_set_current(dg);
    if (rc < 0) {
        if (vol_errno == 67) {
            volpfmt(stderr, VOLPFMT_ERROR, ":607:Diskgroup %s not found\n", dg);
            die(9);
        }
        // Going on would leave the previous group selected and act on it.
        volfatal();
    }
    // global_dgrec moves only after the record is read, so a failed dg_get ends the program with
    // it still on the previous record.
    if (dg_get(&dgsetup_buf) < 0) volfatal();
    global_dgrec = &dgsetup_buf;
    bool is_san = (dgsetup_buf.dg_flags & DG_FLAG_SAN) != 0;
    if (san == 1 && !is_san) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5347: SAN dg must be specified\n");
        die(9);
    }
    if (san == 0 && is_san) {
        volpfmt(stderr, VOLPFMT_ERROR, ":5346: SAN dg can not be specified\n");
        die(9);
    }
    return &dgsetup_buf;
}

void dgreconnect(void) {
    // One byte longer than the fixed-width fields, so a full id or name still gets a terminator.
    char id[sizeof global_dgrec->dg_id + 1];
    char name[sizeof global_dgrec->dg_name + 1];
    memcpy(id, global_dgrec->dg_id, sizeof global_dgrec->dg_id);
    id[sizeof id - 1] = '\0';
    memcpy(name, global_dgrec->dg_name, sizeof global_dgrec->dg_name);
    name[sizeof name - 1] = '\0';
    if (dg_set_current_id(id) >= 0) return;
    if (vol_errno == 67)
        volpfmt(stderr, VOLPFMT_ERROR, ":578:Disk group %s: Disk group no longer accessible\n", name);
    else
        volpfmt(stderr, VOLPFMT_ERROR, ":574:Disk group %s: Cannot reconnect: %s\n", name, vol_strerror(vol_errno));
    volfatalexit();
}

uint32_t supports_activation_policies(void) {
    uint32_t answer[VOLCLUST_DGPOLICIES_SIZE / sizeof(uint32_t) + 1];
    memset(answer, 0, sizeof answer);
    if (volclust_get_dgpolicies(answer) < 0) return 0;
    return answer[0];
}
