// The recovery log: hand-built logs for every state a run may meet, and the
// log's exact bytes after each write of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fixture.h"

using namespace lumarot_test;

namespace {

// Expected stderr prefix when an existing log is found and replayed. kRecovered adds the success
// line, and both must match the program's output byte for byte, spelling included.
const std::string kIntact = "Warning: Intact Log file detected.\nAttempting recovery:\n";
const std::string kRecovered = kIntact + "Recovery sucessful!  Translation continues...\n";

// 3 columns, 6 stripes (shifts 0 2 1 0 2 1), units of 512 bytes.
const Geometry kGeo{1, 512, 12, {1, 0, 2}};

// Concatenates unit `stripe` of every column, in column order, as it is after that stripe's
// rotation. This is the data area a log holds for one stripe. With kGeo it is 3 × 512 = 1536
// bytes, so a 44-byte header plus one data area is the 1580 bytes the length errors below expect.
std::string data_area(const Geometry& g, const std::vector<std::string>& orig, int stripe) {
    std::string d;
    for (const auto& u : rotated_units(g, orig, stripe)) d += u;
    return d;
}

// ROTATED: the run must end with every stripe rotated and a DONE log. UNCHANGED: the columns and
// the log must keep their exact bytes and sizes.
enum After { UNCHANGED, ROTATED };

// One hand-built scenario. Log and columns are both derived from the fresh images, and the exact
// exit status and stderr are expected. Stdout is always expected to be empty.
struct LogCase {
    const char* name;
    // The log's bytes and the columns before the run, from the originals.
    std::function<std::string(const std::vector<std::string>&)> log;
    std::function<std::vector<std::string>(const std::vector<std::string>&)> columns;
    int status;
    std::string err;
    After after;
};

// Starting columns as they were before any stripe was rotated.
std::vector<std::string> as_is(const std::vector<std::string>& o) { return o; }
// Starting columns as if stripes [0, upto) had already been rotated; -1 rotates every stripe.
std::function<std::vector<std::string>(const std::vector<std::string>&)> through(int upto) {
    return [upto](const std::vector<std::string>& o) { return rotated(kGeo, o, upto); };
}
// Header bytes carrying kGeo's own geometry, so only state, stripe and shift vary.
std::string hdr(int state, int stripe, int shift) { return Header::of(kGeo, state, stripe, shift).bytes(); }
// Starts from a COMPLETE header at stripe 2 with shift 1, which is stripe 2's real shift: (2·2) %
// 3 = 1. The edit then changes a few fields, so each case differs from a valid log only where it
// says.
std::string with(std::function<void(Header&)> edit) {
    Header h = Header::of(kGeo, COMPLETE, 2, 1);
    edit(h);
    return h.bytes();
}

// Built once on first use. A data_area of stripe s is generally paired with columns through s + 1,
// matching a log written after that stripe's columns were done. A 43-byte header, or a data area
// one byte short (1535, giving 1579 of 1580), exercises the exact length checks.
const std::vector<LogCase>& cases() {
    static const std::vector<LogCase> v = {
        {"bad magic", [](auto& o) { return with([](Header& h) { h.magic = std::string("SDS2ZTVMR6\0\0", 12); }) + data_area(kGeo, o, 2); },
         through(3), 1, "Log file: bad magic number\n", UNCHANGED},
        {"magic without its NUL", [](auto& o) { return with([](Header& h) { h.magic = "SDS2ZTVMR5XY"; }) + data_area(kGeo, o, 2); },
         through(3), 1, "Log file: bad magic number\n", UNCHANGED},
        {"empty file", [](auto&) { return std::string(); }, as_is, 1,
         "Could not read 44 bytes of header from logfile\n", UNCHANGED},
        {"short header in the initial state", [](auto&) { return hdr(INITIAL, 0, 0).substr(0, 43); }, as_is, 1,
         "Could not read 44 bytes of header from logfile\n", UNCHANGED},
        {"initial with a bad magic", [](auto&) { return with([](Header& h) { h.state = INITIAL; h.stripe = 0; h.shift = 0; h.magic[0] = 'X'; }); },
         as_is, 1, "Log file: bad magic number\n", UNCHANGED},
        {"unknown state", [](auto& o) { return with([](Header& h) { h.state = 9; }) + data_area(kGeo, o, 2); },
         through(3), 1, "Log state not complete or in_progress in log_check\n", UNCHANGED},
        {"done", [](auto& o) { return hdr(DONE, 0, 0) + data_area(kGeo, o, 5); }, through(-1), 0, "", UNCHANGED},
        {"done with a foreign geometry",
         [](auto&) { return with([](Header& h) { h.state = DONE; h.stripe = 0; h.shift = 0; h.columns = 4; h.stripes = 9; h.stripe_unit = 2; h.length = 99; }); },
         as_is, 0,
         "Columns in header (4) does not match argument (3)\nStripes in header (9) does not match argument (6)\n"
         "Stripe width in header (2) does not match argument (1)\nLength in header (99) does not match argument (12)\n",
         UNCHANGED},
        {"complete at stripe 0, header alone", [](auto&) { return hdr(COMPLETE, 0, 0); }, as_is, 0, kRecovered, ROTATED},
        {"complete at stripe 3, header alone", [](auto&) { return hdr(COMPLETE, 3, 0); }, through(4), 1,
         "Not enough bytes in logfile.  Expected 1580, got 44.\n", UNCHANGED},
        {"complete with a short data area", [](auto& o) { return hdr(COMPLETE, 2, 1) + data_area(kGeo, o, 2).substr(0, 1535); },
         through(3), 1, "Not enough bytes in logfile.  Expected 1580, got 1579.\n", UNCHANGED},
        {"complete at stripe 3", [](auto& o) { return hdr(COMPLETE, 3, 0) + data_area(kGeo, o, 2); }, through(4), 0,
         kRecovered, ROTATED},
        {"in progress, no column written yet", [](auto& o) { return hdr(IN_PROGRESS, 4, 2) + data_area(kGeo, o, 4); },
         through(4), 0, kRecovered, ROTATED},
        {"in progress, one column written",
         [](auto& o) { return hdr(IN_PROGRESS, 4, 2) + data_area(kGeo, o, 4); },
         [](auto& o) {
             // A cut among stripe 4's column writes where only column 1 was written: every column
             // holds stripes 0–3 rotated, and column 1 also holds stripe 4 rotated.
             auto c = rotated(kGeo, o, 4);
             auto done = rotated(kGeo, o, 5);
             c[1] = done[1];
             return c;
         },
         0, kRecovered, ROTATED},
        {"in progress, every column written", [](auto& o) { return hdr(IN_PROGRESS, 4, 2) + data_area(kGeo, o, 4); },
         through(5), 0, kRecovered, ROTATED},
        {"in progress at stripe 0 without its data", [](auto&) { return hdr(IN_PROGRESS, 0, 0); }, as_is, 1,
         kIntact + "Log recovery not possible. Data of column 0 is missing from the log\n", UNCHANGED},
        {"foreign column count",
         [](auto& o) { return with([](Header& h) { h.columns = 4; }) + data_area(kGeo, o, 2) + std::string(512, 'x'); },
         through(3), 1,
         "Columns in header (4) does not match argument (3)\n" + kIntact +
             "Log recovery not possible. Columns in header (4) differ from the run (3)\n",
         UNCHANGED},
        {"foreign unit size",
         [](auto& o) { return with([](Header& h) { h.state = IN_PROGRESS; h.stripe_unit = 2; }) + data_area(kGeo, o, 2) + data_area(kGeo, o, 2); },
         through(2), 1,
         "Stripe width in header (2) does not match argument (1)\n" + kIntact +
             "Log recovery not possible. Unit size in header (1024 bytes) differs from the run (512 bytes)\n",
         UNCHANGED},
        {"same unit size from another block size",
         [](auto& o) { return with([](Header& h) { h.state = IN_PROGRESS; h.stripe_unit = 2; h.block_size = 256; }) + data_area(kGeo, o, 2); },
         through(2), 0, "Stripe width in header (2) does not match argument (1)\n" + kRecovered, ROTATED},
        {"negative stripe", [](auto& o) { return with([](Header& h) { h.stripe = -1; }) + data_area(kGeo, o, 2); }, as_is, 1,
         "Stripe position in header (-1) is out of range (0-6)\n" + kIntact +
             "Log recovery not possible. Stripe in header (-1) is negative\n",
         UNCHANGED},
        {"other stripes and length",
         [](auto&) { return with([](Header& h) { h.stripe = 0; h.shift = 0; h.stripes = 10; h.length = 20; }); }, as_is, 0,
         "Stripes in header (10) does not match argument (6)\nLength in header (20) does not match argument (12)\n" +
             kRecovered,
         ROTATED},
        // A stripe outside 0 .. stripes - 1 names units past every column's
        // end: refused in either state, nothing written.
        {"complete past the run", [](auto& o) { return with([](Header& h) { h.stripe = 7; }) + data_area(kGeo, o, 5); },
         through(-1), 1,
         "Stripe position in header (7) is out of range (0-6)\n" + kIntact +
             "Log recovery not possible. Stripe in header (7) is past the run's last stripe (5)\n",
         UNCHANGED},
        {"complete at the run's stripe count", [](auto& o) { return hdr(COMPLETE, 6, 0) + data_area(kGeo, o, 5); },
         through(-1), 1, kIntact + "Log recovery not possible. Stripe in header (6) is past the run's last stripe (5)\n",
         UNCHANGED},
        {"in progress at the run's stripe count", [](auto& o) { return hdr(IN_PROGRESS, 6, 0) + data_area(kGeo, o, 5); },
         through(5), 1, kIntact + "Log recovery not possible. Stripe in header (6) is past the run's last stripe (5)\n",
         UNCHANGED},
        {"in progress far past the run",
         [](auto& o) { return hdr(IN_PROGRESS, 2147483647, 1) + data_area(kGeo, o, 5); }, through(5), 1,
         "Stripe position in header (2147483647) is out of range (0-6)\n" + kIntact +
             "Log recovery not possible. Stripe in header (2147483647) is past the run's last stripe (5)\n",
         UNCHANGED},
        {"in progress at the last stripe", [](auto& o) { return hdr(IN_PROGRESS, 5, 1) + data_area(kGeo, o, 5); },
         through(5), 0, kRecovered, ROTATED},
    };
    return v;
}

// For each case the test builds the starting files, runs lumarot with no extra options, and checks
// status, stderr and stdout exactly. It then checks either the full rotation with a DONE log, or
// that nothing at all changed.
TEST(LumarotLog, HandBuiltLogs) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // A fresh Work per case, so no case sees files left by another.
        Work w(kGeo);
        auto before = c.columns(w.original());
        // Overwrites the fresh images with the case's starting columns before the log is written.
        for (int i = 0; i < kGeo.cols(); i++) write_bytes(w.col_path(i), before[i]);
        std::string log = c.log(w.original());
        write_bytes(w.log_path(), log, 0600);
        auto r = w.run(w.argv());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, c.status);
        if (c.after == ROTATED) {
            EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
            Header h;
            // The log must still parse as a header, and its state must have become DONE.
            ASSERT_TRUE(Header::parse(zt_test::slurp(w.log_path()), &h));
            EXPECT_EQ(h.state, DONE);
        } else {
            // A write far past a column's end would make it too large to read.
            bool sizes_kept = true;
            for (int i = 0; i < kGeo.cols(); i++) {
                struct stat st;
                ASSERT_EQ(stat(w.col_path(i).c_str(), &st), 0);
                // Sizes are checked first so a column grown by a stray write is reported as a size
                // mismatch rather than read whole.
                if ((size_t)st.st_size != before[i].size()) sizes_kept = false;
                EXPECT_EQ((size_t)st.st_size, before[i].size()) << "column " << i;
            }
            if (sizes_kept) {
                EXPECT_EQ(diff_columns(w.read_columns(), before), "");
            }
            // Refused or already-DONE logs must not be rewritten, not even their header.
            EXPECT_EQ(zt_test::slurp(w.log_path()), log) << "the log must be left as it was";
        }
    }
}

