// The processor quota read from a control group tree: version 1 and 2
// layouts, the smallest quota on the way up, groups not visible from a
// namespace, and malformed input.
#include "cpus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "fixture.h"

namespace {

// One table row: the text given as the process's control group list, the files to create relative
// to the tree root, and the expected processor count.
struct QuotaCase {
    const char* name;
    const char* self;  // the text of /proc/self/cgroup
    std::map<std::string, std::string> files;  // below the cgroup root
    // Expected processors, quota divided by period: "150000 100000" gives 1.5. It is 0 where no
    // quota applies or the input cannot be used.
    double limit;
};

// Creates each ancestor of path, then path itself; failures are ignored, so directories that
// already exist are fine.
void mkdirs(const std::string& path) {
    // Starting the search at 1 skips the leading slash, so no empty prefix is made: "/t/cgroup"
    // makes "/t" first.
    for (size_t p = 1; (p = path.find('/', p)) != std::string::npos; p++) mkdir(path.substr(0, p).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

TEST(LumarotCpus, QuotaOfTheProcessControlGroup) {
    const QuotaCase rows[] = {
        {"version 2 quota", "0::/app\n", {{"app/cpu.max", "150000 100000\n"}}, 1.5},
        {"version 2 without quota", "0::/app\n", {{"app/cpu.max", "max 100000\n"}}, 0},
        {"version 2 parent's smaller quota wins", "0::/a/b\n",
         {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "300000 100000\n"}}, 1.0},
        {"version 2 root group", "0::/\n", {{"cpu.max", "50000 100000\n"}}, 0.5},
        {"version 1 combined controllers", "5:cpuacct,cpu:/grp\n",
         {{"cpuacct,cpu/grp/cpu.cfs_quota_us", "200000\n"}, {"cpuacct,cpu/grp/cpu.cfs_period_us", "100000\n"}}, 2.0},
        {"version 1 without quota", "4:cpu,cpuacct:/grp\n",
         {{"cpu,cpuacct/grp/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/grp/cpu.cfs_period_us", "100000\n"}}, 0},
        {"version 1 group outside the namespace: its root holds the quota", "4:cpu:/outside/grp\n",
         {{"cpu/cpu.cfs_quota_us", "250000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 2.5},
        {"version 1 line without the cpu controller", "3:cpuacct:/grp\n",
         {{"cpuacct/grp/cpu.cfs_quota_us", "100000\n"}, {"cpuacct/grp/cpu.cfs_period_us", "100000\n"}}, 0},
        {"hybrid: the version 2 line holds the quota", "3:cpuacct:/\n0::/svc\n", {{"unified/svc/cpu.max", "20000 10000\n"}},
         2.0},
        {"no files at all", "0::/app\n4:cpu:/grp\n", {}, 0},
        {"malformed lines and a climbing path", "garbage\n::\n0::relative\n0::/../etc\n7:cpu\n",
         {{"cpu.max", "100000 100000\n"}}, 0},
        {"zero period", "0::/app\n", {{"app/cpu.max", "100000 0\n"}}, 0},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox per row keeps one case's files out of the next.
        zt_test::Sandbox sb;
        const std::string root = sb.root() + "/cgroup";
        mkdirs(root);
        for (const auto& f : c.files) {
            std::string path = root + "/" + f.first;
            // The file's parent directory must exist before writing, e.g. "cpuacct,cpu/grp".
            mkdirs(path.substr(0, path.rfind('/')));
            lumarot_test::write_bytes(path, f.second);
        }
        // The list text goes in as a string, so the test never reads the real process's groups.
        EXPECT_DOUBLE_EQ(cgroup_cpu_limit(c.self, root), c.limit);
    }
}

}  // namespace
