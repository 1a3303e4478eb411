// Host services behind the GUID generator: clock, hardware address, random
// values. Internal to the client library; the hooks exist for tests only and
// are never set by a program of the system.
#pragma once

#include <stdint.h>

typedef uint64_t uuid_time_t;

void get_system_time(uuid_time_t* t);
int getMacAddress(unsigned char node[6]);
uint16_t true_random(void);
long true_random_advanced(void);
void fill_identifier_with_random_value(unsigned char node[6]);

// Test seams: when set, they replace the clock reading and the hardware
// address lookup (return 1 and six bytes, or 0).
extern void (*volguid_clock_hook)(uuid_time_t* t);
extern int (*volguid_node_hook)(unsigned char node[6]);
// Called when the semaphore key file was not found, just before it is made.
extern void (*volguid_keyfile_hook)(void);
// Called when this process has made the semaphore set, before it gives the
// set its value.
extern void (*volguid_semset_hook)(void);
