// Rule tunables: registration and the four value sources.
#include "ztra_api.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "die.h"
#include "vol_number.h"
#include "volpfmt.h"

// Zero-filled block (4 bytes for 0), or null after the allocation message.
static void *xmalloc(size_t size) {
    // A zero-byte request still gets a 4-byte block, so null means only that memory ran out, never
    // that nothing was asked for.
    void *p = calloc(1, size ? size : 4);
    if (!p) volpfmt(stderr, VOLPFMT_ERROR, ":734:Memory allocation failure\n");
    return p;
}

// Copies the terminator as well. Returns null after the allocation message when the copy cannot be
// had.
static char *xstrdup(const char *s) {
    size_t n = strlen(s);
    char *c = static_cast<char *>(xmalloc(n + 1));
    if (c) memcpy(c, s, n + 1);
    return c;
}

// True when the tunable's name begins the text name[0..len).
static bool name_matches(const ztra_tuneable *t, const char *name, size_t len) {
    // The test is a prefix match. With vname "size" and the text "size_max" (len 8), vl is 4,
    // which is at most 8, and the first 4 characters agree, so it matches. A word "size_max=5"
    // therefore also sets a tunable named "size". A null vname never matches.
    if (!t->vname) return false;
    size_t vl = strlen(t->vname);
    return vl <= len && strncmp(name, t->vname, vl) == 0;
}

// Starts the rule with an empty tunable list. A null name leaves rule->name as it was.
void ztra_register_rule(ztra_rule *rule, const char *name) {
    if (name) rule->name = xstrdup(name);
    rule->flags |= ZTRA_RULE_REGISTERED;
    rule->ntuneables = 0;
    rule->tuneables = nullptr;
}

// The default goes through getlenarg with zero allowed, so a malformed default ends the program
// with status 2. The new tunable is appended at the tail, so lookup and printing follow
// registration order. If the name copy fails, the block is freed and null is returned.
ztra_tuneable *ztra_register_attributes(ztra_rule *rule, const char *name, const char *dflt) {
    ztra_tuneable *t = static_cast<ztra_tuneable *>(xmalloc(sizeof *t));
    if (!t) return nullptr;
    t->vname = xstrdup(name);
    if (!t->vname) {
        free(t);
        return nullptr;
    }
    // DEFAULT marks a value that came from registration. Each later source clears it when it sets
    // a value.
    t->flags = ZTRA_T_NAME | ZTRA_T_VALUE | ZTRA_T_DEFAULT;
    t->value = getlenarg(dflt, dflt, 1);
    ztra_tuneable **tail = &rule->tuneables;
    while (*tail) tail = &(*tail)->next;
    *tail = t;
    rule->ntuneables++;
    return t;
}

// The order here does not decide precedence; the flags do. parse_attribute never lets a file value
// replace a command-line one, and never lets the defaults file replace a user-file one.
void ztra_set_attributes(ztra_rule *rule, const char *ufile, int argc, char **argv) {
    ztra_get_cmdline_args(rule, argc, argv);
    ztra_get_ufile_attributes(rule, ufile);
    ztra_get_dfile_attributes(rule, ZTRA_DEFAULTS_FILE);
}

void ztra_get_cmdline_args(ztra_rule *rule, int argc, char **argv) {
    for (int i = 0; i < argc && argv[i]; i++) {
        const char *w = argv[i];
        const char *eq = strchr(w, '=');
        const char *colon = strchr(w, ':');
        // Example: "a:b=1" has a ':' before its '=', so the scan stops there, and every later word
        // is skipped even if it is well formed.
        if (!eq || (colon && colon < eq)) return;  // this word and the rest are ignored
        // len is the length of the text before '='. Every tunable whose name is a prefix of that
        // text takes the value, and a malformed value ends the program with status 2.
        size_t len = size_t(eq - w);
        for (ztra_tuneable *t = rule->tuneables; t; t = t->next) {
            if (!name_matches(t, w, len)) continue;
            t->value = getlenarg(eq + 1, eq + 1, 1);
            t->flags &= ~(ZTRA_T_UFILE | ZTRA_T_DFILE | ZTRA_T_DEFAULT);
            t->flags |= ZTRA_T_VALUE | ZTRA_T_CMDLINE;
        }
    }
}

