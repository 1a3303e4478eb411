// Host services behind the GUID generator: clock, hardware address, random
// values. Internal to the client library; the hooks exist for tests only and
// are never set by a program of the system.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef uint64_t uuid_time_t;

// The process a piece of per-process state was made in. A child made by fork
// starts with copies of its parent's state, and its process id tells it from
// its parent except where the two share one (pid 1 forking into a new pid
// namespace): so the number of forks behind the process, counted by a fork
// handler, goes with the id. A copy made without the handlers (a bare clone
// system call) is still told by its process id.
struct volguid_owner {
    pid_t pid;
    unsigned long forks;
};

// 0 when `owner` names the calling process; else makes it name it and returns
// 1: what it tags is another process's (or nobody's, when zero) and is made
// afresh.
int volguid_new_process(volguid_owner* owner);

// Fills buf with len bytes from the kernel's random source; 1, or 0 where it
// gives none (not yet ready, refused, switched off for a test).
int volguid_kernel_random(void* buf, size_t len);

void get_system_time(uuid_time_t* t);
int getMacAddress(unsigned char node[6]);
uint16_t true_random(void);
long true_random_advanced(void);
void fill_identifier_with_random_value(unsigned char node[6]);
// A random node id with the multicast bit set, which no network interface's
// address has: the node id of a process that cannot hold the host's
// semaphore.
void fill_identifier_of_process(unsigned char node[6]);

// Test seams: when set, they replace the clock reading and the hardware
// address lookup (return 1 and six bytes, or 0).
extern void (*volguid_clock_hook)(uuid_time_t* t);
extern int (*volguid_node_hook)(unsigned char node[6]);
// Called when the semaphore key file was not found, just before it is made.
extern void (*volguid_keyfile_hook)(void);
// Called when this process has made the semaphore set, before it gives the
// set its value.
extern void (*volguid_semset_hook)(void);
// When set, the kernel's random source is taken as giving nothing.
extern int volguid_kernel_random_off;
