// lumarot as a user runs it: options, operands, usage, messages, exit
// statuses, the stripe rotation and the -d traces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "fixture.h"

using namespace lumarot_test;

namespace {

// The exact usage text, with the path the tests run the program by standing in the name's place.
// Usage errors end their standard error with it.
std::string usage() {
    return "Usage: " + zt_test::bin_path("lumarot") +
           " PARAMS ... FILENAME-OFFSET PAIRS ...\n"
           "  -s strip-unit_size\tin blocks\n"
           "  -b block-size\tblocksize for the devices or files\n"
           "  -l column-length\tin blocks\n"
           "  -f log_file\n"
           "  filename1 offset1 ... filenameN offsetN\n"
           "\nOffsets (in blocks) are skipped in the file before\n"
           "reaching the first stripe unit.\n";
}

// The largest unit one read or write moves on Linux: INT_MAX down to a page.
long long max_unit() { return 2147483647LL & ~((long long)sysconf(_SC_PAGESIZE) - 1); }

// "@log", "@dir", "@c0".. stand for the work directory's paths.
std::string subst(const Work& w, std::string s) {
    // Column keys are replaced from the highest index down, so "@c1" cannot consume the front of
    // "@c10" and leave a stray 0. The other keys follow. "@maxunit" becomes, for example,
    // 2147483647 & ~4095 = 2147479552 with a 4096-byte page.
    for (int i = w.geo().cols() - 1; i >= 0; i--) {
        std::string key = "@c" + std::to_string(i);
        for (size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), w.col_path(i));
    }
    for (size_t p; (p = s.find("@log")) != std::string::npos;) s.replace(p, 4, w.log_path());
    for (size_t p; (p = s.find("@dir")) != std::string::npos;) s.replace(p, 4, w.dir());
    for (size_t p; (p = s.find("@usage")) != std::string::npos;) s.replace(p, 6, usage());
    for (size_t p; (p = s.find("@prog")) != std::string::npos;) s.replace(p, 5, zt_test::bin_path("lumarot"));
    for (size_t p; (p = s.find("@maxunit")) != std::string::npos;) s.replace(p, 8, std::to_string(max_unit()));
    return s;
}

// One command line whose run must fail before anything is written, with its expected standard
// error (after subst) and its exit status.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
    int status;
};

