// Command log: the rotated copies "cmdlog.<n>", numbered from 1, the highest
// the newest; with a keep count k at most k remain.
//
// Rotation and pruning work from the copies that are in the log directory,
// not from the control file's number alone, which a hand edit, a lowered keep
// count or a command killed half way through a rotation leaves out of step:
// the log goes to the number after the highest copy there, and where that
// passes what the keep count allows, every copy there moves down to the
// lowest free numbers in its order, the oldest given up. Where the copies
// agree with the control file this is the usual shift (2 to 1, ..., the log
// to k).
//
// No move replaces anything (renameat2 with RENAME_NOREPLACE, or link and
// unlink where the file system lacks the flag), so a command killed at any
// step leaves every copy under some name; what such a kill can leave is put
// right by the next rotation: a file under two names keeps the lower one
// (where a move down was going), a log that is also a copy keeps the copy's.
// A directory at a copy's name is never moved or given up: its number is
// passed over, with a warning when it stands in a shift's way. So is a copy
// that cannot be moved or removed (a mount point, an immutable file), once
// the attempt has failed with its warning; the copy given up is then the
// oldest that can be.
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

static bool same_file(const char* a, const char* b) {
    struct stat x, y;
    return lstat(a, &x) == 0 && lstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Renames from to to, unless something else is there already (-1, EEXIST).
// When both names are one file (a move by link and unlink cut short), the
// move is finished by removing the old name.
static int move_noreplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err == EEXIST && same_file(from, to)) return unlink(from);
    if (err != EINVAL && err != ENOSYS) {
        errno = err;
        return -1;
    }
    // A file system without the flag: the new name is made exclusively, then
    // the old one removed; a kill in between leaves the file under both,
    // which the next rotation finishes as above. An old name that cannot be
    // removed undoes the move.
    if (link(from, to) != 0) {
        if (errno == EEXIST && same_file(from, to)) return unlink(from);
        return -1;
    }
    cmdlog_seam(CMDLOG_SEAM_LINKED);
    if (unlink(from) != 0) {
        err = errno;
        unlink(to);
        errno = err;
        return -1;
    }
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

struct copy_entry {
    int num;
    bool dir;
    bool fixed;  // a directory, or stuck: never moved or given up
    dev_t dev;
    ino_t ino;
};

// The copy numbers that failed to move or go in this rotation, with the
// error each failed with; a rotation plans again around them.
enum { MAX_STUCK = 64 };
struct stuck_list {
    int num[MAX_STUCK];
    int err[MAX_STUCK];
    int count;
};

// The error copy n failed with, or 0 when it is not stuck.
static int stuck_error(const struct stuck_list* s, int n) {
    for (int i = 0; i < s->count; i++)
        if (s->num[i] == n) return s->err[i];
    return 0;
}

static bool is_stuck(const struct stuck_list* s, int n) { return stuck_error(s, n) != 0; }

// False when no more can be taken: the caller stops.
static bool add_stuck(struct stuck_list* s, int n, int err) {
    if (s->count == MAX_STUCK) return false;
    s->num[s->count] = n;
    s->err[s->count++] = err ? err : EBUSY;
    return true;
}

struct copy_list {
    struct copy_entry* e;  // ascending by number
    size_t count, room;
};

static int by_number(const void* a, const void* b) {
    int x = ((const struct copy_entry*)a)->num, y = ((const struct copy_entry*)b)->num;
    return (x > y) - (x < y);
}

static int by_file(const void* a, const void* b) {
    const struct copy_entry *x = *(const struct copy_entry* const*)a, *y = *(const struct copy_entry* const*)b;
    if (x->dev != y->dev) return x->dev < y->dev ? -1 : 1;
    if (x->ino != y->ino) return x->ino < y->ino ? -1 : 1;
    return (x->num > y->num) - (x->num < y->num);
}

static int add_copy(struct copy_list* l, const struct copy_entry* c) {
    if (l->count == l->room) {
        size_t room = l->room ? 2 * l->room : 16;
        struct copy_entry* p = (struct copy_entry*)realloc(l->e, room * sizeof *p);
        if (!p) return -1;
        l->e = p;
        l->room = room;
    }
    l->e[l->count++] = *c;
    return 0;
}

static int highest(const struct copy_list* l) { return l->count ? l->e[l->count - 1].num : 0; }

