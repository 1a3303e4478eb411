// Assignment table file: reader, writer and lock stubs.
#include "volassignfile.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "volfile.h"

namespace ztexport {

namespace {

const char sepstr[] = " \t\n";
const char dash[] = "-";

const char* const kHeader[] = {
    "# Table of Volume Assignment Information.\n",
    "# Any line starting with # is ignored.\n",
    "# Information is stored in the table with the following column\n",
    "# headings:\n",
    "# Volume         disk          volume         Policy         volume\n",
    "# client         group         name           (r,rw,none)    guid\n",
    "# \n",
    "# The fields in the table are  space-separated. \n",
    "# A  '-'  is used to indicate no entry in a field. \n",
    "# This may be used when a field does not apply to the resource.\n",
    "# If volume guid is specified, then disk group/volume name are\n",
    "# ignored if also specified. If volume guid is not specified, then\n",
    "# both disk group and volume must be specified. A '-' is specified\n",
    "# for policy, default value which is rw, is used.\n",
    "#\n",
};

// Policy words in the order they are tried against the start of a field.
const struct {
    const char* word;
    int policy;
} kPolicyWords[] = {
    {"rw", VS_POLICY_RW}, {"none", VS_POLICY_NONE}, {"ro", VS_POLICY_RO},
    {"rr", VS_POLICY_RR}, {"r", VS_POLICY_R},
};

// Copies a field, "-" as empty, cut to max characters.
void put_field(char* dst, const char* src, size_t max) {
    // Only a field that is exactly "-" becomes empty; a field such as "--" or "-x" is kept as
    // written.
    if (strcmp(src, dash) == 0) src = "";
    // strnlen caps the copy at max characters, so dst needs max + 1 bytes; this is why every
    // AssignmentEntry text field is its VS_*LEN plus one.
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int policy_of(const char* f) {
    if (strcmp(f, dash) == 0) return VS_POLICY_UNSET;
    // Each word is matched as a case-insensitive prefix of the field, so order matters. For
    // "read": "rw", "none", "ro" and "rr" fail and "r" matches, giving VS_POLICY_R. "RWX" gives
    // VS_POLICY_RW. With "r" first, every field starting with r would map to r.
    for (const auto& w : kPolicyWords)
        if (strncasecmp(f, w.word, strlen(w.word)) == 0) return w.policy;
    return VS_POLICY_UNSET;
}

const char* policy_word(int p) {
    switch (p) {
    case VS_POLICY_R: return "r";
    case VS_POLICY_NONE: return "none";
    case VS_POLICY_RO: return "ro";
    case VS_POLICY_RR: return "rr";
    // VS_POLICY_RW, VS_POLICY_UNSET and any unknown value are all written as "rw", which matches
    // the rw default that isValidEntry gives to unset policies.
    default: return "rw";
    }
}

// Drops the rest of a physical line.
void skip_rest(FILE* fp) {
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
    }
}

// The open flags of an fopen mode ("r", "w+", "a", ... with "b" or "e"
// anywhere after the first letter), or -1 for a mode fopen would refuse.
int mode_flags(const char* mode) {
    int flags;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return -1;
    }
    // A '+' anywhere after the first letter counts, so "rb+" and "r+b" both open read-write.
    bool plus = strchr(mode + 1, '+') != nullptr;
    if (plus)
        flags |= O_RDWR;
    else
        flags |= mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    // O_CLOEXEC is added for every mode, with or without an 'e' in it.
    return flags | O_CLOEXEC;
}

// The table as a stream, only when a regular file lies at path: a FIFO
// there would block the command for good.
FILE* open_table(const char* path, const char* mode) {
    int flags = mode_flags(mode);
    if (flags < 0) return nullptr;
    int fd = vol_open_kind(path, flags, S_IFREG);
    if (fd < 0) return nullptr;
    FILE* fp = fdopen(fd, mode);
    // When fdopen refuses the mode, nothing else owns the descriptor, so it is closed here.
    if (fp == nullptr) close(fd);
    return fp;
}

}  // namespace

AssignmentTable* vsOpenDataFile(const char* path, const char* mode) {
    // Paths longer than VS_PATHLEN are refused, so the copy into path[VS_PATHLEN + 1] below always
    // fits its terminator.
    if (path == nullptr || mode == nullptr || strlen(path) > VS_PATHLEN) return nullptr;
    AssignmentTable* t = static_cast<AssignmentTable*>(calloc(1, sizeof *t));
    if (t == nullptr) return nullptr;
    t->fp = open_table(path, mode);
    if (t->fp == nullptr) {
        free(t);
        return nullptr;
    }
    memcpy(t->path, path, strlen(path) + 1);
    t->offset = 0;
    t->lock = -1;
    return t;
}

void vsCloseDataFile(AssignmentTable* t) {
    if (t == nullptr) return;
    if (t->fp) fclose(t->fp);
    free(t);
}