// Most usage mistakes exit 2 and end with the usage text. A single column, and failures opening
// columns or the log, exit 1 without it. Numbers take their base from their prefix, so "08" is a
// bad octal digit, and "64k" and "" are no numbers at all. 65536 blocks of 65536 bytes is
// 4294967296. The stripe count is length over unit times (columns - 1), rounded up: 2147483647 /
// (1 × 1). "-1" after the operands counts as an offset, so it fails only at the seek.
const CliCase kCli[] = {
    {"no operands", {"-l", "8", "-f", "@log"},
     "Column filenames are required and must be paired with an offset\n@usage", 2},
    {"unpaired file name", {"-l", "8", "-f", "@log", "@c0", "0", "@c1", "0", "@c2"},
     "Column filenames are required and must be paired with an offset\n@usage", 2},
    {"no log file", {"-l", "8", "@c0", "0", "@c1", "0"}, "Log file name required\n@usage", 2},
    {"no length", {"-f", "@log", "@c0", "0", "@c1", "0"}, "Column length required: give it in blocks with -l\n@usage", 2},
    {"stripe unit 0", {"-s", "0", "-l", "8", "-f", "@log", "@c0", "0", "@c1", "0"},
     "Stripe unit (-s), block size (-b) and length (-l) must be greater than 0\n@usage", 2},
    {"negative block size", {"-b", "-512", "-l", "8", "-f", "@log", "@c0", "0", "@c1", "0"},
     "Stripe unit (-s), block size (-b) and length (-l) must be greater than 0\n@usage", 2},
    {"length 0", {"-l", "0", "-f", "@log", "@c0", "0", "@c1", "0"},
     "Stripe unit (-s), block size (-b) and length (-l) must be greater than 0\n@usage", 2},
    {"size suffix", {"-s", "64k", "-l", "8", "-f", "@log", "@c0", "0", "@c1", "0"}, "@usage", 2},
    {"empty number", {"-l", "", "-f", "@log", "@c0", "0", "@c1", "0"}, "@usage", 2},
    {"bad octal digit", {"-b", "08", "-l", "8", "-f", "@log", "@c0", "0", "@c1", "0"}, "@usage", 2},
    {"stripe unit beyond 32 bits", {"-s", "4294967296", "-l", "8", "-f", "@log", "@c0", "0", "@c1", "0"},
     "Value of -s out of range: 4294967296\n@usage", 2},
    {"unit size beyond 32 bits", {"-s", "65536", "-b", "65536", "-l", "8", "-f", "@log", "@c0", "0", "@c1", "0"},
     "Stripe unit of 4294967296 bytes is too large (at most @maxunit bytes)\n@usage", 2},
    {"stripe count beyond 32 bits", {"-s", "1", "-l", "2147483647", "-f", "@log", "@c0", "0", "@c1", "0"},
     "Number of stripes 2147483647 is too large\n@usage", 2},
    {"-h", {"-h"}, "@usage", 2},
    {"-?", {"-?"}, "@usage", 2},
    {"unknown option", {"-x", "-l", "8"}, "@prog: invalid option -- 'x'\n@usage", 2},
    {"missing option argument", {"-f"}, "@prog: option requires an argument -- 'f'\n@usage", 2},
    {"one column", {"-l", "8", "-f", "@log", "@c0", "0"}, "Must have at least 2 columns!\n", 1},
    {"offset with letters", {"-l", "8", "-f", "@log", "@c0", "0", "@c1", "12abc"},
     "Invalid offset for device @c1\n@usage", 2},
    {"offset beyond 32 bits", {"-l", "8", "-f", "@log", "@c0", "0", "@c1", "4294967296"},
     "Invalid offset for device @c1\n@usage", 2},
    {"negative offset is an operand", {"-l", "8", "-f", "@log", "@c0", "0", "@c1", "-1"},
     "column_init: initial file point set failed: Invalid argument\nUnrecoverable initialization error\n", 1},
    {"missing column", {"-l", "8", "-f", "@log", "@c0", "0", "@dir/nope", "0"},
     "column_init: Unable to open @dir/nope: No such file or directory\nUnrecoverable initialization error\n", 1},
    {"column is a FIFO", {"-s", "1", "-l", "4", "-f", "@log", "@c0", "0", "@dir/fifo", "0"},
     "column_init: initial file point set failed: Illegal seek\nUnrecoverable initialization error\n", 1},
    {"log directory missing", {"-s", "1", "-l", "4", "-f", "@dir/none/log", "@c0", "0", "@c1", "0"},
     "log_init: open failed: No such file or directory\nUnable to initialize log file @dir/none/log\n", 1},
};

TEST(LumarotCli, UsageAndSetUpErrorsTouchNothing) {
    // Three columns, a stripe unit of 1 block, 512-byte blocks and a length of 8. The FIFO waits
    // in the work directory for the row that names it as a column.
    Work w(Geometry{1, 512, 8, {0, 0, 0}});
    ASSERT_EQ(mkfifo((w.dir() + "/fifo").c_str(), 0600), 0);
    for (const auto& c : kCli) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {zt_test::bin_path("lumarot")};
        for (const auto& a : c.args) argv.push_back(subst(w, a));
        zt_test::RunOptions o;
        o.timeout_sec = 20;  // a FIFO must not hold a run
        auto r = w.sandbox().run(argv, o);
        EXPECT_EQ(r.err, subst(w, c.err));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, c.status);
        // No row may leave a log file or change a column byte, however far it got before failing.
        EXPECT_NE(access(w.log_path().c_str(), F_OK), 0) << "no log may be created";
        EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
    }
}

struct OverlapCase {
    const char* name;
    std::vector<std::string> pairs;  // file, offset, ...
    const char* err;
};

