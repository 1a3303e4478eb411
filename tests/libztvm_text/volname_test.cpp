// Record name checking and natural order.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"
#include "vol_error.h"
#include "volname.h"
#include "volrecs.h"

using text_test::in_child;

namespace {

// The three reasons are compared by content with EXPECT_STREQ, so each must match the text the
// library stores in vol_errstr exactly.
const char* const kTooLong = "name is too long";
const char* const kBadChar = "invalid character in name";
const char* const kNonAscii =
    "Detected non-ascii character in name. Name must contain ascii characters only.";

// One vol_set_name case. result is the expected return: 0 when accepted, -1 when rejected. out is
// read only for 0 and reason only for -1.
struct NameRow {
    const char* name;
    const char* src;
    int limit;
    int result;
    const char* out;     // copied name when accepted
    const char* reason;  // vol_errstr when rejected
};

// The 31 and 32 character rows show that limit is the longest accepted length. A newline ends the
// name, so "vol01\nmore text" is copied as "vol01" and "\nvol" as an empty name. The two limit-4
// rows show the checks run in scan order: in "ab/cdef" the '/' at index 2 comes before the limit
// runs out, while in "abcd/ef" the fifth character trips the limit before '/' is reached.
const NameRow name_rows[] = {
    {"31 characters", "abcdefghijklmnopqrstuvwxyz01234", 31, 0, "abcdefghijklmnopqrstuvwxyz01234", nullptr},
    {"32 characters", "abcdefghijklmnopqrstuvwxyz012345", 31, -1, nullptr, kTooLong},
    {"blank", "vol 01", 31, -1, nullptr, kBadChar},
    {"tab", "vol\t01", 31, -1, nullptr, kBadChar},
    {"carriage return", "vol\r", 31, -1, nullptr, kBadChar},
    {"slash", "dg/vol", 31, -1, nullptr, kBadChar},
    {"leading slash", "/vol", 31, -1, nullptr, kBadChar},
    {"newline ends the name", "vol01\nmore text", 31, 0, "vol01", nullptr},
    {"empty", "", 31, 0, "", nullptr},
    {"newline only", "\nvol", 31, 0, "", nullptr},
    {"non-ascii", "caf\xe9", 31, -1, nullptr, kNonAscii},
    {"0xa0 is no blank", "a\xa0" "b", 31, -1, nullptr, kNonAscii},
    {"first reason met wins: bad char", "ab/cdef", 4, -1, nullptr, kBadChar},
    {"first reason met wins: too long", "abcd/ef", 4, -1, nullptr, kTooLong},
    {"limit 0", "a", 0, -1, nullptr, kTooLong},
    {"exactly the limit", "abcd", 4, 0, "abcd", nullptr},
    {"limit reached before newline", "abcd\n", 4, 0, "abcd", nullptr},
};

TEST(VolName, SetName) {
    for (const auto& r : name_rows) {
        char dst[64];
        // The 'X' fill makes a missing terminator visible, because EXPECT_STREQ would then read
        // the fill past the name.
        memset(dst, 'X', sizeof dst);
        // Resetting vol_errstr for each row keeps a reason left by an earlier row from passing for
        // this row's reason.
        vol_errstr = nullptr;
        EXPECT_EQ(vol_set_name(dst, r.src, r.limit), r.result) << r.name;
        if (r.result == 0) {
            EXPECT_STREQ(dst, r.out) << r.name;
        } else {
            EXPECT_STREQ(vol_errstr, r.reason) << r.name;
        }
    }
}

TEST(VolName, NonAsciiAllowedOnRequest) {
    // onlyascii is process-wide: switch it in a child only.
    std::string got = in_child([] {
        char dst[32];
        std::string s;
        // After vol_set_name_noa_ok, a byte above 0x7f is accepted and copied as is.
        vol_set_name_noa_ok();
        s += std::to_string(vol_set_name(dst, "caf\xe9", 31)) + dst;
        // Still no blank, even among high bytes.
        s += "|" + std::to_string(vol_set_name(dst, "\xe9 x", 31));
        // vol_set_name_aonly turns the check back on, so the same name is rejected with -1 again.
        vol_set_name_aonly();
        s += "|" + std::to_string(vol_set_name(dst, "caf\xe9", 31));
        return s;
    });
    EXPECT_EQ(got, "0caf\xe9|-1|-1");
    // The parent still sees onlyascii at 1, so the child's switch stayed in the child and
    // ascii-only is the default.
    EXPECT_EQ(onlyascii, 1);
}

// expected is the result of ztvmnamecmp(a, b): -1, 0 or 1. Each row is also run swapped with the
// sign flipped, so it fixes both directions.
struct CmpRow {
    const char* a;
    const char* b;
    int expected;
};

// Digit runs compare by value (disk9 < disk10), even at 30 digits. Equal values with more leading
// zeros sort later (disk01 > disk1). A digit run sorts after a letter in the same place (diska <
// disk1, ab < a0c). A name sorts before its own extensions (vol < vol1, disk < disk0). Upper case
// sorts before lower case.
const CmpRow cmp_rows[] = {
    {"disk9", "disk10", -1},
    {"disk10", "disk9", 1},
    {"disk01", "disk1", 1},
    {"disk1", "disk1", 0},
    {"vol", "vol1", -1},
    {"a01b", "a1c", -1},
    {"diska", "disk1", -1},
    {"A", "a", -1},
    {"ab", "a0c", -1},
    {"disk2", "disk10", -1},
    {"disk001", "disk01", 1},
    {"disk0", "disk", 1},
    {"disk00", "disk0", 1},
    {"d10x", "d10y", -1},
    {"d10x2", "d10x10", -1},
    {"", "", 0},
    {"", "a", -1},
    {"9", "10", -1},
    {"0", "a", -1},  // a run of zeros alone counts like no run
    {"123456789012345678901234567890", "123456789012345678901234567891", -1},
    // Characters compare as signed bytes: high bytes sort before ASCII.
    {"a\xe9", "ab", -1},
    {"\xe9", "0", -1},
    {"\xe9", "\xea", -1},
};

TEST(VolName, NaturalOrder) {
    for (const auto& r : cmp_rows) {
        EXPECT_EQ(ztvmnamecmp(r.a, r.b), r.expected) << r.a << " vs " << r.b;
        EXPECT_EQ(ztvmnamecmp(r.b, r.a), -r.expected) << r.b << " vs " << r.a;
        // Every row is shorter than 32 bytes, so the bounded compare must agree with the unbounded
        // one.
        EXPECT_EQ(ztvmnamecmp_n(r.a, r.b, 32), r.expected) << r.a << " vs " << r.b;
    }
}

TEST(VolName, StrNoDigits) {
    // str_no_digits skips the leading zeros of a digit run and counts the digits left. s marks the
    // first nonzero digit and e one past the run: "00120x" gives 3, 2 and 5. Zeros alone give 0
    // with s and e at the run's end, and a non-digit start gives 0 with both at 0.
    struct Row {
        const char* text;
        int count;
        int start, end;
    } rows[] = {{"00120x", 3, 2, 5}, {"000x", 0, 3, 3}, {"x12", 0, 0, 0}, {"7", 1, 0, 1}, {"", 0, 0, 0}};
    for (const auto& r : rows) {
        const char *s, *e;
        EXPECT_EQ(str_no_digits(r.text, &s, &e), r.count) << r.text;
        EXPECT_EQ(s - r.text, r.start) << r.text;
        EXPECT_EQ(e - r.text, r.end) << r.text;
    }
}

// A qsort comparator over whole records: its name field lies offset bytes into a record of size
// bytes.
struct Comparator {
    const char* name;
    int (*fn)(const void*, const void*);
    size_t offset;
    size_t size;
};

const Comparator comparators[] = {
    {"volnamecmp", volnamecmp, 280, 896}, {"plexnamecmp", plexnamecmp, 128, 472},
    {"sdnamecmp", sdnamecmp, 192, 624},   {"dmnamecmp", dmnamecmp, 536, 1000},
    {"dgnamecmp", dgnamecmp, 45, 496},    {"danamecmp", danamecmp, 492, 816},
    {"rvolnamecmp", rvolnamecmp, 112, 456}, {"repnamecmp", repnamecmp, 88, 736},
};

TEST(VolName, ComparatorsSortRecordsByName) {
    const char* names[] = {"vol10", "vol9", "vol1", "data", "vol01", "vol2"};
    // vol1 comes before vol01 because more leading zeros sort later. These two compare unequal, so
    // the non-stable qsort still has only one correct order.
    const char* sorted[] = {"data", "vol1", "vol01", "vol2", "vol9", "vol10"};
    const size_t n = sizeof names / sizeof *names;
    for (const auto& c : comparators) {
        std::vector<char> recs(n * c.size, '\x7f');
        for (size_t i = 0; i < n; i++) {
            char* field = &recs[i * c.size + c.offset];
            // Zeroing the whole 32-byte field leaves no 0x7f fill between a name's NUL and the
            // field's end.
            memset(field, 0, 32);
            strcpy(field, names[i]);
        }
        qsort(recs.data(), n, c.size, c.fn);
        for (size_t i = 0; i < n; i++)
            EXPECT_STREQ(&recs[i * c.size + c.offset], sorted[i]) << c.name << " position " << i;
    }
}

TEST(VolName, ComparatorsReadOnlyTheNameField) {
    // Records cut right behind a 32-byte name with no terminating NUL: the
    // comparator must stop at the field's end (the sanitizer build catches
    // a read past it).
    for (const auto& c : comparators) {
        const size_t len = c.offset + 32;
        char* a = static_cast<char*>(malloc(len));
        char* b = static_cast<char*>(malloc(len));
        memset(a, 'q', len);
        memset(b, 'q', len);
        memcpy(a + c.offset, "name0000000000000000000000000009", 32);
        memcpy(b + c.offset, "name0000000000000000000000000009", 32);
        EXPECT_EQ(c.fn(a, b), 0) << c.name;
        // Only the field's 32nd byte differs, so a comparator that stops early would return 0
        // instead of 1 and -1.
        b[c.offset + 31] = '8';
        EXPECT_EQ(c.fn(a, b), 1) << c.name;
        EXPECT_EQ(c.fn(b, a), -1) << c.name;
        // Bytes before the field do not count.
        a[c.offset - 1] = 'z';
        EXPECT_EQ(c.fn(a, b), 1) << c.name;
        free(a);
        free(b);
    }
}

// A linked dgcfg_all built by hand: head, pointer slots, then the blocks.
struct AllBlock {
    std::vector<uint64_t> mem;  // 8-aligned storage
    dgcfg_all* all() { return reinterpret_cast<dgcfg_all*>(mem.data()); }
};

// Lays out the head, then n 8-byte pointer slots right behind it, then n dgcfg blocks. Slot i
// starts out pointing at block i. All bytes start at zero, so a name shorter than 32 characters
// ends with a NUL inside its field.
AllBlock make_all(const std::vector<std::string>& names) {
    const size_t n = names.size();
    const size_t head = sizeof(dgcfg_all) + 8 * n;
    AllBlock b;
    // Integer division rounds down, and the extra element covers any leftover bytes.
    b.mem.assign((head + n * sizeof(dgcfg)) / 8 + 1, 0);
    char* base = reinterpret_cast<char*>(b.mem.data());
    b.all()->ca_ndg = uint32_t(n);
    for (size_t i = 0; i < n; i++) {
        dgcfg* c = reinterpret_cast<dgcfg*>(base + head + i * sizeof(dgcfg));
        // A 32-character name fills its field without a NUL.
        memcpy(c->cf_dg.dg_name, names[i].data(), std::min<size_t>(names[i].size(), 32));
        reinterpret_cast<dgcfg**>(b.all() + 1)[i] = c;
    }
    return b;
}

TEST(VolName, DiskGroupsSortedBehindTheFirst) {
    // The first group keeps index 0 and only the rest are sorted, so zdg stays ahead of adg. long1
    // is 32 'z' with no NUL and long2 ends in 'y'. long2 can only sort first if all 32 bytes are
    // compared.
    const std::string long1(32, 'z'), long2 = std::string(31, 'z') + "y";
    struct Row {
        const char* name;
        std::vector<std::string> in, out;
    } rows[] = {
        {"first stays first", {"zdg", "dg10", "dg9", "adg"}, {"zdg", "adg", "dg9", "dg10"}},
        {"natural order", {"rootdg", "dg10", "dg9", "dg1"}, {"rootdg", "dg1", "dg9", "dg10"}},
        {"two groups never move", {"zdg", "adg"}, {"zdg", "adg"}},
        {"one group", {"dg2"}, {"dg2"}},
        {"no group", {}, {}},
        {"names filling the field", {"a", long1, long2}, {"a", long2, long1}},
    };
    for (const auto& r : rows) {
        AllBlock b = make_all(r.in);
        dgcfg_all_sort(b.all());
        ASSERT_EQ(b.all()->ca_ndg, r.out.size()) << r.name;
        for (uint32_t i = 0; i < b.all()->ca_ndg; i++) {
            char got[33];
            // vol_field_copy reads at most 32 bytes and terminates got, so a name that fills its
            // field still becomes a proper string.
            vol_field_copy(got, dgcfg_all_dg(b.all(), i)->cf_dg.dg_name, 32);
            EXPECT_EQ(got, r.out[i]) << r.name << " position " << i;
        }
    }
    AllBlock b = make_all({"dg9", "dg10"});
    dgcfg* x = dgcfg_all_dg(b.all(), 0);
    dgcfg* y = dgcfg_all_dg(b.all(), 1);
    // dgconfigcmp takes pointers to dgcfg pointers, the form of an element in the slot array, and
    // orders dg9 before dg10 by value.
    EXPECT_EQ(dgconfigcmp(&x, &y), -1);
    EXPECT_EQ(dgconfigcmp(&y, &x), 1);
    EXPECT_EQ(dgconfigcmp(&x, &x), 0);
}

TEST(VolName, FieldCopyStopsAtTheFieldEnd) {
    struct Row {
        // Copying stops at the first NUL or after width bytes, whichever comes first, and dst is
        // then terminated. So "ab\0cd" gives "ab", and 32 'n' give all 32.
        const char* name;
        std::string field;  // the field's bytes, exactly width of them
        size_t width;
        std::string out;
    } rows[] = {
        {"short name", std::string("vol01") + std::string(27, '\0'), 32, "vol01"},
        {"full field without NUL", std::string(32, 'n'), 32, std::string(32, 'n')},
        {"bytes behind the NUL ignored", std::string("ab\0cd", 5), 5, "ab"},
        {"empty field", std::string(65, '\0'), 65, ""},
        {"id text of 64", std::string(64, 'i') + '\0', 65, std::string(64, 'i')},
        {"zero width", "", 0, ""},
    };
    for (const auto& r : rows) {
        // Exactly width readable bytes: the sanitizer build catches a read past them.
        char* src = static_cast<char*>(malloc(r.width ? r.width : 1));
        memcpy(src, r.field.data(), r.width);
        // dst has room for width bytes plus a terminator. The 'X' fill would show up if the
        // terminator were left out.
        std::string dst(r.width + 1, 'X');
        vol_field_copy(&dst[0], src, r.width);
        EXPECT_STREQ(dst.c_str(), r.out.c_str()) << r.name;
        free(src);
    }
}

}  // namespace
