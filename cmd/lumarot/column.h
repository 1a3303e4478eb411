// Column I/O threads: one record and one thread per column. The main thread
// posts one request at a time to a column (column_read/column_write), then
// waits for it (column_iowait) before posting again or moving the column.
//
// Contract:
//  - Records come from column_alloc and live for the whole run; the threads
//    are never stopped and end with the process.
//  - A write request is durable when it is reported done: the thread syncs
//    the column's data (fdatasync) after a full write; a failed sync is a
//    failed write (result -1, io_errno from the sync).
//  - A request moves a whole unit in as many system calls as it takes;
//    result is suw when it did, else the bytes moved (io_errno 0: the file
//    ended or a write made no progress) or -1 (io_errno set).
//  - A block device is opened exclusively (O_EXCL) by its first column in
//    the run, so no other run, through any node of it, and no mount can
//    hold it meanwhile; its further columns in the run open it without.
//  - column_iostat sets the caller's errno to the column's io_errno.
//  - No function here holds two columns' mutexes; a thread takes only its own.
#pragma once

#include <pthread.h>
#include <semaphore.h>

enum {
    IOOP_NOOP = 0,
    IOOP_READ = 1,
    IOOP_WRITE = 2,
    IOOP_EXIT = 666,
};

// Recent waits of one kind, to decide whether the next one polls first.
struct wait_stat {
    long avg_ns;   // running average of the waits
    int backoff;   // waits to block at once after a poll that timed out
    int skip;      // of those, still to come
};

struct column_ctl {
    int number;          // counted from 1, command-line order
    char* buf;           // unit buffer, suw bytes
    const char* path;    // from the command line, not copied
    int fd;              // opened read-write; its file position is the column's
    int offset;          // start offset in blocks
    int suw;             // unit size in bytes
    char* iobuf;         // guarded by mutex: buffer of the last request
    int ioop;            // guarded by mutex: code of the last request
    int io_errno;        // written by the thread under mutex, read after sema
    int result;          // likewise: byte count or -1
    pthread_t tid;
    pthread_cond_t cv;   // wakes the thread; also the start-up handshake
    pthread_mutex_t mutex;
    sem_t sema;          // posted once per finished request
    int reported;        // guarded by mutex: the thread has reported in
    int pending;         // set under mutex, polled atomically: a posted
                         // request not yet taken
    wait_stat done_wait[2];  // main thread only: waits for a read, a write
    wait_stat idle_wait[2];  // column thread only: waits after a read, a write
};

// Whether the main thread's waits for a column (main) and the column
// threads' waits for a request (columns) may poll before they block; by
// default every wait blocks at once. Process-wide; set before the first
// column_init.
void column_set_polling(int main, int columns);
// Array of count zeroed records, or null (message printed).
column_ctl* column_alloc(int count);
// 0, or -1 after its message (buffer freed, descriptor closed).
int column_init(column_ctl* c, int number, const char* path, int offset);
// Locks the column's bytes from its offset on (bytes long) for this run,
// without waiting; 0, or -1 after a line naming the file (held by another
// run, or the lock refused). The lock goes with the process.
int column_claim(column_ctl* c, long long bytes);
// After a lock of path was refused (errno from the lock call): "File PATH
// is in use by another run" when another run holds it, else "Could not lock
// PATH: error". Returns -1.
int lock_refused(const char* path);
// Reports a read or write of a unit that did not move the whole unit:
// "Read from column N failed: " or "Write to column N failed: ", the
// system's error text or, without an error, how many bytes moved, then the
// dump line; ends the process with status 1.
[[noreturn]] void column_fail(column_ctl* c, int index, int writing);
char* column_getbuf(column_ctl* c);
// Post a request; -1 when c or buf is null. They do not wait.
int column_read(column_ctl* c, char* buf);
int column_write(column_ctl* c, char* buf);
void column_iowait(column_ctl* c);
int column_iostat(column_ctl* c);
// Move the file position by -k or +k units; -1 after a system-error line.
int column_back(column_ctl* c, int k);
int column_forward(column_ctl* c, int k);
int column_lock(column_ctl* c);
int column_unlock(column_ctl* c);
int column_wakeup(column_ctl* c);
void column_dump(column_ctl* c);
void* column_handler(void* arg);
