// Failures injected into the reads, writes and syncs of lumarot: each ends
// the run with its message and exit status 1, leaves the log at the last
// consistent point, and the same command run again finishes the rotation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "fixture.h"

using namespace lumarot_test;

namespace {

// Three columns at block offsets 0, 1 and 0; as the size test below works out, the run covers six
// stripes whose units are 512 bytes.
const Geometry kGeo{1, 512, 12, {0, 1, 0}};
// Printed on stderr when a run finds the log of an unfinished run; kRecovered adds the line
// printed after a successful replay, matched byte for byte with the program's own spelling.
const std::string kIntact = "Warning: Intact Log file detected.\nAttempting recovery:\n";
const std::string kRecovered = kIntact + "Recovery sucessful!  Translation continues...\n";

// Expands the placeholders of an expected message: every @cN becomes the path of column N and
// every @log the log's path, so a table row can name files before the Work that owns them exists.
std::string subst(const Work& w, std::string s) {
    for (int i = 0; i < w.geo().cols(); i++) {
        std::string key = "@c" + std::to_string(i);
        for (size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), w.col_path(i));
    }
    for (size_t p; (p = s.find("@log")) != std::string::npos;) s.replace(p, 4, w.log_path());
    return s;
}

// Reads the header at the start of the log and returns its state, also writing its stripe through
// stripe when that is given; returns -1 when Header::parse rejects the bytes, which it does for
// anything under 44 bytes.
int log_state(const Work& w, int* stripe = nullptr) {
    Header h;
    if (!Header::parse(zt_test::slurp(w.log_path()), &h)) return -1;
    if (stripe) *stripe = h.stripe;
    return h.state;
}

// One failure injected into a fresh run, with what that run must print and leave behind, and what
// the next run without the fault must do.
struct FaultCase {
    const char* name;
    // The third field is an errno value whose text appears in err, or eof, or 0 for a short count
    // with no error; nth picks which of the matching calls fails.
    const char* fail;  // op:path-suffix:errno:nth for the interposer
    const char* err;
    const char* out;   // addresses masked
    // Compared with log_state(); log_stripe is checked only when this is 0 or more.
    int log_state;     // -1: no log
    int log_stripe;
    // When set, and the log state is no further than COMPLETE, the columns must equal the original
    // with only the stripes the log shows complete rotated.
    bool columns_unchanged;
    // Exit status and stderr of the next run; rerun_err is either literal text or one of the keys
    // recovered and initial, which the test expands.
    int rerun_status;  // the run after it, without the fault
    const char* rerun_err;
};

// Rows that fail while a column is moved expect that column's one stdout line with its buffer
// address masked; rows that fail while the new log is set up expect no log at all, except the
// directory sync row, whose log stays INITIAL so that the next run removes it and exits 1.
const FaultCase kFaults[] = {
    {"read error on the third column", "read:/c2:5:1", "Read from column 2 failed: Input/output error\n",
     "Column 3 from @c2 offset 0 suw 512 buf 0xADDR\n", COMPLETE, 0, true, 0, "recovered"},
    {"end of file on the third column", "read:/c2:eof:2", "Read from column 2 failed: end of file after 0 of 512 bytes\n",
     "Column 3 from @c2 offset 0 suw 512 buf 0xADDR\n", COMPLETE, 1, true, 0, "recovered"},
    {"column write makes no progress", "write:/c1:eof:2", "Write to column 1 failed: wrote 0 of 512 bytes\n",
     "Column 2 from @c1 offset 1 suw 512 buf 0xADDR\n", IN_PROGRESS, 2, false, 0, "recovered"},
    {"column sync fails", "fdatasync:/c0:5:1", "Write to column 0 failed: Input/output error\n",
     "Column 1 from @c0 offset 0 suw 512 buf 0xADDR\n", IN_PROGRESS, 1, false, 0, "recovered"},
    {"column write fails", "write:/c1:28:2", "Write to column 1 failed: No space left on device\n",
     "Column 2 from @c1 offset 1 suw 512 buf 0xADDR\n", IN_PROGRESS, 2, false, 0, "recovered"},
    {"column move back fails", "lseek:/c1:22:3", "column_back: reverse lseek failed: Invalid argument\n", "",
     IN_PROGRESS, 1, true, 0, "recovered"},
    {"column move forward fails", "lseek:/c1:22:5", "column_back: forward lseek failed: Invalid argument\n", "",
     COMPLETE, 2, true, 0, "recovered"},
    {"log data slot write fails", "pwrite:/log:5:2", "log_stripe: data write failed: Input/output error\n", "",
     COMPLETE, 0, true, 0, "recovered"},
    {"log data slot write is short", "pwrite:/log:0:2", "log_stripe: data write failed: wrote 768 of 1536 bytes\n", "",
     COMPLETE, 0, true, 0, "recovered"},
    {"in-progress header write fails", "pwrite:/log:5:3", "update_log_header: header write failed: Input/output error\n",
     "", COMPLETE, 0, true, 0, "recovered"},
    {"complete header write fails", "pwrite:/log:5:4", "update_log_header: header write failed: Input/output error\n",
     "", IN_PROGRESS, 1, false, 0, "recovered"},
    {"done header write fails", "pwrite:/log:5:15", "update_log_header: header write failed: Input/output error\n", "",
     COMPLETE, 5, false, 0, "recovered"},
    {"new log header write is short", "pwrite:/(new):0:1",
     "log_init: header write failed: wrote 22 of 44 bytes\nUnable to initialize log file @log\n", "", -1, 0, true, 0,
     ""},
    {"new log sync fails", "fsync:/(new):5:1", "log_init: sync failed: Input/output error\nUnable to initialize log file @log\n",
     "", -1, 0, true, 0, ""},
    {"new log link fails", "link:/log:5:1",
     "log_init: link failed: Input/output error\nUnable to initialize log file @log\n", "", -1, 0, true, 0, ""},
    {"directory sync fails", "fsync:/data:5:1",
     "log_init: directory sync failed: Input/output error\nUnable to initialize log file @log\n", "", INITIAL, 0, true,
     1, "initial"},
};

