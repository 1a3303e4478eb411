// Error texts: the whole table, the fallbacks, vol_perror and the volume
// copy errors.
#include <errno.h>
#include <locale.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "sandbox.h"
#include "vol_error.h"
#include "volpfmt.h"

#ifndef ERRTEXTS_FILE
// Relative path, so the default is looked up from the working directory.
#define ERRTEXTS_FILE "errtexts.txt"
#endif

namespace {

// code -> text, from the reference list ("code<TAB>\"text\"").
std::map<int, std::string> reference() {
    // Each kept line is code, tab, then the text in double quotes; substr(tab + 2, size - tab - 3)
    // drops the tab and both quotes, e.g. "67\t\"Record not in disk group\"" gives tab 2 and the
    // text from index 4. A later line with the same code overwrites an earlier one.
    std::map<int, std::string> m;
    std::ifstream f(ERRTEXTS_FILE);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        // Skips lines with no tab or too short to hold the two quotes.
        if (tab == std::string::npos || line.size() < tab + 3) continue;
        m[std::stoi(line.substr(0, tab))] = line.substr(tab + 2, line.size() - tab - 3);
    }
    return m;
}

TEST(VolErrText, EverySlotOfTheTable) {
    auto ref = reference();
    ASSERT_EQ(ref.size(), 346u);
    ASSERT_EQ(_vol_nerr, 401);
    // Of the 401 slots, the 346 with reference texts must match them; the other 55 must be null
    // and go through the numbered fallback.
    for (int code = 0; code < 401; code++) {
        auto it = ref.find(code);
        if (it == ref.end()) {
            EXPECT_EQ(_vol_errlist[code], nullptr) << code;
            EXPECT_EQ(std::string(vol_strerror(code)), "Configuration daemon error " + std::to_string(code))
                << code;
            continue;
        }
        ASSERT_NE(_vol_errlist[code], nullptr) << code;
        EXPECT_EQ(std::string(_vol_errlist[code]), it->second) << code;
        // Cleared because the text for code 1 depends on errno.
        errno = 0;
        EXPECT_EQ(std::string(vol_strerror(code)), it->second) << code;
    }
}

TEST(VolErrText, SpecialCodes) {
    struct {
        const char* name;
        int code;
        int err;
        std::string want;
    } cases[] = {
        {"code 1 without errno", 1, 0, "System error occurred in the client"},
        {"code 1 with errno", 1, ENOENT, strerror(ENOENT)},
        {"code 2 ignores errno", 2, ENOENT, "Configuration daemon is not accessible"},
        {"trailing blank kept", 325, 0, "Duplicate diskid found "},
        {"empty slot", 8, 0, "Configuration daemon error 8"},
        {"negative", -1, 0, "Configuration daemon error -1"},
        {"past the table", 401, 0, "Configuration daemon error 401"},
    };
    for (const auto& c : cases) {
        // errno is set before the call because code 1 uses strerror(errno) when it is nonzero,
        // while code 2 ignores it.
        errno = c.err;
        EXPECT_EQ(std::string(vol_strerror(c.code)), c.want) << c.name;
    }
}

TEST(VolErrText, VolumeCopyErrors) {
    EXPECT_STREQ(vol_copy_volerror(2), "No associated, enabled, write-mode plexes");
    EXPECT_STREQ(vol_copy_volerror(3), "No associated, enabled, read-mode plexes");
    EXPECT_STREQ(vol_copy_volerror(4), "Task aborted by administrator");
    EXPECT_STREQ(vol_copy_volerror(11), "Resource allocation failed");
    // Copy error numbers without a text of their own fall back to strerror, here for 5.
    EXPECT_STREQ(vol_copy_volerror(5), strerror(5));
}