// 3 columns, 8 stripes of one 512-byte unit.
const OverlapCase kOverlaps[] = {
    {"one column twice", {"@c0", "0", "@c0", "0", "@c2", "0"},
     "Columns 0 (@c0) and 1 (@c0) overlap: they share bytes of one file\n"},
    {"one column twice through a link", {"@c0", "0", "@c1", "0", "@dir/link", "0"},
     "Columns 0 (@c0) and 2 (@dir/link) overlap: they share bytes of one file\n"},
    {"one column through a link at another offset", {"@dir/link", "7", "@c1", "0", "@c0", "0"},
     "Columns 0 (@dir/link) and 2 (@c0) overlap: they share bytes of one file\n"},
    {"overlapping ranges of one file", {"@dir/one", "0", "@dir/one", "4", "@dir/one", "8"},
     "Columns 0 (@dir/one) and 1 (@dir/one) overlap: they share bytes of one file\n"},
    {"second and third overlap", {"@dir/one", "0", "@dir/one", "8", "@dir/one", "9"},
     "Columns 1 (@dir/one) and 2 (@dir/one) overlap: they share bytes of one file\n"},
};

// The link names column 0. "one" holds 27 blocks, so every range below exists. 16 blocks over 2
// data columns give each column 8 one-block units. Offsets 0 and 4 share blocks 4 to 7. Offsets 8
// and 9 share blocks 9 to 15. The link at 7 shares block 7 with column 0 at 0. A refusal exits 2
// with the usage text and leaves dir_files' view of the directory unchanged.
TEST(LumarotCli, ColumnsSharingBytesOfOneFileAreRefused) {
    Work w(Geometry{1, 512, 16, {0, 0, 0}});
    ASSERT_EQ(symlink(w.col_path(0).c_str(), (w.dir() + "/link").c_str()), 0);
    write_bytes(w.dir() + "/one", std::string(9 * 512, 'a') + std::string(9 * 512, 'b') + std::string(9 * 512, 'c'));
    const auto before = dir_files(w.dir());
    for (const auto& c : kOverlaps) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {zt_test::bin_path("lumarot"), "-s", "1", "-b", "512", "-l", "16", "-f", w.log_path()};
        for (const auto& a : c.pairs) argv.push_back(subst(w, a));
        auto r = w.run(argv);
        EXPECT_EQ(r.err, subst(w, c.err) + usage());
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(dir_files(w.dir()), before) << "every file as it was, no log";
    }
}

// Column i starts i × len / 512 blocks into "one", exactly where the previous column ends. The
// ranges touch without sharing a byte, so the run must accept them and rotate them as it would
// separate files.
TEST(LumarotCli, DisjointRangesOfOneFileRotate) {
    // The three columns one after the other in one file.
    Geometry g{1, 512, 16, {0, 0, 0}};
    Work w(g);
    const std::string one = w.dir() + "/one";
    std::string img;
    for (const auto& c : w.original()) img += c;
    write_bytes(one, img);
    const size_t len = w.original()[0].size();
    std::vector<std::string> argv = {zt_test::bin_path("lumarot"), "-s", "1", "-b", "512", "-l", "16", "-f", w.log_path()};
    for (int i = 0; i < 3; i++) argv.insert(argv.end(), {one, std::to_string(i * (int)len / 512)});
    auto r = w.run(argv);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string want;
    for (const auto& c : rotated(g, w.original())) want += c;
    EXPECT_EQ(zt_test::slurp(one), want);
}