// An INITIAL log is refused with status 1 and deleted, and the columns stay untouched. A second
// run, now with no log, then rotates every stripe from scratch.
TEST(LumarotLog, InitialLogIsRemovedAndTheNextRunStartsAfresh) {
    Work w(kGeo);
    write_bytes(w.log_path(), hdr(INITIAL, 0, 0), 0600);
    auto r = w.run(w.argv());
    EXPECT_EQ(r.err, "Log state not complete or in_progress in log_check\nRemoved log file " + w.log_path() +
                         " left in its initial state; run the command again\n");
    EXPECT_EQ(r.status, 1);
    // A nonzero result means the log file is gone.
    EXPECT_NE(access(w.log_path().c_str(), F_OK), 0);
    EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
    r = w.run(w.argv());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original())), "");
}

// A directory at the log's path fails the header read just like an empty log, and no column is
// touched.
TEST(LumarotLog, LogDirectoryInPlaceOfTheLog) {
    Work w(kGeo);
    ASSERT_EQ(mkdir(w.log_path().c_str(), 0700), 0);
    auto r = w.run(w.argv());
    EXPECT_EQ(r.err, "Could not read 44 bytes of header from logfile\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
}

// The columns hold stripes 0–3 rotated, and the log is IN_PROGRESS at stripe 4 with stripe 4's
// data. Debug output (-d) shows where the replay starts.
TEST(LumarotLog, RecoveryTracesItsStripe) {
    Work w(kGeo);
    write_bytes(w.log_path(), hdr(IN_PROGRESS, 4, 2) + data_area(kGeo, w.original(), 4), 0600);
    auto before = rotated(kGeo, w.original(), 4);
    for (int i = 0; i < kGeo.cols(); i++) write_bytes(w.col_path(i), before[i]);
    auto r = w.run(w.argv({"-d"}));
    EXPECT_EQ(r.status, 0);
    // The replay writes unit 4 of every column from the log, then goes on at 5.
    std::string out = mask_addresses(r.out);
    EXPECT_NE(out.find("recoving volume, was on stripe 4\n"), std::string::npos) << out;
    // After the replay the header reads state 2 (COMPLETE) at stripe 4. The next shift step is
    // stripe 5: 3 columns, shift (2·5) % 3 = 1.
    EXPECT_NE(out.find("LOG: header: stripe: 4, state: 2, shift 2\nstripe_shift: ADDR 3 5 1\n"), std::string::npos)
        << out;
    // No shift step is printed for stripe 4: its units come from the log instead of being rotated
    // again from the columns.
    EXPECT_EQ(out.find("stripe_shift: ADDR 3 4 "), std::string::npos) << out;
}

// With 2 columns, (2·stripe) % 2 is 0 for every stripe. Cutting before write 4 (status 128 + 9,
// the kill signal) leaves a COMPLETE header at stripe 1 with no data. A later run expects 44 + 2 ×
// 512 = 1068 bytes and refuses. Once the log is unlinked, a run succeeds and, as every shift is 0,
// leaves the columns equal to the originals.
TEST(LumarotLog, TwoColumnRunCutPastItsFirstStripeIsRefusedUntilItsLogIsRemoved) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    // Every shift of 2 columns is 0: the log never gets a data area, so a
    // header past stripe 0 looks short. Nothing was changed; the log goes.
    const Geometry g{1, 512, 6, {0, 1}};
    Work w(g);
    auto r = w.run(w.argv(), preload_env({"CRASHPOINT_AT=4"}));
    ASSERT_EQ(r.status, 128 + 9);
    EXPECT_EQ(zt_test::slurp(w.log_path()), Header::of(g, COMPLETE, 1, 0).bytes());
    r = w.run(w.argv());
    EXPECT_EQ(r.err, "Not enough bytes in logfile.  Expected 1068, got 44.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
    ASSERT_EQ(unlink(w.log_path().c_str()), 0);
    r = w.run(w.argv());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(diff_columns(w.read_columns(), w.original()), "");
}

// The log after the run was cut just before its N-th write (0: not cut).
struct Transition {
    // The N passed in CRASHPOINT_AT; 0 runs without a cut to normal exit.
    int cut;
    // False when the run was cut before the log got its name.
    bool log_exists;
    // Expected header fields; the geometry fields come from kGeo.
    int state, stripe, shift;
    std::vector<int> slots;  // which stripe's units fill data slots 0, 1, ...
    int columns_through;     // columns rotated through this many stripes
                             // (-1: the column writes of a stripe run in
                             // parallel, so a cut among them leaves any of
                             // them done)
};

// Each row starts from fresh column images with no log and runs the command cut at its write. It
// then compares the log's exact bytes, its mode and the columns with the row. For example, cut 10
// expects a COMPLETE header at stripe 1 followed by units 0, 1, 2 of stripe 2 after rotation: 44 +
// 1536 bytes.
TEST(LumarotLog, BytesAfterEachTransition) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    const Transition rows[] = {
        {1, false, 0, 0, 0, {}, 0},
        {2, true, INITIAL, 0, 0, {}, 0},
        {3, true, COMPLETE, 0, 0, {}, 1},
        // A stripe's data slots arrive in one write: the log holds all of
        // them or none.
        {4, true, COMPLETE, 0, 0, {1, 1, 1}, 1},
        {5, true, IN_PROGRESS, 1, 2, {1, 1, 1}, -1},
        {8, true, IN_PROGRESS, 1, 2, {1, 1, 1}, 2},
        {9, true, COMPLETE, 1, 2, {1, 1, 1}, 2},
        {10, true, COMPLETE, 1, 2, {2, 2, 2}, 2},
        {16, true, COMPLETE, 3, 0, {2, 2, 2}, 4},
        {0, true, DONE, 0, 0, {5, 5, 5}, 6},
    };
    Work w(kGeo);
    for (const auto& t : rows) {
        SCOPED_TRACE("cut before write " + std::to_string(t.cut));
        w.write_columns();
        std::vector<std::string> env;
        if (t.cut) env.push_back("CRASHPOINT_AT=" + std::to_string(t.cut));
        auto r = w.run(w.argv(), preload_env(env));
        // A cut run dies by signal 9; stderr is printed if the status differs.
        ASSERT_EQ(r.status, t.cut ? 128 + 9 : 0) << r.err;
        if (!t.log_exists) {
            EXPECT_NE(access(w.log_path().c_str(), F_OK), 0);
            // Before the first counted write only the temporary file exists, and it is still
            // empty.
            EXPECT_EQ(zt_test::slurp(w.log_path() + ".tmp"), "") << "created, nothing written yet";
        } else {
            std::string want = Header::of(kGeo, t.state, t.stripe, t.shift).bytes();
            // Slot i holds column i's unit of the stripe that slots[i] names, in its rotated form.
            for (size_t i = 0; i < t.slots.size(); i++)
                want += rotated_units(kGeo, w.original(), t.slots[i])[i];
            EXPECT_EQ(zt_test::slurp(w.log_path()), want);
            // Once the log exists under its name, the temporary file must be gone.
            EXPECT_NE(access((w.log_path() + ".tmp").c_str(), F_OK), 0);
            struct stat st;
            ASSERT_EQ(stat(w.log_path().c_str(), &st), 0);
            // Only the permission bits are compared, so the file type bits do not matter.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        // Rows with -1 skip the column check: after a cut among parallel column writes any subset
        // of them may be done.
        if (t.columns_through >= 0) {
            EXPECT_EQ(diff_columns(w.read_columns(), rotated(kGeo, w.original(), t.columns_through)), "");
        }
    }
}

}  // namespace
