// Rule tunables: registration and resolution of name=value run words, the
// user file (-d), the defaults file "/etc/default/ztra" and built-in defaults.
//
// A ztra_rule is a zero-filled local of the run handler; everything hanging
// off it is owned by it and released by ztra_free_attributes. Invalid values
// end the program (status 2), unreadable files too (status 5), through die.
#pragma once

#include <stdint.h>

#include "vol_types.h"

#define ZTRA_DEFAULTS_FILE "/etc/default/ztra"

#define ZTRA_RULE_REGISTERED 0x1

#define ZTRA_T_NAME 0x2
#define ZTRA_T_VALUE 0x4
#define ZTRA_T_CMDLINE 0x10
#define ZTRA_T_UFILE 0x20
#define ZTRA_T_DFILE 0x40
#define ZTRA_T_DEFAULT 0x80

struct ztra_tuneable {
    uint32_t flags;
    char *vname;
    voff value;
    struct ztra_tuneable *next;
};

struct ztra_rule {
    uint32_t flags;
    char *name;
    uint32_t ntuneables;
    struct ztra_tuneable *tuneables;
};

void ztra_register_rule(struct ztra_rule *rule, const char *name);
// Null when memory runs out (after ":734:Memory allocation failure").
struct ztra_tuneable *ztra_register_attributes(struct ztra_rule *rule, const char *name, const char *dflt);
void ztra_set_attributes(struct ztra_rule *rule, const char *ufile, int argc, char **argv);
void ztra_get_cmdline_args(struct ztra_rule *rule, int argc, char **argv);
void ztra_get_ufile_attributes(struct ztra_rule *rule, const char *path);
void ztra_get_dfile_attributes(struct ztra_rule *rule, const char *path);
void read_default_file(struct ztra_rule *rule, const char *path, uint32_t source);
void parse_attribute(struct ztra_rule *rule, const char *line, int lineno, uint32_t source);
voff getlenarg(const char *text, const char *shown, int zero_ok);
// First tunable with a value whose name begins the asked name; its value is
// copied to *out. Null (and *out untouched) when none qualifies.
struct ztra_tuneable *ztra_get_attributes(struct ztra_rule *rule, voff *out, const char *name);
void ztra_free_attributes(struct ztra_rule *rule);
void ztra_print_tune(struct ztra_rule *rule);
