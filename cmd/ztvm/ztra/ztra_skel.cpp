// The rule program skeleton shared by every rule program: start-up, options,
// keywords, help and the run, info, list and check handlers. The program's
// own data come from ztra_prog (ztra_skel.h).
#include "ztra_skel.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "die.h"
#include "volpfmt.h"
#include "ztra_api.h"

// Set in main from ztra_prog before anything prints; an empty text until then.
const char *rulename = "";
// The -g disk group, or null when none was given; a repeated -g must name the same group.
const char *g_diskgroup = nullptr;
const char *d_defaults_file = nullptr;
int verbose = 0;
const char *opt_letters = "";
const char *help_topics = "";
const char *help_options = "";
const char *help_attributes = "";

// Usage lines are filled by init_volrule; help keeps none.
struct action actions[] = {
    {do_run_rule, "run", nullptr},   {do_get_info, "info", nullptr}, {do_list_vars, "list", nullptr},
    {do_check_vars, "check", nullptr}, {do_help, "help", nullptr},
};
// One past the last action, the end bound handed to getaction. init_volrule and main address
// entries by index, so the order run, info, list, check, help must stay.
struct action *endactions = actions + sizeof actions / sizeof actions[0];

// Printed by do_list_vars and do_check_vars when the program gives no list or check rows of its
// own.
const struct ztra_line ztra_list_no_tunables[] = {
    ZTRA_ROW_DEFAULTS,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":4962: This rule does not have any user settable variables\n"},
    {},
};
const struct ztra_line ztra_check_no_tunables[] = {
    ZTRA_ROW_TUNEABLES,
    ZTRA_ROW_DASH58,
    {.flags = ZTRA_FL_INFO, .fmt = ":4962: This rule does not have any user settable variables\n"},
    {},
};

static const char kNoAttributes[] =
    ":5764:Attributes for this command:\n\n This rule does not have any user settable variables.\n";

// The help texts follow one pattern; built once at start from the program's
// name and message numbers. The name holds no "%" (it is the program's own).
static std::string topics_text, options_text;

// The strings are file-level statics, so the c_str pointers kept in help_topics and help_options
// stay valid for the whole run. Reassigning either string afterwards would leave those pointers
// stale. For ztra_spares, numbered 7260, the topics text starts ":7260:Topics for the ztra_spares
// help command:".
static void build_help_texts(void) {
    const ztra_program &p = ztra_prog;
    std::string name = p.rulename;
    topics_text = ":" + std::to_string(p.help_topics_no) + ":Topics for the " +
                  ((p.variants & ZTRA_P_TOPICS_NONAME) ? std::string() : name + " ") +
                  "help command:\nUsage: " + name +
                  " help <topic>\n\n usage          Usage of the command.\n options        Options to the "
                  "command.\n attrs          Attributes for allocation.\n";
    options_text = ":" + std::to_string(p.help_options_no) + ":Options for the " + name + " command:\n\n";
    if (!(p.variants & ZTRA_P_NO_G_HELP)) options_text += " -g diskgroup           set disk group for operation\n";
    options_text += " -d defaultsfile        add defaults from defaultsfile\n";
    help_topics = topics_text.c_str();
    help_options = options_text.c_str();
    help_attributes = p.help_attributes ? p.help_attributes : kNoAttributes;
}

// Takes the program's option table, and the purpose line from the message catalogue under
// ztvm.mesg:5807 with the English text as fallback.
void init_volrule(void) {
    options = ztra_prog.options;
    purpose = gettxt("ztvm.mesg:5807", "Perform volume configuration verfication");
    actions[0].a_usage = "run";
    actions[1].a_usage = "info";
    actions[2].a_usage = "list";
    actions[3].a_usage = "check";
}

// Walks the table up to index i, stopping at the empty terminator. An index past the last tunable
// gives an empty text: with one tunable, ZTRA_ARG_DEFAULT1 prints nothing.
static const char *tunable_default(int i) {
    const ztra_tunable_def *t = ztra_prog.tunables;
    for (int k = 0; t && t[k].name; k++)
        if (k == i) return t[k].dflt;
    return "";
}

// Any other argument kind, an unset slot included, yields an empty text; a null disk group name
// prints as empty.
static const char *arg_text(enum ztra_arg a, const char *dgname) {
    switch (a) {
    case ZTRA_ARG_RULENAME: return rulename;
    case ZTRA_ARG_DEFAULT0: return tunable_default(0);
    case ZTRA_ARG_DEFAULT1: return tunable_default(1);
    case ZTRA_ARG_DGNAME: return dgname ? dgname : "";
    default: return "";
    }
}

