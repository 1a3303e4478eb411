// Keyword table lookup, the two usage texts and the global-zone test.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "action.h"
#include "action_internal.h"
#include "sandbox.h"
#include "volpfmt.h"

using zt_test::RunOptions;
using zt_test::Sandbox;

namespace {

// Each stub returns its own number, so calling the handler of a found entry shows which entry
// getaction returned; h_list's 2 is checked in Getaction.
int h_add(struct action*, int, char**) { return 1; }
int h_list(struct action*, int, char**) { return 2; }
int h_help(struct action*, int, char**) { return 3; }
int h_dup(struct action*, int, char**) { return 4; }

// Release text seen by is_command_supported; null asks the kernel.
const char* fake_release = nullptr;
// When true, zt_release_name returns -1 before looking at fake_release or the kernel.
bool fake_release_fails = false;

}  // namespace

// The program's keyword table, as a command defines it. The second entry has
// no usage line; "list" stands twice.
struct action actions[] = {
    {h_add, "add", "add volume client policy"},
    {h_help, "help", nullptr},
    {h_list, "list", "list [volume ...]"},
    {h_dup, "list", "list again"},
};
// One past the last entry; the rows of Getaction show the search covers [first, end), and
// FullUsageOfAnEmptyTable empties the table by setting this equal to actions.
struct action* endactions = actions + sizeof actions / sizeof actions[0];

// Replaces the library's release lookup in this test program only.
int zt_release_name(char* buf, size_t len) {
    if (fake_release_fails)
        return -1;
    if (fake_release) {
        // For a nonzero len, snprintf cuts the text to len - 1 bytes and always terminates it.
        snprintf(buf, len, "%s", fake_release);
        return 0;
    }
    struct utsname u;
    // A failing uname gives the same -1 as a forced failure.
    if (uname(&u) < 0)
        return -1;
    snprintf(buf, len, "%s", u.release);
    return 0;
}

