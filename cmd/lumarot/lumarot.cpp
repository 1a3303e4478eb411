// lumarot: rotates the columns of a RAID-5 volume in place, stripe by stripe,
// with one I/O thread per column and a recovery log that makes every stripe
// restartable.
#include "lumarot.h"

#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "column.h"
#include "cpus.h"
#include "log.h"
#include "volfile.h"

const char* prog = "lumarot";
int debug = 0;
long blksz = 512;
int global_suw = 0;

static int stripe_unit = 32;
static int length = -1;  // -l has no default
static const char* logfile = nullptr;

[[noreturn]] static void usage() {
    fprintf(stderr, "Usage: %s PARAMS ... FILENAME-OFFSET PAIRS ...\n", prog);
    fputs("  -s strip-unit_size\tin blocks\n", stderr);
    fputs("  -b block-size\tblocksize for the devices or files\n", stderr);
    fputs("  -l column-length\tin blocks\n", stderr);
    fputs("  -f log_file\n", stderr);
    fputs("  filename1 offset1 ... filenameN offsetN\n", stderr);
    fputs("\nOffsets (in blocks) are skipped in the file before\n", stderr);
    fputs("reaching the first stripe unit.\n", stderr);
    exit(2);
}

// Signed, automatic base, the whole text consumed. 0 ok, -1 not a number,
// -2 a number outside the 32-bit range the log header and columns hold.
static int to_int(const char* s, int* out) {
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, 0);
    if (end == s || *end != '\0') return -1;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return -2;
    *out = (int)v;
    return 0;
}

static void option_number(int letter, const char* arg, int* out) {
    int rc = to_int(arg, out);
    if (rc == -2) fprintf(stderr, "Value of -%c out of range: %s\n", letter, arg);
    if (rc != 0) usage();
}

// The largest unit the run accepts: what one read or write moves at most
// (Linux stops every transfer at INT_MAX rounded down to a page). A larger
// unit would need its log writes and replay reads split, and a unit that
// large is far beyond any real stripe unit, so it is refused at the start.
static long long max_unit() {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) page = 4096;
    return (long long)INT_MAX & ~((long long)page - 1);
}

static void stripe_forward(column_ctl* cols, int ncol, int k) {
    for (int i = 0; i < ncol; i++)
        if (column_forward(&cols[i], k) != 0) exit(1);
}

static void stripe_back(column_ctl* cols, int ncol, int k) {
    for (int i = 0; i < ncol; i++)
        if (column_back(&cols[i], k) != 0) exit(1);
}

// Waits for every column's request in order; a unit not wholly moved ends
// the run.
static void stripe_wait(column_ctl* cols, int ncol, bool writing) {
    for (int i = 0; i < ncol; i++) {
        column_iowait(&cols[i]);
        if (column_iostat(&cols[i]) != global_suw) column_fail(&cols[i], i, writing);
    }
}

// First half of a stripe: its trace line and, when it rotates, its reads.
// Unit of column i lands in the buffer of column (i - shift) mod ncol.
static void stripe_begin(column_ctl* cols, int ncol, int stripe, int shift) {
    if (debug) printf("stripe_shift: %" PRIxPTR " %d %d %d\n", (uintptr_t)cols, ncol, stripe, shift);
    if (shift == 0) return;
    int target = ncol - shift;
    for (int i = 0; i < ncol; i++) {
        column_read(&cols[i], column_getbuf(&cols[target]));
        if (++target == ncol) target = 0;
    }
}

// Marks the stripe complete in the log. Reading the next stripe changes
// nothing durable, so its reads are posted before the header is written and
// run while the header syncs; a failed header write still ends the run with
// the log at this stripe's last state.
static void stripe_complete(column_ctl* cols, int ncol, int stripe, int shift, int nstripes) {
    log_header_set(stripe, shift, LOG_COMPLETE);
    if (stripe + 1 < nstripes) stripe_begin(cols, ncol, stripe + 1, (int)((2LL * (stripe + 1)) % ncol));
    if (log_header_write() != 0) exit(1);
}

// Second half of a stripe, entered with its reads posted (stripe_begin).
static void stripe_shift(column_ctl* cols, int ncol, int stripe, int shift, int nstripes) {
    if (shift == 0) {
        stripe_forward(cols, ncol, 1);
        stripe_complete(cols, ncol, stripe, 0, nstripes);
        return;
    }
    stripe_wait(cols, ncol, false);
    // The new contents and then the header must be in the log before any
    // column of the stripe is overwritten.
    if (log_stripes(cols, ncol) != 0) exit(1);
    if (update_log_header(stripe, shift, LOG_IN_PROGRESS) != 0) exit(1);
    stripe_back(cols, ncol, 1);
    for (int i = 0; i < ncol; i++) column_write(&cols[i], column_getbuf(&cols[i]));
    stripe_wait(cols, ncol, true);
    stripe_complete(cols, ncol, stripe, shift, nstripes);
}

