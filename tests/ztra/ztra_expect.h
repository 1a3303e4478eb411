// Expected texts shared by the rule program tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace ztra_expect {

// A message with its header: "ZtVM ztra:<rule> <sev> K-5-1-<num> <text>".
inline std::string hdr(const std::string& rule, const char* sev, int num, const std::string& text) {
    return "ZtVM ztra:" + rule + " " + sev + " K-5-1-" + std::to_string(num) + " " + text;
}

inline std::string short_usage(const std::string& rule, const std::string& prog, const std::string& opts) {
    return hdr(rule, "INFO", 1443, "\n    Usage: " + prog + " " + opts + " keyword arg ...\n") +
           "For detailed help use: " + prog + " -H | help\n";
}

inline std::string full_usage(const std::string& rule, const std::string& prog, const std::string& opts) {
    return hdr(rule, "INFO", 9632, "\n" + prog + " - Perform volume configuration verfication\n\n") +
           "\n    Usage: " + prog + " " + opts + " keyword arg ...\n" +
           "Recognized keywords:\n    run\n    info\n    list\n    check\n";
}

struct Row {
    const char* name;
    std::vector<std::string> argv;  // argv[0] is the program (a built program name)
    std::string out, err;
    int status;
    uid_t uid = 0;
};

// Runs each row in the sandbox and compares exactly.
inline void run_rows(const zt_test::Sandbox& sb, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        std::vector<std::string> argv = r.argv;
        if (argv[0].find('/') == std::string::npos) argv[0] = zt_test::bin_path(argv[0]);
        zt_test::RunOptions o;
        o.uid = r.uid;
        o.gid = r.uid;
        zt_test::RunResult res = sb.run(argv, o);
        EXPECT_EQ(res.out, r.out) << r.name;
        EXPECT_EQ(res.err, r.err) << r.name;
        EXPECT_EQ(res.status, r.status) << r.name;
    }
}

// The two refusals of a snapshot rule that has no snapshot (status 7).
inline std::string not_valid(const std::string& rule, const std::string& g) {
    return hdr(rule, "ERROR", 5143, "Disk group (" + g + ") is not imported or is not valid.\n");
}
inline std::string no_info(const std::string& rule) {
    return hdr(rule, "ERROR", 5153, "No disk group information can be retrieved\n");
}

// Puts the catalogue that marks each text with its id (tests/ztra/idcat.msg)
// in force for a run: the catalogue under the sandbox's messages directory of
// the locale "ids", and the run in that locale. Needs the target ztra_idcat.
inline void use_id_catalogue(const zt_test::Sandbox& sb, zt_test::RunOptions& o) {
    const std::string dir = std::string(ZT_BUILD_DIR) + "/tests/ztra/idcat";
    const std::string cat = zt_test::slurp(dir + "/ztvm.mesg");
    EXPECT_FALSE(cat.empty()) << dir << "/ztvm.mesg";
    sb.write_file("/opt/ZMPT/messages/ids/ztvm.mesg", cat);
    o.env.push_back("LOCPATH=" + dir + "/locale");
    o.env.push_back("LANG=ids");
}

// A rule run on a configuration description: nothing on standard output,
// the report on standard error, the status.
struct DescCase {
    const char* name;
    std::string desc;                // "/etc/zt/simconfig.cfg"
    std::vector<std::string> argv;   // argv[0] is a built program name
    std::string err;
    int status;
    std::optional<std::string> defaults = "[TUNEABLE]\n";  // "/etc/default/ztra"; none: no such file
    bool id_catalogue = false;  // run with the catalogue that marks each text with its id
};

// Runs each case in a fresh sandbox and compares exactly.
inline void run_desc_cases(const std::vector<DescCase>& cases) {
    for (const DescCase& c : cases) {
        zt_test::Sandbox sb;
        sb.write_file("/etc/zt/simconfig.cfg", c.desc);
        if (c.defaults) sb.write_file("/etc/default/ztra", *c.defaults);
        std::vector<std::string> argv = c.argv;
        argv[0] = zt_test::bin_path(argv[0]);
        zt_test::RunOptions o;
        if (c.id_catalogue) use_id_catalogue(sb, o);
        zt_test::RunResult r = sb.run(argv, o);
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

}  // namespace ztra_expect
