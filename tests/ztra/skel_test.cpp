// The rule program skeleton and the tunables, run as real programs in the
// sandbox: options, keywords, help, statuses, and tunable precedence.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sandbox.h"
#include "ztra_expect.h"

using ztra_expect::full_usage;
using ztra_expect::hdr;
using ztra_expect::Row;
using ztra_expect::run_rows;
using ztra_expect::short_usage;

namespace {

// The topic list that -h, -H and help print for ztra_disk; both rules show the same three topics,
// and only the rule name differs.
const std::string kTopicsDisk =
    "Topics for the ztra_disk help command:\nUsage: ztra_disk help <topic>\n\n usage          Usage of the "
    "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n";
const std::string kTopicsSpares =
    "Topics for the ztra_spares help command:\nUsage: ztra_spares help <topic>\n\n usage          Usage of the "
    "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n";
// A bus description with no objects, so a ztra_disk run finds no disks and prints only the empty
// report.
const std::string kEmptyBus = "# no objects\n";

// The error for a tunable value outside its row's bounds, as range_rule's unit row (1..2147483647)
// gives; these rows expect status 2.
std::string bound_err(const std::string& v) {
    return hdr("ztra_redundancy", "ERROR", 337, v + ": Length number is out of range\n");
}
// ztra_disk takes no -g, so its short usage names only the -d option.
std::string disk_usage() { return short_usage("ztra_disk", "ztra_disk", "[-d file]"); }
// The test program carries the data of ztra_spares under its own file name (zttest_tunable_rule).
std::string spares_usage() { return short_usage("ztra_spares", "zttest_tunable_rule", "[-g diskgroup] [-d file]"); }
// The full output of a ztra_disk run on the empty bus; verbose adds Start before the header and
// Done before the closing empty line.
std::string disk_report(bool verbose) {
    return (verbose ? "(ztra_disk) Start...\n" : "") + hdr("ztra_disk", "INFO", 5511, " ztra_disk - RESULTS \n") +
           " ----------------------------------------------------\n\n" +
           (verbose ? "(ztra_disk) Done...\n" : "") + "\n";
}

// The root check comes before everything, even -h and help. -h prints the topics as soon as it is
// seen, ahead of a keyword or a later unknown option. Words after the keyword are not parsed as
// options, and a second -g is refused only when it names a different group.
TEST(Skeleton, CommandLines) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", kEmptyBus);
    // The tunable rule's runs in these rows need this file: a missing defaults file fails a run
    // with status 5, as the Tunables test shows.
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\n");
    // Expected for a non-root caller, whatever the arguments, with status 1.
    const std::string root_only = hdr("ztra_disk", "ERROR", 3299, " program must be run by root\n");
    // A missing keyword, also after -v alone, gives Incorrect usage and the short usage with
    // status 2.
    const std::string no_kw = hdr("ztra_disk", "ERROR", 693, "Incorrect usage\n") + disk_usage();
    // getopt's messages start with argv[0], which these runs get as the full binary path, so the
    // expected text is built from it.
    const std::string tune_bin = zt_test::bin_path("zttest_tunable_rule");
    // Each row holds a name, argv, stdout, stderr and exit status; the rows with a sixth value of
    // 65534 are the unprivileged runs. For unknown letters and keywords, ztra_disk prints only the
    // short usage, while the tunable rule adds Incorrect usage or prints the full usage. Help
    // topics match case-sensitively, and an unknown topic still exits 0 after the topic list.
    // Bounds are compared on the full value, so 4294967296, whose low 32 bits are zero, is still
    // refused.
    std::vector<Row> rows = {
        {"unprivileged run", {"ztra_disk", "run"}, "", root_only, 1, 65534},
        {"unprivileged -h", {"ztra_disk", "-h"}, "", root_only, 1, 65534},
        {"unprivileged help", {"ztra_disk", "help"}, "", root_only, 1, 65534},
        {"no keyword", {"ztra_disk"}, "", no_kw, 2},
        {"only -v", {"ztra_disk", "-v"}, "", no_kw, 2},
        {"-h alone", {"ztra_disk", "-h"}, "", kTopicsDisk, 0},
        {"-H alone", {"ztra_disk", "-H"}, "", kTopicsDisk, 0},
        {"-v -h", {"ztra_disk", "-v", "-h"}, "", kTopicsDisk, 0},
        {"-h run", {"ztra_disk", "-h", "run"}, "", kTopicsDisk, 0},
        {"-g then -h", {"zttest_tunable_rule", "-g", "dg01", "-h", "run"}, "", kTopicsSpares, 0},
        {"-h before a bad letter", {"zttest_tunable_rule", "-h", "-x"}, "", kTopicsSpares, 0},
        {"-g twice, same name", {"zttest_tunable_rule", "-g", "dg01", "-g", "dg01", "run"},
         "dg=dg01 max=20 min=10\n", "", 0},
        {"-g twice, two names", {"zttest_tunable_rule", "-g", "dg01", "-g", "dg02", "run"}, "",
         hdr("ztra_spares", "ERROR", 4930, " Multiple disk groups cannot be specified\n") + spares_usage(), 1},
        {"-g refused", {"ztra_disk", "-g", "dg01", "run"}, "", disk_usage(), 2},
        {"-g without argument", {"ztra_disk", "-g"}, "",
         zt_test::bin_path("ztra_disk") + ": option requires an argument -- 'g'\n" + disk_usage(), 2},
        {"unknown letter", {"ztra_disk", "-x", "run"}, "",
         zt_test::bin_path("ztra_disk") + ": invalid option -- 'x'\n" + disk_usage(), 2},
        {"unknown letter, strict usage", {"zttest_tunable_rule", "-x", "run"}, "",
         tune_bin + ": invalid option -- 'x'\n" + hdr("ztra_spares", "ERROR", 693, "Incorrect usage\n") +
             spares_usage(),
         2},
        {"unknown keyword", {"ztra_disk", "runn"}, "", disk_usage(), 2},
        {"keyword in capitals", {"ztra_disk", "RUN"}, "", disk_usage(), 2},
        {"unknown keyword, strict usage", {"zttest_tunable_rule", "walk"}, "",
         full_usage("ztra_spares", "zttest_tunable_rule", "[-g diskgroup] [-d file]"), 2},
        {"option after keyword is a word", {"ztra_disk", "run", "-g", "x"}, "", disk_report(false), 0},
        {"help", {"ztra_disk", "help"}, "", kTopicsDisk, 0},
        {"help options", {"ztra_disk", "help", "options", "extra"}, "",
         "Options for the ztra_disk command:\n\n -d defaultsfile        add defaults from defaultsfile\n", 0},
        {"help options with -g", {"zttest_tunable_rule", "help", "options"}, "",
         "Options for the ztra_spares command:\n\n -g diskgroup           set disk group for operation\n"
         " -d defaultsfile        add defaults from defaultsfile\n",
         0},
        {"help attrs", {"ztra_disk", "help", "attrs"}, "",
         "Attributes for this command:\n\n This rule does not have any user settable variables.\n", 0},
        {"help attributes", {"ztra_disk", "help", "attributes"}, "",
         "Attributes for this command:\n\n This rule does not have any user settable variables.\n", 0},
        {"help attrs of a rule with tunables", {"zttest_tunable_rule", "help", "attrs"}, "",
         "Attributes for this command:\n\n max_disk_spare_ratio=number\n", 0},
        {"help usage", {"ztra_disk", "help", "usage"}, "", full_usage("ztra_disk", "ztra_disk", "[-d file]"), 0},
        {"help Usage", {"ztra_disk", "help", "Usage"}, "",
         hdr("ztra_disk", "ERROR", 1104, "Unrecognized help topic\n") + "\n\n" + kTopicsDisk, 0},
        {"topics without the program name", {"zttest_range_rule", "help"}, "",
         "Topics for the help command:\nUsage: ztra_redundancy help <topic>\n\n usage          Usage of the "
         "command.\n options        Options to the command.\n attrs          Attributes for allocation.\n",
         0},
        {"run", {"ztra_disk", "run"}, "", disk_report(false), 0},
        {"run -v: Start and Done", {"ztra_disk", "-v", "run"}, "", disk_report(true), 0},
        {"run ignores words and -d without tunables", {"ztra_disk", "-d", "/nonexistent", "run", "a=b", "zz"}, "",
         disk_report(false), 0},
        {"info", {"ztra_disk", "info"}, "",
         "\n" + hdr("ztra_disk", "INFO", 5510, " ztra_disk - DESCRIPTION\n") +
             " ----------------------------------------------------\n\n" +
             hdr("ztra_disk", "INFO", 6055,
                 " \tThis rule checks for disk which are initialized to VM\n\t\t\tbut are not part of any disk "
                 "group.\n") +
             "\n",
         0},
        {"info without closing line", {"zttest_range_rule", "info"}, "",
         "\n" + hdr("ztra_redundancy", "INFO", 5510, " ztra_redundancy - DESCRIPTION\n"), 0},
        {"list without tunables", {"ztra_disk", "list", "x"}, "",
         "\n" + hdr("ztra_disk", "INFO", 5512, " ztra_disk - TUNEABLES default values\n") +
             " ----------------------------------------------------------\n" +
             hdr("ztra_disk", "INFO", 4962, " This rule does not have any user settable variables\n") + "\n",
         0},
        {"check without tunables", {"ztra_disk", "check"}, "",
         "\n" + hdr("ztra_disk", "INFO", 5513, " ztra_disk - TUNEABLES\n") +
             " ----------------------------------------------------------\n" +
             hdr("ztra_disk", "INFO", 4962, " This rule does not have any user settable variables\n") + "\n",
         0},
        {"check shows the built-in defaults", {"zttest_tunable_rule", "check", "max_disk_spare_ratio=50"}, "",
         "\n" + hdr("ztra_spares", "INFO", 5513, " ztra_spares - TUNEABLES\n") +
             hdr("ztra_spares", "INFO", 9001, " \tmax_disk_spare_ratio - (20) min (10)\n") + "\n",
         0},
        {"check failure of the rule is status 7", {"zttest_tunable_rule", "run", "max_disk_spare_ratio=99"},
         "dg=(all) max=99 min=10\n", "", 7},
        {"range test", {"zttest_range_rule", "run", "volume_redundancy=3"}, "",
         hdr("ztra_redundancy", "INFO", 8755, "\tvolume_redundancy- (3) invalid redundancy level\n"), 255},
        {"range test passes", {"zttest_range_rule", "run", "volume_redundancy=2"}, "level=2 unit=8\n", "", 0},
        // Bounds of a tunable row: tested after the range test, before the check.
        {"range test before bounds", {"zttest_range_rule", "run", "volume_redundancy=3", "unit=0"}, "",
         hdr("ztra_redundancy", "INFO", 8755, "\tvolume_redundancy- (3) invalid redundancy level\n"), 255},
        {"below the lower bound", {"zttest_range_rule", "run", "unit=0"}, "", bound_err("0"), 2},
        {"above the upper bound", {"zttest_range_rule", "run", "unit=2147483648"}, "", bound_err("2147483648"), 2},
        {"low 32 bits zero", {"zttest_range_rule", "run", "unit=4294967296"}, "", bound_err("4294967296"), 2},
        {"lower bound itself", {"zttest_range_rule", "run", "unit=1"}, "level=0 unit=1\n", "", 0},
        {"upper bound itself", {"zttest_range_rule", "run", "unit=2147483647"}, "level=0 unit=2147483647\n", "", 0},
    };
    // All rows share this sandbox and its two files. check shows the built-in defaults even when a
    // word sets the tunable, while run applies the word. A run whose value the rule rejects still
    // prints its line before exiting 7.
    run_rows(sb, rows);
}

