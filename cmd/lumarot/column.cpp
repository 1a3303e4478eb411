// Column I/O threads: control records, start-up handshake, request protocol
// and positioning.
#include "column.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumarot.h"

column_ctl* column_alloc(int count) {
    column_ctl* c = static_cast<column_ctl*>(calloc((size_t)count, sizeof(column_ctl)));
    if (c == nullptr) fputs("column_alloc: Memory allocation error", stderr);
    return c;
}

// Block devices this run holds exclusively, by device number (main thread
// only).
static std::vector<dev_t> held_devices;

static bool held(dev_t dev) {
    for (dev_t d : held_devices)
        if (d == dev) return true;
    return false;
}

// Opens a column read-write without waiting on what lies there (a terminal,
// a device without its medium); a FIFO is refused by the positioning later.
// A block device is claimed for this run alone (O_EXCL without O_CREAT,
// which means nothing for other kinds of file): another run through any
// node of the device, or a mount of it, makes the open fail with EBUSY, as
// a claim of the whole disk does for its partitions and the other way
// round. Byte-range locks key on a node, so they alone cannot see two nodes
// of one device. A further column of a device this run already holds
// (disjoint ranges, checked before) opens it again without the claim,
// which the run's own claim allows.
static int open_column(const char* path) {
    const int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    struct stat st;
    int fd = open(path, flags | O_EXCL);
    if (fd >= 0) {
        if (fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) held_devices.push_back(st.st_rdev);
        return fd;
    }
    if (errno != EBUSY) return -1;
    if (stat(path, &st) != 0 || !S_ISBLK(st.st_mode) || !held(st.st_rdev)) {
        errno = EBUSY;
        return -1;
    }
    fd = open(path, flags);
    if (fd < 0) return -1;
    struct stat now;
    // The name may have moved to another device meanwhile: only the one
    // held is opened without its claim.
    if (fstat(fd, &now) != 0 || !S_ISBLK(now.st_mode) || now.st_rdev != st.st_rdev) {
        close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

int column_init(column_ctl* c, int number, const char* path, int offset) {
    c->number = number;
    c->path = path;
    c->offset = offset;
    c->suw = global_suw;
    c->iobuf = nullptr;
    c->ioop = IOOP_NOOP;
    c->io_errno = 0;
    c->result = 0;
    c->reported = 0;
    c->pending = 0;
    memset(c->done_wait, 0, sizeof c->done_wait);
    memset(c->idle_wait, 0, sizeof c->idle_wait);
    c->fd = -1;
    c->buf = static_cast<char*>(malloc((size_t)c->suw));
    if (c->buf == nullptr) {
        fputs("column_init: Memory allocation error", stderr);
        return -1;
    }
    c->fd = open_column(path);
    if (c->fd < 0 || fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        fprintf(stderr, "column_init: Unable to open %s: %s\n", path, strerror(errno));
        goto fail;
    }
    {
        // Byte positions are 64-bit so that columns beyond 4 GiB work.
        off_t pos = (off_t)offset * (off_t)blksz;
        if (lseek(c->fd, pos, SEEK_SET) < 0) {
            perror("column_init: initial file point set failed");
            goto fail;
        }
        if (debug) printf("positioning column %d at %lld\n", number, (long long)pos);
    }
    if (pthread_cond_init(&c->cv, nullptr) != 0) {
        fprintf(stderr, "column_init: Unable to create cv %d\n", number);
        goto fail;
    }
    if (pthread_mutex_init(&c->mutex, nullptr) != 0) {
        fprintf(stderr, "column_init: Unable to create mutex %d\n", number);
        goto fail;
    }
    if (sem_init(&c->sema, 0, 0) != 0) {
        fprintf(stderr, "column_init: Unable to create sema %d\n", number);
        goto fail;
    }
    pthread_mutex_lock(&c->mutex);
    {
        int rc = pthread_create(&c->tid, nullptr, column_handler, c);
        if (rc != 0) {
            pthread_mutex_unlock(&c->mutex);
            fprintf(stderr, "column_init: Unable to create thread %d\n", number);
            fprintf(stderr, "%s\n", strerror(rc));
            goto fail;
        }
    }
    // Once the thread has reported in it sits in its wait whenever the
    // mutex is free, so no request posted from now on can be missed.
    while (!c->reported) pthread_cond_wait(&c->cv, &c->mutex);
    pthread_mutex_unlock(&c->mutex);
    if (debug) column_dump(c);
    return 0;

fail:
    free(c->buf);
    c->buf = nullptr;
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    return -1;
}

int column_claim(column_ctl* c, long long bytes) {
    // A lock of the open file itself, not of the process: two disjoint
    // columns of one file in this run do not conflict, and another run's
    // columns over the same bytes do.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)c->offset * (off_t)blksz;
    fl.l_len = (off_t)bytes;
    if (fcntl(c->fd, F_OFD_SETLK, &fl) == 0) return 0;
    return lock_refused(c->path);
}

int lock_refused(const char* path) {
    if (errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK)
        fprintf(stderr, "File %s is in use by another run\n", path);
    else
        fprintf(stderr, "Could not lock %s: %s\n", path, strerror(errno));
    return -1;
}

void column_fail(column_ctl* c, int index, int writing) {
    fprintf(stderr, writing ? "Write to column %d failed: " : "Read from column %d failed: ", index);
    // Without an error number the unit came back short: say how short.
    if (c->io_errno != 0)
        fprintf(stderr, "%s\n", strerror(c->io_errno));
    else if (writing)
        fprintf(stderr, "wrote %d of %d bytes\n", c->result, c->suw);
    else
        fprintf(stderr, "end of file after %d of %d bytes\n", c->result, c->suw);
    fflush(stderr);
    column_dump(c);
    exit(1);
}

char* column_getbuf(column_ctl* c) { return c->buf; }

// Waking a sleeping thread on an idle CPU costs more than the I/O of a small
// unit in memory or a synchronous log write, so each side of a hand-off may
// poll before it sleeps, while its recent waits of that kind were shorter
// than the poll. The main thread and a column waiting through the stripe's
// log writes poll up to 2 ms; a column that has just written polls briefly,
// since the next read follows at once or not soon.
//
// A poll pays only while the polling thread has a processor of its own: where
// the threads outnumber the processors, a polling thread holds the processor
// that the thread it waits for needs. So the main thread polls only when the
// process has at least two processors, the column threads only when there is
// one for every thread (main decides, from the affinity mask and the
// processor quota); otherwise the wait blocks at once. A poll that times out
// did not pay (slow syncs, or processors taken by other work): that kind of
// wait then blocks at once for a while, twice as long after each further
// timeout and half as long after each poll that paid. The protocol is
// unchanged: a poll only delays the blocking wait.
static int poll_main;
static int poll_columns;

void column_set_polling(int main, int columns) {
    poll_main = main;
    poll_columns = columns;
}

using Clock = std::chrono::steady_clock;
static const long kPollLongNs = 2000 * 1000;
static const long kPollShortNs = 200 * 1000;
static const long kPollMinNs = 50 * 1000;
static const int kMaxBackoff = 1024;

template <class Ready>
static bool spin_until(Ready ready, Clock::time_point until) {
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (Clock::now() >= until) return false;
    }
}

// How long the next wait of this kind may poll, 0 when it blocks at once. A
// wait that runs far past the usual one is no longer a short hand-off (the
// thread waited for lost its processor, or a sync is slow), so the poll ends
// at a few times the recent average.
static long poll_budget(wait_stat* w, int allowed, long max_ns) {
    if (!allowed) return 0;
    if (w->skip > 0) {
        w->skip--;
        return 0;
    }
    if (w->avg_ns >= max_ns) return 0;
    long b = 4 * w->avg_ns;
    return b < kPollMinNs ? kPollMinNs : b > max_ns ? max_ns : b;
}

static void poll_result(wait_stat* w, bool paid) {
    // A paid poll shortens the back-off only gradually: where polls pay and
    // fail by turns (processors shared with other work), the failures win.
    if (paid) {
        w->backoff /= 2;
        return;
    }
    w->backoff = w->backoff == 0 ? 1 : w->backoff >= kMaxBackoff / 2 ? kMaxBackoff : 2 * w->backoff;
    w->skip = w->backoff;
}

static void account(wait_stat* w, Clock::time_point since) {
    long took = (long)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
    w->avg_ns = (w->avg_ns * 3 + took) / 4;
}

static int is_pending(column_ctl* c) { return __atomic_load_n(&c->pending, __ATOMIC_ACQUIRE); }

static int column_post(column_ctl* c, char* buf, int op) {
    if (c == nullptr || buf == nullptr) return -1;
    pthread_mutex_lock(&c->mutex);
    c->iobuf = buf;
    c->ioop = op;
    __atomic_store_n(&c->pending, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&c->mutex);
    // Signalled after the mutex is free: a thread woken on this processor
    // would otherwise run only to block on the mutex the poster still holds.
    // The thread tests pending under the mutex before each wait, so the
    // signal cannot be lost.
    pthread_cond_signal(&c->cv);
    return 0;
}

int column_read(column_ctl* c, char* buf) { return column_post(c, buf, IOOP_READ); }
int column_write(column_ctl* c, char* buf) { return column_post(c, buf, IOOP_WRITE); }

void column_iowait(column_ctl* c) {
    wait_stat* w = &c->done_wait[c->ioop == IOOP_WRITE];
    auto t0 = Clock::now();
    bool done = false;
    if (long budget = poll_budget(w, poll_main, kPollLongNs)) {
        done = spin_until([c] { return sem_trywait(&c->sema) == 0; }, t0 + std::chrono::nanoseconds(budget));
        poll_result(w, done);
    }
    if (!done) {
        while (sem_wait(&c->sema) != 0 && errno == EINTR) {
        }
    }
    account(w, t0);
}

int column_iostat(column_ctl* c) {
    errno = c->io_errno;
    return c->result;
}

static int column_move(column_ctl* c, off_t dist, const char* what) {
    pthread_mutex_lock(&c->mutex);
    if (lseek(c->fd, dist, SEEK_CUR) < 0) {
        int e = errno;
        pthread_mutex_unlock(&c->mutex);
        errno = e;
        perror(what);
        return -1;
    }
    pthread_mutex_unlock(&c->mutex);
    return 0;
}

int column_back(column_ctl* c, int k) {
    return column_move(c, -((off_t)k * (off_t)c->suw), "column_back: reverse lseek failed");
}

int column_forward(column_ctl* c, int k) {
    return column_move(c, (off_t)k * (off_t)c->suw, "column_back: forward lseek failed");
}

int column_lock(column_ctl* c) {
    pthread_mutex_lock(&c->mutex);
    return 0;
}

int column_unlock(column_ctl* c) {
    pthread_mutex_unlock(&c->mutex);
    return 0;
}

int column_wakeup(column_ctl* c) {
    pthread_cond_signal(&c->cv);
    return 0;
}

void column_dump(column_ctl* c) {
    printf("Column %d from %s offset %d suw %d buf 0x%08" PRIxPTR "\n", c->number, c->path, c->offset, c->suw,
           (uintptr_t)c->buf);
}

// Moves one whole unit at the descriptor's position, in as many calls as
// it takes: a count short of the unit is not an error by itself (a unit may
// exceed what one call moves), an end of file or an error is. Sets result
// (the bytes moved, or -1 after an error) and io_errno (0 when it ended
// short without an error).
static void column_move_unit(column_ctl* c, bool writing) {
    size_t done = 0;
    const size_t want = (size_t)c->suw;
    c->io_errno = 0;
    while (done < want) {
        ssize_t n = writing ? write(c->fd, c->iobuf + done, want - done) : read(c->fd, c->iobuf + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            c->io_errno = errno;
            c->result = -1;
            return;
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    c->result = (int)done;
}

// Runs with the mutex held; the result and error number stay in the record.
static void column_do(column_ctl* c) {
    switch (c->ioop) {
    case IOOP_NOOP:
        if (debug) printf("Thread %d doing NOOP\n", c->number);
        c->io_errno = 0;
        c->result = 0;
        return;
    case IOOP_READ:
        if (debug)
            printf("Thr %d READ from %d to 0x%08" PRIxPTR " (%d)\n", c->number, c->fd, (uintptr_t)c->iobuf, c->suw);
        column_move_unit(c, false);
        return;
    case IOOP_WRITE:
        if (debug) printf("Thread %d doing WRITE to 0x%08" PRIxPTR "\n", c->number, (uintptr_t)c->iobuf);
        column_move_unit(c, true);
        // The caller logs a stripe as complete once every write is done, so
        // a done write must be on stable storage, not in the page cache.
        if (c->result == c->suw && fdatasync(c->fd) != 0) {
            c->io_errno = errno;
            c->result = -1;
        }
        return;
    default:
        fprintf(stderr, "Thread %d unknown ioop %d \n", c->number, c->ioop);
        return;
    }
}

void* column_handler(void* arg) {
    column_ctl* c = static_cast<column_ctl*>(arg);
    if (debug) printf("Thread %d reporting in for duty\n", c->number);
    pthread_mutex_lock(&c->mutex);
    c->reported = 1;
    pthread_cond_signal(&c->cv);
    int last = IOOP_NOOP;
    for (;;) {
        wait_stat* w = &c->idle_wait[last == IOOP_WRITE];
        auto t0 = Clock::now();
        long budget = is_pending(c) ? 0 : poll_budget(w, poll_columns, last == IOOP_WRITE ? kPollShortNs : kPollLongNs);
        if (budget > 0) {
            // Poll without the mutex, so that moves of the column are free
            // to go on meanwhile; the request is then taken under it.
            pthread_mutex_unlock(&c->mutex);
            bool paid = spin_until([c] { return is_pending(c) != 0; }, t0 + std::chrono::nanoseconds(budget));
            poll_result(w, paid);
            pthread_mutex_lock(&c->mutex);
        }
        while (!is_pending(c)) pthread_cond_wait(&c->cv, &c->mutex);
        account(w, t0);
        last = c->ioop;
        __atomic_store_n(&c->pending, 0, __ATOMIC_RELAXED);
        if (c->ioop == IOOP_EXIT) {
            pthread_mutex_unlock(&c->mutex);
            if (debug) printf("Thread %d exiting\n", c->number);
            return nullptr;
        }
        column_do(c);
        sem_post(&c->sema);
    }
}
