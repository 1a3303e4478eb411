// Keyword lookup and the two usage texts of every command.
#include "action.h"

#include <stdio.h>
#include <string.h>

#include "volpfmt.h"

// Searches [first, end) in order for the first entry whose keyword equals kw, skipping entries
// that have none. A null first, or no match, gives null.
struct action *getaction(const char *kw, struct action *first, struct action *end) {
    for (struct action *ap = first; ap && ap < end; ap++)
        if (ap->a_keyword && strcmp(ap->a_keyword, kw) == 0)
            return ap;
    return nullptr;
}

// Short form: one usage line and a pointer to the detailed help.
void usage(void) {
    volpfmt(stderr, VOLPFMT_USAGE, ":1443:\n    Usage: %s %s keyword arg ...\n", progname, options);
    volpfmt(stderr, VOLPFMT_NOHDR | VOLPFMT_INFO, ":4841:For detailed help use: %s -H | help\n",
            progname);
}

// Long form: the purpose, the usage line, then the a_usage line of each entry in actions that has
// one.
void fullusage(void) {
    volpfmt(stderr, VOLPFMT_INFO, ":9632:\n%s - %s\n\n", progname, purpose);
    volpfmt(stderr, VOLPFMT_NOHDR | VOLPFMT_INFO, ":1443:\n    Usage: %s %s keyword arg ...\n",
            progname, options);
    volpfmt(stderr, VOLPFMT_PLAIN, ":912:Recognized keywords:\n");
    for (struct action *ap = actions; ap < endactions; ap++)
        if (ap->a_usage)
            volpfmt(stderr, VOLPFMT_PLAIN, ":0:    %s\n", ap->a_usage);
}
