// Message formatter without catalogues: message ids, header forms of every
// flag class, labels and header numbers. Each case runs in a fresh child
// because labels and header numbers are process-wide.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "test_util.h"
#include "volpfmt.h"

using text_test::capture;
using text_test::in_child;

namespace {

// One volpfmt case with argument "arg". The header reads "ZtVM label SEVERITY K-5-1-number " and
// comes before the text that follows the message id. A "ztvm:" prefix is removed from the label
// and other labels are shown whole. No label leaves its place empty. A severity outside the table
// leaves its word empty, which gives two blanks in a row.
struct HeaderRow {
    const char* name;
    const char* label;  // null: volsetlabel not called
    int flags;
    const char* fmt;
    const char* expected;
};

// The id number must be at most 11 characters. Only leading digits count ("12ab" gives 12), and
// values up to 2147483647 are kept. A number that fails these rules drops both the header and the
// id, leaving just the text after the second colon. A format without two colons is printed as is.
// Flags 0x23 and 0x420 write only the text, while 0x10 and 0x40 write a header.
const HeaderRow header_rows[] = {
    {"error", "ztexport", VOLPFMT_ERROR, ":684:IPC failure: %s\n",
     "ZtVM ztexport ERROR K-5-1-684 IPC failure: arg\n"},
    {"warning", "ztexport", VOLPFMT_WARNING, ":684:IPC failure: %s\n",
     "ZtVM ztexport WARNING K-5-1-684 IPC failure: arg\n"},
    {"info", "ztexport", VOLPFMT_INFO, ":684:IPC failure: %s\n",
     "ZtVM ztexport INFO K-5-1-684 IPC failure: arg\n"},
    {"debug", "ztexport", VOLPFMT_DEBUG, ":684:IPC failure: %s\n",
     "ZtVM ztexport DEBUG K-5-1-684 IPC failure: arg\n"},
    {"usage is an INFO header", "ztexport", VOLPFMT_USAGE, ":1443:\n    Usage: %s\n",
     "ZtVM ztexport INFO K-5-1-1443 \n    Usage: arg\n"},
    {"plain has no header", "ztexport", VOLPFMT_PLAIN, ":684:IPC failure: %s\n",
     "IPC failure: arg\n"},
    {"info without header", "ztexport", 0x23, ":684:IPC failure: %s\n", "IPC failure: arg\n"},
    {"usage without header", "ztexport", 0x420, ":1443:Usage: %s\n", "Usage: arg\n"},
    {"header only", "ztexport", VOLPFMT_HDRONLY, ":684:IPC failure: %s\n",
     "ZtVM ztexport ERROR K-5-1-684 "},
    {"header only, info", "ztexport", VOLPFMT_HDRONLY | VOLPFMT_INFO, ":684:x%s\n",
     "ZtVM ztexport INFO K-5-1-684 "},
    {"other class writes a header", "ztexport", 0x40 | VOLPFMT_WARNING, ":7:t%s\n",
     "ZtVM ztexport WARNING K-5-1-7 targ\n"},
    {"class 0x10 writes a header", "ztexport", 0x10, ":7:t%s\n", "ZtVM ztexport ERROR K-5-1-7 targ\n"},
    {"severity outside the table", "ztexport", 1, ":7:t%s\n", "ZtVM ztexport  K-5-1-7 targ\n"},
    {"severity 5", "ztexport", 5, ":7:t%s\n", "ZtVM ztexport  K-5-1-7 targ\n"},
    {"number 0 plain", "ztexport", VOLPFMT_PLAIN, ":0:\n", "\n"},
    {"number 0 with header", "ztexport", VOLPFMT_ERROR, ":0: %s\n", "ZtVM ztexport ERROR K-5-1-0  arg\n"},
    {"named catalogue", "ztexport", VOLPFMT_ERROR, "ztvm.mesg:8578:%s: ",
     "ZtVM ztexport ERROR K-5-1-8578 arg: "},
    {"rule label shown whole", "ztra:ztra_spares", VOLPFMT_INFO, ":1:R%s\n",
     "ZtVM ztra:ztra_spares INFO K-5-1-1 Rarg\n"},
    {"ztvm: prefix left out", "ztvm:vxtool", VOLPFMT_ERROR, ":1:R%s\n", "ZtVM vxtool ERROR K-5-1-1 Rarg\n"},
    {"label exactly ztvm:", "ztvm:", VOLPFMT_ERROR, ":1:R%s\n", "ZtVM  ERROR K-5-1-1 Rarg\n"},
    {"no label", nullptr, VOLPFMT_ERROR, ":684:IPC failure: %s\n",
     "ZtVM  ERROR K-5-1-684 IPC failure: arg\n"},
    {"eleven digits", "l", VOLPFMT_ERROR, ":00000000684:t%s\n", "ZtVM l ERROR K-5-1-684 targ\n"},
    {"leading digits only", "l", VOLPFMT_ERROR, ":12ab:t%s\n", "ZtVM l ERROR K-5-1-12 targ\n"},
    {"largest int", "l", VOLPFMT_ERROR, ":2147483647:t%s\n", "ZtVM l ERROR K-5-1-2147483647 targ\n"},
    {"eleven digits beyond int", "l", VOLPFMT_ERROR, ":99999999999:t%s\n", "targ\n"},
    {"just beyond int", "l", VOLPFMT_ERROR, ":2147483648:t%s\n", "targ\n"},
    {"twelve characters", "l", VOLPFMT_ERROR, ":123456789012:t%s\n", "targ\n"},
    {"number not a digit", "l", VOLPFMT_ERROR, ":x12:t%s\n", "targ\n"},
    {"empty number", "l", VOLPFMT_ERROR, "::t%s\n", "targ\n"},
    {"no second colon", "l", VOLPFMT_ERROR, "cat:12 t%s\n", "cat:12 targ\n"},
    {"no id at all", "l", VOLPFMT_ERROR, "plain %s\n", "plain arg\n"},
};

TEST(Volpfmt, HeaderFormsOfEveryFlagClass) {
    for (const auto& row : header_rows) {
        std::string got = in_child([&] {
            if (row.label)
                volsetlabel(row.label);
            int n = 0;
            std::string s = capture([&](FILE* f) { n = volpfmt(f, row.flags, row.fmt, "arg"); });
            // The count returned is the count written.
            if (n != (int)s.size())
                return "count " + std::to_string(n) + " for " + s;
            return s;
        });
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

TEST(Volpfmt, HeaderNumbers) {
    struct Row {
        const char* name;
        std::function<std::string()> fn;
        const char* expected;
    } rows[] = {
        {"packed by the caller",
         [] { return capture([](FILE* f) { volumipfmt(f, 0, 2, 3, 1, ":684:x\n"); }); },
         "ZtVM  ERROR K-5-306-684 x\n"},
        {"catalogue outside the list",
         [] {
             // A catalogue name outside the list shows 7, the same value volcat_name_to_id gives
             // for unknown names.
             volsetcat("other.mesg");
             return capture([](FILE* f) { volpfmt(f, 0, ":684:x\n"); });
         },
         "ZtVM  ERROR K-5-7-684 x\n"},
        {"catalogue of the list",
         [] {
             // ztvc.mesg has index 5 in the catalogue list, and the header shows 5.
             volsetcat("ztvc.mesg");
             return capture([](FILE* f) { volpfmt(f, 0, ":684:x\n"); });
         },
         "ZtVM  ERROR K-5-5-684 x\n"},
        {"setters",
         [] {
             volsetcatid(4);
             volsetcomponent(2);
             volsetsubcomponent(1);
             return capture([](FILE* f) { volpfmt(f, 0, ":684:x\n"); });
         },
         "ZtVM  ERROR K-5-292-684 x\n"},
        {"label replaced",
         [] {
             // A second volsetlabel replaces the first label rather than adding to it.
             volsetlabel("first");
             volsetlabel("second");
             return capture([](FILE* f) { volpfmt(f, 0, ":1:x\n"); });
         },
         "ZtVM second ERROR K-5-1-1 x\n"},
    };
    for (auto& row : rows)
        EXPECT_EQ(in_child(row.fn), row.expected) << row.name;
}

TEST(Volpfmt, ArgumentListEntries) {
    // The variadic lambda builds a real va_list, so volvpfmt is checked with more than one
    // argument of different types.
    auto via_list = [](FILE* f, int flags, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int n = volvpfmt(f, flags, fmt, ap);
        va_end(ap);
        return n;
    };
    std::string s = in_child([&] {
        volsetlabel("ztexport");
        return capture([&](FILE* f) { via_list(f, 0, ":684:IPC failure: %s %d\n", "a", 7); });
    });
    EXPECT_EQ(s, "ZtVM ztexport ERROR K-5-1-684 IPC failure: a 7\n");
}

TEST(Volpfmt, OutputErrorIsNegative) {
    // Every write to a stream opened read-only fails, so the plain, header and header-only forms
    // must each return a negative count.
    FILE* ro = fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_LT(volpfmt(ro, VOLPFMT_PLAIN, ":0:text\n"), 0);
    EXPECT_LT(volpfmt(ro, VOLPFMT_ERROR, ":5:text\n"), 0);
    EXPECT_LT(volpfmt(ro, VOLPFMT_HDRONLY, ":5:text\n"), 0);
    fclose(ro);
}

TEST(Volpfmt, CatalogueList) {
    const char* names[] = {"ztvm.kmesg", "ztvm.mesg", "ztvmshm", "ztvm.dmesg",
                           "tolm.mesg",  "ztvc.mesg", "sds.mesg"};
    // Ids 0 to 6 map to the seven names in both directions. Any other id gives an empty name. Any
    // other name gives 7, because the match is exact and case-sensitive and a trailing blank
    // counts.
    for (int id = 0; id < 7; id++) {
        EXPECT_STREQ(volcat_id_to_name(id), names[id]) << id;
        EXPECT_EQ(volcat_name_to_id(names[id]), id) << names[id];
    }
    EXPECT_STREQ(volcat_id_to_name(7), "");
    EXPECT_STREQ(volcat_id_to_name(-1), "");
    EXPECT_EQ(volcat_name_to_id("ztvm.mesg "), 7);
    EXPECT_EQ(volcat_name_to_id("ZTVM.MESG"), 7);
    EXPECT_EQ(volcat_name_to_id(""), 7);
}

TEST(Volpfmt, SplitMessageIds) {
    struct Row {
        const char* name;
        // Mode 1 splits a format and sets rest to the text after the number. Mode 0 reads a key
        // and does not check rest.
        int mode;
        const char* text;
        int num;
        const char* cat;
        const char* rest;  // mode 1 only
    } rows[] = {
        {"program catalogue", 1, ":684:IPC failure\n", 684, "", "IPC failure\n"},
        {"named catalogue", 1, "ztvm.mesg:0:%s\n", 0, "ztvm.mesg", "%s\n"},
        {"rest keeps later colons", 1, ":1:a:b:", 1, "", "a:b:"},
        {"too long", 1, ":123456789012:x", -1, "", "x"},
        {"beyond int", 1, ":99999999999:x", -1, "", "x"},
        {"key", 0, "ztvm.mesg:5342", 5342, "ztvm.mesg", nullptr},
        {"key without catalogue", 0, ":5342", 5342, "", nullptr},
        {"key with letters", 0, "ztvm.mesg:x5", -1, "ztvm.mesg", nullptr},
        {"key without number", 0, "ztvm.mesg:", -1, "ztvm.mesg", nullptr},
        {"key without colon", 0, "ztvm.mesg", -1, "", nullptr},
    };
    for (const auto& r : rows) {
        // The markers 99 and null make a call that leaves num or cat unset fail the checks.
        int num = 99;
        const char* cat = nullptr;
        const char* rest = nullptr;
        extract_cat_mid_str(r.mode, r.text, &num, &cat, &rest);
        // A number that fails gives -1 and rest still points past the second colon. cat is empty
        // when the text has no colon, even if it starts with a catalogue name.
        EXPECT_EQ(num, r.num) << r.name;
        EXPECT_STREQ(cat, r.cat) << r.name;
        if (r.mode == 1) {
            EXPECT_STREQ(rest, r.rest) << r.name;
        }
    }
    // The catalogue name is cut at 256 characters.
    std::string longcat(300, 'c');
    std::string fmt = longcat + ":5:t";
    int num;
    const char* cat;
    const char* rest;
    extract_cat_mid_str(1, fmt.c_str(), &num, &cat, &rest);
    EXPECT_EQ(std::string(cat), std::string(256, 'c'));
    EXPECT_EQ(num, 5);
    EXPECT_STREQ(rest, "t");
}

TEST(Volpfmt, GettxtWithoutCatalogues) {
    // No locale set up: every key gives its default.
    EXPECT_STREQ(gettxt("ztvm.mesg:5342", "manage san volume exports"), "manage san volume exports");
    // A null default gives the not-found text, the same string the library exports as __mnf__.
    EXPECT_STREQ(gettxt("ztvm.mesg:5342", nullptr), "Message not found!!\n");
    EXPECT_STREQ(gettxt(":5342", "d"), "d");
    EXPECT_STREQ(__mnf__, "Message not found!!\n");
}

}  // namespace
