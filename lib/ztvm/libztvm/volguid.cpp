// Version-1 GUID generation with a host-wide state file and semaphore.
#include "volguid.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "internal/volguid_sys.h"
#include "vol_number.h"
#include "volfile.h"

#define GUID_STATE_FILE "/etc/zt/guid.state"
#define GUID_STATE_NEW "/etc/zt/guid.state.new"
#define GUID_SEM_KEYFILE "/etc/zt/.uuid_sem_lock"

namespace {

// The UUID the generator builds has the GUID's field layout.
typedef vol_guid uuid_t_;

// In-memory copy of the state file.
struct uuid_state {
    uuid_time_t ts;
    unsigned char node[6];
    uint16_t cs;
};

// What one process knows of its ids. A child made by fork starts with a
// copy of its parent's: going on from there, both would make the same ids
// from the same clock sequence and clock readings. So it belongs to the
// process it was made in, and any other starts afresh, as a new process
// does (see own_process_state).
struct process_state {
    volguid_owner owner;
    uuid_state st;  // the state file's record, loaded once, then kept current
    int st_loaded;
    int next_save_set;
    uuid_time_t next_save;
    // Clock readings made unique within the process.
    int clock_init;
    uuid_time_t time_last;
    uint16_t uuids_this_tick;
    uuid_time_t last_issued;
    // The node id and clock sequence that the file held when this process
    // last had the right to overwrite them: those it loaded, then those it
    // wrote. Anything else in the file was written by another process since.
    int file_own_set;
    uuid_state file_own;
    // In a child made by fork: the clock sequence its parent was using.
    int parent_cs_set;
    uint16_t parent_cs;
    // The node id and clock sequence of the ids this process makes without
    // the host's semaphore, drawn at the first such id.
    int alone_set;
    unsigned char alone_node[6];
    uint16_t alone_cs;
};

process_state ps;

// Called first by every generation: a process that finds another's state
// starts afresh, keeping only the clock sequence it must not take.
void own_process_state(void) {
    volguid_owner me = ps.owner;
    if (!volguid_new_process(&me)) return;
    process_state parent = ps;
    ps = process_state{};
    ps.owner = me;
    if (parent.st_loaded) {
        ps.parent_cs_set = 1;
        ps.parent_cs = parent.st.cs;
    }
}

// The host's node id outlives a fork.
int node_cached = 0;
unsigned char node_cache[6];

void get_current_time(uuid_time_t* timestamp) {
    uuid_time_t now;
    if (!ps.clock_init) {
        get_system_time(&now);
        ps.uuids_this_tick = 1024;
        ps.clock_init = 1;
    }
    for (;;) {
        get_system_time(&now);
        if (now != ps.time_last) {
            ps.time_last = now;
            ps.uuids_this_tick = 0;
            break;
        }
        if (ps.uuids_this_tick < 1024) {
            ps.uuids_this_tick++;
            break;
        }
    }
    uuid_time_t t = now + ps.uuids_this_tick;
    // Never issue a timestamp at or below one already issued: readings plus
    // counts of neighbouring clock ticks may otherwise overlap.
    if (ps.last_issued != 0 && t <= ps.last_issued) t = ps.last_issued + 1;
    ps.last_issued = t;
    *timestamp = t;
}

int get_ieee_node_identifier(unsigned char node[6]) {
    if (!node_cached) {
        if (!getMacAddress(node_cache)) return 0;
        node_cached = 1;
    }
    memcpy(node, node_cache, 6);
    return 1;
}

// The file's 16 bytes, big-endian.
void encode_state(const uuid_state& s, unsigned char b[16]) {
    for (int i = 0; i < 8; i++) b[i] = (unsigned char)(s.ts >> (56 - 8 * i));
    memcpy(b + 8, s.node, 6);
    b[14] = (unsigned char)(s.cs >> 8);
    b[15] = (unsigned char)s.cs;
}

// Reads the state file into *s; 0 when there is none to read. Only a regular
// file counts, so that nothing else at the name (a FIFO) can block the
// generator; a link to one is followed.
int load_state_file(uuid_state* s) {
    int fd = vol_open_kind(GUID_STATE_FILE, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (fd < 0) return 0;
    unsigned char b[16];
    ssize_t n = read(fd, b, sizeof b);
    close(fd);
    if (n != (ssize_t)sizeof b) return 0;
    uuid_time_t t = 0;
    for (int i = 0; i < 8; i++) t = (t << 8) | b[i];
    s->ts = t;
    memcpy(s->node, b + 8, 6);
    s->cs = (uint16_t)((b[14] << 8) | b[15]);
    return 1;
}

int same_sequence(const uuid_state& a, const uuid_state& b) { return a.cs == b.cs && memcmp(a.node, b.node, 6) == 0; }

int read_state(uint16_t* cs, uuid_time_t* ts, unsigned char node[6]) {
    if (!ps.st_loaded) {
        if (!load_state_file(&ps.st)) return 0;
        ps.st_loaded = 1;
        ps.file_own = ps.st;
        ps.file_own_set = 1;
    }
    *cs = ps.st.cs;
    *ts = ps.st.ts;
    memcpy(node, ps.st.node, 6);
    return 1;
}

// Writes the file from the process's state; 1, or 0 when it cannot.
int save_state_file(void) {
    // A process started since this one last wrote took the clock sequence
    // after the one in the file, and saved it. Writing this process's own,
    // older one back would hand the next process that same sequence while
    // the other still uses it: keep the file's and move only the time on.
    uuid_state out = ps.st, cur;
    int keep = load_state_file(&cur) && !(ps.file_own_set && same_sequence(cur, ps.file_own));
    if (keep) {
        out.cs = cur.cs;
        memcpy(out.node, cur.node, 6);
        if (cur.ts > out.ts) out.ts = cur.ts;
    }
    // Replaced whole, never truncated in place: a write that fails (a full
    // file system, a file-size limit) leaves the saved state as it was, and
    // past a file-size limit it fails rather than the signal ending the
    // process.
    unsigned char b[16];
    encode_state(out, b);
    int fd = vol_create_fresh(GUID_STATE_NEW, 0644);
    if (fd < 0) return 0;
    if (vol_write_all(fd, b, sizeof b) != 0) {
        close(fd);
        unlink(GUID_STATE_NEW);
        return 0;
    }
    if (vol_commit_file(fd, GUID_STATE_NEW, GUID_STATE_FILE) != 0) return 0;
    if (!keep) {
        ps.file_own = out;
        ps.file_own_set = 1;
    }
    return 1;
}

int write_state(uint16_t cs, uuid_time_t ts, const unsigned char node[6]) {
    if (!ps.next_save_set) {
        ps.next_save = ts;
        ps.next_save_set = 1;
    }
    ps.st.cs = cs;
    ps.st.ts = ts;
    memcpy(ps.st.node, node, 6);
    ps.st_loaded = 1;
    if (ts < ps.next_save) return 1;
    int saved = save_state_file();
    // A failed save waits as a successful one does: what failed (a directory
    // at the name, a file-size limit) mostly stays so, and trying again at
    // every id would sync and rename a file per id.
    ps.next_save = ts + 100000000ULL;
    return saved;
}

void format_uuid_v1(uuid_t_* u, uint16_t cs, uuid_time_t ts, const unsigned char node[6]) {
    u->time_low = (uint32_t)(ts & 0xffffffffULL);
    u->time_mid = (uint16_t)((ts >> 32) & 0xffff);
    u->time_hi_and_version = (uint16_t)(((ts >> 48) & 0x0fff) | 0x1000);
    u->clock_seq_low = (uint8_t)(cs & 0xff);
    u->clock_seq_hi_and_reserved = (uint8_t)(((cs & 0x3f00) >> 8) | 0x80);
    memcpy(u->node, node, 6);
}

// 0, or -1 when there is no set or the operation fails.
int sem_step(int semid, short delta) {
    if (semid < 0) return -1;
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    for (;;) {
        if (semop(semid, &op, 1) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// How long a set on which no operation has run yet is given to its creator,
// which gives it its value and takes it at once, in steps of 10 ms.
const int SEM_UNTOUCHED_WAIT_STEPS = 100;

// A creator that died between making the set and giving it its value leaves
// it at 0, and every generation on the host would wait on it for ever. Such a
// set has never seen an operation (sem_otime 0): when it stays so past the
// wait, give it its value here. Should its creator only have been slow, two
// processes may hold the lock once; each has a clock sequence of its own.
void take_up_untouched_set(int semid) {
    for (int i = 0;; i++) {
        struct semid_ds ds;
        if (semctl(semid, 0, IPC_STAT, &ds) != 0 || ds.sem_otime != 0) return;
        if (i == SEM_UNTOUCHED_WAIT_STEPS) break;
        struct timespec step = {0, 10 * 1000 * 1000};
        while (nanosleep(&step, &step) != 0 && errno == EINTR) {
        }
    }
    semctl(semid, 0, SETVAL, 1);
}

int get_semaphore(void) {
    key_t key = ftok(GUID_SEM_KEYFILE, 0x55);
    if (key == (key_t)-1) {
        if (volguid_keyfile_hook) volguid_keyfile_hook();
        int fd = open(GUID_SEM_KEYFILE, O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0644);
        // Another generator may have made it since the look-up: its file
        // gives the same key.
        if (fd >= 0)
            close(fd);
        else if (errno != EEXIST)
            return -2;
        key = ftok(GUID_SEM_KEYFILE, 0x55);
        if (key == (key_t)-1) return -2;
    }
    int semid = semget(key, 1, IPC_CREAT | IPC_EXCL | 0644);
    if (semid >= 0) {
        if (volguid_semset_hook) volguid_semset_hook();
        semctl(semid, 0, SETVAL, 1);
    } else {
        semid = semget(key, 1, 0644);
        if (semid >= 0) take_up_untouched_set(semid);
    }
    return semid;  // -1: no lock to hold
}

// A random clock sequence, never the one a forked child's parent uses (an
// id carries 14 bits of it).
uint16_t fresh_sequence(void) {
    uint16_t cs;
    do {
        cs = true_random();
    } while (ps.parent_cs_set && ((cs ^ ps.parent_cs) & 0x3fff) == 0);
    return cs;
}

// The clock sequence of an id from the saved state, and the state saved;
// *result becomes 2 when there was none to read, 3 when it was not saved.
uint16_t take_sequence(uuid_time_t ts, const unsigned char node[6], int* result) {
    uint16_t saved_cs, cs;
    uuid_time_t saved_ts;
    unsigned char saved_node[6];
    int own_state = ps.st_loaded, claimed = 0;
    if (!read_state(&saved_cs, &saved_ts, saved_node)) {
        *result = 2;
        cs = fresh_sequence();
    } else if (memcmp(saved_node, node, 6) != 0) {
        cs = fresh_sequence();
    } else {
        cs = saved_cs;
        // An equal saved timestamp is as suspect as a later one: the same
        // timestamp with the same clock sequence repeats an id. A state just
        // loaded from the file is another process's, which may still be
        // making ids past the time it saved (it saves at most every ten
        // seconds) from clock readings that this one's meet: this process
        // takes the next clock sequence whatever the clock says, and saves
        // it at once for the next process.
        if (ts <= saved_ts || !own_state) cs++;
        claimed = !own_state;
    }
    // A child whose parent could not save finds in the file what its parent
    // found there, and would take the parent's sequence.
    if (ps.parent_cs_set && ((cs ^ ps.parent_cs) & 0x3fff) == 0) {
        cs = fresh_sequence();
        claimed = 0;
    }
    if (!write_state(cs, ts, node)) {
        *result = 3;
        // A sequence taken from the file and not saved is one that every
        // process reading the file now takes as well.
        if (claimed) ps.st.cs = cs = fresh_sequence();
    }
    return cs;
}

// Without the host's semaphore (its table full, the set refused this user)
// the saved state is no one's to read or write, and processes generating at
// once would take the same clock sequences. Such a process makes its ids
// under a node id of its own, random with the multicast bit set, so that
// they can meet no other process's ids; its clock readings are unique
// within it. The state file is left to the processes holding the lock.
void identity_alone(unsigned char node[6], uint16_t* cs) {
    if (!ps.alone_set) {
        fill_identifier_of_process(ps.alone_node);
        ps.alone_cs = true_random();
        ps.alone_set = 1;
    }
    memcpy(node, ps.alone_node, 6);
    if (*cs == 0) *cs = ps.alone_cs;
}

// Internal linkage so it can never meet a system UUID library's symbol.
int uuid_create(uuid_t_* u, uint16_t c) {
    memset(u, 0, sizeof *u);
    own_process_state();
    int semid = get_semaphore();
    if (semid == -2) return 1;
    int held = sem_step(semid, -1) == 0;
    uuid_time_t ts;
    get_current_time(&ts);
    unsigned char node[6];
    int result = 0;
    uint16_t cs = c;
    if (held) {
        if (!get_ieee_node_identifier(node)) fill_identifier_with_random_value(node);
        if (c == 0) cs = take_sequence(ts, node, &result);
    } else {
        identity_alone(node, &cs);
    }
    format_uuid_v1(u, cs, ts, node);
    if (held) sem_step(semid, 1);
    return result;
}

// Unsigned field-by-field order; no caller in the system needs it.
[[maybe_unused]] int uuid_compare(const uuid_t_* a, const uuid_t_* b) {
#define UUID_CMP(f) \
    if (a->f != b->f) return a->f < b->f ? -1 : 1;
    UUID_CMP(time_low)
    UUID_CMP(time_mid)
    UUID_CMP(time_hi_and_version)
    UUID_CMP(clock_seq_hi_and_reserved)
    UUID_CMP(clock_seq_low)
#undef UUID_CMP
    for (int i = 0; i < 6; i++)
        if (a->node[i] != b->node[i]) return a->node[i] < b->node[i] ? -1 : 1;
    return 0;
}

void ConvertUuidToGuid(const uuid_t_* u, vol_guid* g) {
    g->time_low = u->time_low;
    g->time_mid = u->time_mid;
    g->time_hi_and_version = u->time_hi_and_version;
    g->clock_seq_hi_and_reserved = u->clock_seq_hi_and_reserved;
    g->clock_seq_low = u->clock_seq_low;
    memcpy(g->node, u->node, 6);
}

}  // namespace

int vol_guid_create(vol_guid* g) {
    uuid_t_ u;
    int rc = uuid_create(&u, 0);
    if (rc == 1) return 1;
    ConvertUuidToGuid(&u, g);
    return 0;
}

int vol_guid_generate(vol_guid* g) {
    memset(g, 0, sizeof *g);
    if (vol_guid_create(g) != 0) {
        fputs("ZtVM ERROR K-5-2-9102 Error in GUID generation\n", stderr);
        return 1;
    }
    return 0;
}

int vol_guid_compare(const vol_guid* a, const vol_guid* b) { return memcmp(a, b, sizeof(vol_guid)); }

void vol_guid_copy(const vol_guid* src, vol_guid* dst) { memcpy(dst, src, sizeof(vol_guid)); }

void vol_guid_print(const vol_guid* g) {
    char buf[40];
    printf("%s\n", volguidtostr(g, buf));
}
