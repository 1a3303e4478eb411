// scripts/demo.sh, the main job, as far as its command line goes: what it
// takes, and what it refuses before anything is installed or built. The
// script runs from a copy of the tree whose package installer is a stand-in
// that notes whether long reports are to be shown whole and then fails, so a
// run that gets past its arguments ends at its first stage.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using zt_test::RunOptions;
using zt_test::RunResult;
using zt_test::Sandbox;

TEST(DemoScript, ArgumentsTakenAndRefused) {
    const std::string usage = "usage: demo.sh [--full]\n";
    Sandbox sb;
    const std::string tree = sb.root() + "/tree";
    const std::string stopped =
        "checking the build dependencies ... failed after 0 s; see " + tree + "/build/zt_programs.log\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out, err;
        int status;
        std::string log;  // what the stand-in installer wrote; "" where nothing may run at all
    } cases[] = {
        {"no argument", {}, stopped, "", 1, "ZT_DEMO_FULL=0\n"},
        {"--full", {"--full"}, stopped, "", 1, "ZT_DEMO_FULL=1\n"},
        {"a word after --full", {"--full", "junk"}, "", "demo.sh: unknown argument junk\n" + usage, 2, ""},
        {"a word before --full", {"junk", "--full"}, "", "demo.sh: unknown argument junk\n" + usage, 2, ""},
        {"an unknown option", {"--bogus"}, "", "demo.sh: unknown option --bogus\n" + usage, 2, ""},
        {"-h", {"-h"}, "", "demo.sh: unknown option -h\n" + usage, 2, ""},
        {"an empty argument", {""}, "", "demo.sh: empty argument\n" + usage, 2, ""},
    };
    for (const char* script : {"scripts/demo.sh", "scripts/lib/misuse.sh"})
        sb.write_file(std::string("/tree/") + script, zt_test::slurp(zt_test::source_path(script)), 0755);
    sb.write_file("/tree/scripts/install-deps.sh", "echo \"ZT_DEMO_FULL=$ZT_DEMO_FULL\"\nexit 1\n", 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sb.remove("/tree/build");
        std::vector<std::string> argv = {tree + "/scripts/demo.sh"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = sb.run(argv);
        // The stage's time varies: 0 stands for any.
        EXPECT_EQ(std::regex_replace(r.out, std::regex("after [0-9]+ s;"), "after 0 s;"), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        if (c.log.empty())
            EXPECT_FALSE(sb.exists("/tree/build"));
        else
            EXPECT_EQ(sb.read_file("/tree/build/zt_programs.log"), c.log);
    }
}
