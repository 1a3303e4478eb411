/* ldclient: an outside program using libztldrgn through its public header
 * only. Each operand group is one call; each call prints one line:
 *   open FILL                 record of 80 bytes FILL   -> open rc= err= handle=
 *   close H | deinit ARG                                -> close|deinit rc= err=
 *   init|reinit NAME TEXT                               -> init rc= err= record=HEX
 *   initlen NAME LEN          LEN bytes of 'd' (a 1-byte buffer above 64 MiB)
 *   read|write H R0 R1 R2 R3                            -> read|write rc= err=
 *   ioctl H CMD                                         -> ioctl rc= errno=
 *   connect                   ztclust_open alone        -> connect ok | connect errno=
 *   cells V                                             -> cells alloc= set=
 *   threads N H               N concurrent first reads  -> threads ok=
 *   nofile N                  soft descriptor limit N   -> nofile rc=
 *   calls N close|deinit ARG  N calls, the last one's result and the
 *                             descriptors held after less those before
 *                                                       -> calls N OP rc= err= fds=
 * Numbers take C prefixes. */
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include "ztlockdisk.h"

static unsigned long num(const char *s) { return strtoul(s, NULL, 0); }

static void print_record(const lockdisk_record *r) {
    size_t i;
    printf(" record=");
    for (i = 0; i < sizeof r->bytes; i++) printf("%02x", r->bytes[i]);
}

static int do_init(int reinit, const char *name, const void *data, uint32_t len) {
    lockdisk_record rec;
    int err = -99, rc;
    memset(&rec, 0xee, sizeof rec);
    rc = reinit ? ztlockdisk_reinit(name, data, len, &rec, &err) : ztlockdisk_init(name, data, len, &rec, &err);
    printf("%s rc=%d err=%d", reinit ? "reinit" : "init", rc, err);
    print_record(&rec);
    printf("\n");
    return 0;
}

struct thread_arg {
    pthread_barrier_t *start;
    int32_t handle;
    int rc;
};

static void *reader(void *p) {
    struct thread_arg *a = p;
    uint32_t req[4] = {1, 2, 3, 4};
    int err = 0;
    pthread_barrier_wait(a->start);
    a->rc = ztlockdisk_read(a->handle, req, &err);
    return NULL;
}

static void threads(int n, int32_t handle) {
    pthread_t t[64];
    struct thread_arg a[64];
    pthread_barrier_t start;
    int i, ok = 0;
    if (n > 64) n = 64;
    pthread_barrier_init(&start, NULL, (unsigned)n);
    for (i = 0; i < n; i++) {
        a[i].start = &start;
        a[i].handle = handle;
        pthread_create(&t[i], NULL, reader, &a[i]);
    }
    for (i = 0; i < n; i++) {
        pthread_join(t[i], NULL);
        if (a[i].rc == 0) ok++;
    }
    pthread_barrier_destroy(&start);
    printf("threads ok=%d\n", ok);
}

