// How many processors this process may keep busy at once: the processors of
// its affinity mask, lowered by its control group's processor quota. Read
// once at start; used to decide whether a waiting thread may poll.
#pragma once

#include <string>

// At least 1.
int usable_cpus();

// The processor quota (quota ÷ period, e.g. 1.5) of the control group named
// in self_cgroup (the text of /proc/self/cgroup), looked up under root
// (normally /sys/fs/cgroup) in the group and every group above it, the
// smallest one winning; 0 when no quota applies or none can be read.
double cgroup_cpu_limit(const std::string& self_cgroup, const std::string& root);