// For each row: run with the fault, check stdout, stderr, status 1, the log and the columns, then
// run again without the fault until the rotation is whole.
TEST(LumarotFaults, InjectedFailuresStopAtAConsistentPoint) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    for (const auto& c : kFaults) {
        SCOPED_TRACE(c.name);
        Work w(kGeo);
        // preload_env loads the interposer, and CRASHPOINT_FAIL names the one call to fail.
        auto r = w.run(w.argv(), preload_env({std::string("CRASHPOINT_FAIL=") + c.fail}));
        EXPECT_EQ(r.err, subst(w, c.err));
        EXPECT_EQ(mask_addresses(r.out), subst(w, c.out));
        EXPECT_EQ(r.status, 1);
        int stripe = -1;
        // stripe stays -1 when there is no log, and is compared only for rows that expect one.
        EXPECT_EQ(log_state(w, &stripe), c.log_state);
        if (c.log_state >= 0) {
            EXPECT_EQ(stripe, c.log_stripe);
        }
        // Checked for every row, including rows that never created a log; access returns nonzero
        // when the name is absent.
        EXPECT_NE(access((w.log_path() + ".tmp").c_str(), F_OK), 0) << "no temporary log may stay";
        if (c.columns_unchanged && c.log_state <= COMPLETE) {
            // Nothing of a stripe whose log write failed reaches a column.
            int done = c.log_state == COMPLETE ? c.log_stripe + 1 : 0;
            // done counts the stripes the log shows finished: a COMPLETE log at stripe 1 gives 2,
            // so stripes 0 and 1 must be rotated and the rest must match the original; any other
            // state gives 0, so the columns must be untouched.
            EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original(), done)), "");
        }
        // The same command without the interposer, which must replay or discard whatever the
        // failed run left.
        r = w.run(w.argv());
        std::string want = c.rerun_err;
        // The expected stderr is the literal text, the standard recovery lines, or the notice that
        // the INITIAL log was removed.
        if (want == "recovered") want = kRecovered;
        if (want == "initial")
            want = "Log state not complete or in_progress in log_check\nRemoved log file " + w.log_path() +
                   " left in its initial state; run the command again\n";
        EXPECT_EQ(r.err, want);
        EXPECT_EQ(r.status, c.rerun_status);
        // Only the directory sync row exits 1 on the rerun, having just removed the log; one more
        // run then rotates from scratch.
        if (r.status != 0) r = w.run(w.argv());
        EXPECT_EQ(r.status, 0);
        // Whatever the fault, the final columns must equal a full rotation of the original.
        EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
    }
}

