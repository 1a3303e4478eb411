// ztra_host against the simulated daemon, run with a fixed node name in its
// own host name namespace: the recorded host id against the node name, the
// failures of the volboot request, the option letters and the keyword texts,
// compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vold_run.h"
#include "ztra_expect.h"

using vold_run::Row;
using ztra_expect::hdr;

namespace {

const char kRule[] = "ztra_host";
const std::string kDash50 = "--------------------------------------------------";
// Unlike ztra_dg3, the results heading here is followed by an empty line before the finding.
const std::string kHead = hdr(kRule, "INFO", 5511, " ztra_host - RESULTS \n") + " " + kDash50 + "\n\n";

// id is the host id the daemon reports and node the system node name; pass() and violation() word
// the two outcomes differently.
std::string pass(const std::string& id, const std::string& node) {
    return " ztra_host PASS:\n\t The host name in the volboot file (" + id + ") is the\n\t same as the system host name (" +
           node + ")\n";
}
std::string violation(const std::string& id, const std::string& node) {
    return " ztra_host VIOLATION:\n\t The host name in the volboot file (" + id +
           ") does not\n\t match the current system host name (" + node + ")\n";
}
// Every volboot failure is printed under message 465, followed by the daemon's reason.
std::string volboot_err(const std::string& text) { return hdr(kRule, "ERROR", 465, "Cannot get volboot file: " + text); }

TEST(BootHostIdRule, HostIdAgainstTheNodeName) {
    const std::vector<std::string> run = {kRule, "run"};
    // -H sets the host id the simulated daemon serves, and the last field runs the program under
    // node name node01. The comparison is exact and case-sensitive, and request 96 is the only
    // request logged.
    vold_run::run_rows({
        {"equal", "", {"-H", "node01"}, run, kHead + pass("node01", "node01") + "\n", 0, {96}, "node01"},
        {"differing only in case", "", {"-H", "Node01"}, run, kHead + violation("Node01", "node01") + "\n", 0, {},
         "node01"},
        {"another host", "", {"-H", "oldhost"}, run, kHead + violation("oldhost", "node01") + "\n", 0, {}, "node01"},
        {"a longer host id", "", {"-H", "node01.example"}, run,
         kHead + violation("node01.example", "node01") + "\n", 0, {}, "node01"},
        {"-v: Start before the probe, Done before the empty line", "", {"-H", "node01"}, {kRule, "-v", "run"},
         "(ztra_host) Start...\n" + kHead + pass("node01", "node01") + "(ztra_host) Done...\n\n", 0, {}, "node01"},
        {"-v without a daemon: Start, then the probe's failure", "", {"-"}, {kRule, "-v", "run"},
         "(ztra_host) Start...\n" + hdr(kRule, "ERROR", 5112, " ztconfigd not running\n"), 3, {}, "node01"},
    });
}

TEST(BootHostIdRule, VolbootFailures) {
    // A head whose string area starts at 48 but whose host id has no NUL
    // inside the reply.
    const std::string unterminated = "30000000" + std::string(88, '0') + "6e6f6465";
    // Status 50 gives the not-found reason and exit 11. The reply whose host id never ends gives a
    // protocol error and exit 4. A refused connect prints only the version line, with exit 6.
    vold_run::run_rows({
        {"volboot file not found", "", {"-i", "96:status=50"}, {kRule, "run"},
         volboot_err("Volboot file not found\n"), 11, {96}, "node01"},
        {"a host id without its end", "", {"-i", "96:raw=" + unterminated}, {kRule, "run"},
         volboot_err("Protocol error with configuration daemon\n"), 4, {}, "node01"},
        {"connect refused", "", {"-i", "1:status=11"}, {kRule, "run"},
         "ztra_host: Configuration daemon can't speak protocol version\n", 6},
        {"the probe fails with a system error", "", {"-"}, {kRule, "run"},
         hdr(kRule, "ERROR", 5112, " ztconfigd not running\n"), 5, {}, "", "/etc/zt/vold_request"},
    });
}

TEST(BootHostIdRule, CommandLineAndTexts) {
    // The short usage that follows each command-line error.
    const std::string usage = ztra_expect::short_usage(kRule, kRule, "[-g diskgroup] [-d file]");
    // -g is refused by the option parser with exit 2, and a missing keyword gives error 693. info
    // ends without an empty line, help options lists only -d, -h prints the same topics as help,
    // and check reports no settable variables.
    vold_run::run_rows({
        {"-g is not an option", "", {"-"}, {kRule, "-g", "dg01", "run"},
         zt_test::bin_path(kRule) + ": invalid option -- 'g'\n" + usage, 2},
        {"no keyword", "", {"-"}, {kRule}, hdr(kRule, "ERROR", 693, "Incorrect usage\n") + usage, 2},
        {"info: four lines, no closing empty line", "", {"-"}, {kRule, "info"},
         "\n" + hdr(kRule, "INFO", 5510, " ztra_host - DESCRIPTION\n") + " " + kDash50 + "\n\n" +
             hdr(kRule, "INFO", 6269,
                 "\tThis rule checks that the system \"hostname\" in the\n\t\t\t\"/etc/zt/volboot\" file matched "
                 "the actual system\n\t\t\t\"hostname\" at the time the system was booted\n"),
         0},
        {"help options without -g", "", {"-"}, {kRule, "help", "options"},
         "Options for the ztra_host command:\n\n -d defaultsfile        add defaults from defaultsfile\n", 0},
        {"help topics", "", {"-"}, {kRule, "-h"},
         "Topics for the ztra_host help command:\nUsage: ztra_host help <topic>\n\n usage          Usage of the "
         "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n",
         0},
        {"check", "", {"-"}, {kRule, "check"},
         "\n" + hdr(kRule, "INFO", 5513, " ztra_host - TUNEABLES\n") + " ----------------------------------------------------------\n" +
             hdr(kRule, "INFO", 4962, " This rule does not have any user settable variables\n") + "\n",
         0},
    });
}

}  // namespace