// Size in bytes of a regular file or a block device; -1 for other kinds
// (or when the size cannot be learnt), which are not checked.
static long long column_size(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return (long long)st.st_size;
    if (!S_ISBLK(st.st_mode)) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned long long bytes = 0;
    int rc = ioctl(fd, BLKGETSIZE64, &bytes);
    close(fd);
    return rc == 0 && bytes <= (unsigned long long)LLONG_MAX ? (long long)bytes : -1;
}

// Where a column's bytes lie: the file or device and the byte range the
// run reads and writes in it.
struct column_span {
    struct stat st;
    long long start;
    long long end;
};

static bool same_file(const struct stat& a, const struct stat& b) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    // Two nodes of one block device are one device.
    return S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
}

// Two column threads writing the same bytes would lose one column's data
// and leave the other different on every run: ranges of one file (or device,
// whatever links lead to it) must not overlap. Disjoint ranges of one file
// are sound.
static void check_column_overlaps(char** ops, const std::vector<column_span>& span) {
    int ncol = (int)span.size();
    for (int i = 0; i < ncol; i++)
        for (int j = i + 1; j < ncol; j++) {
            const column_span& a = span[(size_t)i];
            const column_span& b = span[(size_t)j];
            if (!same_file(a.st, b.st) || a.start >= b.end || b.start >= a.end) continue;
            fprintf(stderr, "Columns %d (%s) and %d (%s) overlap: they share bytes of one file\n", i, ops[2 * i], j,
                    ops[2 * j]);
            usage();
        }
}

// A log that is also a column would be rewritten by the column's thread
// under the log's records (and the run's own locks refuse the pair as if
// another run held it): one file, whatever links or nodes lead to it, is
// never both.
static void check_log_not_column(char** ops, const std::vector<column_span>& span) {
    struct stat st;
    if (stat(logfile, &st) != 0) return;
    for (size_t i = 0; i < span.size(); i++) {
        if (!same_file(st, span[i].st)) continue;
        fprintf(stderr, "Column %d (%s) and the log file (%s) are one file\n", (int)i, ops[2 * i], logfile);
        usage();
    }
}

// A run that cannot read every stripe of a column would stop half-way with
// a half-translated layout, so every column must hold its offset and all
// stripes before anything is opened for writing. When a pair is wrong in
// itself (bad offset, no such file) setting up the columns reports it, in
// command-line order, so the columns are compared only when every pair is
// sound.
static void check_columns(char** ops, int ncol, int nstripes) {
    std::vector<column_span> span((size_t)ncol);
    for (int i = 0; i < ncol; i++) {
        int offset = 0;
        column_span& c = span[(size_t)i];
        if (to_int(ops[2 * i + 1], &offset) != 0 || offset < 0 || stat(ops[2 * i], &c.st) != 0) return;
        c.start = (long long)offset * blksz;
        c.end = c.start + (long long)nstripes * global_suw;
    }
    check_column_overlaps(ops, span);
    check_log_not_column(ops, span);
    for (int i = 0; i < ncol; i++) {
        long long have = column_size(ops[2 * i]);
        long long need = span[(size_t)i].end;
        if (have >= 0 && have < need) {
            fprintf(stderr, "Column %d (%s) is too short: %lld bytes, the run needs %lld\n", i, ops[2 * i], have,
                    need);
            exit(2);
        }
    }
}

static void translate(column_ctl* cols, int ncol, int nstripes, int start) {
    if (start < nstripes) stripe_begin(cols, ncol, start, (int)((2LL * start) % ncol));
    for (int s = start; s < nstripes; s++) stripe_shift(cols, ncol, s, (int)((2LL * s) % ncol), nstripes);
    if (update_log_header(0, 0, LOG_DONE) != 0) exit(1);
}

// A standard stream started closed would be the descriptor of the next file
// opened, a column or the log, and the run's messages would land in its
// data: each closed one of 0, 1 and 2 is opened on /dev/null before anything
// else is. Without /dev/null the run ends untouched (the line goes nowhere
// when the closed one is 2, as no file is at 2).
static void open_std_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = vol_open_kind("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, S_IFCHR);
        if (got == fd) continue;
        if (got >= 0) close(got);
        fprintf(stderr, "Could not open /dev/null for the closed descriptor %d\n", fd);
        exit(1);
    }
}