// Both rows fail reading the 44-byte log header from the FIFO, exit 1, leave the FIFO in place and
// change no column.
TEST(LumarotCli, FifoAsTheLogIsRefusedBeforeAnyColumnIsOpened) {
    Work w(Geometry{1, 512, 8, {0, 0, 0}});
    ASSERT_EQ(mkfifo(w.log_path().c_str(), 0600), 0);
    zt_test::RunOptions o;
    o.timeout_sec = 20;
    // The second row's missing column would be reported when columns open.
    const std::vector<std::vector<std::string>> rows = {
        {w.col_path(0), "0", w.col_path(1), "0", w.col_path(2), "0"},
        {w.col_path(0), "0", w.dir() + "/nope", "0"},
    };
    for (const auto& pairs : rows) {
        std::vector<std::string> argv = {zt_test::bin_path("lumarot"), "-s", "1", "-l", "8", "-f", w.log_path()};
        argv.insert(argv.end(), pairs.begin(), pairs.end());
        auto r = w.sandbox().run(argv, o);
        EXPECT_EQ(r.err, "Could not read 44 bytes of header from logfile\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        struct stat st;
        ASSERT_EQ(stat(w.log_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays";
        EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
    }
}

// Every stripe_shift trace line's stripe and shift, in order.
std::vector<std::pair<int, int>> shifts_traced(const std::string& out) {
    // Skips the first two fields of each line, the first of them a hex value that changes between
    // runs, and keeps the stripe and the shift.
    std::vector<std::pair<int, int>> v;
    std::regex re("stripe_shift: [0-9a-f]+ [0-9]+ ([0-9]+) ([0-9]+)\n");
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
        v.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
    return v;
}

struct RotationCase {
    const char* name;
    Geometry g;
    std::vector<int> shifts;
};

// Each stripe's shift is twice its number, modulo the column count. With 3 columns: 0, 2, 4 mod 3
// = 1, then 0, 2, 1 again. With 4 columns only 0 and 2 occur. Stripe counts are length over unit ×
// (columns - 1): 12 / 2 = 6, 30 / 6 = 5, 28 / 4 = 7. The offsets differ per column, so positioning
// is exercised too.
const RotationCase kRotation[] = {
    {"3 columns", {1, 512, 12, {0, 3, 1}}, {0, 2, 1, 0, 2, 1}},
    {"4 columns", {2, 512, 30, {2, 0, 0, 5}}, {0, 2, 0, 2, 0}},
    {"5 columns", {1, 1024, 28, {1, 0, 2, 0, 4}}, {0, 2, 4, 1, 3, 0, 2}},
};

TEST(LumarotCli, RotatesEveryStripeByTwiceItsNumber) {
    for (const auto& c : kRotation) {
        SCOPED_TRACE(c.name);
        Work w(c.g);
        auto r = w.run(w.argv({"-d"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::pair<int, int>> want;
        for (size_t s = 0; s < c.shifts.size(); s++) want.push_back({(int)s, c.shifts[s]});
        EXPECT_EQ(shifts_traced(r.out), want);
        // Besides the traced shifts, the columns must hold what rotated() computes from the
        // originals.
        EXPECT_EQ(diff_columns(w.read_columns(), rotated(c.g, w.original())), "");
    }
}

TEST(LumarotCli, ThreeColumnsSecondStripeTakesFromTheColumnTwoOn) {
    // Four blocks over three columns make two stripes of one unit each. Stripe 0 has shift 0 and
    // stays as it was. Stripe 1 has shift 2, so column j gets the unit that original column (j +
    // 2) mod 3 had there: column 0 from column 2, 1 from 0, and 2 from 1.
    Geometry g{1, 512, 4, {0, 0, 0}};
    Work w(g);
    ASSERT_EQ(w.run(w.argv()).status, 0);
    auto after = w.read_columns();
    auto unit = [&](const std::string& col, int u) { return col.substr((size_t)u * 512, 512); };
    for (int j = 0; j < 3; j++) EXPECT_EQ(unit(after[j], 0), unit(w.original()[j], 0)) << "stripe 0, column " << j;
    EXPECT_EQ(unit(after[0], 1), unit(w.original()[2], 1));
    EXPECT_EQ(unit(after[1], 1), unit(w.original()[0], 1));
    EXPECT_EQ(unit(after[2], 1), unit(w.original()[1], 1));
    // Unit 2 lies past both stripes.
    EXPECT_EQ(unit(after[0], 2), unit(w.original()[0], 2)) << "past the last stripe nothing changes";
}

struct NumberCase {
    const char* name;
    const char* s_arg;
    const char* l_arg;
    int su;
    int length;
    int stripes;
};

// "0x40" is 64, "010" is 8 and "0x20" is 32. 256 / (64 × 2) and 32 / (8 × 2) give 2 stripes each.
// Only the third row uses five columns: 1000 / (32 × 4) is 7.8, rounded up to 8. The -d header
// lines must show the parsed values in decimal.
TEST(LumarotCli, NumbersTakeTheirBaseFromTheirPrefix) {
    const NumberCase cases[] = {
        {"hexadecimal unit", "0x40", "256", 64, 256, 2},
        {"octal unit", "010", "0x20", 8, 32, 2},
        {"1000 blocks in units of 32 over 5 columns", "32", "1000", 32, 1000, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g{c.su, 512, c.length, {0, 0, 0}};
        // The five-column geometry is picked by stripe count, since only the third row has 8.
        if (c.stripes == 8) g.offsets = {0, 0, 0, 0, 0};
        Work w(g);
        std::vector<std::string> a = {zt_test::bin_path("lumarot"), "-d", "-s", c.s_arg, "-l", c.l_arg,
                                      "-f", w.log_path()};
        for (int i = 0; i < g.cols(); i++) a.insert(a.end(), {w.col_path(i), "0"});
        auto r = w.run(a);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string head = "Columns " + std::to_string(g.cols()) + "\nSize, in blocks " + std::to_string(c.length) +
                           "\nStripe Unit Width " + std::to_string(c.su) + "\nNumber of stripes " +
                           std::to_string(c.stripes) + "\nBlock size 512\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(diff_columns(w.read_columns(), rotated(g, w.original())), "");
    }
}

// Sort each run of consecutive thread lines: threads of one stripe print in
// any order, but all of them between the main thread's lines around them.
std::vector<std::string> lines_with_sorted_thread_runs(const std::string& out) {
    // A line belongs to a thread when it starts with "Thr " or contains " doing ". Each maximal
    // run of such lines is sorted in place. i then steps past the run, or by one over a
    // main-thread line, so main-thread lines keep their positions.
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    auto is_thread = [](const std::string& l) { return l.rfind("Thr ", 0) == 0 || l.find(" doing ") != std::string::npos; };
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j < lines.size() && is_thread(lines[j])) j++;
        std::sort(lines.begin() + (long)i, lines.begin() + (long)j);
        i = j == i ? i + 1 : j;
    }
    return lines;
}

// Offsets of 0, 2 and 1 blocks put the columns at 0, 1024 and 512 bytes, and column numbers in the
// traces start at 1. Stripe 0 has shift 0 and moves nothing, so only stripe 1, with shift 2,
// reads. Thread n reads into the buffer of column (n mod 3) + 1, then each thread writes its own
// buffer back. Buffer addresses, descriptors and stripe_shift's first field vary between runs, so
// they are captured or masked before comparison.
TEST(LumarotCli, DebugTracesOneLinePerRequestIntoTheRightBuffers) {
    Geometry g{1, 512, 4, {0, 2, 1}};
    Work w(g);
    auto r = w.run(w.argv({"-d"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Which buffer each column owns, from its set-up line.
    std::map<int, std::string> buf;
    std::regex re("Column ([0-9]) from \\S+ offset [0-9]+ suw 512 buf (0x[0-9a-f]{8,})\n");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), re), end; it != end; ++it)
        buf[std::stoi((*it)[1])] = (*it)[2];
    ASSERT_EQ(buf.size(), 3u) << r.out;
    std::string want =
        "Columns 3\nSize, in blocks 4\nStripe Unit Width 1\nNumber of stripes 2\nBlock size 512\n"
        "positioning column 1 at 0\nThread 1 reporting in for duty\nColumn 1 from @c0 offset 0 suw 512 buf @B1@\n"
        "positioning column 2 at 1024\nThread 2 reporting in for duty\nColumn 2 from @c1 offset 2 suw 512 buf @B2@\n"
        "positioning column 3 at 512\nThread 3 reporting in for duty\nColumn 3 from @c2 offset 1 suw 512 buf @B3@\n"
        "stripe_shift: ADDR 3 0 0\nLOG: header: stripe: 0, state: 2, shift 0\n"
        "stripe_shift: ADDR 3 1 2\n"
        "Thr 1 READ from FD to @B2@ (512)\nThr 2 READ from FD to @B3@ (512)\nThr 3 READ from FD to @B1@ (512)\n"
        "LOG: data: stripe: 0\nLOG: data: stripe: 1\nLOG: data: stripe: 2\n"
        "LOG: header: stripe: 1, state: 1, shift 2\n"
        "Thread 1 doing WRITE to @B1@\nThread 2 doing WRITE to @B2@\nThread 3 doing WRITE to @B3@\n"
        "LOG: header: stripe: 1, state: 2, shift 2\nLOG: header: stripe: 0, state: 3, shift 0\n";
    want = subst(w, want);
    for (int i = 1; i <= 3; i++) {
        std::string key = "@B" + std::to_string(i) + "@";
        for (size_t p; (p = want.find(key)) != std::string::npos;) want.replace(p, key.size(), buf[i]);
    }
    // Descriptor numbers depend on what the caller left open: the columns'
    // must only be distinct and in command-line order.
    std::map<int, int> fd;
    std::regex fdre("Thr ([0-9]) READ from ([0-9]+) ");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), fdre), end; it != end; ++it)
        fd[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    ASSERT_EQ(fd.size(), 3u) << r.out;
    EXPECT_LT(fd[1], fd[2]);
    EXPECT_LT(fd[2], fd[3]);
    // With addresses and descriptors masked, output and expectation are compared line by line,
    // each after its thread runs are sorted.
    std::string out = std::regex_replace(r.out, std::regex("stripe_shift: [0-9a-f]+ "), "stripe_shift: ADDR ");
    out = std::regex_replace(out, std::regex("READ from [0-9]+ "), "READ from FD ");
    EXPECT_EQ(lines_with_sorted_thread_runs(out), lines_with_sorted_thread_runs(want));
}

}  // namespace

namespace {

// One way of starting lumarot with standard streams closed, and whether the run is expected to
// complete or to be refused.
struct ClosedStreamCase {
    const char* name;
    const char* redirect;  // what the shell does to the stream before exec
    bool debug;
    bool good_log;  // false: the log's directory is missing, the run refused
    int status;
};

// A stream the run starts with closed must not become a column's
// descriptor: the run's messages would land in the column's data.
const ClosedStreamCase kClosedStreams[] = {
    {"standard error closed, run refused", "2>&-", false, false, 1},
    {"standard output closed, traces on", "1>&-", true, true, 0},
    {"standard input closed, traces on", "0<&-", true, true, 0},
    {"all three closed, traces on", "0<&- 1>&- 2>&-", true, true, 0},
    {"all three closed, run refused", "0<&- 1>&- 2>&-", true, false, 1},
};

// A run with all streams open gives the reference columns. Each case then starts lumarot through
// sh, whose exec applies the redirect, so lumarot begins with those descriptors closed. The extra
// "sh" fills $0, so "$@" is exactly lumarot's argument list.
TEST(LumarotCli, ClosedStandardStreamsNeverReachAColumn) {
    const Geometry g{8, 512, 512, {0, 0, 0}};
    // What a run with its streams open leaves in the columns.
    Work normal(g);
    ASSERT_EQ(normal.run(normal.argv({"-d"})).status, 0);
    const auto normal_after = normal.read_columns();
    ASSERT_EQ(diff_columns(normal_after, rotated(g, normal.original())), "");
    for (const auto& c : kClosedStreams) {
        SCOPED_TRACE(c.name);
        Work w(g);
        auto a = w.argv(c.debug ? std::vector<std::string>{"-d"} : std::vector<std::string>{});
        // Pointing -f into a missing directory makes log_init fail, so the run is refused while
        // its closed streams are in effect.
        if (!c.good_log)
            for (size_t i = 0; i + 1 < a.size(); i++)
                if (a[i] == "-f") a[i + 1] = w.dir() + "/nodir/rot.log";
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$@\" ") + c.redirect, "sh"};
        argv.insert(argv.end(), a.begin(), a.end());
        auto r = w.run(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.good_log) {
            EXPECT_EQ(diff_columns(w.read_columns(), normal_after), "") << "the columns of a run with its streams open";
        } else {
            EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "") << "a refused run changes no column";
            EXPECT_NE(access((w.dir() + "/nodir").c_str(), F_OK), 0);
        }
        // Where standard error stayed open, it got what it always gets.
        if (std::string(c.redirect).find("2>&-") == std::string::npos) {
            // With a good log, standard error stays empty even under -d, because the traces go to
            // standard output.
            std::string want = "log_init: open failed: No such file or directory\nUnable to initialize log file " +
                               w.dir() + "/nodir/rot.log\n";
            EXPECT_EQ(r.err, c.good_log ? "" : want);
        }
    }
}

