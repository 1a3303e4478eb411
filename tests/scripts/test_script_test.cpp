// scripts/test.sh, the test command: its stages, what it says when one
// fails, its closing lines and its exit status. The script is run from a copy
// of the tree whose cmake, ctest and package installer are stand-ins (first
// in PATH): each build directory's build or tests fail on request, and ctest
// prints its usual closing line.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using zt_test::RunOptions;
using zt_test::RunResult;
using zt_test::Sandbox;

namespace {

// FAIL_BUILD / FAIL_TESTS: build directories whose build / tests fail.
const char kCmake[] =
    "#!/bin/bash\n"
    "if [ \"$1\" = --build ]; then\n"
    "  echo \"building $2\"\n"
    "  case \" $FAIL_BUILD \" in *\" $2 \"*) echo \"error in $2\" >&2; exit 2 ;; esac\n"
    "  exit 0\n"
    "fi\n"
    "while [ $# -gt 0 ]; do [ \"$1\" = -B ] && mkdir -p \"$2\"; shift; done\n";
// Ten tests in each directory, one failing where asked.
const char kCtest[] =
    "#!/bin/bash\n"
    "d=$(basename \"$PWD\")\n"
    "echo \"ctest $d $*\"\n"
    "case \" $FAIL_TESTS \" in\n"
    "  *\" $d \"*) printf '\\n90%% tests passed, 1 tests failed out of 10\\n\\nThe following tests FAILED:\\n'\n"
    "            echo '\t  3 - t3 (Failed)'; exit 8 ;;\n"
    "esac\n"
    "printf '\\n100%% tests passed, 0 tests failed out of 10\\n\\nTotal Test time (real) =   1.00 sec\\n'\n";

// The run times vary: 0m00s stands for any.
std::string times_as_zero(const std::string& out) {
    // Any run of blanks followed by minutes and two-digit seconds becomes exactly two blanks and
    // "0m00s", so "plain  passed  12m07s" reads "plain  passed  0m00s"; the padding before the
    // time is rewritten as well, which is why every expected summary row has two blanks there.
    return std::regex_replace(out, std::regex(" +[0-9]+m[0-9][0-9]s"), "  0m00s");
}

struct Case {
    const char* name;
    std::string fail_build, fail_tests, fail_deps;
    // Each entry must match a whole output line, and each must be found after the previous one;
    // other lines may come between them.
    std::vector<std::string> lines;  // in order in the output (ctest's own closing lines included)
    // Compared exactly, after the times are zeroed, so nothing may follow the count line.
    std::string closing;             // the output from "=== summary ===" on
    int status;
};

// ctest's closing lines for a directory whose tests all pass and for one with a failure; a case
// lists them next to stage headings to show where each stage's tests ran.
const std::string kPass = "100% tests passed, 0 tests failed out of 10";
const std::string kFail = "90% tests passed, 1 tests failed out of 10";

// The copy of the tree under /tree, with `install_deps` as its package
// installer, and the stand-ins under /fake.
void lay_tree(const Sandbox& sb, const std::string& install_deps) {
    for (const char* script : {"scripts/test.sh", "scripts/lib/misuse.sh"})
        sb.write_file(std::string("/tree/") + script, zt_test::slurp(zt_test::source_path(script)), 0755);
    sb.write_file("/tree/scripts/install-deps.sh", install_deps, 0755);
    sb.write_file("/fake/cmake", kCmake, 0755);
    sb.write_file("/fake/ctest", kCtest, 0755);
}

}  // namespace