// Output goes to stderr only; the prefix and ": " are left out when it is null or empty, a percent
// sign in it is printed as is, and code 1 adds strerror(errno), which gives "Success" for 0.
TEST(VolErrText, Perror) {
    struct {
        const char* name;
        const char* prefix;
        int code;
        int err;
        const char* want;
    } cases[] = {
        {"system error without errno", "ztexport", 1, 0, "ztexport: System error: Success\n"},
        {"system error", "cmd", 1, EACCES, "cmd: System error: Permission denied\n"},
        {"daemon error, no prefix", nullptr, 67, 0, "Record not in disk group\n"},
        {"empty prefix", "", 2, 0, "Configuration daemon is not accessible\n"},
        {"unknown code", "x", 500, 0, "x: Configuration daemon error 500\n"},
        {"percent in the prefix", "a%sb", 3, 0, "a%sb: Protocol error with configuration daemon\n"},
    };
    // One sandbox serves every case, but each in_sandbox call runs in its own child, so setting
    // vol_errno and errno does not leak between cases.
    zt_test::Sandbox sb;
    for (const auto& c : cases) {
        auto r = sb.in_sandbox([&] {
            vol_errno = c.code;
            errno = c.err;
            vol_perror(c.prefix);
            return 0;
        });
        EXPECT_EQ(r.err, c.want) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(VolErrText, CatalogueMessageNumbers) {
    // Code + 2800 up to 300, code + 10083 from 301; slots without a table
    // text are never looked up, message 497 formats the rest. The volume
    // copy errors have message numbers of their own.
    zt_test::Sandbox sb;
    std::string cat = zt_test::slurp(ERRTEXTS_CATALOG);
    ASSERT_FALSE(cat.empty());
    auto r = sb.in_sandbox([&] {
        // Cleared so that LANG alone chooses the message locale.
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "NLSPATH"}) unsetenv(v);
        setenv("LOCPATH", ERRTEXTS_LOCPATH, 1);
        setenv("LANG", "de", 1);  // not "C" nor "en...": catalogues are used
        const char* loc = setlocale(LC_MESSAGES, "");
        // Status 2 means the "de" locale could not be set from LOCPATH; 3 below means the
        // catalogue could not be written.
        if (!loc) return 2;
        // The catalogue goes under a directory named by the locale that setlocale actually
        // selected.
        std::string dir = std::string("/opt/ZMPT/messages/") + loc;
        mkdir("/opt/ZMPT/messages", 0755);
        mkdir(dir.c_str(), 0755);
        FILE* f = fopen((dir + "/ztvm.mesg").c_str(), "w");
        if (!f || fwrite(cat.data(), 1, cat.size(), f) != cat.size() || fclose(f) != 0) return 3;
        // Called only once the catalogue file is in place.
        setup_i18n("ztexport");
        // Error codes through vol_strerror; "copy" rows are volume copy
        // error numbers through vol_copy_volerror.
        const struct {
            bool copy;
            int n;
        } rows[] = {{false, 1},   {false, 8},   {false, 67}, {false, 300}, {false, 301}, {false, 400},
                    {false, 401}, {false, -1},  {true, 2},   {true, 3},    {true, 4},    {true, 11}};
        for (const auto& row : rows) {
            // Cleared so code 1 yields the client system error message rather than a strerror
            // text.
            errno = 0;
            printf("%s%d[%s]\n", row.copy ? "copy " : "", row.n,
                   row.copy ? vol_copy_volerror(row.n) : vol_strerror(row.n));
        }
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    // With the mapping above, code 67 becomes message 2867 and 301 becomes 10384; 8 has no table
    // text, and 401 and -1 lie outside the table, so all three come out through the fallback
    // message.
    EXPECT_EQ(r.out,
              "1[CAT client system error]\n"
              "8[CAT daemon error 8]\n"
              "67[CAT record not in disk group]\n"
              "300[CAT daemon error 300]\n"
              "301[CAT dco in a RAID-5 volume]\n"
              "400[CAT shared import refused]\n"
              "401[CAT daemon error 401]\n"
              "-1[CAT daemon error -1]\n"
              "copy 2[CAT no write-mode plexes]\n"
              "copy 3[CAT no read-mode plexes]\n"
              "copy 4[CAT task aborted]\n"
              "copy 11[CAT resource allocation failed]\n");
}

}  // namespace
