// Processors available to the process: affinity mask and control group quota.
#include "cpus.h"

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

static bool read_file(const std::string& path, std::string* out) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// Quota of one group directory, 0 when it sets none. Version 2 keeps
// "quota period" (or "max period") in cpu.max; version 1 keeps the two
// numbers in two files, the quota -1 when there is none.
static double group_limit(const std::string& dir, bool v2) {
    std::string text;
    double quota = 0, period = 0;
    if (v2) {
        if (!read_file(dir + "/cpu.max", &text)) return 0;
        std::istringstream in(text);
        std::string q;
        if (!(in >> q >> period) || q == "max") return 0;
        quota = atof(q.c_str());
    } else {
        std::string p;
        if (!read_file(dir + "/cpu.cfs_quota_us", &text) || !read_file(dir + "/cpu.cfs_period_us", &p)) return 0;
        quota = atof(text.c_str());
        period = atof(p.c_str());
    }
    return quota > 0 && period > 0 ? quota / period : 0;
}

// The smallest quota from dir up to (and with) top.
static double walk_up(std::string dir, const std::string& top, bool v2) {
    double best = 0;
    for (;;) {
        double l = group_limit(dir, v2);
        if (l > 0 && (best == 0 || l < best)) best = l;
        if (dir.size() <= top.size()) return best;
        dir.erase(dir.rfind('/'));
    }
}

static bool has_cpu_controller(const std::string& list) {
    std::istringstream in(list);
    for (std::string c; std::getline(in, c, ',');)
        if (c == "cpu") return true;
    return false;
}

double cgroup_cpu_limit(const std::string& self_cgroup, const std::string& root) {
    std::istringstream in(self_cgroup);
    double best = 0;
    for (std::string line; std::getline(in, line);) {
        // id:controllers:path
        size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string ctl = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) continue;
        if (path == "/") path.clear();
        std::vector<std::string> tops;
        bool v2 = line.compare(0, b + 1, "0::") == 0;
        if (v2) {
            tops = {root, root + "/unified"};
        } else if (has_cpu_controller(ctl)) {
            tops = {root + "/" + ctl, root + "/cpu", root + "/cpu,cpuacct", root + "/cpuacct,cpu"};
        }
        for (const auto& top : tops) {
            double l = walk_up(top + path, top, v2);
            if (l > 0 && (best == 0 || l < best)) best = l;
            if (l > 0) break;
        }
    }
    return best;
}

int usable_cpus() {
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    // A mask too large for the set: count what the system has online.
    if (n <= 0) n = (int)sysconf(_SC_NPROCESSORS_ONLN);
    std::string self;
    if (read_file("/proc/self/cgroup", &self)) {
        double limit = cgroup_cpu_limit(self, "/sys/fs/cgroup");
        if (limit > 0 && std::ceil(limit) < n) n = (int)std::ceil(limit);
    }
    return n < 1 ? 1 : n;
}
