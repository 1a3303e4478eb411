// Message formatter: message ids, catalogue lookup and message headers.
#include "volpfmt.h"

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "volfile.h"

const char __mnf__[] = "Message not found!!\n";

namespace {

const nl_catd NO_CATD = (nl_catd)-1;
const char MSG_ROOT[] = "/opt/ZMPT/messages";
const size_t PATHBUF = 513;
const size_t CATNAME_MAX = 256;
const size_t MSGNUM_MAX = 11;

// Process-wide formatter state; see the header for the contract.
int Clocale = 1;
nl_catd catd = NO_CATD;
char *catname = nullptr;
char *fq_catname = nullptr;
char *cat_dir = nullptr;
const char *cat_locale = nullptr;
int SetNumber = 1;
int libztvm_catalog_id = 1;
int libztvm_component = 0;
int libztvm_subcomponent = 0;
char *applabel = nullptr;
// Catalogue name of the last split message id.
char id_catname[CATNAME_MAX + 1];

const char *const catalog_list[] = {
    "ztvm.kmesg", "ztvm.mesg", "ztvmshm", "ztvm.dmesg", "tolm.mesg", "ztvc.mesg", "sds.mesg",
};
const int NCATALOGS = (int)(sizeof(catalog_list) / sizeof(catalog_list[0]));

// These failures happen before anything can be printed through the
// formatter, so they write their fixed line directly and end at once.
[[noreturn]] void out_of_memory_dir() {
    fputs("ZtVM ERROR K-5-2-780 Out of memory\n", stderr);
    exit(127);
}

[[noreturn]] void out_of_memory_name(const char *name) {
    fprintf(stderr, "ZtVM ERROR K-5-2-8901 %s: Out of memory\n", name ? name : "");
    exit(127);
}

const char *severity_word(int severity) {
    switch (severity) {
    case VOLPFMT_ERROR: return "ERROR";
    case VOLPFMT_WARNING: return "WARNING";
    case VOLPFMT_INFO: return "INFO";
    case VOLPFMT_DEBUG: return "DEBUG";
    case VOLPFMT_USAGE: return "INFO";
    default: return "";
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Value of a message number text of len characters: -1 unless it is 1 to 11
// characters long, begins with a digit and its leading digits fit an int.
int parse_msgnum(const char *p, size_t len) {
    if (len < 1 || len > MSGNUM_MAX || !is_digit(p[0]))
        return -1;
    long long v = 0;  // 11 digits fit in 64 bits
    for (size_t i = 0; i < len && is_digit(p[i]); i++)
        v = v * 10 + (p[i] - '0');
    return v > INT_MAX ? -1 : (int)v;
}

// catopen at a path: only a regular file is opened, since catopen would
// block on a FIFO. The catalogue is read through the descriptor that was
// checked, so nothing can be put in its place between check and read.
nl_catd open_catalog(const char *path) {
    int fd = vol_open_kind(path, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (fd < 0)
        return NO_CATD;
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    nl_catd cd = catopen(self, NL_CAT_LOCALE);
    close(fd);
    return cd;
}

}  // namespace

const char *volcat_id_to_name(int id) {
    if (id < 0 || id >= NCATALOGS)
        return "";
    return catalog_list[id];
}

int volcat_name_to_id(const char *name) {
    for (int i = 0; name && i < NCATALOGS; i++)
        if (strcmp(name, catalog_list[i]) == 0)
            return i;
    return NCATALOGS;
}

const char *volget_LC_MESSAGES_dir(void) {
    if (cat_dir)
        return cat_dir;
    const char *loc = setlocale(LC_MESSAGES, nullptr);
    if (!loc || loc[0] == 'C' || strncmp(loc, "en", 2) == 0 || strcmp(loc, "POSIX") == 0 ||
        loc[0] == '\0') {
        cat_locale = nullptr;
        Clocale = 1;
        return nullptr;
    }
    char *dir = nullptr;
    if (asprintf(&dir, "%s/%s/", MSG_ROOT, loc) < 0)
        out_of_memory_dir();
    char *locname = strdup(loc);  // setlocale's result may change later
    if (!locname)
        out_of_memory_dir();
    cat_dir = dir;
    cat_locale = locname;
    Clocale = 0;
    return cat_dir;
}

const char *volsetcatalog(const char *name, int catid, int component, int subcomponent) {
    free(catname);
    catname = nullptr;
    const char *dir = volget_LC_MESSAGES_dir();
    if (dir && name) {
        catname = strdup(name);
        if (!catname)
            out_of_memory_name(name);
        free(fq_catname);
        fq_catname = nullptr;
        if (asprintf(&fq_catname, "%s%s", dir, name) < 0)
            out_of_memory_name(name);
        // A catalogue that does not open leaves catd at the failure value;
        // every lookup then falls back to the built-in texts.
        catd = open_catalog(fq_catname);
    } else {
        catd = NO_CATD;
    }
    SetNumber = 1;
    libztvm_catalog_id = catid;
    libztvm_component = component;
    libztvm_subcomponent = subcomponent;
    return catname;
}

const char *volsetcat(const char *name) {
    return volsetcatalog(name, volcat_name_to_id(name), 0, 0);
}

void volsetcatid(int id) { libztvm_catalog_id = id; }
void volsetcomponent(int component) { libztvm_component = component; }
void volsetsubcomponent(int subcomponent) { libztvm_subcomponent = subcomponent; }

int volsetlabel(const char *label) {
    free(applabel);
    applabel = label ? strdup(label) : nullptr;
    return 1;
}

int setup_i18n(const char *label) {
    setlocale(LC_ALL, "");
    volsetcat("ztvm.mesg");
    volsetlabel(label);
    return 1;
}

void volsetlocale(const char *name) {
    if (!name || name[0] == '\0') {
        if (cat_locale)
            Clocale = 0;
    } else if (strcmp(name, "C") == 0 || strncmp(name, "en", 2) == 0) {
        Clocale = 1;
    } else {
        Clocale = 0;
    }
}

void extract_cat_mid_str(int mode, const char *text, int *num, const char **cat, const char **rest) {
    id_catname[0] = '\0';
    *num = -1;
    *cat = id_catname;
    if (mode == 1)
        *rest = text;
    if (!text)
        return;
    const char *c1 = strchr(text, ':');
    if (!c1)
        return;
    size_t clen = (size_t)(c1 - text);
    if (clen > CATNAME_MAX)
        clen = CATNAME_MAX;
    memcpy(id_catname, text, clen);
    id_catname[clen] = '\0';
    const char *nstart = c1 + 1;
    if (mode == 0) {
        *num = parse_msgnum(nstart, strlen(nstart));
        return;
    }
    const char *c2 = strchr(nstart, ':');
    if (!c2)
        return;  // no second colon: not an id, the whole format is the text
    *rest = c2 + 1;
    *num = parse_msgnum(nstart, (size_t)(c2 - nstart));
}

void vol_getformat(const char *cat, int num, char *path, size_t pathlen, const char *dflt,
                   const char **text, nl_catd *own) {
    if (pathlen)
        path[0] = '\0';
    *own = NO_CATD;
    if (num <= 0 || Clocale == 1) {
        *text = dflt;
        return;
    }
    nl_catd use = catd;
    const char *dir = (cat && cat[0]) ? volget_LC_MESSAGES_dir() : nullptr;
    if (dir && !(catname && strcmp(cat, catname) == 0)) {
        int n = snprintf(path, pathlen, "%s%s", dir, cat);
        if (n >= 0 && (size_t)n < pathlen) {
            use = open_catalog(path);
            if (use == NO_CATD)
                path[0] = '\0';
            else
                *own = use;
        } else if (pathlen) {
            path[0] = '\0';  // does not fit: stay with the program catalogue
        }
    }
    const char *t = nullptr;
    if (use != NO_CATD)
        t = catgets(use, SetNumber, num, dflt);
    if (!t || !t[0])
        t = dflt ? dflt : __mnf__;
    *text = t;
}

const char *gettxt(const char *key, const char *dflt) {
    if (!dflt)
        dflt = __mnf__;
    if (Clocale == 1)
        return dflt;
    int num;
    const char *cat;
    const char *rest;
    extract_cat_mid_str(0, key, &num, &cat, &rest);
    if (num < 1 || !cat[0])
        return dflt;
    char path[PATHBUF];
    const char *text;
    nl_catd own;
    vol_getformat(cat, num, path, sizeof path, dflt, &text, &own);
    if (own == NO_CATD)
        return text;
    // The text lives in the catalogue about to be closed: hand out a copy.
    char *copy = strdup(text);
    catclose(own);
    if (!copy)
        out_of_memory_name(key);
    return copy;
}

int volumivpfmt(FILE *fp, int flags, int catid, int component, int subcomponent, const char *fmt,
                va_list ap) {
    int cls = flags & VOLPFMT_CLASS_MASK;
    int severity = flags & ~VOLPFMT_CLASS_MASK;
    bool header;
    if (cls == VOLPFMT_NOHDR)
        header = false;
    else if (cls == 0)
        header = severity != VOLPFMT_PLAIN;
    else
        header = true;
    bool hdronly = cls == VOLPFMT_HDRONLY;

    int num;
    const char *cat;
    const char *text;
    extract_cat_mid_str(1, fmt, &num, &cat, &text);
    if (!text)
        text = "";

    char path[PATHBUF];
    path[0] = '\0';
    nl_catd own = NO_CATD;
    if (num > 0 && !hdronly)
        vol_getformat(cat, num, path, sizeof path, text, &text, &own);

    int hdrlen = 0;
    if (header && num != -1) {
        const char *label = applabel ? applabel : "";
        if (strncmp(label, "ztvm:", 5) == 0)
            label += 5;
        int packed = (subcomponent << 8) | (component << 4) | catid;
        hdrlen = fprintf(fp, "%s %s %s K-%d-%d-%d ", "ZtVM", label, severity_word(severity), 5,
                         packed, num);
        if (hdronly)
            return hdrlen;
        if (hdrlen < 0) {
            if (own != NO_CATD)
                catclose(own);
            return hdrlen;
        }
    } else if (hdronly) {
        return 0;
    }
    int n = vfprintf(fp, text, ap);
    // Closed only now: the text lives in the catalogue.
    if (own != NO_CATD)
        catclose(own);
    if (n < 0)
        return -1;
    return hdrlen + n;
}

int volumipfmt(FILE *fp, int flags, int catid, int component, int subcomponent, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = volumivpfmt(fp, flags, catid, component, subcomponent, fmt, ap);
    va_end(ap);
    return n;
}

int volvpfmt(FILE *fp, int flags, const char *fmt, va_list ap) {
    return volumivpfmt(fp, flags, libztvm_catalog_id, libztvm_component, libztvm_subcomponent, fmt,
                       ap);
}

int volpfmt(FILE *fp, int flags, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = volvpfmt(fp, flags, fmt, ap);
    va_end(ap);
    return n;
}