int vsGetLine(char* buf, FILE* fp) {
    for (;;) {
        // Read byte by byte so that a NUL inside a line cannot hide its end.
        size_t n = 0;
        int c = 0;
        // At most VS_LINEBUF - 1 (1023) bytes are read, which leaves room for the terminator. A
        // line of 1022 characters plus its newline still fits.
        while (n < VS_LINEBUF - 1 && (c = getc(fp)) != EOF) {
            buf[n++] = char(c);
            if (c == '\n') break;
        }
        buf[n] = '\0';
        // n is 0 only when end of file comes before any byte.
        if (n == 0) return -1;
        // The buffer is full when 1023 bytes arrived and the last is not a newline. A line of
        // exactly 1023 characters with no newline at end of file also counts as too long.
        bool full = n == VS_LINEBUF - 1 && buf[n - 1] != '\n';
        size_t i = 0;
        while (i < n && (buf[i] == ' ' || buf[i] == '\t')) i++;
        // A comment, an empty line, or blanks alone up to the end of the file.
        bool comment = i < n ? buf[i] == '#' || buf[i] == '\n' : !full;
        if (full) {
            skip_rest(fp);
            if (comment) continue;
            return 1;
        }
        if (comment) continue;
        return 0;
    }
}

int parse(char* line, AssignmentEntry* e) {
    memset(e, 0, sizeof *e);
    char* save = nullptr;
    char* f[5];
    for (int i = 0; i < 5; i++) {
        // The fields point into line, which strtok_r has modified; put_field copies them out
        // before the caller's buffer goes away. Runs of separators count as one, so no field can
        // be empty here.
        f[i] = strtok_r(i == 0 ? line : nullptr, sepstr, &save);
        // The memset above means e stays all zero on both error returns.
        if (f[i] == nullptr) return VS_MISSING;
    }
    if (strtok_r(nullptr, sepstr, &save) != nullptr) return VS_TOOMANY;
    put_field(e->client, f[0], VS_CLIENTLEN);
    put_field(e->dg, f[1], VS_NAMELEN);
    put_field(e->vol, f[2], VS_NAMELEN);
    e->policy = policy_of(f[3]);
    put_field(e->guid, f[4], VS_NAMELEN);
    return VS_OK;
}

int isValidEntry(AssignmentEntry* e) {
    if (e->client[0] == '\0') return 0;
    if (e->policy == VS_POLICY_UNSET) e->policy = VS_POLICY_RW;
    // A GUID wins. "c1 dg1 v1 - g1" becomes client c1, guid g1, policy rw, with the disk group and
    // volume cleared.
    if (e->guid[0] != '\0') {
        e->dg[0] = '\0';
        e->vol[0] = '\0';
        return 1;
    }
    return e->dg[0] != '\0' && e->vol[0] != '\0';
}

int vsGetFirstEntry(AssignmentTable* t, AssignmentEntry* e) {
    if (t == nullptr) return VS_END;
    // Resetting the offset makes the reader start again at the top of the file and skip the
    // comment header.
    t->offset = 0;
    return vsGetNextEntry(t, e);
}

int vsGetNextEntry(AssignmentTable* t, AssignmentEntry* e) {
    if (t == nullptr || t->fp == nullptr || e == nullptr) return VS_END;
    // Each read starts at the saved offset, so writes or other reads on the stream in between do
    // not shift it.
    if (fseek(t->fp, t->offset, SEEK_SET) != 0) return VS_END;
    char buf[VS_LINEBUF];
    int r = vsGetLine(buf, t->fp);
    long off = ftell(t->fp);
    if (off < 0) return VS_END;
    // The offset is saved before the result is checked, so after VS_TOOLONG, VS_MISSING,
    // VS_TOOMANY or VS_INVALID the next call goes on with the following line.
    t->offset = off;
    if (r < 0) return VS_END;
    if (r == 1) {
        memset(e, 0, sizeof *e);
        return VS_TOOLONG;
    }
    r = parse(buf, e);
    if (r != VS_OK) return r;
    return isValidEntry(e) ? VS_OK : VS_INVALID;
}

const char* getField(const char* s) { return s[0] ? s : dash; }

int vsWriteNextEntry(AssignmentTable* t, const AssignmentEntry* e) {
    if (t == nullptr || t->fp == nullptr || e == nullptr) return -1;
    if (fseek(t->fp, t->offset, SEEK_SET) != 0) return -1;
    // Empty fields are written as "-" and the policy as a word, so parse can read the line back
    // into the same five fields.
    if (fprintf(t->fp, "%s \t%s \t%s \t%s \t%s\n", getField(e->client), getField(e->dg), getField(e->vol),
                policy_word(e->policy), getField(e->guid)) < 0 ||
        fflush(t->fp) != 0)
        return -1;
    // The flush before ftell makes sure the line has reached the file before the offset behind it
    // is saved for the next write.
    long off = ftell(t->fp);
    if (off < 0) return -1;
    t->offset = off;
    return 0;
}

int vsWriteFirstEntry(AssignmentTable* t, const AssignmentEntry* e) {
    if (t == nullptr || t->fp == nullptr || e == nullptr) return -1;
    t->offset = 0;
    for (const char* line : kHeader)
        if (fputs(line, t->fp) == EOF) return -1;
    if (fflush(t->fp) != 0) return -1;
    // The offset behind the header is saved so that vsWriteNextEntry seeks there and puts the
    // first entry right after it.
    long off = ftell(t->fp);
    if (off < 0) return -1;
    t->offset = off;
    return vsWriteNextEntry(t, e);
}

char* vsTrimStr(char* s) {
    size_t n = strlen(s);
    while (n > 0 && isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = '\0';
    while (*s && isspace(static_cast<unsigned char>(*s))) s++;
    // The returned pointer may lie inside s, so a caller that allocated s must keep the original
    // pointer to free it.
    return s;
}

// This stub always fails and never sets lock.
int vsLockFile(AssignmentTable* t) { return -1; }

int vsUnlockFile(AssignmentTable* t) { return 0; }

}  // namespace ztexport
