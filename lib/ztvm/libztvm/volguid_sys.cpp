// Clock, hardware address and random values for the GUID generator.
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include "internal/volguid_sys.h"

void (*volguid_clock_hook)(uuid_time_t* t) = nullptr;
int (*volguid_node_hook)(unsigned char node[6]) = nullptr;
void (*volguid_keyfile_hook)(void) = nullptr;
void (*volguid_semset_hook)(void) = nullptr;
int volguid_kernel_random_off = 0;

// Forks this process's memory came through; every child made by fork counts
// one more than its parent.
static unsigned long forks_come_through = 0;
static pthread_once_t fork_handler_once = PTHREAD_ONCE_INIT;

static void count_fork(void) { forks_come_through++; }

// Should the handler not be registered (no memory), the process id check
// still catches every child but one with its parent's process id.
static void register_fork_handler(void) { (void)pthread_atfork(nullptr, nullptr, count_fork); }

int volguid_new_process(volguid_owner* owner) {
    // Registered before anything is tagged, so no fork copies tagged state
    // unseen.
    pthread_once(&fork_handler_once, register_fork_handler);
    pid_t me = getpid();
    if (owner->pid == me && owner->forks == forks_come_through) return 0;
    owner->pid = me;
    owner->forks = forks_come_through;
    return 1;
}

// 100-ns intervals between 1582-10-15 and 1970-01-01.
static const uuid_time_t UUID_EPOCH_OFFSET = 0x01B21DD213814000ULL;

void get_system_time(uuid_time_t* t) {
    if (volguid_clock_hook) {
        volguid_clock_hook(t);
        return;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *t = (uuid_time_t)tv.tv_sec * 10000000ULL + (uuid_time_t)tv.tv_usec * 10ULL + UUID_EPOCH_OFFSET;
}

// Linux offers no interface count ioctl and no ARP entry for the host's own
// addresses, so the first non-loopback interface with a non-zero hardware
// address gives the node id.
int getMacAddress(unsigned char node[6]) {
    memset(node, 0, 6);
    if (volguid_node_hook) return volguid_node_hook(node);
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int found = 0;
    for (struct ifaddrs* ifa = list; ifa && !found; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
        if (ifa->ifa_flags & IFF_LOOPBACK) continue;
        const struct sockaddr_ll* ll = (const struct sockaddr_ll*)ifa->ifa_addr;
        if (ll->sll_halen < 6) continue;
        static const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
        if (memcmp(ll->sll_addr, zero, 6) == 0) continue;
        memcpy(node, ll->sll_addr, 6);
        found = 1;
    }
    freeifaddrs(list);
    return found;
}

int volguid_kernel_random(void* buf, size_t len) {
    if (volguid_kernel_random_off) return 0;
    unsigned char* p = (unsigned char*)buf;
    while (len > 0) {
        // Never waits: before the kernel's pool is ready (early at boot) the
        // seeded generators serve instead.
        ssize_t n = getrandom(p, len, GRND_NONBLOCK);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        p += n;
        len -= (size_t)n;
    }
    return 1;
}

// Where the kernel gives no random values: the time, the process id and the
// forks behind the process, mixed so that processes seeded together
// (children forked at once, a pid 1 and its child in a new pid namespace, a
// process one clock step and one pid after another) draw values of their own.
static unsigned int random_seed(void) {
    uuid_time_t t;
    get_system_time(&t);
    uint64_t x = (t >> 10) ^ ((uint64_t)(uint32_t)getpid() << 40) ^
                 ((uint64_t)forks_come_through * 0x9E3779B97F4A7C15ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return (unsigned int)(x ^ (x >> 32));
}

// Values from the kernel where it gives them. Else each generator is seeded
// once per process: a child made by fork seeds its copy again rather than
// drawing the values its parent will draw.
uint16_t true_random(void) {
    uint16_t v;
    if (volguid_kernel_random(&v, sizeof v)) return v;
    static volguid_owner seeded_for;
    if (volguid_new_process(&seeded_for)) srand(random_seed());
    return (uint16_t)(rand() & 0xffff);
}

// In lrand48's range, 0 to 2^31 - 1.
long true_random_advanced(void) {
    uint32_t v;
    if (volguid_kernel_random(&v, sizeof v)) return (long)(v & 0x7fffffffU);
    static volguid_owner seeded_for;
    if (volguid_new_process(&seeded_for)) srand48((long)random_seed());
    return lrand48();
}

void fill_identifier_with_random_value(unsigned char node[6]) {
    (void)true_random();
    uint32_t hi = (uint32_t)true_random_advanced();
    node[0] = (unsigned char)(hi >> 24);
    node[1] = (unsigned char)(hi >> 16);
    node[2] = (unsigned char)(hi >> 8);
    node[3] = (unsigned char)hi;
    uint16_t lo = true_random();
    node[4] = (unsigned char)(lo >> 8);
    node[5] = (unsigned char)lo;
}

void fill_identifier_of_process(unsigned char node[6]) {
    if (!volguid_kernel_random(node, 6)) fill_identifier_with_random_value(node);
    // The multicast bit: never a network interface's address.
    node[0] |= 0x01;
}
