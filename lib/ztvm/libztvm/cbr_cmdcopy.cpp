// Command log: the rotated copies "cmdlog.<n>", numbered from 1, the highest
// the newest.
//
// A rotation never renames onto a copy that is there, save the one move by
// which a full set (a keep count) gives up its oldest copy: every other move
// is made without replacing (renameat2 with RENAME_NOREPLACE, or link and
// unlink where the file system lacks the flag). Where the log goes is worked
// out from the copies there, not from the control file's number alone, so a
// command killed at any step of an earlier rotation (its copy number not yet
// recorded, a full set half moved down) leaves nothing that the next rotation
// renames over; and no loop runs past the copies that exist.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmdlog.h"
#include "internal/cmdlog_int.h"
#include "volpfmt.h"

static void copy_name(char* buf, size_t room, int n) { snprintf(buf, room, "%s.%d", CMDLOG_FILE, n); }

static bool copy_exists(int n) {
    char p[CMDLOG_PATHLEN];
    copy_name(p, sizeof p, n);
    struct stat st;
    return lstat(p, &st) == 0 || errno != ENOENT;
}

// Renames from to to, unless something is there already (-1, EEXIST).
static int move_noreplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: the new name is made exclusively, then
    // the old one removed. A kill in between leaves the file under both.
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

// The copy number a directory entry names ("cmdlog.%d", above 0), or 0.
static int copy_number(const char* name) {
    static const char prefix[] = "cmdlog.";
    if (strncmp(name, prefix, sizeof prefix - 1) != 0) return 0;
    const char* d = name + sizeof prefix - 1;
    if (*d < '1' || *d > '9') return 0;
    long v = 0;
    for (; *d; d++) {
        if (*d < '0' || *d > '9') return 0;
        v = v * 10 + (*d - '0');
        if (v > INT_MAX) return 0;
    }
    return (int)v;
}

struct copy_list {
    int* num;  // ascending
    size_t count, room;
};

