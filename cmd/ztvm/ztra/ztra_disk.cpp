// ztra_disk: disks initialised for the volume manager but in no disk group.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "volpfmt.h"
#include "ztra_client.h"
#include "ztra_skel.h"
#include "ztra_bus.h"

#define DASHES52 "----------------------------------------------------"
static_assert(sizeof DASHES52 == 53, "52 hyphens");

static const ztra_line info_block[] = {
    ZTRA_ROW_DESCRIPTION,
    {.flags = ZTRA_FL_NOHDR, .fmt = ":8464: " DASHES52 "\n\n"},
    {.flags = ZTRA_FL_INFO, .fmt = ":6055: \tThis rule checks for disk which are initialized to VM\n\t\t\tbut are not part of any disk group.\n"},
    {},
};

// Every disk object is read, whatever group it is in; the variants field carries ZTRA_P_REFUSE_G
// and ZTRA_P_NO_G_HELP to match.
const ztra_program ztra_prog = {
    .rulename = "ztra_disk",
    .options = "[-d file]",
    .variants = ZTRA_P_REFUSE_G | ZTRA_P_NO_G_HELP,
    .help_topics_no = 7250,
    .help_options_no = 7214,
    .info = info_block,
};

int ztra_run_rule(void) {
    // The connection opened here is closed both after a failed listing and at the normal end.
    doconnect();
    ztra_bus_walk w = {};
    // All disk objects are listed into slot 0 of the walk, used here as a plain holder rather than
    // a bus level.
    ZtStatus st = DbGetObjects(client_hdb, "zmpt_ztvm_disk", &w.n[0], &w.ids[0]);
    if (st != 0) {
        dodisconnect();
        volpfmt(stderr, VOLPFMT_ERROR, ":4928: DbGetObjects(): error, = %x\n", st);
        // Whatever the failed call left in the walk is released before returning 7.
        ztra_bus_release(&w);
        return 7;
    }
    volpfmt(stderr, VOLPFMT_INFO, ":5511: %s - RESULTS \n", rulename);
    volpfmt(stderr, ZTRA_FL_NOHDR, ":8464: " DASHES52 "\n\n");
    for (uint32_t i = 0; i < w.n[0]; i++) {
        st = ztra_bus_props(&w, 0, w.ids[0][i]);
        // Per-disk failures return whatever ztra_bus_fail returns for the message and status.
        if (st != 0) return ztra_bus_fail(&w, ":4937: ObGetProperties(): get properties error = %x\n", st);
        PsPropset set = w.sets[0];
        PsProperty *p = nullptr;
        st = PsFindProperty(set, "Name", &p);
        if (st != 0) return ztra_bus_fail(&w, ":4941: PsFindProperty() get disk group name error = %x\n", st);
        // The display name is converted only when it is a wide string; any other type leaves it
        // null, and the converted copy is released with free at the end of the iteration.
        char *name = p->ps_type == PS_TYPE_WSTRING ? convert_from_wchar(static_cast<wchar_t *>(p->ps_value)) : nullptr;
        _ZtFree(p, __FILE__, __LINE__);

        st = PsFindProperty(set, "ztvmstate", &p);
        if (st != 0) {
            free(name);
            return ztra_bus_fail(&w, ":6128: PsFindProperty() disk ztvmstate error = %x\n", st);
        }
        // A state of another type reads as 0, which never gives a violation.
        uint32_t state = p->ps_type == PS_TYPE_UINT32 ? *static_cast<uint32_t *>(p->ps_value) : 0;
        _ZtFree(p, __FILE__, __LINE__);

        st = PsFindProperty(set, "dgname", &p);
        if (st != 0) {
            free(name);
            return ztra_bus_fail(&w, ":4940: PsFindProperty() get dgname error = %x\n", st);
        }
        // Copied out before the property is released: the report comes after.
        std::string dgname = p->ps_type == PS_TYPE_STRING ? static_cast<const char *>(p->ps_value) : "";
        _ZtFree(p, __FILE__, __LINE__);

        const char *shown = name ? name : "";  // a name that could not be converted shows empty
        // A disk in any named group passes; one with no group name is a violation only when its
        // state is 6, and other unassigned disks print nothing.
        if (!dgname.empty()) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5516: %s PASS:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5641:\t This disk (%s) is VM initialized and is in\n", shown);
            volpfmt(stderr, VOLPFMT_PLAIN, ":5669:\t disk group (%s)\n", dgname.c_str());
        } else if (state == 6) {
            volpfmt(stderr, VOLPFMT_PLAIN, ":5517: %s VIOLATION:\n", rulename);
            volpfmt(stderr, VOLPFMT_PLAIN,
                    ":6253:\t This disk (%s) is VM initialized but is not assigned to a\n\t disk group. We "
                    "recommend that you assign it to a disk group.\n",
                    shown);
        }
        free(name);
        // The property set is dropped per disk; the id list is released once after the loop.
        ztra_bus_drop_set(&w, 0);
    }
    ztra_bus_release(&w);
    dodisconnect();
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5116:(%s) Done...\n", rulename);
    volpfmt(stderr, VOLPFMT_PLAIN, ":0:\n");
    return 0;
}