// Sparse columns of 4 GiB, with marker bytes around the largest unit.
const long long kSparseSize = 4LL << 30;

// Marker offsets: the first and last byte of the column, plus the byte just before the largest
// unit, at it, and just after it.
std::vector<long long> marker_places() { return {0, max_unit() - 1, max_unit(), max_unit() + 1, kSparseSize - 1}; }

// ftruncate extends the file to 4 GiB without writing data, leaving holes on file systems that
// support them, so only the five marker bytes are written.
void make_sparse_column(const std::string& path, char tag) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, kSparseSize), 0);
    for (long long at : marker_places()) ASSERT_EQ(pwrite(fd, &tag, 1, at), 1);
    close(fd);
}

// "" when the column still has its size and every marker byte.
std::string sparse_column_changes(const std::string& path, char tag) {
    // Returns early if the file is gone or its size differs. Otherwise it collects one note per
    // marker byte that cannot be read or no longer matches. An empty string means the column is
    // untouched.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path + " is gone";
    if (st.st_size != kSparseSize) return path + " has " + std::to_string(st.st_size) + " bytes";
    int fd = open(path.c_str(), O_RDONLY);
    std::string bad;
    for (long long at : marker_places()) {
        char c = 0;
        if (pread(fd, &c, 1, at) != 1 || c != tag) bad += path + " byte " + std::to_string(at) + " changed; ";
    }
    close(fd);
    return bad;
}