// A link to ztra_disk under another name. The short and full usage take the base name the program
// was started as, while the topic list and the report keep the rule name built into the program.
TEST(Skeleton, UsageUnderAnotherName) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/zt/simconfig.cfg", kEmptyBus);
    // The link is made on the host side of the sandbox and is run by its path inside it.
    ASSERT_EQ(symlink(zt_test::bin_path("ztra_disk").c_str(), sb.host_path("/etc/zt/freedisks").c_str()), 0);
    std::vector<Row> rows = {
        {"short usage", {"/etc/zt/freedisks", "nothing"}, "", short_usage("ztra_disk", "freedisks", "[-d file]"), 2},
        {"full usage", {"/etc/zt/freedisks", "help", "usage"}, "",
         full_usage("ztra_disk", "freedisks", "[-d file]"), 0},
        {"topics keep the built-in name", {"/etc/zt/freedisks", "-h"}, "", kTopicsDisk, 0},
        {"report keeps the built-in name", {"/etc/zt/freedisks", "run"}, "", disk_report(false), 0},
    };
    run_rows(sb, rows);
}

// One tunable scenario for the spares test rule; the words are appended after the run keyword.
struct TuneCase {
    const char* name;
    std::string dfile;           // "/etc/default/ztra" ("-" : missing, "|": a FIFO without a writer)
    std::string ufile;           // written to /etc/zt/user.cfg and passed with -d when not empty
                                 // ("-": a missing file; "/": a directory, which cannot be read)
    std::vector<std::string> words;
    std::string out, err;
    int status;
};

