// Runner of the rule programs that use the daemon channel: each row gets a
// fresh sandbox holding its description, a simulated daemon started with the
// row's options (or none), and one run of the program compared exactly.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "simctl.h"
#include "ztra_expect.h"

namespace vold_run {

struct Row {
    const char* name;
    std::string desc;                 // description served ("" for none)
    std::vector<std::string> daemon;  // daemon options; {"-"}: no daemon at all
    std::vector<std::string> argv;    // argv[0]: a built program name
    std::string err;
    int status;
    std::vector<uint32_t> codes = {};  // when given: the requests the daemon logged, connect left out
    std::string node = "";             // when given: run in a host name namespace with this node name
    std::string self_link = "";        // when given: this path is made a symbolic link to itself
    bool id_catalogue = false;         // run with the catalogue that marks each text with its id
};

inline std::vector<uint32_t> logged_codes(const zt_test::Sandbox& sb) {
    std::vector<uint32_t> v;
    for (const auto& r : ztsim_test::read_reqlog(sb.host_path("/etc/zt/reqlog")))
        if (r.code != 1) v.push_back(r.code);
    return v;
}

inline void run_rows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", r.desc);
        if (r.daemon != std::vector<std::string>{"-"}) {
            std::vector<std::string> opts = {"-l", "/etc/zt/reqlog"};
            opts.insert(opts.end(), r.daemon.begin(), r.daemon.end());
            ASSERT_GT(ztsim_test::start_configd(sb, opts), 0) << r.name;
        }
        if (!r.self_link.empty()) {
            const std::string p = sb.host_path(r.self_link);
            ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0) << r.name;
        }
        std::vector<std::string> argv = r.argv;
        argv[0] = zt_test::bin_path(argv[0]);
        if (!r.node.empty())
            argv.insert(argv.begin(), {"unshare", "--uts", "sh", "-c", "hostname \"$0\" && exec \"$@\"", r.node});
        zt_test::RunOptions o;
        if (r.id_catalogue) ztra_expect::use_id_catalogue(sb, o);
        zt_test::RunResult res = sb.run(argv, o);
        EXPECT_EQ(res.out, "") << r.name;
        EXPECT_EQ(res.err, r.err) << r.name;
        EXPECT_EQ(res.status, r.status) << r.name;
        if (!r.codes.empty()) {
            EXPECT_EQ(logged_codes(sb), r.codes) << r.name;
        }
    }
}

}  // namespace vold_run