/* Open descriptors of this process, the directory's own included. */
static int open_fds(void) {
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    int n = 0;
    if (!d) return -1;
    while ((e = readdir(d)) != NULL)
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

static void calls(unsigned long n, const char *op, unsigned long arg) {
    int before = open_fds(), after, rc = 0, err = -99;
    unsigned long k;
    for (k = 0; k < n; k++) {
        err = -99;
        rc = op[0] == 'c' ? ztlockdisk_close((int32_t)arg, &err) : ztlockdisk_deinit((uint32_t)arg, &err);
    }
    after = open_fds();
    if (before < 0 || after < 0)
        printf("calls %lu %s rc=%d err=%d fds=uncounted\n", n, op, rc, err);
    else
        printf("calls %lu %s rc=%d err=%d fds=%+d\n", n, op, rc, err, after - before);
}

int main(int argc, char **argv) {
    int i;
    setvbuf(stdout, NULL, _IONBF, 0);
    for (i = 1; i < argc; i++) {
        const char *op = argv[i];
        int left = argc - i - 1;
        int err = -99, rc;
        if (!strcmp(op, "open") && left >= 1) {
            lockdisk_record rec;
            int32_t handle = -99;
            memset(&rec, (int)num(argv[++i]), sizeof rec);
            rc = ztlockdisk_open(&rec, &handle, &err);
            printf("open rc=%d err=%d handle=%d\n", rc, err, (int)handle);
        } else if (!strcmp(op, "close") && left >= 1) {
            rc = ztlockdisk_close((int32_t)num(argv[++i]), &err);
            printf("close rc=%d err=%d\n", rc, err);
        } else if (!strcmp(op, "deinit") && left >= 1) {
            rc = ztlockdisk_deinit((uint32_t)num(argv[++i]), &err);
            printf("deinit rc=%d err=%d\n", rc, err);
        } else if ((!strcmp(op, "init") || !strcmp(op, "reinit")) && left >= 2) {
            do_init(op[0] == 'r', argv[i + 1], argv[i + 2], (uint32_t)strlen(argv[i + 2]));
            i += 2;
        } else if (!strcmp(op, "initlen") && left >= 2) {
            unsigned long len = num(argv[i + 2]);
            static char one = 'd';
            char *buf = len <= (64ul << 20) ? malloc(len ? len : 1) : NULL;
            if (buf) memset(buf, 'd', len);
            do_init(0, argv[i + 1], buf ? buf : &one, (uint32_t)len);
            free(buf);
            i += 2;
        } else if ((!strcmp(op, "read") || !strcmp(op, "write")) && left >= 5) {
            uint32_t req[4];
            int32_t h = (int32_t)num(argv[i + 1]);
            int k;
            for (k = 0; k < 4; k++) req[k] = (uint32_t)num(argv[i + 2 + k]);
            rc = op[0] == 'r' ? ztlockdisk_read(h, req, &err) : ztlockdisk_write(h, req, &err);
            printf("%s rc=%d err=%d\n", op, rc, err);
            i += 5;
        } else if (!strcmp(op, "ioctl") && left >= 2) {
            uint32_t words[7] = {0, 0, 0, 0, 0, 0, 0};
            errno = 0;
            rc = zt_lockdisk_ioctl((int32_t)num(argv[i + 1]), (int32_t)num(argv[i + 2]), words);
            printf("ioctl rc=%d errno=%d\n", rc, rc < 0 ? errno : 0);
            i += 2;
        } else if (!strcmp(op, "connect")) {
            int s = ztclust_open();
            if (s < 0) {
                printf("connect errno=%d\n", errno);
            } else {
                printf("connect ok\n");
                ztclust_close(s);
            }
        } else if (!strcmp(op, "cells") && left >= 1) {
            int32_t *a = ztlockdisk_fd_alloc();
            int32_t *b = ztlockdisk_fd_alloc_set((int32_t)num(argv[++i]));
            printf("cells alloc=%d set=%d null=%d\n", a ? (int)ztlockdisk_fd_get(a) : -99,
                   b ? (int)ztlockdisk_fd_get(b) : -99, (int)ztlockdisk_fd_get(NULL));
            free(a);
            free(b);
        } else if (!strcmp(op, "threads") && left >= 2) {
            threads((int)num(argv[i + 1]), (int32_t)num(argv[i + 2]));
            i += 2;
        } else if (!strcmp(op, "nofile") && left >= 1) {
            struct rlimit rl;
            rc = getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = (rlim_t)num(argv[++i]);
            if (rc == 0) rc = setrlimit(RLIMIT_NOFILE, &rl);
            printf("nofile rc=%d\n", rc);
        } else if (!strcmp(op, "calls") && left >= 3 &&
                   (!strcmp(argv[i + 2], "close") || !strcmp(argv[i + 2], "deinit"))) {
            calls(num(argv[i + 1]), argv[i + 2], num(argv[i + 3]));
            i += 3;
        } else {
            fprintf(stderr, "ldclient: bad operand %s\n", op);
            return 2;
        }
    }
    return 0;
}
