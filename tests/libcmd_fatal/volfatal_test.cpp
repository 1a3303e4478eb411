// Fatal error reports: exact text and exit status of each form. Every report
// ends the process, so each case runs in a child.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "sandbox.h"
#include "vol_error.h"
#include "volfatal.h"

// Checks the fatal-error reports: the exit status chosen for each error code, the exact stderr
// text of each volfatal form, the lock-failure report from lockfatal, and the silent exit of
// volfatalexit. Every report ends the process, so each case runs inside a zt_test::Sandbox child,
// and the test compares the child's captured stderr, stdout and exit status. die flushes every
// stdio stream before calling _exit. That flush matters because _exit skips the stdio flush, so
// without it buffered text would never reach the captured streams.
[[noreturn]] void die(int status) {
    fflush(nullptr);
    _exit(status);
}

namespace {

// The error-to-exit-status table as published, grouped by exit status.
const char* const kExitTable[] = {
    "1: 315 329 331 342",
    "2: 75 215 216",
    "3: 2 22",
    "4: 3 10 11 13",
    "5: 1 12 23 24 25 26 27 51 52 54 137 141 142 143 165 176 177 178 179 180 181 258 263 265",
    "6: 4",
    "7: 64 65 69 72 73 80",
    "8: 21",
    "10: 68",
    "11: 50 67 86 87 88 89 90 91 92 107 108 136 252 253 255",
    "12: 66 105 122 123",
    "13: 63 260 266 348",
    "16: 79",
    "17: 78",
    "18: 132 133 134",
    "19: 53 85 94 95 124 135 140 164 257 341",
    "20: 254 262 264 267 268 269 400",
    "21: 259",
    "25: 76",
    "28: 256",
    "29: 77",
    "31: 70",
    "32: 203",
    "33: 111",
    "35: 261",
    "37: 313 314 333 344",
    "39: 334 335 336 337 338 339 340 343 346",
    "46: 330 345 347",
    "67: 349",
};

TEST(VolExitCode, WholeTableAndAbsentCodes) {
    std::map<int, int> expect;
    for (const char* row : kExitTable) {
        std::istringstream in(row);
        int status;
        // Consumes the ':' after the status number, so the loop below reads only error codes.
        char colon;
        in >> status >> colon;
        int code;
        while (in >> code) {
            // Each code may appear in only one row, since a second row would silently overwrite
            // the first status.
            EXPECT_EQ(expect.count(code), 0u) << "code " << code << " listed twice";
            expect[code] = status;
        }
    }
    // Guards against a row being lost or misread: the table holds 116 distinct codes in all.
    EXPECT_EQ(expect.size(), 116u);
    for (int code = -5; code <= 500; code++) {
        // Any code not in the table, including 0 and the negatives, must give 20; for example code
        // 5 gives 20, while code 22 gives 3 from the "3:" row.
        int want = expect.count(code) ? expect[code] : 20;
        EXPECT_EQ(volexitcode(code), want) << "code " << code;
    }
    // 65538 has low 16 bits equal to 2, which would map to 3, so expecting 20 shows the code is
    // not truncated before lookup.
    EXPECT_EQ(volexitcode(65536 + 2), 20);  // the whole argument is compared
}

// One volfatal case: err goes into vol_errno; op, rec_type, name1 and name2 fill the transaction
// globals the report reads; the last two fields are the expected stderr and exit status.
struct ReportCase {
    const char* name;
    int err;
    int op;
    int rec_type;
    const char* name1;
    const char* name2;
    std::string expect_err;
    int expect_status;
};

// Sets the globals inside the child and calls volfatal; the trailing return 0 would only show up
// as status 0 if volfatal came back.
zt_test::RunResult report(const ReportCase& c) {
    zt_test::Sandbox sb;
    return sb.in_sandbox([&]() -> int {
        vol_errno = c.err;
        trans_op_req = c.op;
        trans_rec_type = c.rec_type;
        // The "%s" copies are bounded by each array's size, so a longer name is cut off rather
        // than overrunning.
        snprintf(trans_op_name1, sizeof trans_op_name1, "%s", c.name1);
        snprintf(trans_op_name2, sizeof trans_op_name2, "%s", c.name2);
        // The overlap case (error 96) reads two subdisk names from vol_err_name1 and
        // vol_err_name2, which the expected text shows as sd01 and sd02.
        if (c.err == 96) {
            snprintf(vol_err_name1, 32, "sd01");
            snprintf(vol_err_name2, 32, "sd02");
        }
        volfatal();
        return 0;
    });
}

// Each expected status follows the exit table, for example 11 gives 4 and 22 gives 3. The rename
// form has no colon before the error text. Operation 12 falls back to the generic K-5-1-10128 form
// with two spaces.
TEST(VolFatal, ReportForms) {
    const std::string t11 = vol_strerror(11);
    const std::string t22 = vol_strerror(22);
    const ReportCase cases[] = {
        {"no operation", 2, 0, 0, "", "",
         "ZtVM  ERROR K-5-1-10128  Configuration daemon is not accessible\n", 3},
        {"associations of a volume", 11, 6, 9, "vol01", "",
         "ZtVM  ERROR K-5-1-10127 getting associations of volume vol01:\n\t" + t11 + "\n", 4},
        {"kind without a word", 22, 6, 7, "pool1", "",
         "ZtVM  ERROR K-5-1-10127 getting associations of pool1:\n\t" + t22 + "\n", 3},
        {"associate with", 11, 4, 10, "pl01", "vol01",
         "ZtVM  ERROR K-5-1-10127 associating plex pl01 with vol01:\n\t" + t11 + "\n", 4},
        {"rename to", 11, 9, 9, "vol01", "vol02",
         "ZtVM  ERROR K-5-1-10127 renaming volume vol01 to vol02\n\t" + t11 + "\n", 4},
        {"unique name", 11, 7, 9, "vol01", "",
         "ZtVM  ERROR K-5-1-7530 creating unique record name:\n\t" + t11 + "\n", 4},
        {"overlap", 96, 1, 11, "sd03", "",
         "ZtVM  ERROR K-5-1-10127 creating subdisk sd03:\n\tSubdisk sd01 would overlap subdisk sd02\n",
         volexitcode(96)},
        {"operation out of range", 11, 12, 9, "vol01", "",
         "ZtVM  ERROR K-5-1-10128  " + t11 + "\n", 4},
    };
    for (const auto& c : cases) {
        auto r = report(c);
        EXPECT_EQ(r.err, c.expect_err) << c.name;
        EXPECT_EQ(r.status, c.expect_status) << c.name;
        // The report must go only to stderr.
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// With vol_errno 1, the text is "System error: " plus the C library's message for errno, and the
// status is 5 from the table's "5:" row.
TEST(VolFatal, SystemErrorText) {
    zt_test::Sandbox sb;
    auto r = sb.in_sandbox([]() -> int {
        vol_errno = 1;
        errno = ENOENT;
        volfatal();
        return 0;
    });
    EXPECT_EQ(r.err, "ZtVM  ERROR K-5-1-10128  System error: No such file or directory\n");
    EXPECT_EQ(r.status, 5);
}

// Builds a zeroed lockrec, so lk_flags is 0 and the name is NUL-padded, with the given name and
// lock status.
lockrec named(const char* n, uint32_t status) {
    lockrec l;
    memset(&l, 0, sizeof l);
    snprintf(l.lk_name, sizeof l.lk_name, "%s", n);
    l.lk_status = status;
    return l;
}

// vol_errno 63 maps to 13 in the table. The expected status changes only with some lock statuses:
// a lone locked record keeps 13, an empty or all-granted list gives 7, and a bad name in the list
// gives 2.
TEST(LockFatal, LockReports) {
    const std::string hdr = "ZtVM  ERROR K-5-1-639 Failed to obtain locks:\n";
    lockrec by_id;
    memset(&by_id, 0, sizeof by_id);
    uint32_t rid[2] = {12, 34};
    // The name field holds two 32-bit ids, not text; with lk_flags 0x100 the expected report
    // prints them as "12.34".
    memcpy(by_id.lk_name, rid, sizeof rid);
    by_id.lk_flags = 0x100;
    by_id.lk_status = 2;
    lockrec full = named("", 3);
    // Fills the whole field with no terminator, so the expected 32 'n' characters show the printed
    // name stops at the field's end.
    memset(full.lk_name, 'n', sizeof full.lk_name);  // no NUL in the field
    struct Case {
        const char* name;
        std::vector<lockrec> locks;
        std::string expect;
        int status;
    } cases[] = {
        {"no list", {}, hdr, 7},
        {"locked then bad name", {named("vol01", 3), named("vol02", 1)},
         hdr + "\tvol01: object is locked by another process\n\tvol02: invalid record name\n", 2},
        {"granted only", {named("vol01", 0), named("vol02", 0)}, hdr, 7},
        {"other status keeps the exit status", {named("vol01", 4), named("vol02", 42)},
         hdr + "\tvol01: data lock request and object not volume\n\tvol02: " + vol_strerror(42) + "\n", 11},
        {"given by id", {by_id}, hdr + "\t12.34: no such object in the configuration\n", 11},
        {"name bounded to its field", {full}, hdr + "\t" + std::string(32, 'n') + ": object is locked by another process\n", 13},
        {"invalid lock request", {named("v", 5)}, hdr + "\tv: invalid lock request\n", 7},
    };
    for (auto& c : cases) {
        zt_test::Sandbox sb;
        auto r = sb.in_sandbox([&]() -> int {
            vol_errno = 63;
            // An empty list is passed as nullptr with count 0, which must still print the header.
            lockfatal(c.locks.empty() ? nullptr : c.locks.data(), (int)c.locks.size());
            return 0;
        });
        EXPECT_EQ(r.err, c.expect) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

// Error 349 gives status 67 from the table, and volfatalexit prints nothing.
TEST(VolFatal, FatalExitWithoutMessage) {
    zt_test::Sandbox sb;
    auto r = sb.in_sandbox([]() -> int {
        vol_errno = 349;
        volfatalexit();
        return 0;
    });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 67);
}

}  // namespace