// Reads the log directory into l, ascending. 0, or -1 (errno set) when the
// directory cannot be read or no memory is left.
static int scan_copies(struct copy_list* l, const struct stuck_list* stuck) {
    memset(l, 0, sizeof *l);
    DIR* d = opendir(CMDLOG_DIR);
    if (!d) return -1;
    struct stat dir;
    if (fstat(dirfd(d), &dir) != 0) {
        closedir(d);
        return -1;
    }
    int rc = 0;
    while (struct dirent* de = readdir(d)) {
        struct copy_entry c;
        c.num = copy_number(de->d_name);
        if (c.num == 0) continue;
        // The entry's kind and inode as the directory gives them, so that a
        // directory of many copies costs no stat of each.
        c.dir = de->d_type == DT_DIR;
        c.dev = dir.st_dev;
        c.ino = de->d_ino;
        struct stat st;
        if (de->d_type == DT_UNKNOWN) {
            if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            c.dir = S_ISDIR(st.st_mode);
            c.dev = st.st_dev;
            c.ino = st.st_ino;
        }
        c.fixed = c.dir || (stuck && is_stuck(stuck, c.num));
        if (add_copy(l, &c) < 0) {
            rc = -1;
            break;
        }
    }
    int err = errno;
    closedir(d);
    if (rc < 0) {
        free(l->e);
        memset(l, 0, sizeof *l);
        errno = err;
        return -1;
    }
    if (l->count > 1) qsort(l->e, l->count, sizeof *l->e, by_number);
    return 0;
}

// One file under several copy names keeps only its lowest, where a move down
// was going; a name that cannot be removed stays a copy of its own.
static int drop_second_names(struct copy_list* l) {
    if (l->count < 2) return 0;
    struct copy_entry** v = (struct copy_entry**)malloc(l->count * sizeof *v);
    if (!v) return -1;
    for (size_t i = 0; i < l->count; i++) v[i] = &l->e[i];
    qsort(v, l->count, sizeof *v, by_file);
    char name[CMDLOG_PATHLEN];
    for (size_t i = 1; i < l->count; i++) {
        if (v[i]->fixed || v[i]->dev != v[i - 1]->dev || v[i]->ino != v[i - 1]->ino) continue;
        copy_name(name, sizeof name, v[i]->num);
        if (unlink(name) == 0) v[i]->num = 0;
    }
    free(v);
    size_t n = 0;
    for (size_t i = 0; i < l->count; i++)
        if (l->e[i].num != 0) l->e[n++] = l->e[i];
    l->count = n;
    return 0;
}

// The numbers from 1 up that no fixed entry (a directory, a stuck copy)
// holds, one at a time.
struct free_numbers {
    const struct copy_list* l;
    size_t at_entry;
    int at;
};

static int next_free(struct free_numbers* f) {
    for (;;) {
        f->at++;
        const struct copy_list* l = f->l;
        while (f->at_entry < l->count && l->e[f->at_entry].num < f->at) f->at_entry++;
        if (f->at_entry < l->count && l->e[f->at_entry].num == f->at && l->e[f->at_entry].fixed) continue;
        return f->at;
    }
}

// The highest copy number a rotation gives: the keep count, or with every
// copy kept, the last whose successor (the next copy number) is an int.
static int last_number(int32_t keep) {
    int64_t last = keep == -1 ? (int64_t)INT32_MAX - 2 : keep;
    return last > INT32_MAX - 2 ? INT32_MAX - 2 : (int)last;
}

int32_t cmdlog_repair_next(int32_t keep, int32_t next) {
    if (next < 0) return 0;
    int32_t bound = last_number(keep) + 1;
    if (next <= bound) return next;
    struct copy_list l;
    if (scan_copies(&l, nullptr) < 0) return bound;
    int h = highest(&l);
    free(l.e);
    return h >= bound ? bound : h + 1;
}

// A shift of the copies down to the free numbers from 1 to last, in their
// order, with `extra` more numbers left for what follows them (the log):
// the oldest `give_up` copies go.
struct shift {
    int last;
    size_t give_up;
};