struct HugeUnitCase {
    const char* name;
    long long su, bs;  // the unit is su x bs bytes
    bool done_log;     // a finished log of this geometry is there
    int status;
};

// A unit larger than one read or write moves is refused before the log or
// any column is touched; one of exactly that size is accepted (shown with a
// finished log, so that nothing gigabytes long is read or written).
TEST(LumarotCli, UnitsPastWhatOneCallMovesAreRefusedBeforeAnything) {
    // max is a multiple of the page size, and so of 512, which makes blocks × 512 exactly max.
    // blocks + 1 is one 512-byte block past it. A block size of max + 1 with a one-block unit is
    // one byte past.
    const long long max = max_unit(), blocks = max / 512;
    const HugeUnitCase rows[] = {
        {"one block past the largest unit", blocks + 1, 512, false, 2},
        {"one byte past the largest unit", 1, max + 1, false, 2},
        {"one block past, a finished log there", blocks + 1, 512, true, 2},
        {"the largest unit, a finished log there", blocks, 512, true, 0},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        Work w(Geometry{1, 512, 2, {0, 0, 0}});
        for (int i = 0; i < 3; i++) make_sparse_column(w.col_path(i), (char)('A' + i));
        // One stripe: columns - 1 units of data.
        const long long length = 2 * c.su;
        std::string log;
        if (c.done_log) {
            // A header with state DONE and this exact geometry. The accepted row must leave its
            // bytes as they are, and the refused row with a log must not change them either.
            Header h;
            h.state = DONE;
            h.columns = 3;
            h.stripes = 1;
            h.stripe_unit = (int32_t)c.su;
            h.block_size = (int32_t)c.bs;
            h.length = (int32_t)length;
            log = h.bytes();
            write_bytes(w.log_path(), log, 0600);
        }
        std::vector<std::string> argv = {zt_test::bin_path("lumarot"), "-s", std::to_string(c.su), "-b",
                                         std::to_string(c.bs), "-l", std::to_string(length), "-f", w.log_path()};
        for (int i = 0; i < 3; i++) argv.insert(argv.end(), {w.col_path(i), "0"});
        // Refused rows exit 2 with the too-large message naming su × bs. The accepted row exits 0
        // and prints nothing. In every row, each column keeps its size and every marker byte.
        auto r = w.run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (c.status == 2)
            EXPECT_EQ(r.err, "Stripe unit of " + std::to_string(c.su * c.bs) + " bytes is too large (at most " +
                                 std::to_string(max) + " bytes)\n" + usage());
        else
            EXPECT_EQ(r.err, "");
        for (int i = 0; i < 3; i++) EXPECT_EQ(sparse_column_changes(w.col_path(i), (char)('A' + i)), "");
        if (c.done_log)
            EXPECT_EQ(zt_test::slurp(w.log_path()), log);
        else
            EXPECT_NE(access(w.log_path().c_str(), F_OK), 0) << "no log may be created";
    }
}

}  // namespace
