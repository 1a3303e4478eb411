// Keyword table, usage and the global-zone test.
//
// Each program defines its keyword table `actions` and `endactions` (the
// position just behind its last entry) and fills `progname`, `options` and
// `purpose` (defined by this library, initially "") before it parses its
// command line. The functions below only read them and keep no state.
#pragma once

struct action;
typedef int (*action_handler)(struct action *ap, int argc, char **argv);

struct action {
    action_handler a_handler;  // called with the entry and the words after the keyword
    const char *a_keyword;     // matched exactly, case-sensitive
    const char *a_usage;       // usage line listed by fullusage; null: not listed
};

extern struct action actions[];   // supplied by the program
extern struct action *endactions; // supplied by the program
extern const char *progname;      // base name of argv[0]
extern const char *options;       // option synopsis for the usage line
extern const char *purpose;       // one-line description for fullusage

// First entry of [first, end) whose keyword equals kw, or null.
struct action *getaction(const char *kw, struct action *first, struct action *end);
// Short usage on stderr; returns (the caller ends the program).
void usage(void);
// Full usage on stderr: purpose, usage line, recognised keywords.
void fullusage(void);
// 1 when the command may run here (release before "5.10" as text, or the
// directory "/etc/zt/reconfig.d" can be opened), else 0.
int is_command_supported(void);
