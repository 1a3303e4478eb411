// Decoding of trace records and the printed table.
#include <ctype.h>
#include <limits.h>
#include <string.h>
#include <time.h>

#include "vembrot.h"

// The repeat count is cast from int64_t to long for "%ld", which loses nothing only when long is 8
// bytes.
static_assert(sizeof(long) == 8, "the repeat count prints as a long");

// Indexed by the record's type byte; print_record shows "#typ" for any value from 6 up.
static const char *const type_names[] = {"NReq", "Resp", "MReq", "Atom", "BCast", "Ring"};
static const char *const comp_names[] = {"Clus", "DG", "Obj", "Mesg", "Aggr", "Dbg", "MSel"};

static const char header_line[] =
    "Time      Dir Type  Comp dg,rid            Cmd Err  SrcDstNod MsgID Size OK\n";

// Shown for a time that has no local time (out of range for the calendar).
static const char bad_time[] = "??:??:??";

// Records repeat the column header every this many lines.
enum { HEADER_EVERY = 13 };

// Reads four bytes most significant first, so bytes 00 00 01 02 give 258 on any host.
static uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static uint64_t be64(const unsigned char *p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }

// Reads every field byte by byte at the struct's offsets, so raw needs no alignment. Flags byte 3
// gives sent and ok, and byte 2 gives ok only.
void vembrt_decode(const unsigned char *raw, vembrt_rec *r) {
    r->sent = raw[offsetof(msgtrace_entry, flags)] & 1;
    r->ok = raw[offsetof(msgtrace_entry, flags)] & 2;
    r->type = raw[offsetof(msgtrace_entry, type)];
    r->comp = raw[offsetof(msgtrace_entry, comp)];
    r->cmd = raw[offsetof(msgtrace_entry, cmd)];
    r->err = raw[offsetof(msgtrace_entry, err)];
    r->src = raw[offsetof(msgtrace_entry, src)];
    r->dst = raw[offsetof(msgtrace_entry, dst)];
    r->node = raw[offsetof(msgtrace_entry, node)];
    r->msgid = (int32_t)be32(raw + offsetof(msgtrace_entry, msgid));
    r->size = (int32_t)be32(raw + offsetof(msgtrace_entry, size));
    r->time_sec = (int64_t)be64(raw + offsetof(msgtrace_entry, time_sec));
    r->time_nsec = (int64_t)be64(raw + offsetof(msgtrace_entry, time_nsec));
    r->dg = be32(raw + offsetof(msgtrace_entry, dg));
    r->rid0 = be32(raw + offsetof(msgtrace_entry, rid0));
    r->rid1 = be32(raw + offsetof(msgtrace_entry, rid1));
    r->repeat = (int64_t)be64(raw + offsetof(msgtrace_entry, repeat));
    r->latest_sec = (int64_t)be64(raw + offsetof(msgtrace_entry, latest_sec));
    r->latest_nsec = (int64_t)be64(raw + offsetof(msgtrace_entry, latest_nsec));
    memcpy(r->data, raw + offsetof(msgtrace_entry, data), sizeof r->data);
}

// "%T" of the local time, or the placeholder when there is none.
static void format_time(int64_t sec, char *out, size_t len) {
    struct tm tm;
    time_t t = (time_t)sec;
    // localtime_r fails for a time the calendar cannot hold, and strftime returns 0 when the text
    // does not fit; either case prints the placeholder.
    if (!localtime_r(&t, &tm) || strftime(out, len, "%T", &tm) == 0) snprintf(out, len, "%s", bad_time);
}

// Hundredths of a second, truncated to an int as the column has always shown.
static int hundredths(int64_t nsec) { return (int)(nsec / 10000000); }

static void print_record(FILE *fp, const vembrt_rec *r) {
    char when[64], latest[64], dgrid[40];
    format_time(r->time_sec, when, sizeof when);
    format_time(r->latest_sec, latest, sizeof latest);
    // Three 10-digit values and two separators take 32 characters, so the 40-byte buffer always
    // holds them.
    snprintf(dgrid, sizeof dgrid, "%u:%u.%u", r->dg, r->rid0, r->rid1);
    const char *type = r->type < sizeof type_names / sizeof *type_names ? type_names[r->type] : "#typ";
    const char *comp = r->comp < sizeof comp_names / sizeof *comp_names ? comp_names[r->comp] : "#com";
    fprintf(fp, "%-8s.%02d %s %-5s %-4s %-17s %-3d %-4d %-2d %-2d %-2d  %-5d %-4d %s\n", when,
            hundredths(r->time_nsec), r->sent ? "S" : "R", type, comp, dgrid, (int)r->cmd, (int)r->err,
            (int)r->src, (int)r->dst, (int)r->node, (int)r->msgid, (int)r->size, r->ok ? "+" : "-");
    // The record keeps the first 24 bytes past a 64-byte message header.
    int ndata = 0;
    // Data bytes follow the 64-byte header, so size 80 shows 16 bytes, size 200 is capped at 24,
    // and size 64 or less shows none.
    if (r->size > 64) ndata = r->size - 64 > 24 ? 24 : r->size - 64;
    fputs("   data:", fp);
    for (int i = 0; i < ndata; i++) fprintf(fp, " %02x", r->data[i]);
    fputc('\n', fp);
    fprintf(fp, "   latest_time: %-8s.%02d   count: %ld\n", latest, hundredths(r->latest_nsec),
            (long)r->repeat);
}

// Marker lines print just before the record whose index matches. The header repeats before records
// 13, 26 and so on, so a 30-record table shows it three times.
void vembrt_print_table(FILE *fp, const unsigned char *buf, size_t nrec, long curr, long start) {
    fputs(header_line, fp);
    for (size_t i = 0; i < nrec; i++) {
        // The negative test comes before the cast, so -1 never becomes a huge size_t that some
        // index could match.
        if (curr >= 0 && i == (size_t)curr) fputs("Current record pointer\n", fp);
        if (start >= 0 && i == (size_t)start) fputs("Starting record pointer\n", fp);
        if (i > 0 && i % HEADER_EVERY == 0) fputs(header_line, fp);
        vembrt_rec r;
        vembrt_decode(buf + i * VEMBRT_RECSIZE, &r);
        print_record(fp, &r);
    }
}

// "  -12abc" gives -12, and text with no digits gives 0. An overflowing value saturates to
// LONG_MAX, or to -LONG_MAX when negative.
long vembrt_parse_count(const char *s) {
    while (isspace((unsigned char)*s)) s++;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    long v = 0;
    for (; isdigit((unsigned char)*s); s++) {
        int d = *s - '0';
        // v * 10 + d stays within LONG_MAX exactly when v <= (LONG_MAX - d) / 10, so this test
        // runs before any multiplication that could overflow.
        if (v > (LONG_MAX - d) / 10) {
            v = LONG_MAX;  // saturate: the caller refuses anything this large
            break;
        }
        v = v * 10 + d;
    }
    return neg ? -v : v;
}