void ztra_get_ufile_attributes(ztra_rule *rule, const char *path) {
    // A null path means no user file. The defaults file is always read, and if it cannot be opened
    // the program ends with status 5.
    if (path) read_default_file(rule, path, ZTRA_T_UFILE);
}

void ztra_get_dfile_attributes(ztra_rule *rule, const char *path) { read_default_file(rule, path, ZTRA_T_DFILE); }

// Applies one kept line to the section state.
static void apply_line(ztra_rule *rule, const char *line, int lineno, uint32_t source, bool *in_section) {
    // Lines are skipped until one reads "[TUNEABLE]" (blanks are already removed, so "[ TUNEABLE
    // ]" counts). Inside the section, a line that begins with the rule name is parsed; for
    // example, rule "r" also takes lines of "r2". Any other line beginning with '[' closes the
    // section, and a later "[TUNEABLE]" reopens it.
    if (!*in_section) {
        if (strcmp(line, "[TUNEABLE]") == 0) *in_section = true;
        return;
    }
    size_t nl = rule->name ? strlen(rule->name) : 0;
    if (rule->name && strncmp(line, rule->name, nl) == 0) parse_attribute(rule, line, lineno, source);
    else if (line[0] == '[') *in_section = false;
}

// Opens a tunables file for reading. The open never blocks (a FIFO would
// wait for a writer for ever), and only a regular file is read: a FIFO or a
// device is refused as a read error of line 1, like a directory.
static FILE *open_tunables_file(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        volpfmt(stderr, VOLPFMT_ERROR, ":653:File %s: Cannot open: %s\n", path, strerror(errno));
        die(5);
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;  // read(2)'s word for an object unfit for reading
    // If fdopen fails, err takes its errno. On both failing paths the descriptor is closed here,
    // because no FILE owns it yet.
    FILE *f = err ? nullptr : fdopen(fd, "r");
    if (!f) {
        if (!err) err = errno;
        close(fd);
        volpfmt(stderr, VOLPFMT_ERROR, ":652:File %s, line %d: Read error: %s\n", path, 1, strerror(err));
        die(5);
    }
    return f;
}

void read_default_file(ztra_rule *rule, const char *path, uint32_t source) {
    FILE *f = open_tunables_file(path);
    size_t cap = 64, len = 0;
    char *buf = static_cast<char *>(xmalloc(cap));
    if (!buf) die(5);  // no line buffer: as unreadable
    int lineno = 1;
    bool in_section = false, in_comment = false;
    int prev = '\n';  // the raw character before the current one
    int c;
    for (;;) {
        c = getc(f);
        bool eol = c == EOF || c == '\n';
        if (!eol && !in_comment) {
            // A '#' starts a comment only at the start of a line or after a blank. "a#b" keeps its
            // '#', while "size=10 # note" becomes "size=10". Blanks are dropped everywhere, so "x,
            // y = 5" is kept as "x,y=5".
            if (c == '#' && (prev == '\n' || prev == ' ' || prev == '\t')) {
                in_comment = true;
            } else if (c != ' ' && c != '\t') {
                // The "+ 1" keeps room for the terminator written at the end of the line.
                if (len + 1 >= cap) {
                    char *nb = static_cast<char *>(realloc(buf, cap + 64));
                    if (!nb) {
                        volpfmt(stderr, VOLPFMT_ERROR, ":780:Out of memory\n");
                        die(5);
                    }
                    buf = nb;
                    cap += 64;
                }
                buf[len++] = char(c);
            }
        }
        if (eol) {
            // A line that is empty after blanks and comments are dropped is not passed on, so it
            // cannot change the section state. A last line without a newline is still applied
            // before the EOF break.
            if (len > 0) {
                buf[len] = '\0';
                apply_line(rule, buf, lineno, source, &in_section);
            }
            len = 0;
            in_comment = false;
            if (c == EOF) break;
            lineno++;
        }
        prev = c;
    }
    if (ferror(f)) {
        // lineno here is the line being read when the error occurred.
        volpfmt(stderr, VOLPFMT_ERROR, ":652:File %s, line %d: Read error: %s\n", path, lineno, strerror(errno));
        die(5);
    }
    free(buf);
    fclose(f);
}

