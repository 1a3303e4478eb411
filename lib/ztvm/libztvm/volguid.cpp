// Version-1 GUID generation with a host-wide state file and semaphore.
#include "volguid.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/volguid_sys.h"
#include "vol_number.h"

#define GUID_STATE_FILE "/etc/zt/guid.state"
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

uuid_state st;
int st_loaded = 0;
int next_save_set = 0;
uuid_time_t next_save = 0;

// Clock readings made unique within the process.
int clock_init = 0;
uuid_time_t time_last = 0;
uint16_t uuids_this_tick = 0;
uuid_time_t last_issued = 0;

int node_cached = 0;
unsigned char node_cache[6];

void get_current_time(uuid_time_t* timestamp) {
    uuid_time_t now;
    if (!clock_init) {
        get_system_time(&now);
        uuids_this_tick = 1024;
        clock_init = 1;
    }
    for (;;) {
        get_system_time(&now);
        if (now != time_last) {
            time_last = now;
            uuids_this_tick = 0;
            break;
        }
        if (uuids_this_tick < 1024) {
            uuids_this_tick++;
            break;
        }
    }
    uuid_time_t t = now + uuids_this_tick;
    // Never issue a timestamp at or below one already issued: readings plus
    // counts of neighbouring clock ticks may otherwise overlap.
    if (last_issued != 0 && t <= last_issued) t = last_issued + 1;
    last_issued = t;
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

int read_state(uint16_t* cs, uuid_time_t* ts, unsigned char node[6]) {
    if (!st_loaded) {
        int fd = open(GUID_STATE_FILE, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        unsigned char b[16];
        ssize_t n = read(fd, b, sizeof b);
        close(fd);
        if (n != (ssize_t)sizeof b) return 0;
        uuid_time_t t = 0;
        for (int i = 0; i < 8; i++) t = (t << 8) | b[i];
        st.ts = t;
        memcpy(st.node, b + 8, 6);
        st.cs = (uint16_t)((b[14] << 8) | b[15]);
        st_loaded = 1;
    }
    *cs = st.cs;
    *ts = st.ts;
    memcpy(node, st.node, 6);
    return 1;
}

int write_state(uint16_t cs, uuid_time_t ts, const unsigned char node[6]) {
    if (!next_save_set) {
        next_save = ts;
        next_save_set = 1;
    }
    st.cs = cs;
    st.ts = ts;
    memcpy(st.node, node, 6);
    st_loaded = 1;
    if (ts < next_save) return 1;
    int fd = open(GUID_STATE_FILE, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fd = open(GUID_STATE_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return 0;
        close(fd);
        chmod(GUID_STATE_FILE, 0644);
    } else {
        close(fd);
    }
    fd = open(GUID_STATE_FILE, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned char b[16];
    for (int i = 0; i < 8; i++) b[i] = (unsigned char)(ts >> (56 - 8 * i));
    memcpy(b + 8, node, 6);
    b[14] = (unsigned char)(cs >> 8);
    b[15] = (unsigned char)cs;
    ssize_t n = write(fd, b, sizeof b);
    if (close(fd) != 0 || n != (ssize_t)sizeof b) return 0;
    next_save = ts + 100000000ULL;
    return 1;
}

void format_uuid_v1(uuid_t_* u, uint16_t cs, uuid_time_t ts, const unsigned char node[6]) {
    u->time_low = (uint32_t)(ts & 0xffffffffULL);
    u->time_mid = (uint16_t)((ts >> 32) & 0xffff);
    u->time_hi_and_version = (uint16_t)(((ts >> 48) & 0x0fff) | 0x1000);
    u->clock_seq_low = (uint8_t)(cs & 0xff);
    u->clock_seq_hi_and_reserved = (uint8_t)(((cs & 0x3f00) >> 8) | 0x80);
    memcpy(u->node, node, 6);
}

void sem_step(int semid, short delta) {
    if (semid < 0) return;
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    while (semop(semid, &op, 1) < 0 && errno == EINTR) {
    }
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
        semctl(semid, 0, SETVAL, 1);
    } else {
        // A set left without its initial value by a creator that died is
        // waited on for ever; nothing can tell it apart, as on any host.
        semid = semget(key, 1, 0644);
    }
    return semid;  // -1: go on without the lock
}

// Internal linkage so it can never meet a system UUID library's symbol.
int uuid_create(uuid_t_* u, uint16_t c) {
    memset(u, 0, sizeof *u);
    int semid = get_semaphore();
    if (semid == -2) return 1;
    sem_step(semid, -1);
    uuid_time_t ts;
    get_current_time(&ts);
    unsigned char node[6];
    if (!get_ieee_node_identifier(node)) fill_identifier_with_random_value(node);
    int result = 0;
    uint16_t cs = c;
    if (c == 0) {
        uint16_t saved_cs;
        uuid_time_t saved_ts;
        unsigned char saved_node[6];
        int own_state = st_loaded;
        if (!read_state(&saved_cs, &saved_ts, saved_node)) {
            result = 2;
            cs = true_random();
        } else if (memcmp(saved_node, node, 6) != 0) {
            cs = true_random();
        } else {
            cs = saved_cs;
            // An equal saved timestamp is as suspect as a later one: the
            // same timestamp with the same clock sequence repeats an id.
            // A state just loaded from the file is another process's, which
            // may still be making ids past the time it saved (it saves at
            // most every ten seconds) from clock readings that this one's
            // meet: this process takes the next clock sequence whatever the
            // clock says, and saves it at once for the next process.
            if (ts <= saved_ts || !own_state) cs++;
        }
    }
    format_uuid_v1(u, cs, ts, node);
    if (c == 0 && !write_state(cs, ts, node)) result = 3;
    sem_step(semid, 1);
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