namespace {

// The rows show the lookup rules: the whole keyword must match exactly and with the same case, the
// first match in the range wins, and an empty range or one starting after the match finds nothing.
TEST(Action, Getaction) {
    struct Row {
        const char* name;
        const char* kw;
        struct action* first;
        struct action* end;
        struct action* expected;
    } rows[] = {
        {"first entry", "add", actions, endactions, &actions[0]},
        {"entry without usage", "help", actions, endactions, &actions[1]},
        {"first of two wins", "list", actions, endactions, &actions[2]},
        {"second served when the range starts there", "list", &actions[3], endactions, &actions[3]},
        {"case differs", "Add", actions, endactions, nullptr},
        {"prefix", "ad", actions, endactions, nullptr},
        {"longer", "adds", actions, endactions, nullptr},
        {"empty keyword", "", actions, endactions, nullptr},
        {"empty range", "add", actions, actions, nullptr},
        {"outside the range", "add", &actions[1], endactions, nullptr},
    };
    for (const auto& r : rows)
        EXPECT_EQ(getaction(r.kw, r.first, r.end), r.expected) << r.name;
    // Calling through the found entry gives 2, h_list's value, so the first "list" entry is
    // returned, not h_dup.
    EXPECT_EQ(getaction("list", actions, endactions)->a_handler(nullptr, 0, nullptr), 2);
}

// Program start-up of the texts, then fn, in a child; returns its stderr.
std::string stderr_of(const std::function<void()>& fn) {
    Sandbox sb;
    // The globals are set inside the child, so changes made by fn, such as endactions = actions,
    // never reach later tests.
    auto r = sb.in_sandbox([&] {
        volsetlabel("ztexport");
        progname = "ztexport";
        options = "[-g diskgroup]";
        purpose = "manage san volume exports";
        fn();
        return 0;
    });
    // Any stdout text is appended after a "<stdout>" marker, so output on the wrong stream makes
    // the comparison fail.
    return r.err + (r.out.empty() ? "" : "<stdout>" + r.out);
}

TEST(Action, Usage) {
    EXPECT_EQ(stderr_of(usage),
              "ZtVM ztexport INFO K-5-1-1443 \n"
              "    Usage: ztexport [-g diskgroup] keyword arg ...\n"
              "For detailed help use: ztexport -H | help\n");
}

TEST(Action, FullUsageListsEntriesWithUsageLines) {
    // The help entry has no usage line and is left out; both "list" entries print, in table order.
    EXPECT_EQ(stderr_of(fullusage),
              "ZtVM ztexport INFO K-5-1-9632 \n"
              "ztexport - manage san volume exports\n"
              "\n"
              "\n"
              "    Usage: ztexport [-g diskgroup] keyword arg ...\n"
              "Recognized keywords:\n"
              "    add volume client policy\n"
              "    list [volume ...]\n"
              "    list again\n");
}

TEST(Action, FullUsageOfAnEmptyTable) {
    EXPECT_EQ(stderr_of([] {
                  endactions = actions;
                  // An empty options string leaves two blanks between the program name and
                  // "keyword".
                  options = "";
                  fullusage();
              }),
              "ZtVM ztexport INFO K-5-1-9632 \n"
              "ztexport - manage san volume exports\n"
              "\n"
              "\n"
              "    Usage: ztexport  keyword arg ...\n"
              "Recognized keywords:\n");
}

// How the sandbox's /etc/zt/reconfig.d is prepared for a row.
enum Dir { ABSENT, PRESENT, A_FILE, UNREADABLE };

struct ZoneRow {
    const char* name;
    const char* release;  // null: the kernel's own
    bool release_fails;
    Dir dir;
    int expected;  // -1: follows the directory for this machine's release
};

TEST(Action, IsCommandSupported) {
    const ZoneRow rows[] = {
        {"5.1 without the directory", "5.1", false, ABSENT, 1},
        {"4.1.4 without the directory", "4.1.4", false, ABSENT, 1},
        {"empty release sorts first", "", false, ABSENT, 1},
        {"5.9 without the directory", "5.9", false, ABSENT, 0},
        {"5.9 with the directory", "5.9", false, PRESENT, 1},
        {"5.8 without the directory", "5.8", false, ABSENT, 0},
        {"5.10 without the directory", "5.10", false, ABSENT, 0},
        {"5.10 with the directory", "5.10", false, PRESENT, 1},
        {"5.11 without the directory", "5.11", false, ABSENT, 0},
        {"5.11 with the directory", "5.11", false, PRESENT, 1},
        {"a file is not the directory", "5.10", false, A_FILE, 0},
        {"a directory that cannot be opened", "5.10", false, UNREADABLE, 0},
        {"unknown release takes the directory test", nullptr, true, ABSENT, 0},
        {"unknown release, directory present", nullptr, true, PRESENT, 1},
        {"this machine without the directory", nullptr, false, ABSENT, -1},
        {"this machine with the directory", nullptr, false, PRESENT, -1},
    };
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // strcmp compares text, not version numbers: "5.1", "4.1.4" and "" sort before "5.10", while
    // "5.9" and "5.8" sort after it, as the rows expect.
    bool old_release = strcmp(u.release, "5.10") < 0;
    for (const auto& r : rows) {
        // A fresh sandbox per row, so a directory or file made for one row cannot reach the next.
        Sandbox sb;
        RunOptions opt;
        if (r.dir == PRESENT)
            sb.mkdir_p("/etc/zt/reconfig.d");
        if (r.dir == A_FILE)
            sb.write_file("/etc/zt/reconfig.d", "");
        if (r.dir == UNREADABLE) {
            // Mode 0 keeps the directory from being opened by the non-root ids set on the next
            // line.
            sb.mkdir_p("/etc/zt/reconfig.d", 0);
            opt.uid = opt.gid = 65534;  // root would open it anyway
        }
        auto res = sb.in_sandbox(
            [&] {
                fake_release = r.release;
                fake_release_fails = r.release_fails;
                // The result becomes the child's exit status, compared below; fake_release and
                // fake_release_fails change in the child only.
                return is_command_supported();
            },
            opt);
        int expected = r.expected;
        if (expected < 0)
            expected = old_release ? 1 : r.dir == PRESENT;
        EXPECT_EQ(res.status, expected) << r.name;
    }
}

}  // namespace
