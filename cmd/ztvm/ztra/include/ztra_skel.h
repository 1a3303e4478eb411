// The rule program skeleton: main, options, the keywords run, info, list,
// check and help, help topics and exit statuses live in the framework. A rule
// program is one source file that defines
//   - `ztra_prog`, its data (below), and
//   - `ztra_run_rule`, its check (0: evaluated; 7: could not be evaluated).
// Everything else (names, texts, tunables, variants) is data in `ztra_prog`.
//
// Process-wide state set by the skeleton and read by the checks: rulename,
// g_diskgroup, d_defaults_file, verbose (globals below).
#pragma once

#include <stddef.h>

#include "action.h"
#include "vol_types.h"
#include "volpfmt.h"

// Arguments a block line takes, in order (printed with %s).
enum ztra_arg {
    ZTRA_ARG_END = 0,
    ZTRA_ARG_RULENAME,  // rulename
    ZTRA_ARG_DEFAULT0,  // built-in default text of the first tunable
    ZTRA_ARG_DEFAULT1,  // ... of the second
    ZTRA_ARG_DGNAME,    // the disk group name (rows printed per disk group; empty elsewhere)
};

// The dash line most blocks share, 58 hyphens.
#define ZTRA_DASHES58 "----------------------------------------------------------"
static_assert(sizeof ZTRA_DASHES58 == 59, "58 hyphens");

// volpfmt flag classes of report lines.
inline constexpr int ZTRA_FL_INFO = VOLPFMT_INFO;                   // titles: header with the label
inline constexpr int ZTRA_FL_NOHDR = VOLPFMT_NOHDR | VOLPFMT_INFO;  // dash lines, headerless texts (0x23)
inline constexpr int ZTRA_FL_PLAIN = VOLPFMT_PLAIN;                 // findings, the empty lines

// One message of an info, list or check block; a row with a null `fmt`
// ends the block.
struct ztra_line {
    int flags = 0;                 // ZTRA_FL_*
    const char *fmt = nullptr;     // complete formatter message
    enum ztra_arg args[3] = {};
};

// Rows that begin most blocks and reports: the titles with the program name
// and the common 58-hyphen dash line ":8462:"; the title of a volume rule's
// note on a group without the volumes it looks at.
inline constexpr ztra_line ZTRA_ROW_DESCRIPTION = {
    .flags = ZTRA_FL_INFO, .fmt = ":5510: %s - DESCRIPTION\n", .args = {ZTRA_ARG_RULENAME}};
inline constexpr ztra_line ZTRA_ROW_RESULTS = {
    .flags = ZTRA_FL_INFO, .fmt = ":5511: %s - RESULTS \n", .args = {ZTRA_ARG_RULENAME}};
inline constexpr ztra_line ZTRA_ROW_DEFAULTS = {
    .flags = ZTRA_FL_INFO, .fmt = ":5512: %s - TUNEABLES default values\n", .args = {ZTRA_ARG_RULENAME}};
inline constexpr ztra_line ZTRA_ROW_TUNEABLES = {
    .flags = ZTRA_FL_INFO, .fmt = ":5513: %s - TUNEABLES\n", .args = {ZTRA_ARG_RULENAME}};
inline constexpr ztra_line ZTRA_ROW_DASH58 = {.flags = ZTRA_FL_NOHDR, .fmt = ":8462: " ZTRA_DASHES58 "\n"};
inline constexpr ztra_line ZTRA_ROW_INFO_TITLE = {
    .flags = ZTRA_FL_PLAIN, .fmt = ":5514: %s INFO:\n", .args = {ZTRA_ARG_RULENAME}};

// One tunable. Optional bounds: when `bounded`, a resolved value outside
// [min, max] ends the run with ":337:<value>: Length number is out of range"
// and status 2 before the check runs. A row without bounds has none.
struct ztra_tunable_def {
    const char *name = nullptr;   // tunable name (null ends the table)
    const char *dflt = nullptr;   // built-in default text (size syntax)
    voff *value = nullptr;        // the program's resolved-value variable
    bool bounded = false;
    voff min = 0, max = 0;
};

// Variants of the skeleton.
inline constexpr unsigned ZTRA_P_REFUSE_G = 0x1;       // -g is a usage error (status 2)
inline constexpr unsigned ZTRA_P_NO_G_HELP = 0x2;      // the options help has no -g line
inline constexpr unsigned ZTRA_P_STRICT_USAGE = 0x4;   // "Incorrect usage" before the short usage on a
                                                       // bad option, the full usage for an unknown keyword
inline constexpr unsigned ZTRA_P_TOPICS_NONAME = 0x8;  // the topics' first line names no program
inline constexpr unsigned ZTRA_P_INFO_OPEN = 0x10;     // the info block has no closing empty line

// A program's data, written with designated initializers; what is left out
// takes the default below.
struct ztra_program {
    const char *rulename = "";            // "ztra_" and the rule word
    const char *opt_letters = "vg:d:hH";  // for getopt (without the leading "+")
    const char *options = "[-g diskgroup] [-d file]";  // synopsis in the usage line
    unsigned variants = 0;                // ZTRA_P_*
    int help_topics_no = 0;               // message numbers of the help texts
    int help_options_no = 0;
    const char *help_attributes = nullptr;  // full message; null: the "no user settable variables" text
    const struct ztra_tunable_def *tunables = nullptr;  // null-name terminated, or null
    const struct ztra_line *info = nullptr;   // block bodies (between the empty lines)
    const struct ztra_line *list = nullptr;   // null: the standard no-tunables body
    const struct ztra_line *check = nullptr;  // null: the standard no-tunables body
    // Optional replacements of keyword handlers (null: the skeleton's).
    action_handler run = nullptr, do_info = nullptr, do_list = nullptr, do_check = nullptr;
    // Range test of the run handler on the first tunable (when range_msg is
    // set): a value outside [range_min, range_max] prints range_msg with the
    // value (%lld, VOLPFMT_INFO) and ends with status range_status.
    const char *range_msg = nullptr;
    voff range_min = 0, range_max = 0;
    int range_status = 0;
};

extern const struct ztra_program ztra_prog;  // supplied by the rule program
int ztra_run_rule(void);                     // supplied by the rule program

extern const char *rulename;
extern const char *g_diskgroup;
extern const char *d_defaults_file;
extern int verbose;
extern const char *opt_letters;
extern const char *help_topics;
extern const char *help_options;
extern const char *help_attributes;

// Standard block bodies of a program without tunables.
extern const struct ztra_line ztra_list_no_tunables[];
extern const struct ztra_line ztra_check_no_tunables[];

void init_volrule(void);
int do_run_rule(struct action *ap, int argc, char **argv);
int do_get_info(struct action *ap, int argc, char **argv);
int do_list_vars(struct action *ap, int argc, char **argv);
int do_check_vars(struct action *ap, int argc, char **argv);
int do_help(struct action *ap, int argc, char **argv);

// Registers the rule and its tunables, applies the run words, the -d file and
// the defaults file and copies the values into the program's variables (run
// steps 2 to 5). The caller releases *rule with ztra_free_attributes.
struct ztra_rule;
void ztra_resolve_tunables(struct ztra_rule *rule, int argc, char **argv);
// Prints a block framed by empty lines (the closing one unless no_close).
void ztra_print_block(const struct ztra_line *body, int no_close);
// Prints rows up to the ending {} row; ZTRA_ARG_DGNAME takes dgname (null: "").
void ztra_print_rows(const struct ztra_line *rows, const char *dgname);