// Precedence runs from run words, to the -d user file, to /etc/default/ztra, to the built-in
// defaults (max 20, min 10). Only lines inside a [TUNEABLE] section count. Any section line, a
// repeated [TUNEABLE] too, closes the section, and a later [TUNEABLE] opens it again. Blanks are
// dropped anywhere in a line, so "3 0" reads as 30, but # starts a comment only after a blank.
TEST(Tunables, PrecedenceFilesAndErrors) {
    // D and U set the same tunable to different values, so the printed max tells which file won.
    const std::string D = "[TUNEABLE]\nztra_spares,max_disk_spare_ratio=30\n";
    const std::string U = "[TUNEABLE]\nztra_spares,max_disk_spare_ratio=40\n";
    // err334 is for a value that is not a size at all; err337 is for a size that parses but is
    // negative.
    auto err334 = [](const std::string& t) { return hdr("ztra_spares", "ERROR", 334, t + ": Invalid length specification\n"); };
    auto err337 = [](const std::string& t) { return hdr("ztra_spares", "ERROR", 337, t + ": Length number is out of range\n"); };
    // Rule and tunable names match by prefix, so ztra_sparesX and max_disk_spare_ratioXYZ are
    // still read. A bad value on another rule's line, or in a word naming no tunable, is ignored,
    // but a bad value on the rule's own line fails even for an unknown tunable. Words are read up
    // to the first one that has no = or has a colon before it. A file that can't be opened gives
    // 653, one that can't be read gives 652 with the line; both exit 5.
    const TuneCase cases[] = {
        {"run word beats both files", D, U, {"max_disk_spare_ratio=50"}, "dg=(all) max=50 min=10\n", "", 0},
        {"user file beats defaults file", D, U, {}, "dg=(all) max=40 min=10\n", "", 0},
        {"defaults file beats built-in", D, "", {}, "dg=(all) max=30 min=10\n", "", 0},
        {"built-in default", "[TUNEABLE]\n", "", {}, "dg=(all) max=20 min=10\n", "", 0},
        {"sizes in the size syntax", "[TUNEABLE]\nztra_spares,min_disk_spare_ratio=1k\n", "", {},
         "dg=(all) max=20 min=2\n", "", 0},
        {"later line wins", D + "ztra_spares,max_disk_spare_ratio=31\n", "", {}, "dg=(all) max=31 min=10\n", "", 0},
        {"line before the section ignored", "ztra_spares,max_disk_spare_ratio=33\n[TUNEABLE]\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"another section ends it", "[TUNEABLE]\n[OTHER]\nztra_spares,max_disk_spare_ratio=33\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"repeated section line ends it", "[TUNEABLE]\n[TUNEABLE]\nztra_spares,max_disk_spare_ratio=33\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"section opens again", "[TUNEABLE]\n[X]\n[TUNEABLE]\nztra_spares,max_disk_spare_ratio=34\n", "", {},
         "dg=(all) max=34 min=10\n", "", 0},
        {"blanks dropped everywhere", "[TUNEABLE]\nztra_spares , max_disk_spare_ratio = 3 0\n", "", {},
         "dg=(all) max=30 min=10\n", "", 0},
        {"comment after a blank", "[TUNEABLE] # s\nztra_spares,max_disk_spare_ratio=30 # c\n#x=1\n", "", {},
         "dg=(all) max=30 min=10\n", "", 0},
        {"comment sign inside a word", "[TUNEABLE]\nztra_spares,max_disk_spare_ratio=30#c\n", "", {}, "",
         err334("30#c"), 2},
        {"line without comma skipped", "[TUNEABLE]\nztra_spares max_disk_spare_ratio=30\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"comma after the equals sign skipped", "[TUNEABLE]\nztra_spares=max_disk_spare_ratio,30\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"line without equals sign skipped", "[TUNEABLE]\nztra_spares,max_disk_spare_ratio\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"other rule's bad value", "[TUNEABLE]\nztra_other,max_disk_spare_ratio=zz\n", "", {},
         "dg=(all) max=20 min=10\n", "", 0},
        {"own line with unknown tunable and bad value", "[TUNEABLE]\nztra_spares,nothing=zz\n", "", {}, "",
         err334("zz"), 2},
        {"prefix rule name reads longer names", "[TUNEABLE]\nztra_sparesX,max_disk_spare_ratio=35\n", "", {},
         "dg=(all) max=35 min=10\n", "", 0},
        {"longer tunable name matches", "[TUNEABLE]\n", "", {"max_disk_spare_ratioXYZ=36"},
         "dg=(all) max=36 min=10\n", "", 0},
        {"words stop at one without equals", "[TUNEABLE]\n", "",
         {"max_disk_spare_ratio=5", "stop", "min_disk_spare_ratio=1"}, "dg=(all) max=5 min=10\n", "", 0},
        {"words stop at a colon before equals", "[TUNEABLE]\n", "", {"a:b=1", "max_disk_spare_ratio=5"},
         "dg=(all) max=20 min=10\n", "", 0},
        {"colon after equals is fine", "[TUNEABLE]\n", "", {"x=1:2", "max_disk_spare_ratio=5"},
         "dg=(all) max=5 min=10\n", "", 0},
        {"unknown word with bad value ignored", "[TUNEABLE]\n", "", {"nothing=zz"}, "dg=(all) max=20 min=10\n", "",
         0},
        {"zero accepted", "[TUNEABLE]\n", "", {"max_disk_spare_ratio=0"}, "dg=(all) max=0 min=10\n", "", 0},
        {"invalid size word", "[TUNEABLE]\n", "", {"max_disk_spare_ratio=abc"}, "", err334("abc"), 2},
        {"empty value", "[TUNEABLE]\n", "", {"max_disk_spare_ratio="}, "", err334(""), 2},
        {"negative value", "[TUNEABLE]\n", "", {"max_disk_spare_ratio=-5"}, "", err337("-5"), 2},
        {"missing defaults file", "-", "", {"max_disk_spare_ratio=5"}, "",
         hdr("ztra_spares", "ERROR", 653, "File /etc/default/ztra: Cannot open: No such file or directory\n"), 5},
        {"missing user file", "[TUNEABLE]\n", "-", {}, "",
         hdr("ztra_spares", "ERROR", 653, "File /etc/zt/nouser.cfg: Cannot open: No such file or directory\n"),
         5},
        {"unreadable user file", "[TUNEABLE]\n", "/", {}, "",
         hdr("ztra_spares", "ERROR", 652, "File /etc/zt, line 1: Read error: Is a directory\n"), 5},
        {"defaults file is a FIFO", "|", "", {}, "",
         hdr("ztra_spares", "ERROR", 652, "File /etc/default/ztra, line 1: Read error: Invalid argument\n"), 5},
    };
    // Each case builds its own sandbox, and the defaults file is written, made a FIFO, or left out
    // as dfile says.
    for (const TuneCase& c : cases) {
        zt_test::Sandbox sb;
        if (c.dfile == "|") {
            ASSERT_EQ(mkfifo(sb.host_path("/etc/default/ztra").c_str(), 0644), 0) << c.name;
        } else if (c.dfile != "-") {
            sb.write_file("/etc/default/ztra", c.dfile);
        }
        std::vector<std::string> argv = {zt_test::bin_path("zttest_tunable_rule")};
        // "-" passes a path that is never written, "/" passes the /etc/zt directory, and any other
        // non-empty text becomes the -d file.
        if (c.ufile == "-") {
            argv.insert(argv.end(), {"-d", "/etc/zt/nouser.cfg"});
        } else if (c.ufile == "/") {
            argv.insert(argv.end(), {"-d", "/etc/zt"});
        } else if (!c.ufile.empty()) {
            sb.write_file("/etc/zt/user.cfg", c.ufile);
            argv.insert(argv.end(), {"-d", "/etc/zt/user.cfg"});
        }
        // The words must follow run, where the rule reads them as tunable settings.
        argv.push_back("run");
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        zt_test::RunResult r = sb.run(argv);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

// A line whose tunable name carries 300 extra characters still matches by prefix and sets 42. The
// following 5000-character line has no comma and is skipped. Both lines must be read whole for the
// value to arrive.
TEST(Tunables, LongLinesGrowTheBuffer) {
    zt_test::Sandbox sb;
    sb.write_file("/etc/default/ztra", "[TUNEABLE]\nztra_spares,max_disk_spare_ratio" + std::string(300, 'x') +
                                           "=42\n" + std::string(5000, 'x') + "\n");
    zt_test::RunResult r = sb.run({zt_test::bin_path("zttest_tunable_rule"), "run"});
    EXPECT_EQ(r.out, "dg=(all) max=42 min=10\n");
    // The error output is attached so that a failure shows the program's own message.
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

namespace {

// Starts ztra_disk with an empty argument vector (argc 0). It is treated like a call with no
// keyword, and the usage still shows the built-in name ztra_disk.
TEST(Skeleton, EmptyArgumentVector) {
    zt_test::Sandbox sb;
    const std::string bin = zt_test::bin_path("ztra_disk");
    zt_test::RunResult r = sb.in_sandbox([&bin]() {
        char* argv[] = {nullptr};
        char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        // execve returns only on failure, so the 99 below tells a failed exec apart from the
        // program's own status 2.
        execve(bin.c_str(), argv, envp);
        return 99;
    });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, hdr("ztra_disk", "ERROR", 693, "Incorrect usage\n") + disk_usage());
    EXPECT_EQ(r.status, 2);
}

}  // namespace
