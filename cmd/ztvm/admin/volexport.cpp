// ztexport: manage SAN volume exports. Start-up, options, the keyword table
// and the command's own usage error and die.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "action.h"
#include "clntipc.h"
#include "cmdlog.h"
#include "die.h"
#include "volexport.h"
#include "volfatal.h"
#include "volpfmt.h"

namespace ztexport {

// These are set from -g, -d and -f. The two strings point into argv.
const char* g_diskgroup = nullptr;
const char* g_tabfile = nullptr;
int f_force = 0;

namespace {

// The daemon's diagnostic portal: assignments are served there.
const char R_rendezvous[] = "*diag*";

}  // namespace

// The add, replace and delete handlers differ only in the operation they pass. With -f, each
// passes the forced variant.
int do_add(action* ap, int argc, char** argv) {
    return make_change(ap, argc, argv, f_force ? ASSIGN_OP_FORCE_ADD : ASSIGN_OP_ADD);
}

int do_replace(action* ap, int argc, char** argv) {
    return make_change(ap, argc, argv, f_force ? ASSIGN_OP_FORCE_REPLACE : ASSIGN_OP_REPLACE);
}

int do_delete(action* ap, int argc, char** argv) {
    return make_change(ap, argc, argv, f_force ? ASSIGN_OP_FORCE_DELETE : ASSIGN_OP_DELETE);
}

// This prints the error line and the full usage, then exits with status 1 through die.
void usage() {
    volpfmt(stderr, VOLPFMT_ERROR, ":5446:Incorrect usage\n\n");
    fullusage();
    die(1);
}

void nomem() {
    volpfmt(stderr, VOLPFMT_ERROR, ":734:Memory allocation failure\n");
    die(5);
}

// Maps any status into 1..255: 0, negative values and values above 255 become 255. For example,
// 256 gives 255 rather than wrapping to 0 as an 8-bit exit status, so a failure is never reported
// as success.
int exit_code(int code) { return code >= 1 && code <= 255 ? code : 255; }

void die_code(int code) { die(exit_code(code)); }

}  // namespace ztexport

using ztexport::do_add;
using ztexport::do_replace;
using ztexport::do_delete;
using ztexport::do_list;
using ztexport::do_init;
using ztexport::do_all;
using ztexport::do_set;

// Keyword table; the usage texts are filled in at start-up from the catalogue.
action actions[] = {
    {do_add, "add", nullptr},   {do_replace, "replace", nullptr}, {do_delete, "delete", nullptr},
    {do_list, "list", nullptr}, {do_init, "init", nullptr},       {do_all, "all", nullptr},
    {do_set, "set", nullptr},
};
// This points one past the last action and marks the end of the table that getaction searches.
action* endactions = actions + sizeof actions / sizeof actions[0];

// Clean-up hook called by die() with the status and 0; none is registered.
static void (*fun_cleanup)(int, int) = nullptr;

// fun_cleanup is never set, so die only exits with the given status.
void die(int status) {
    if (fun_cleanup) fun_cleanup(status, 0);
    exit(status);
}

namespace {

struct UsageText {
    const char* key;
    const char* dflt;
};
// In table order; the blanks are part of the texts.
const UsageText kUsage[] = {
    {"ztvm.mesg:5339", "     [-g dg] add     vol[,vol ...] vc[,vc ...] R|RW|RO|RR|NONE "},
    {"ztvm.mesg:5480", "[-f] [-g dg] replace vol[,vol ...] vc[,vc ...] R|RW|RO|RR|NONE "},
    {"ztvm.mesg:5479", "[-f] [-g dg] delete  vol[,vol ...] vc[,vc ...] "},
    {"ztvm.mesg:5482", "[-q] [-g dg]         list    [volume[,volume ...]] "},
    {"ztvm.mesg:5338", "                     init ON|OFF "},
    {"ztvm.mesg:5478", "[-d tabfile] all "},
    {"ztvm.mesg:5481",
     "[-f] [-g dg] set     vol[,vol ...] vc[,vc ...] R|RW|RO|RR|NONE [vc R|RW|RO|RR|NONE ...]"},
};
// kUsage[i] gives the text for actions[i], so the two tables must stay the same length and in the
// same order.
static_assert(sizeof kUsage / sizeof kUsage[0] == sizeof actions / sizeof actions[0],
              "one usage text per keyword");

void init_volassign() {
    options = "";
    purpose = gettxt("ztvm.mesg:5502", "manage san volume exports");
    for (size_t i = 0; i < sizeof kUsage / sizeof kUsage[0]; i++)
        actions[i].a_usage = gettxt(kUsage[i].key, kUsage[i].dflt);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ztexport;
    setlocale(LC_ALL, "");
    volsetcat("ztvm.mesg");
    volsetlabel("ztexport");
    if (argc > 0 && argv[0] != nullptr) {
        const char* slash = strrchr(argv[0], '/');
        progname = slash ? slash + 1 : argv[0];
    } else {
        progname = "ztexport";
    }

    if (!is_command_supported()) {
        volpfmt(stderr, VOLPFMT_ERROR, ":11556: Please execute this operation in global zone\n");
        exit(1);
    }
    init_volassign();

    // The option parser names the command this way in its own diagnostics.
    static char parse_name[] = "ZtVM:export";
    char* argv0 = argc > 0 ? argv[0] : nullptr;
    if (argc > 0) argv[0] = parse_name;
    int c;
    bool bad = false;
    // The "+" stops parsing at the first operand, which leaves the keyword and its arguments to
    // the handler. The loop stops at the first bad option.
    while (!bad && (c = getopt(argc, argv, "+g:fqid:")) != -1) {
        switch (c) {
        case 'g': g_diskgroup = optarg; break;
        case 'd': g_tabfile = optarg; break;
        case 'f': f_force = 1; break;
        case 'q': q_flag = 1; break;
        default: bad = true; break;  // -i, an unknown option, a missing argument
        }
    }
    if (argc > 0) argv[0] = argv0;
    if (bad) ztexport::usage();

    // The portal must be set before vol_check and vol_open connect to the daemon.
    vol_set_rendezvous(R_rendezvous);

    if (optind >= argc) ztexport::usage();
    action* ap = getaction(argv[optind], actions, endactions);
    if (ap == nullptr) ztexport::usage();
    int first = optind + 1;

    // An IPC failure exits with status 3; a failed vol_open goes to volfatal.
    if (vol_check() < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":684:IPC failure: %s\n", vol_strerror(vol_errno));
        exit(3);
    }
    if (vol_open() < 0) volfatal();
    cbr_cmdlog(argc, argv, get_client_id());

    // The handler gets only the words after the keyword. Its return value is ignored, and the
    // command exits 0 unless the handler exits first.
    ap->a_handler(ap, argc - first, argv + first);
    exit(0);
}
