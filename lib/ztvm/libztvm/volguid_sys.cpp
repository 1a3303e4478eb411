// Clock, hardware address and random values for the GUID generator.
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "internal/volguid_sys.h"

void (*volguid_clock_hook)(uuid_time_t* t) = nullptr;
int (*volguid_node_hook)(unsigned char node[6]) = nullptr;
void (*volguid_keyfile_hook)(void) = nullptr;
void (*volguid_semset_hook)(void) = nullptr;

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

// The process id and the forks behind the process take part, so that
// processes seeded within one clock step (children forked together, a pid 1
// and its child in a new pid namespace) draw values of their own.
static unsigned int random_seed(void) {
    uuid_time_t t;
    get_system_time(&t);
    t >>= 10;
    return (unsigned int)((t >> 32) ^ (t & 0xffffffffULL)) ^ (unsigned int)getpid() ^
           (unsigned int)(forks_come_through * 0x9E3779B9UL);
}

// Each generator is seeded once per process: a child made by fork seeds its
// copy again rather than drawing the values its parent will draw.
uint16_t true_random(void) {
    static volguid_owner seeded_for;
    if (volguid_new_process(&seeded_for)) srand(random_seed());
    return (uint16_t)(rand() & 0xffff);
}

long true_random_advanced(void) {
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