// Plans a shift for l; -1 (errno set) when not even `extra` numbers are free.
static int plan_shift(const struct copy_list* l, int last, size_t extra, bool may_give_up, struct shift* s) {
    size_t movable = 0;
    int64_t slots = last;
    for (size_t i = 0; i < l->count; i++) {
        if (!l->e[i].fixed)
            movable++;
        else if (l->e[i].num <= last)
            slots--;
    }
    s->last = last;
    s->give_up = 0;
    if ((int64_t)(movable + extra) <= slots) return 0;
    if (!may_give_up || slots < (int64_t)extra) {
        errno = slots < (int64_t)extra ? EISDIR : EEXIST;
        return -1;
    }
    s->give_up = movable + extra - (size_t)slots;
    return 0;
}

// The number the first thing after the shifted copies gets.
static int after_shift(const struct copy_list* l, const struct shift* s) {
    struct free_numbers f = {l, 0, 0};
    size_t skipped = 0;
    for (size_t i = 0; i < l->count; i++) {
        if (l->e[i].fixed || skipped++ < s->give_up) continue;
        next_free(&f);
    }
    return next_free(&f);
}

// The directories a shift passes over, each once with its warning.
static void warn_passed_over(const struct copy_list* l, const struct shift* s) {
    char name[CMDLOG_PATHLEN];
    for (size_t i = 0; i < l->count; i++) {
        if (!l->e[i].dir || l->e[i].num > s->last) continue;
        copy_name(name, sizeof name, l->e[i].num);
        cmdlog_warn_not_created(name, EISDIR);
    }
}

// Gives up the oldest copies, then moves the others down. 0 when done; 1
// when the shift must be planned again: a copy that could not go or move
// (warned, and added to stuck), or an entry that came meanwhile where a copy
// was to move; -1 when no more can be done.
static int run_shift(const struct copy_list* l, const struct shift* s, struct stuck_list* stuck) {
    char from[CMDLOG_PATHLEN], to[CMDLOG_PATHLEN];
    size_t gone = 0;
    for (size_t i = 0; i < l->count && gone < s->give_up; i++) {
        if (l->e[i].fixed) continue;
        copy_name(from, sizeof from, l->e[i].num);
        if (unlink(from) != 0 && errno != ENOENT) {
            int err = errno;
            if (cmdlog_warnings_on())
                volpfmt(stderr, 2, ":9662:CmdLog: could not unlink %s - %s\n", from, strerror(err));
            return add_stuck(stuck, l->e[i].num, err) ? 1 : -1;
        }
        gone++;
    }
    struct free_numbers f = {l, 0, 0};
    size_t skipped = 0;
    for (size_t i = 0; i < l->count; i++) {
        if (l->e[i].fixed || skipped++ < s->give_up) continue;
        int n = next_free(&f);
        if (n == l->e[i].num) continue;
        copy_name(from, sizeof from, l->e[i].num);
        copy_name(to, sizeof to, n);
        if (move_noreplace(from, to) != 0) {
            int err = errno;
            if (err == EEXIST) return 1;
            cmdlog_warn_not_created(to, err);
            return add_stuck(stuck, l->e[i].num, err) ? 1 : -1;
        }
        cmdlog_seam(CMDLOG_SEAM_COPY_MOVED);
    }
    return 0;
}

// Reads the copies and puts right what an earlier command cut short; for a
// log that is also a copy (its move by link and unlink cut short), the log's
// name is removed and *moved set. 0, or -1 (errno set).
static int read_copies(struct copy_list* l, bool* moved, const struct stuck_list* stuck) {
    *moved = false;
    if (scan_copies(l, stuck) < 0) return -1;
    if (drop_second_names(l) < 0) {
        free(l->e);
        return -1;
    }
    struct stat log;
    if (lstat(CMDLOG_FILE, &log) != 0) return 0;
    for (size_t i = 0; i < l->count; i++) {
        if (l->e[i].fixed || l->e[i].dev != log.st_dev || l->e[i].ino != log.st_ino) continue;
        if (unlink(CMDLOG_FILE) == 0) *moved = true;
        break;
    }
    return 0;
}

// The new control file holding zt_cntl_blk, made but not yet in place; -1,
// warned, when it cannot be.
static int prepare_cntl(void) {
    int nfd = cmdlog_prepare_cntl();
    if (nfd == CMDLOG_CNTL_NOT_MADE) cmdlog_warn_not_created(CMDLOG_CNTL ".new", errno);
    return nfd < 0 ? -1 : nfd;
}