// A column truncated before the run, optionally with a log left as if an earlier run had stopped,
// and whether the run must refuse it.
struct SizeCase {
    const char* name;
    int col;          // the column cut short
    size_t keep;      // bytes it keeps
    int log_state;    // the log left by an earlier run (-1: none)
    bool refused;
};

// Each row truncates one column and runs from the data directory, expecting either a clean run or
// a refusal with status 2 that changes no file.
TEST(LumarotFaults, ColumnTooShortForTheRunIsRefusedBeforeAnyWrite) {
    // kGeo: 6 stripes of 512 bytes; column 1 starts 1 block in, so it needs
    // 3584 bytes and the others 3072.
    const SizeCase rows[] = {
        {"third column one unit short", 2, 2560, -1, true},
        {"third column one byte short", 2, 3071, -1, true},
        {"second column holds its stripes but not its offset too", 1, 3072, -1, true},
        {"every column exactly as long as the run needs", 2, 3072, -1, false},
        {"resumed run from an in-progress log checks too", 2, 2560, IN_PROGRESS, true},
        {"resumed run from a complete log checks too", 0, 3000, COMPLETE, true},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        Work w(kGeo);
        // A resumed run is simulated by a log holding a header at stripe 1 with shift 2, followed
        // by stripe 1's rotated units, created with mode 0600.
        if (c.log_state >= 0) {
            std::string log = Header::of(kGeo, c.log_state, 1, 2).bytes();
            for (const auto& u : rotated_units(kGeo, w.original(), 1)) log += u;
            write_bytes(w.log_path(), log, 0600);
        }
        // The cut column keeps only its first keep bytes; the images are one unit longer than the
        // run needs, so column 2 is normally 3584 bytes and 3072 is exactly enough.
        write_bytes(w.col_path(c.col), w.original()[(size_t)c.col].substr(0, c.keep));
        // A snapshot of every file's bytes, the log included, to prove that a refusal writes
        // nothing.
        const auto before = dir_files(w.dir());
        zt_test::RunOptions o;
        o.cwd = w.dir();
        // Runs through the sandbox directly so the working directory is the data directory; no
        // interposer is loaded.
        auto r = w.sandbox().run(w.argv(), o);
        if (!c.refused) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            continue;
        }
        // Column 1's need includes its one-block offset: 512 + 6 * 512 = 3584, so 3072 bytes there
        // is short.
        size_t need = c.col == 1 ? 3584 : 3072;
        EXPECT_EQ(r.err, "Column " + std::to_string(c.col) + " (" + w.col_path(c.col) + ") is too short: " +
                             std::to_string(c.keep) + " bytes, the run needs " + std::to_string(need) + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(dir_files(w.dir()), before) << "every column and log byte for byte, nothing added";
    }
}

// Swaps column 1 for /dev/full, whose writes fail with no space left, so no interposer is needed;
// the run must stop with the log IN_PROGRESS at stripe 1.
TEST(LumarotFaults, FullDeviceFailsTheWrite) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Work w(kGeo);
    auto a = w.argv();
    // Only the argument equal to column 1's path is replaced; its offset stays.
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] == w.col_path(1)) a[i] = "/dev/full";
    auto r = w.run(a);
    EXPECT_EQ(r.err, "Write to column 1 failed: No space left on device\n");
    EXPECT_EQ(mask_addresses(r.out), "Column 2 from /dev/full offset 1 suw 512 buf 0xADDR\n");
    EXPECT_EQ(r.status, 1);
    int stripe = -1;
    EXPECT_EQ(log_state(w, &stripe), IN_PROGRESS);
    EXPECT_EQ(stripe, 1);
}