// Stops at the first row with no format, the {} terminator; a null table prints nothing.
void ztra_print_rows(const struct ztra_line *rows, const char *dgname) {
    for (const ztra_line *l = rows; l && l->fmt; l++)
        // Formats are the program's own constant texts; unused arguments are ignored.
        volpfmt(stderr, l->flags, l->fmt, arg_text(l->args[0], dgname), arg_text(l->args[1], dgname),
                arg_text(l->args[2], dgname));
}

// Frames the rows with a blank line before them and, unless no_close is nonzero, one after.
void ztra_print_block(const struct ztra_line *body, int no_close) {
    volpfmt(stderr, ZTRA_FL_PLAIN, ":0:\n");
    ztra_print_rows(body, nullptr);
    if (!no_close) volpfmt(stderr, ZTRA_FL_PLAIN, ":0:\n");
}

// The order matters. The rule is registered first, then every tunable's default. Next the defaults
// file and the argument words are applied, and only then is each value read into its voff.
void ztra_resolve_tunables(struct ztra_rule *rule, int argc, char **argv) {
    ztra_register_rule(rule, rulename);
    const ztra_tunable_def *t = ztra_prog.tunables;
    for (int k = 0; t && t[k].name; k++) ztra_register_attributes(rule, t[k].name, t[k].dflt);
    ztra_set_attributes(rule, d_defaults_file, argc, argv);
    for (int k = 0; t && t[k].name; k++) ztra_get_attributes(rule, t[k].value, t[k].name);
}

// Tunables that the check divides by, or otherwise cannot take every value,
// carry bounds; a value outside ends the run before the check connects.
static void check_bounds(struct ztra_rule *rule) {
    // Stops at the first tunable that is bounded and lies outside min..max, printing its value and
    // exiting with status 2. With min_disk_spare_ratio=0 the message begins "0:". Unbounded
    // tunables pass untouched.
    for (const ztra_tunable_def *t = ztra_prog.tunables; t && t->name; t++) {
        voff v = *t->value;
        if (!t->bounded || (v >= t->min && v <= t->max)) continue;
        char text[32];
        snprintf(text, sizeof text, "%lld", (long long)v);
        volpfmt(stderr, VOLPFMT_ERROR, ":337:%s: Length number is out of range\n", text);
        ztra_free_attributes(rule);
        die(2);
    }
}

// A program's own run handler takes over completely. Otherwise the tunables are resolved, and when
// range_msg is set the first tunable alone is held to range_min..range_max (exit range_status).
// Then check_bounds runs, and a nonzero ztra_run_rule result becomes exit status 7.
int do_run_rule(struct action *ap, int argc, char **argv) {
    if (ztra_prog.run) return ztra_prog.run(ap, argc, argv);
    if (verbose) volpfmt(stderr, VOLPFMT_PLAIN, ":5117:(%s) Start...\n", rulename);
    const ztra_tunable_def *t = ztra_prog.tunables;
    if (!t || !t[0].name) {
        // Without tunables no tunable code runs: run words and -d are ignored.
        if (ztra_run_rule() != 0) die(7);
        return 0;
    }
    ztra_rule rule;
    memset(&rule, 0, sizeof rule);
    ztra_resolve_tunables(&rule, argc, argv);
    if (ztra_prog.range_msg) {
        voff v = *t[0].value;
        // For volume_redundancy=3 this prints the program's range message with 3 and exits with
        // status 255.
        if (v < ztra_prog.range_min || v > ztra_prog.range_max) {
            volpfmt(stderr, VOLPFMT_INFO, ztra_prog.range_msg, (long long)v);
            ztra_free_attributes(&rule);
            die(ztra_prog.range_status);
        }
    }
    check_bounds(&rule);
    int result = ztra_run_rule();
    ztra_free_attributes(&rule);
    if (result != 0) die(7);
    return 0;
}

int do_get_info(struct action *ap, int argc, char **argv) {
    if (ztra_prog.do_info) return ztra_prog.do_info(ap, argc, argv);
    // ZTRA_P_INFO_OPEN leaves off the closing blank line.
    ztra_print_block(ztra_prog.info, ztra_prog.variants & ZTRA_P_INFO_OPEN);
    return 0;
}

int do_list_vars(struct action *ap, int argc, char **argv) {
    if (ztra_prog.do_list) return ztra_prog.do_list(ap, argc, argv);
    ztra_print_block(ztra_prog.list ? ztra_prog.list : ztra_list_no_tunables, 0);
    return 0;
}