int main(int argc, char** argv) {
    open_std_streams();
    if (argc > 0 && argv[0] != nullptr) prog = argv[0];
    int blk = 512;
    bool have_length = false;
    int opt;
    while ((opt = getopt(argc, argv, "+dh?s:b:l:f:")) != -1) {
        switch (opt) {
        case 'd': debug = 1; break;
        case 's': option_number('s', optarg, &stripe_unit); break;
        case 'b': option_number('b', optarg, &blk); break;
        case 'l': option_number('l', optarg, &length); have_length = true; break;
        case 'f': logfile = optarg; break;
        default: usage();
        }
    }
    int nops = argc - optind;
    char** ops = argv + optind;
    if (nops == 0 || nops % 2 != 0) {
        fputs("Column filenames are required and must be paired with an offset\n", stderr);
        usage();
    }
    if (logfile == nullptr) {
        fputs("Log file name required\n", stderr);
        usage();
    }
    // Nothing may be started with a unit of 0 bytes or a stripe count from a
    // division by zero, and the log header holds each value in 32 bits.
    if (!have_length) {
        fputs("Column length required: give it in blocks with -l\n", stderr);
        usage();
    }
    if (stripe_unit <= 0 || blk <= 0 || length <= 0) {
        fputs("Stripe unit (-s), block size (-b) and length (-l) must be greater than 0\n", stderr);
        usage();
    }
    blksz = blk;
    long long suw = (long long)stripe_unit * blksz;
    if (suw > max_unit()) {
        fprintf(stderr, "Stripe unit of %lld bytes is too large (at most %lld bytes)\n", suw, max_unit());
        usage();
    }
    global_suw = (int)suw;

    int ncol = nops / 2;
    if (ncol < 2) {
        fputs("Must have at least 2 columns!\n", stderr);
        exit(1);
    }
    double per_col = ceil((double)length / (double)stripe_unit / (double)(ncol - 1));
    // 2 x stripe is formed for the shift, so the last stripe's double must fit.
    if (2.0 * (per_col - 1) > (double)INT_MAX) {
        fprintf(stderr, "Number of stripes %.0f is too large\n", per_col);
        usage();
    }
    int nstripes = (int)per_col;
    column_ctl* cols = column_alloc(ncol);
    if (cols == nullptr) {
        fputs("Column allocation error\n", stderr);
        exit(1);
    }
    if (debug) {
        printf("Columns %d\n", ncol);
        printf("Size, in blocks %d\n", length);
        printf("Stripe Unit Width %d\n", stripe_unit);
        printf("Number of stripes %d\n", nstripes);
        printf("Block size %ld\n", blksz);
    }
    check_columns(ops, ncol, nstripes);
    // The log is taken before any column is opened: one that cannot be a log
    // (a FIFO, a directory) or is another run's ends the run untouched.
    if (log_claim(logfile) < 0) exit(1);
    // A polling thread needs a processor of its own: the main thread one
    // beside the columns at work, the column threads one each beside the
    // main thread. Where other work takes those processors, polls time out
    // and back off (column.cpp).
    int cpus = usable_cpus();
    column_set_polling(cpus >= 2, cpus >= ncol + 1);
    // On one processor every hand-off is a switch on that processor; a woken
    // thread that preempts the one waking it only makes them switch twice.
    // Batch scheduling leaves the waker running until it waits (threads
    // created from here on inherit it; refused, it changes nothing).
    if (cpus == 1) {
        struct sched_param sp = {};
        sched_setscheduler(0, SCHED_BATCH, &sp);
    }
    for (int i = 0; i < ncol; i++) {
        int offset = 0;
        if (to_int(ops[2 * i + 1], &offset) != 0) {
            fprintf(stderr, "Invalid offset for device %s\n", ops[2 * i]);
            usage();
        }
        if (column_init(&cols[i], i + 1, ops[2 * i], offset) == -1) {
            fputs("Unrecoverable initialization error\n", stderr);
            exit(1);
        }
    }
    // Another run on any of these columns would rewrite them alongside this
    // one; every lock is taken before the log is read.
    for (int i = 0; i < ncol; i++)
        if (column_claim(&cols[i], (long long)nstripes * global_suw) != 0) exit(1);

    int start = 0;
    switch (log_check(logfile, ncol, nstripes, stripe_unit, length)) {
    case 4:
        fputs("Warning: Intact Log file detected.\n", stderr);
        fputs("Attempting recovery:\n", stderr);
        if (log_recover(cols, &start) != 5) exit(1);
        fputs("Recovery sucessful!  Translation continues...\n", stderr);
        break;
    case 3:
        exit(0);
    case 0:
        if (log_init(logfile, ncol, nstripes, stripe_unit, length) == -1) {
            fprintf(stderr, "Unable to initialize log file %s\n", logfile);
            exit(1);
        }
        break;
    default:
        log_close();
        // Created but no stripe begun: nothing changed, so start afresh.
        if (log_check_initial() && unlink(logfile) == 0)
            fprintf(stderr, "Removed log file %s left in its initial state; run the command again\n", logfile);
        exit(1);
    }
    translate(cols, ncol, nstripes, start);
    log_close();
    exit(0);
}