// Leaves an IN_PROGRESS log, then makes two replays fail in turn, first on a log read and then on
// a column write, and checks that neither changes the log, so a third plain run still recovers.
TEST(LumarotFaults, FailedReplayKeepsTheLogForTheNextRun) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    Work w(kGeo);
    auto r = w.run(w.argv(), preload_env({"CRASHPOINT_FAIL=fdatasync:/c0:5:1"}));
    ASSERT_EQ(r.status, 1);
    ASSERT_EQ(log_state(w), IN_PROGRESS);
    // A byte-for-byte copy of the log, which each failed replay must leave as found.
    const std::string log = zt_test::slurp(w.log_path());

    // The second pread of the log fails, which the replay reports as column 1's data missing from
    // the log.
    r = w.run(w.argv(), preload_env({"CRASHPOINT_FAIL=pread:/log:5:2"}));
    EXPECT_EQ(r.err, kIntact + "Log recovery not possible. Data of column 1 is missing from the log\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zt_test::slurp(w.log_path()), log);

    // This time the replay reads the log but fails writing column 1, after printing its line for
    // that column.
    r = w.run(w.argv(), preload_env({"CRASHPOINT_FAIL=write:/c1:5:1"}));
    EXPECT_EQ(r.err, kIntact + "Write to column 1 failed: Input/output error\n");
    EXPECT_EQ(mask_addresses(r.out), "Column 2 from " + w.col_path(1) + " offset 1 suw 512 buf 0xADDR\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zt_test::slurp(w.log_path()), log);

    r = w.run(w.argv());
    EXPECT_EQ(r.err, kRecovered);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
}

// With -f given an empty name, opening the log must fail and a .tmp file in the working directory
// must stay as it was, since an empty log name plus the .tmp suffix would name it.
TEST(LumarotFaults, EmptyLogNameLeavesTheWorkingDirectoryAlone) {
    Work w(kGeo);
    write_bytes(w.dir() + "/.tmp", "not a log");
    auto a = w.argv();
    // Replaces the value after -f, leaving the other arguments as argv() built them.
    for (size_t i = 0; i + 1 < a.size(); i++)
        if (a[i] == "-f") a[i + 1] = "";
    zt_test::RunOptions o;
    // The working directory is the data directory, so a relative name would land beside the
    // planted .tmp.
    o.cwd = w.dir();
    auto r = w.sandbox().run(a, o);
    EXPECT_EQ(r.err, "log_init: open failed: No such file or directory\nUnable to initialize log file \n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zt_test::slurp(w.dir() + "/.tmp"), "not a log");
    EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
}

// Runs under umask 0 and checks that the new log still gets mode 0600, while a file at the log's
// .tmp name keeps its bytes and mode 0644 and no other file changes.
TEST(LumarotFaults, NewLogIsPrivateAndNoOtherFileIsTouched) {
    Work w(kGeo);
    // What the log's old temporary name held, and a file beside it.
    write_bytes(w.log_path() + ".tmp", "precious", 0644);
    write_bytes(w.dir() + "/other", "also precious", 0640);
    auto before = dir_files(w.dir());
    zt_test::RunOptions o;
    auto a = w.argv();
    // The shell sets umask 0 and then execs the command, so lumarot inherits that umask; each
    // argument is wrapped in single quotes.
    std::string cmd = "umask 0; exec";
    for (const auto& s : a) cmd += " '" + s + "'";
    auto r = w.sandbox().run({"/bin/sh", "-c", cmd}, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(w.log_path().c_str(), &st), 0);
    // With umask 0 nothing is masked, so exactly 0600 means the log was created with, or set to,
    // that mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((w.log_path() + ".tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
    // Every file but the columns and the new log as it was, none added.
    auto after = dir_files(w.dir());
    // The log exists only afterwards and the columns change by design, so they are dropped; what
    // remains, log.tmp and other included, must match.
    after.erase("log");
    for (int i = 0; i < kGeo.cols(); i++) {
        after.erase("c" + std::to_string(i));
        before.erase("c" + std::to_string(i));
    }
    EXPECT_EQ(after, before);
}

// Where the file system has no unnamed files the log is made under a fresh
// name of its own, which is gone once the log has its name or failed.
TEST(LumarotFaults, WithoutUnnamedFilesTheNewLogTakesAFreshNameOfItsOwn) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    // A fault to inject, empty for none, with the status and stderr expected.
    struct Row {
        const char* fail;
        int status;
        const char* err;
    };
    const Row rows[] = {
        {"", 0, ""},
        {"link:/log:5:1", 1, "log_init: link failed: Input/output error\nUnable to initialize log file @log\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fail);
        Work w(kGeo);
        write_bytes(w.log_path() + ".tmp", "precious", 0644);
        const std::string trace = w.sandbox().root() + "/trace";
        // CRASHPOINT_NO_TMPFILE makes the interposer act as a file system without unnamed files,
        // and CRASHPOINT_TRACE makes it record the calls into the trace file.
        std::vector<std::string> env = {"CRASHPOINT_NO_TMPFILE=1", "CRASHPOINT_TRACE=" + trace};
        // An empty fail string adds no CRASHPOINT_FAIL at all.
        if (*row.fail) env.push_back(std::string("CRASHPOINT_FAIL=") + row.fail);
        auto r = w.run(w.argv(), preload_env(env));
        EXPECT_EQ(r.err, subst(w, row.err));
        EXPECT_EQ(r.status, row.status);
        // The header went to a name of its own, then was linked into place.
        const std::string t = zt_test::slurp(trace);
        // Each search matches only the prefix, since the test does not fix the rest of the fresh
        // name.
        EXPECT_NE(t.find("pwrite " + w.dir() + "/.lumarot-"), std::string::npos) << t;
        EXPECT_NE(t.find("link " + w.dir() + "/.lumarot-"), std::string::npos) << t;
        // std::map lists names in sorted order, so the log falls between c2 and log.tmp at index
        // 3, and any leftover .lumarot- name would show up as an extra entry.
        auto files = dir_files(w.dir());
        EXPECT_EQ(files[std::string("log.tmp")], "precious");
        std::vector<std::string> names;
        for (const auto& f : files) names.push_back(f.first);
        std::vector<std::string> want = {"c0", "c1", "c2", "log.tmp"};
        if (row.status == 0) want.insert(want.begin() + 3, "log");
        EXPECT_EQ(names, want);
        if (row.status == 0) {
            struct stat st;
            ASSERT_EQ(stat(w.log_path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
        }
    }
}

// A 255-byte log name leaves no room for a suffix on a file system with that limit; the run must
// still finish with a DONE log, and a second run over the DONE log must exit 0 quietly.
TEST(LumarotFaults, LogNameAtTheFileSystemsLimit) {
    Work w(kGeo);
    const std::string log = w.dir() + "/" + std::string(255, 'L');
    auto a = w.argv();
    for (size_t i = 0; i + 1 < a.size(); i++)
        if (a[i] == "-f") a[i + 1] = log;
    auto r = w.run(a);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Header h;
    ASSERT_TRUE(Header::parse(zt_test::slurp(log), &h));
    EXPECT_EQ(h.state, DONE);
    EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
    r = w.run(a);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A count short of the unit without an error is no failure: the rest of the
// unit follows in further calls.
TEST(LumarotFaults, ShortCountsGoOnUntilTheUnitIsMoved) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    // Each entry gives a short count, the 0 field, on the nth read or write of one column; the run
    // must still finish silently with a DONE log.
    const char* rows[] = {"read:/c2:0:2", "read:/c0:0:1", "write:/c1:0:1", "write:/c2:0:3"};
    for (const char* fail : rows) {
        SCOPED_TRACE(fail);
        Work w(kGeo);
        auto r = w.run(w.argv(), preload_env({std::string("CRASHPOINT_FAIL=") + fail}));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(log_state(w), DONE);
        EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
    }
}

// Holds a first run mid-rotation and checks that a second run is refused on the same log and, when
// given another log, on the first run's columns.
TEST(LumarotRuns, SecondRunOnTheSameLogOrColumnsIsRefused) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    Work w(kGeo);
    // The expected result of the first run alone, computed before anything runs.
    const auto alone = rotated(kGeo, w.original());
    // Held before write 4: stripe 0 is complete and stripe 1 logged.
    HeldRun first(w, 4);
    ASSERT_TRUE(first.held()) << "the first run was not held";

    auto r = w.run(w.argv());
    EXPECT_EQ(r.err, "File " + w.log_path() + " is in use by another run\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);

    // Another log, the same columns: the first column is refused, and the
    // other log is not made.
    auto a = w.argv();
    const std::string other = w.dir() + "/other.log";
    for (size_t i = 0; i + 1 < a.size(); i++)
        if (a[i] == "-f") a[i + 1] = other;
    r = w.run(a);
    EXPECT_EQ(r.err, "File " + w.col_path(0) + " is in use by another run\n");
    EXPECT_EQ(r.status, 1);
    // The refusal comes before the other log would be created.
    EXPECT_NE(access(other.c_str(), F_OK), 0);

    // Unblocks the held run and waits for its result.
    r = first.release();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(diff_columns(w.read_columns(), alone), "") << "the columns of a run alone";
    EXPECT_EQ(log_state(w), DONE);
}

}  // namespace

namespace {

// Names of the files added, removed or changed between two listings.
std::string changed_files(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after) {
    // Added and changed names come in after's sorted order, then removed ones, each followed by a
    // semicolon; an empty result means the listings are identical.
    std::string out;
    for (const auto& f : after) {
        auto it = before.find(f.first);
        if (it == before.end()) out += f.first + " added; ";
        else if (it->second != f.second) out += f.first + " changed; ";
    }
    for (const auto& f : before)
        if (after.count(f.first) == 0) out += f.first + " removed; ";
    return out;
}

// A second run whose log or one of whose columns is a file of the held run; @dir stands for the
// data directory.
struct CrossRoleCase {
    const char* name;
    const char* log;                   // the second run's log
    std::vector<std::string> columns;  // its columns, each at offset 0
    const char* in_use;                // the file it is refused
};

// A file of a run in progress, its log or a column, is refused to a second
// run in the other role: no byte of it, nor of the second run's own files,
// changes, and the first run ends as a run alone.
TEST(LumarotRuns, ARunsLogOrColumnIsRefusedToAnotherRunInTheOtherRole) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    const CrossRoleCase rows[] = {
        {"the log as a column", "@dir/other.log", {"@log", "@dir/y0", "@dir/y1"}, "@log"},
        {"a column as the log", "@c1", {"@dir/y0", "@dir/y1"}, "@c1"},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        Work w(kGeo);
        // Expands @cN and @log through subst, then @dir to the data directory.
        auto path = [&](const std::string& s) {
            std::string p = subst(w, s);
            for (size_t at; (at = p.find("@dir")) != std::string::npos;) p.replace(at, 4, w.dir());
            return p;
        };
        // Two 2048-byte files serve as the second run's other columns, longer than its two
        // 512-byte stripes need.
        write_bytes(w.dir() + "/y0", std::string(2048, 'y'));
        write_bytes(w.dir() + "/y1", std::string(2048, 'z'));
        const auto alone = rotated(kGeo, w.original());
        // Held before write 4: stripe 0 complete, stripe 1's units logged.
        HeldRun first(w, 4);
        ASSERT_TRUE(first.held()) << "the first run was not held";
        const auto before = dir_files(w.dir());
        // The held log is a 44-byte header plus three 512-byte units: 44 + 1536 = 1580 bytes.
        ASSERT_EQ(before.at("log").size(), 44u + 3 * 512) << "the held run's log holds stripe 1";

        // Two stripes, the second rotated: 1024 bytes of every column.
        std::vector<std::string> argv = {zt_test::bin_path("lumarot"), "-s", "1", "-b", "512", "-l",
                                         c.columns.size() == 3 ? "4" : "2", "-f", path(c.log)};
        // -l is 4 for three columns and 2 for two, so either way length / su / (cols - 1) gives 2
        // stripes; every column is given at offset 0.
        for (const auto& col : c.columns) argv.insert(argv.end(), {path(col), "0"});
        auto r = w.run(argv);
        EXPECT_EQ(r.err, "File " + path(c.in_use) + " is in use by another run\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(changed_files(before, dir_files(w.dir())), "") << "the held run's log included";

        r = first.release();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(diff_columns(w.read_columns(), alone), "") << "the columns of a run alone";
        EXPECT_EQ(log_state(w), DONE);
    }
}

// A file given both as the log and as a column of one run is refused before
// anything is opened, whatever name leads to it.
TEST(LumarotRuns, TheLogAsOneOfTheRunsOwnColumnsIsRefused) {
    Work w(kGeo);
    // A second name for column 2, so the log can be the same file as a column under a different
    // path.
    ASSERT_EQ(link(w.col_path(2).c_str(), (w.dir() + "/hard").c_str()), 0);
    // The expected message names the column by its own path and the log by the name given on the
    // command line.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {w.col_path(0), "Column 0 (" + w.col_path(0) + ") and the log file (" + w.col_path(0) + ") are one file\n"},
        {w.dir() + "/hard", "Column 2 (" + w.col_path(2) + ") and the log file (" + w.dir() + "/hard) are one file\n"},
    };
    const auto before = dir_files(w.dir());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        auto a = w.argv();
        for (size_t i = 0; i + 1 < a.size(); i++)
            if (a[i] == "-f") a[i + 1] = row.first;
        auto r = w.run(a);
        // The message is followed directly by the usage text, checked by where Usage: begins.
        EXPECT_EQ(r.err.substr(0, row.second.size()), row.second);
        EXPECT_EQ(r.err.find("Usage: "), row.second.size()) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(changed_files(before, dir_files(w.dir())), "");
    }
}

}  // namespace