// Puts the control file in place holding the number after the log's copy.
static void record_next(int next) {
    zt_cntl_blk.next = next;
    int nfd = prepare_cntl();
    if (nfd >= 0) cmdlog_commit_cntl(nfd);
}

// The new control file (holding the number after the log's copy) is made
// before anything moves, so that when it cannot be made the log stays where
// it is; it replaces the old one last. Should that fail, the copy goes back
// to being the log, unless another command has started a new log meanwhile.
// Returns 0 when the log has moved or cannot be, 1 to plan again.
static int rotate_once(struct stuck_list* stuck, bool first) {
    int keep = zt_cntl_blk.keep, last = last_number(keep);
    int next = zt_cntl_blk.next;
    char b[CMDLOG_PATHLEN];
    struct copy_list l;
    bool moved;
    if (read_copies(&l, &moved, stuck) < 0) {
        cmdlog_warn_not_created(CMDLOG_DIR, errno);
        return 0;
    }
    if (moved) {
        record_next(highest(&l) < last ? highest(&l) + 1 : last + 1);
        free(l.e);
        return 0;
    }
    struct shift s = {last, 0};
    bool shifting = highest(&l) >= last;
    int target = highest(&l) + 1;
    if (shifting) {
        if (plan_shift(&l, last, 1, keep != -1, &s) != 0) {
            // No number up to the last is free: the entry at the last, where
            // the log would have gone, says why. A directory is never tried,
            // so one there has no error of its own.
            int err = errno;
            if (err == EISDIR && is_stuck(stuck, last)) err = stuck_error(stuck, last);
            copy_name(b, sizeof b, last);
            cmdlog_warn_not_created(b, err);
            free(l.e);
            return 0;
        }
        if (first) warn_passed_over(&l, &s);
        target = after_shift(&l, &s);
    }
    zt_cntl_blk.next = target + 1;
    int nfd = prepare_cntl();
    if (nfd < 0) {
        free(l.e);
        zt_cntl_blk.next = next;
        return 0;
    }
    int rc = shifting ? run_shift(&l, &s, stuck) : 0;
    free(l.e);
    if (rc == 0) {
        copy_name(b, sizeof b, target);
        if (move_noreplace(CMDLOG_FILE, b) != 0) {
            // Something came at the log's number meanwhile: plan again.
            rc = errno == EEXIST && !same_file(CMDLOG_FILE, b) ? 1 : -1;
            if (rc < 0) cmdlog_warn_not_created(b, errno);
        }
    }
    if (rc != 0) {
        close(nfd);
        unlink(CMDLOG_CNTL ".new");
        zt_cntl_blk.next = next;
        return rc > 0;
    }
    if (cmdlog_commit_cntl(nfd) != 0) move_noreplace(b, CMDLOG_FILE);
    return 0;
}

void cmdlog_rotate_locked(void) {
    struct stuck_list stuck;
    stuck.count = 0;
    for (int round = 0; round <= MAX_STUCK; round++)
        if (rotate_once(&stuck, round == 0) == 0) return;
}

// With k copies to keep: the copies there past what k allows move down in
// their order, the oldest given up, and the next number is the one after the
// highest copy left, where the next rotation puts the log. Every copy kept:
// nothing moves.
void cmdlog_prune_locked(void) {
    int keep = zt_cntl_blk.keep;
    if (keep == -1) return;
    int last = last_number(keep), top = 0;
    struct stuck_list stuck;
    stuck.count = 0;
    for (int round = 0; round <= MAX_STUCK; round++) {
        struct copy_list l;
        bool moved;
        if (read_copies(&l, &moved, &stuck) < 0) return;
        top = highest(&l);
        struct shift s = {last, 0};
        int rc = 0;
        if (top > last && plan_shift(&l, last, 0, true, &s) == 0) {
            if (round == 0) warn_passed_over(&l, &s);
            rc = run_shift(&l, &s, &stuck);
        }
        free(l.e);
        if (rc <= 0) break;
    }
    struct copy_list l;
    bool moved;
    if (read_copies(&l, &moved, &stuck) == 0) {
        top = highest(&l);
        free(l.e);
    }
    zt_cntl_blk.next = top < last ? top + 1 : last + 1;
}