static int by_number(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

static int add_copy(struct copy_list* l, int n) {
    if (l->count == l->room) {
        size_t room = l->room ? 2 * l->room : 16;
        int* p = (int*)realloc(l->num, room * sizeof *p);
        if (!p) return -1;
        l->num = p;
        l->room = room;
    }
    l->num[l->count++] = n;
    return 0;
}

// Reads the log directory: returns the highest copy number there (0 for
// none) and puts in l, when given, the numbers from 1 to last. -1 (errno
// set) when the directory cannot be read or no memory is left.
static int scan_copies(int last, struct copy_list* l) {
    DIR* d = opendir(CMDLOG_DIR);
    if (!d) return -1;
    int highest = 0, rc = 0;
    while (struct dirent* e = readdir(d)) {
        int n = copy_number(e->d_name);
        if (n > highest) highest = n;
        if (l && n >= 1 && n <= last && add_copy(l, n) < 0) {
            rc = -1;
            break;
        }
    }
    int err = errno;
    closedir(d);
    errno = err;
    if (rc < 0) return -1;
    if (l && l->count > 1) qsort(l->num, l->count, sizeof *l->num, by_number);
    return highest;
}

// The highest next copy number a rotation records: one past the last copy a
// keep count allows; with every copy kept, one whose successor is an int.
static int32_t next_bound(int32_t keep) {
    int64_t b = keep == -1 ? (int64_t)INT32_MAX - 1 : (int64_t)keep + 1;
    return b > INT32_MAX - 1 ? INT32_MAX - 1 : (int32_t)b;
}

int32_t cmdlog_repair_next(int32_t keep, int32_t next) {
    if (next < 0) return 0;
    int32_t bound = next_bound(keep);
    if (next <= bound) return next;
    int highest = scan_copies(0, nullptr);
    return highest < 0 || highest >= bound ? bound : highest + 1;
}

struct rotation {
    int target;               // the copy number the log gets
    bool full;                // a keep count's set: its copies move down first
    struct copy_list copies;  // with full, those numbered 1 to the keep count
};

// Where the log goes: the first number from next with no copy there, up to
// the last number a copy may get without the others moving. Past it, with a
// keep count, the set is full: its copies move down, and when none is
// missing the oldest is given up. Returns 0, or -1 (errno set) with the
// number that could not be had in r->target.
static int plan_rotation(struct rotation* r, int next) {
    int keep = zt_cntl_blk.keep;
    int last = next_bound(keep) - 1;
    bool may_shift = keep != -1 && keep <= last;
    int plain_last = may_shift ? keep : last;
    memset(r, 0, sizeof *r);
    int n = next;
    while (n <= plain_last && copy_exists(n)) n++;
    r->target = n <= plain_last ? n : plain_last;
    if (n <= plain_last) return 0;
    if (!may_shift) {
        errno = EEXIST;
        return -1;
    }
    r->full = true;
    if (scan_copies(keep, &r->copies) < 0) return -1;
    r->target = r->copies.count == (size_t)keep ? keep : (int)r->copies.count + 1;
    return 0;
}

// Moves the copies down to 1, 2, ... in their order. When the oldest is given
// up, the first move replaces it; no other move replaces anything. Returns
// 0, or -1 (errno set) with the name that could not be made in failed.
static int shift_down(const struct copy_list* l, bool drop_oldest, char* failed, size_t room) {
    char from[CMDLOG_PATHLEN];
    int to = 1;
    for (size_t i = drop_oldest ? 1 : 0; i < l->count; i++, to++) {
        if (l->num[i] == to) continue;
        copy_name(from, sizeof from, l->num[i]);
        copy_name(failed, room, to);
        int rc = drop_oldest && to == 1 ? rename(from, failed) : move_noreplace(from, failed);
        if (rc != 0) return -1;
        cmdlog_seam(CMDLOG_SEAM_COPY_MOVED);
    }
    return 0;
}

// Moves a full set's copies down, then the log to its copy. Returns 0 with
// the copy's name in b, or -1 (errno set) with the name that could not be made.
static int move_log(const struct rotation* r, char* b, size_t room) {
    bool drop = r->full && r->copies.count == (size_t)zt_cntl_blk.keep;
    if (shift_down(&r->copies, drop, b, room) != 0) return -1;
    copy_name(b, room, r->target);
    return drop && r->target == 1 ? rename(CMDLOG_FILE, b) : move_noreplace(CMDLOG_FILE, b);
}

// The new control file (holding the number after the log's copy) is made
// before anything moves, so that when it cannot be made the log stays where
// it is; it replaces the old one last. Should that fail, the copy goes back
// to being the log, unless another command has started a new log meanwhile.
void cmdlog_rotate_locked(void) {
    if (zt_cntl_blk.next < 1) zt_cntl_blk.next = 1;
    int next = zt_cntl_blk.next;
    struct rotation r;
    char b[CMDLOG_PATHLEN];
    if (plan_rotation(&r, next) != 0) {
        int err = errno;
        free(r.copies.num);
        copy_name(b, sizeof b, r.target);
        cmdlog_warn_not_created(b, err);
        return;
    }
    zt_cntl_blk.next = r.target + 1;
    int nfd = cmdlog_prepare_cntl();
    if (nfd < 0) {
        if (nfd == CMDLOG_CNTL_NOT_MADE) cmdlog_warn_not_created(CMDLOG_CNTL ".new", errno);
        free(r.copies.num);
        zt_cntl_blk.next = next;
        return;
    }
    int rc = move_log(&r, b, sizeof b);
    int err = errno;
    free(r.copies.num);
    if (rc != 0) {
        close(nfd);
        unlink(CMDLOG_CNTL ".new");
        zt_cntl_blk.next = next;
        cmdlog_warn_not_created(b, err);
        return;
    }
    if (cmdlog_commit_cntl(nfd) != 0) move_noreplace(b, CMDLOG_FILE);
}

// With k copies to keep and the next number n: the copies below n - k go,
// n - k to n - 1 become 1 to k, and the next number is k + 1. The caller has
// repaired k, so no sum here leaves the int range.
void cmdlog_prune_locked(void) {
    int k = zt_cntl_blk.keep, n = zt_cntl_blk.next;
    if (k == -1 || n <= k) return;
    char a[CMDLOG_PATHLEN], b[CMDLOG_PATHLEN];
    int start = (k + 1 < n - k) ? k + 1 : n - k;
    for (int i = start; i < n - k; i++) {
        copy_name(a, sizeof a, i);
        if (unlink(a) < 0 && cmdlog_warnings_on())
            volpfmt(stderr, 2, ":9662:CmdLog: could not unlink %s - %s\n", a, strerror(errno));
    }
    for (int i = 0; i < k; i++) {
        copy_name(a, sizeof a, n - k + i);
        copy_name(b, sizeof b, i + 1);
        rename(a, b);
    }
    zt_cntl_blk.next = k + 1;
}