TEST(TestScript, StagesFailuresAndClosingLines) {
    const Case cases[] = {
        {"every stage passes", "", "", "",
         {"=== packages the build needs ===", "=== plain build and tests ===", "ctest build -j 8 --output-on-failure -LE fuzz",
          kPass, "=== sanitizer build and tests (ASan + UBSan) ===", kPass,
          "=== threaded tests under ThreadSanitizer ===", "ctest build-tsan -j 8 --output-on-failure -L threads", kPass,
          "=== fuzz targets (20s each) ===", "ctest build-fuzz -j 8 --output-on-failure -L fuzz --no-tests=ignore",
          kPass},
         "=== summary ===\n"
         "deps   passed  0m00s\n"
         "plain  passed  0m00s  tests: 10 run, 0 failed\n"
         "asan   passed  0m00s  tests: 10 run, 0 failed\n"
         "tsan   passed  0m00s  tests: 10 run, 0 failed\n"
         "fuzz   passed  0m00s  tests: 10 run, 0 failed\n"
         "40 passed, 0 failed\n",
         0},
        {"a test fails under the sanitizers", "", "build-asan", "",
         {kPass, kFail, "The following tests FAILED:", "=== asan failed (status 8); not run: tsan fuzz ==="},
         "=== summary ===\n"
         "deps   passed  0m00s\n"
         "plain  passed  0m00s  tests: 10 run, 0 failed\n"
         "asan   FAILED  0m00s  tests: 10 run, 1 failed\n"
         "tsan   not run\n"
         "fuzz   not run\n"
         "19 passed, 1 failed\n",
         8},
        {"the plain build fails", "build", "", "",
         {"building build", "=== plain failed (status 2); not run: asan tsan fuzz ==="},
         "=== summary ===\n"
         "deps   passed  0m00s\n"
         "plain  FAILED  0m00s\n"
         "asan   not run\n"
         "tsan   not run\n"
         "fuzz   not run\n"
         "0 passed, 1 failed\n",
         2},
        {"a later build fails, after tests that passed", "build-asan", "", "",
         {"building build-asan", "=== asan failed (status 2); not run: tsan fuzz ==="},
         "=== summary ===\n"
         "deps   passed  0m00s\n"
         "plain  passed  0m00s  tests: 10 run, 0 failed\n"
         "asan   FAILED  0m00s\n"
         "tsan   not run\n"
         "fuzz   not run\n"
         "10 passed, 1 failed\n",
         2},
        {"the last stage fails", "", "build-fuzz", "",
         {"=== fuzz failed (status 8); not run: none ==="},
         "=== summary ===\n"
         "deps   passed  0m00s\n"
         "plain  passed  0m00s  tests: 10 run, 0 failed\n"
         "asan   passed  0m00s  tests: 10 run, 0 failed\n"
         "tsan   passed  0m00s  tests: 10 run, 0 failed\n"
         "fuzz   FAILED  0m00s  tests: 10 run, 1 failed\n"
         "39 passed, 1 failed\n",
         8},
        {"the packages cannot be installed", "", "", "1",
         {"=== deps failed (status 100); not run: plain asan tsan fuzz ==="},
         "=== summary ===\n"
         "deps   FAILED  0m00s\n"
         "plain  not run\n"
         "asan   not run\n"
         "tsan   not run\n"
         "fuzz   not run\n"
         "0 passed, 1 failed\n",
         100},
    };
    Sandbox sb;
    const std::string tree = sb.root() + "/tree", fake = sb.root() + "/fake", tmp = sb.root() + "/tmp";
    // The runs' TMPDIR points here, so the check after each run can list it and see that the
    // script left nothing behind; the directory must exist before the first run.
    sb.mkdir_p("/tmp");
    // The installer exits 100 only when FAIL_DEPS is non-empty; the "packages cannot be installed"
    // case expects 100 both in the stage's failure line and as the script's exit status.
    lay_tree(sb, "[ -z \"$FAIL_DEPS\" ] || exit 100\n");
    for (const Case& c : cases) {
        RunOptions o;
        o.env = {"PATH=" + fake + ":/usr/bin:/bin", "JOBS=8", "FAIL_BUILD=" + c.fail_build,
                 "FAIL_TESTS=" + c.fail_tests, "FAIL_DEPS=" + c.fail_deps, "TMPDIR=" + tmp};
        RunResult r = sb.run({tree + "/scripts/test.sh"}, o);
        // The leading newline lets the first output line match the "\n" + line + "\n" search like
        // every other line.
        std::string out = "\n" + times_as_zero(r.out);
        size_t at = 0;
        for (const std::string& line : c.lines) {
            // The search starts at `at`, so lines are taken in order, and the newlines on both
            // sides prevent a match inside a longer line.
            at = out.find("\n" + line + "\n", at);
            ASSERT_NE(at, std::string::npos) << c.name << ": missing or out of order: " << line << "\n" << out;
            // This moves `at` onto the newline that ends the matched line, so the next line can
            // reuse it as its leading newline; for "\nx\n" found at 10, `at` becomes 10 + 1 + 1 =
            // 12, the newline after x.
            at += line.size() + 1;
        }
        // The first summary heading is used; everything from it to the end of the output must
        // equal `closing`.
        size_t summary = out.find("=== summary ===\n");
        ASSERT_NE(summary, std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(out.substr(summary), c.closing) << c.name;
        // stderr goes into the failure message, since the script's error output is not otherwise
        // compared here.
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        // Nothing is left of the run's own files.
        EXPECT_EQ(sb.run({"/bin/ls", "-A", tmp}).out, "") << c.name;
    }
}

// --help and what is no argument of the script: told before anything is
// installed or built.
TEST(TestScript, HelpAndUnknownArguments) {
    // test.sh prints this text alone on stdout, with status 0, for --help given on its own; for
    // any misuse it goes to stderr after a line naming the fault, with status 2.
    const std::string usage =
        "usage: scripts/test.sh [--help]\n"
        "Builds and runs every test, stage by stage; the first stage that fails ends the run.\n"
        "  deps   install the missing packages (scripts/install-deps.sh)\n"
        "  plain  plain build in build/, ctest -LE fuzz\n"
        "  asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, ctest -LE fuzz\n"
        "  tsan   ThreadSanitizer build of the threaded tests in build-tsan/, ctest -L threads\n"
        "  fuzz   libFuzzer targets (clang) in build-fuzz/, ctest -L fuzz\n"
        "Environment:\n"
        "  JOBS             parallel build and test jobs (default: the number of processors)\n"
        "  ZT_FUZZ_SECONDS  seconds each fuzz target runs (default 20)\n"
        "  ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS\n"
        "                   sanitizer options (defaults that stop at the first error when unset)\n"
        "  TMPDIR           where the run keeps its logs while it runs (default /tmp)\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {"--help", {"--help"}, usage, "", 0},
        {"an unknown option", {"--hlep"}, "", "test.sh: unknown option --hlep\n" + usage, 2},
        {"a word", {"plain"}, "", "test.sh: unknown argument plain\n" + usage, 2},
        {"a word after --help", {"--help", "extra"}, "", "test.sh: unknown argument extra\n" + usage, 2},
        {"a word before --help", {"extra", "--help"}, "", "test.sh: unknown argument extra\n" + usage, 2},
        {"an empty argument", {""}, "", "test.sh: empty argument\n" + usage, 2},
    };
    Sandbox sb;
    const std::string tree = sb.root() + "/tree", fake = sb.root() + "/fake";
    // This installer would print "installing" if it ran; none of the expected outputs hold that
    // line, so any case that reached the first stage would fail.
    lay_tree(sb, "echo installing\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {tree + "/scripts/test.sh"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.env = {"PATH=" + fake + ":/usr/bin:/bin"};
        RunResult r = sb.run(argv, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(sb.exists("/tree/build"));
    }
}