int do_check_vars(struct action *ap, int argc, char **argv) {
    if (ztra_prog.do_check) return ztra_prog.do_check(ap, argc, argv);
    ztra_print_block(ztra_prog.check ? ztra_prog.check : ztra_check_no_tunables, 0);
    return 0;
}

// With no topic the topics list prints, and "attributes" and "attrs" name the same topic. An
// unknown topic prints an error, a blank usage line and then the topics list, still returning 0.
int do_help(struct action *ap, int argc, char **argv) {
    const char *topic = argc > 0 ? argv[0] : nullptr;
    if (!topic) {
        volpfmt(stderr, VOLPFMT_PLAIN, help_topics, "");
    } else if (strcmp(topic, "usage") == 0) {
        fullusage();
    } else if (strcmp(topic, "options") == 0) {
        volpfmt(stderr, VOLPFMT_PLAIN, help_options, "");
    } else if (strcmp(topic, "attributes") == 0 || strcmp(topic, "attrs") == 0) {
        volpfmt(stderr, VOLPFMT_PLAIN, help_attributes, "");
    } else {
        volpfmt(stderr, VOLPFMT_ERROR, ":1104:Unrecognized help topic\n");
        volpfmt(stderr, VOLPFMT_USAGE | VOLPFMT_NOHDR, ":0:\n\n");
        volpfmt(stderr, VOLPFMT_PLAIN, help_topics, "");
    }
    return 0;
}

int main(int argc, char **argv) {
    setlocale(LC_ALL, "");
    rulename = ztra_prog.rulename;
    opt_letters = ztra_prog.opt_letters;
    std::string label = std::string("ztra:") + rulename;
    volsetcat("ztvm.mesg");
    volsetlabel(label.c_str());
    init_volrule();
    build_help_texts();
    // The root check comes before option parsing, so even -h needs root.
    if (geteuid() != 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":3299: program must be run by root\n");
        die(1);
    }
    // An empty argument vector (which the kernel may hand over as one empty
    // word) still gives a name for the usage lines.
    const char *arg0 = argc > 0 && argv[0] && argv[0][0] ? argv[0] : rulename;
    const char *slash = strrchr(arg0, '/');
    // The usage lines name the program by its last path part: /usr/lib/x/ztra_spares gives
    // ztra_spares.
    progname = slash ? slash + 1 : arg0;
    if (argc < 1) {
        volpfmt(stderr, VOLPFMT_ERROR, ":693:Incorrect usage\n");
        usage();
        die(2);
    }

    std::string letters = std::string("+") + opt_letters;  // POSIX mode: stop at the keyword
    bool help = false;
    int c;
    // The loop ends at the first -h or -H, so options after it are not examined.
    while (!help && (c = getopt(argc, argv, letters.c_str())) != -1) {
        switch (c) {
        case 'v': verbose = 1; break;
        case 'd': d_defaults_file = optarg; break;
        case 'h':
        case 'H': help = true; break;
        case 'g':
            if (!(ztra_prog.variants & ZTRA_P_REFUSE_G)) {
                if (!g_diskgroup) {
                    g_diskgroup = optarg;
                } else if (strcmp(g_diskgroup, optarg) != 0) {
                    volpfmt(stderr, VOLPFMT_ERROR, ":4930: Multiple disk groups cannot be specified\n");
                    usage();
                    die(1);
                }
                break;
            }
            [[fallthrough]];
        default:
            if (ztra_prog.variants & ZTRA_P_STRICT_USAGE) volpfmt(stderr, VOLPFMT_ERROR, ":693:Incorrect usage\n");
            usage();
            die(2);
        }
    }
    if (help) {
        // An empty argument list makes do_help print the topics list.
        do_help(&actions[4], 0, argv + argc);
        die(0);
    }
    if (optind >= argc) {
        volpfmt(stderr, VOLPFMT_ERROR, ":693:Incorrect usage\n");
        usage();
        die(2);
    }
    struct action *ap = getaction(argv[optind], actions, endactions);
    if (!ap) {
        if (ztra_prog.variants & ZTRA_P_STRICT_USAGE) fullusage();
        else usage();
        die(2);
    }
    // The handler sees only the words after the keyword. Its return value is ignored, and the
    // program exits 0 unless the handler exits itself.
    ap->a_handler(ap, argc - optind - 1, argv + optind + 1);
    die(0);
}