// A kept line reads "<rule>,<name>=<value>", and the tunable name runs from the first comma to the
// '='. The value is parsed before any lookup, so a malformed value ends the program with status 2
// even when no tunable matches. Within one source, a later line replaces an earlier one.
void parse_attribute(ztra_rule *rule, const char *line, int lineno, uint32_t source) {
    const char *eq = strchr(line, '=');
    const char *comma = strchr(line, ',');
    // Without both there is no tunable name: the line is passed over.
    if (!eq || !comma || comma > eq) return;
    voff v = getlenarg(eq + 1, eq + 1, 1);
    const char *name = comma + 1;
    size_t len = size_t(eq - name);
    for (ztra_tuneable *t = rule->tuneables; t; t = t->next) {
        if (!name_matches(t, name, len)) continue;
        if (source == ZTRA_T_DFILE) {
            if (t->flags & (ZTRA_T_CMDLINE | ZTRA_T_UFILE)) continue;
            t->value = v;
            t->flags &= ~ZTRA_T_DEFAULT;
            t->flags |= ZTRA_T_DFILE | ZTRA_T_VALUE;
        } else if (source == ZTRA_T_UFILE) {
            if (t->flags & ZTRA_T_CMDLINE) continue;
            t->value = v;
            t->flags &= ~(ZTRA_T_DEFAULT | ZTRA_T_DFILE);
            t->flags |= ZTRA_T_UFILE | ZTRA_T_VALUE;
        }
    }
}

// The whole text must be a number: an empty text or trailing characters are invalid. errno is
// cleared first so that ERANGE refers only to this call. Negative values, and zero unless zero_ok
// is set, are out of range. Both errors name `shown` and end the program with status 2.
voff getlenarg(const char *text, const char *shown, int zero_ok) {
    char *end = nullptr;
    errno = 0;
    voff v = strtovoff(text, &end, 0, 0);
    if (!end || end == text || *end != '\0') {
        volpfmt(stderr, VOLPFMT_ERROR, ":334:%s: Invalid length specification\n", shown);
        die(2);
    }
    if (errno == ERANGE || v < 0 || (v == 0 && !zero_ok)) {
        volpfmt(stderr, VOLPFMT_ERROR, ":337:%s: Length number is out of range\n", shown);
        die(2);
    }
    return v;
}

// Returns the first valued tunable whose name is a prefix of `name`, and copies its value to *out.
// When nothing matches, *out is left untouched and null is returned.
ztra_tuneable *ztra_get_attributes(ztra_rule *rule, voff *out, const char *name) {
    size_t len = strlen(name);
    for (ztra_tuneable *t = rule->tuneables; t; t = t->next) {
        if ((t->flags & ZTRA_T_VALUE) && name_matches(t, name, len)) {
            *out = t->value;
            return t;
        }
    }
    return nullptr;
}

// rule->flags is left as it is, so ZTRA_RULE_REGISTERED stays set after the list and the name are
// released.
void ztra_free_attributes(ztra_rule *rule) {
    ztra_tuneable *t = rule->tuneables;
    while (t) {
        ztra_tuneable *next = t->next;
        free(t->vname);
        free(t);
        t = next;
    }
    rule->tuneables = nullptr;
    rule->ntuneables = 0;
    free(rule->name);
    rule->name = nullptr;
}

void ztra_print_tune(ztra_rule *rule) {
    if (rule->ntuneables == 0) {
        printf("print_tune(): ntuneables = 0\n");
        return;
    }
    printf("print_tune(): Rule (%s), ntuneables (%d)\n", rule->name ? rule->name : "", int(rule->ntuneables));
    for (ztra_tuneable *t = rule->tuneables; t; t = t->next) {
        if (t->flags & ZTRA_T_NAME) printf("print_tune(): tp->vname (%s)\n", t->vname);
        if (t->flags & ZTRA_T_VALUE) printf("print_tune(): tp->value (%lld)\n", (long long)t->value);
    }
}
