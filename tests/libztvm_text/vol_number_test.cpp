// Text forms of sizes, sequence numbers, record ids, GUIDs and times.
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "vol_number.h"

namespace {

// One parse case: the text, the value expected, how many characters the end pointer passes, and
// whether errno must become ERANGE.
struct NumRow {
    const char* name;
    const char* text;
    int64_t value;
    int end;  // offset of the end pointer
    bool erange;
};

void check_rows(const NumRow* rows, size_t n, int64_t (*fn)(const char*, char**)) {
    for (size_t i = 0; i < n; i++) {
        const NumRow& r = rows[i];
        // EINTR is a marker: finding it after the call proves errno was left alone for an in-range
        // value.
        errno = EINTR;  // left alone unless the value is out of range
        char* end = nullptr;
        int64_t v = fn(r.text, &end);
        EXPECT_EQ(v, r.value) << r.name;
        EXPECT_EQ(end - r.text, r.end) << r.name;
        EXPECT_EQ(errno, r.erange ? ERANGE : EINTR) << r.name;
    }
}

// strtovoff counts 512-byte units: "1k" is 1024 / 512 = 2 and "1g" is 2^30 / 512 = 2097152. Terms
// add up ("1g+1m" = 2097152 + 2048 = 2099200) until a blank or a sign without a digit. A blank
// then b counts only before a blank or the end. An overflowing single term gives INT64_MAX or
// INT64_MIN with ERANGE, while an overflowing later term keeps the sum so far (5).
const NumRow voff_rows[] = {
    {"plain", "100", 100, 3, false},
    {"k", "1k", 2, 2, false},
    {"K", "3K", 6, 2, false},
    {"m", "1m", 2048, 2, false},
    {"g", "1g", 2097152, 2, false},
    {"G", "2G", 4194304, 2, false},
    {"b", "512b", 512, 4, false},
    {"s", "512s", 512, 4, false},
    {"blank b", "1 b", 1, 3, false},
    {"blank B then blank", "7 B x", 7, 3, false},
    {"blank b then letter", "1 bx", 1, 1, false},
    {"blank b then digit", "1 b2", 1, 1, false},
    {"hex", "0x10", 16, 4, false},
    {"hex b is a digit", "0x1b", 27, 4, false},
    {"hex then s", "0x10s", 16, 5, false},
    {"octal", "010", 8, 3, false},
    {"octal then 8", "08", 8, 2, false},
    {"sum", "1g+1m", 2099200, 5, false},
    {"sum without sign", "1g512m", 3145728, 6, false},
    {"difference", "1g-1", 2097151, 4, false},
    {"negative", "-5", -5, 2, false},
    {"plus", "+5", 5, 2, false},
    {"leading blanks", "  \t42", 42, 5, false},
    {"dot stops", "1.5g", 1, 1, false},
    {"t is no unit", "1t", 1, 1, false},
    {"blank ends the sum", "1g +1m", 2097152, 2, false},
    {"sign without digit ends the sum", "1g-x", 2097152, 2, false},
    {"blanks only", "   ", 0, 0, false},
    {"empty", "", 0, 0, false},
    {"sign only", "-", 0, 0, false},
    {"letter", "k", 0, 0, false},
    {"high byte is not a blank", "\xa0" "5", 0, 0, false},
    {"high byte ends the number", "5\xe9", 5, 1, false},
    {"largest", "9223372036854775807", INT64_MAX, 19, false},
    {"one past largest", "9223372036854775808", INT64_MAX, 19, true},
    {"smallest", "-9223372036854775808", INT64_MIN, 20, false},
    {"below smallest", "-9223372036854775809", INT64_MIN, 20, true},
    {"suffix overflows", "9223372036854775807k", INT64_MAX, 20, true},
    {"negative suffix overflows", "-9223372036854775807g", INT64_MIN, 21, true},
    {"sum overflows", "9223372036854775807+1", INT64_MAX, 21, true},
    {"sum underflows", "-9223372036854775807-2", INT64_MIN, 22, true},
    {"term overflows in a sum", "5+99999999999999999999", 5, 22, true},
};

// strtovoff with both extra arguments 0, the form the row table is written for.
int64_t voff_fn(const char* s, char** e) { return strtovoff(s, e, 0, 0); }
// The rows give this form results in bytes, no sums, and "08" read as 0 ending before the 8, where
// strtovoff reads "08" as 8.
int64_t number_fn(const char* s, char** e) { return vol_number(s, e, 0x14, 512); }

TEST(VolNumber, Strtovoff) { check_rows(voff_rows, sizeof voff_rows / sizeof *voff_rows, voff_fn); }

TEST(VolNumber, VolNumberIsBytes) {
    const NumRow rows[] = {
        {"k", "1k", 1024, 2, false},
        {"plain", "3", 3, 1, false},
        {"s", "2s", 1024, 2, false},
        {"octal 08", "08", 0, 1, false},
        {"no sums", "1k+1", 1024, 2, false},
        {"g", "1g", 1073741824, 2, false},
    };
    check_rows(rows, sizeof rows / sizeof *rows, number_fn);
}

TEST(VolNumber, FlagsAndUnits) {
    struct Row {
        const char* name;
        const char* text;
        int flags;
        int64_t unit;
        int64_t value;
    } rows[] = {
        {"sectors in, bytes out", "2", 0x01, 0, 1024},
        {"0x02 like 0x01", "2", 0x02, 0, 1024},
        {"0x01 suffix", "1k", 0x01, 0, 1024},
        {"caller's unit", "3", 0x08, 4096, 3},
        {"caller's unit with suffix", "1m", 0x08, 4096, 256},
        {"suffix below the unit", "8k", 0x08, 4096, 2},
        {"suffix below the unit truncates", "-5k", 0x08, 4096, -1},
        {"sectors win over unit", "1k", 0x0c, 4096, 2},
        {"unit 0 counts as 1", "1k", 0x08, 0, 1024},
        {"negative unit counts as 1", "3", 0x08, -7, 3},
        {"negative unit with suffix", "1m", 0x08, -7, 1048576},
    };
    // Each text must be consumed up to its terminating NUL; for example "1m" with unit 4096 gives
    // 1048576 / 4096 = 256, and "-5k" gives -5120 / 4096 = -1.25, truncated to -1.
    for (const auto& r : rows) {
        char* end;
        EXPECT_EQ(vol_sscan_number(r.text, &end, r.flags, r.unit), r.value) << r.name;
        EXPECT_EQ(*end, '\0') << r.name;
    }
    // The expected value is 7 × 512 = 3584.
    EXPECT_EQ(finishnum(0, 0, 7, 512, 0), 3584);
    EXPECT_EQ(finishnum(1, 1, -7, 512, 512), INT64_MIN);
    EXPECT_EQ(vol_sscan_number("5", nullptr, 0, 0), 5);  // the end pointer is optional
}

TEST(VolNumber, Vofftostr) {
    struct Row {
        voff v;
        const char* text;
    } rows[] = {{0, "0"}, {-1, "-1"}, {7, "7"}, {1234567890123, "1234567890123"},
                {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
    for (const auto& r : rows) {
        // 24 bytes hold the 20 characters of INT64_MIN plus the NUL.
        char buf[24];
        EXPECT_STREQ(vofftostr(r.v, buf), r.text);
        // The caller's buffer is the pointer returned.
        EXPECT_EQ(vofftostr(r.v, buf), buf);
    }
    char* a = vofftostr(1, nullptr);
    char* b = vofftostr(2, nullptr);
    EXPECT_EQ(a, b);  // one static buffer, overwritten
    EXPECT_STREQ(a, "2");
}

TEST(VolNumber, SequenceNumbersAndRecordIds) {
    struct Row {
        const char* name;
        const char* text;
        // w1 and w2 are the words before and after the dot, checked against both seq_hi/seq_lo and
        // rid_hi/rid_lo.
        uint32_t w1, w2;
        int end;
        bool erange;
    } rows[] = {
        {"pair", "12.34", 12, 34, 5, false},
        {"no dot", "12", 0, 0, 0, false},
        {"dot without second", "12.", 12, 0, 3, false},
        {"trailing text", "1.2x", 1, 2, 3, false},
        {"largest words", "4294967295.4294967295", UINT32_MAX, UINT32_MAX, 21, false},
        {"first word saturates", "4294967296.1", UINT32_MAX, 1, 12, true},
        {"second word saturates", "1.99999999999999999999999", 1, UINT32_MAX, 25, true},
        {"negative wraps like 32-bit strtoul", "-1.2", UINT32_MAX, 2, 4, false},
        {"too negative saturates", "-4294967296.2", UINT32_MAX, 2, 13, true},
        {"empty", "", 0, 0, 0, false},
    };
    // Both parsers read the same form: a text without a dot yields zero words with the end at the
    // start, a negative word wraps like strtoul, and a word beyond 32 bits saturates at
    // UINT32_MAX, with ERANGE checked for the sequence parser only.
    for (const auto& r : rows) {
        char* end = nullptr;
        // Cleared before each parse so an ERANGE left by an earlier row cannot count.
        errno = 0;
        volseqno s = strtovolseqno(r.text, &end);
        EXPECT_EQ(s.seq_hi, r.w1) << r.name;
        EXPECT_EQ(s.seq_lo, r.w2) << r.name;
        EXPECT_EQ(end - r.text, r.end) << r.name;
        EXPECT_EQ(errno == ERANGE, r.erange) << r.name;
        errno = 0;
        volrid v = strtovolrid(r.text, &end);
        EXPECT_EQ(v.rid_hi, r.w1) << r.name;
        EXPECT_EQ(v.rid_lo, r.w2) << r.name;
        EXPECT_EQ(end - r.text, r.end) << r.name;
    }
    char buf[24];
    EXPECT_STREQ(volseqnotostr(volseqno{12, 34}, buf), "12.34");
    EXPECT_STREQ(volridtostr(volrid{UINT32_MAX, UINT32_MAX}, buf), "4294967295.4294967295");
    // Both print into one shared buffer when given none.
    char* a = volseqnotostr(volseqno{1, 2}, nullptr);
    char* b = volridtostr(volrid{3, 4}, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "3.4");
}

TEST(VolNumber, Guids) {
    // Upper-case hex is accepted on input; volguidtostr prints lower case, as the check below
    // shows.
    const char* upper = "{00010203-0405-0607-0809-0A0B0C0D0E0F}";
    char* end = nullptr;
    vol_guid g = strtovolguid(upper, &end);
    // 38 characters: two braces, 32 hex digits and four dashes.
    EXPECT_EQ(end - upper, 38);
    EXPECT_EQ(g.time_low, 0x00010203u);
    EXPECT_EQ(g.time_mid, 0x0405);
    EXPECT_EQ(g.time_hi_and_version, 0x0607);
    EXPECT_EQ(g.clock_seq_hi_and_reserved, 0x08);
    EXPECT_EQ(g.node[5], 0x0f);
    // 38 characters plus the NUL.
    char buf[39];
    EXPECT_STREQ(volguidtostr(&g, buf), "{00010203-0405-0607-0809-0a0b0c0d0e0f}");

    vol_guid zero;
    memset(&zero, 0, sizeof zero);
    struct Row {
        const char* name;
        const char* text;
        bool ok;
        int end;
    } rows[] = {
        {"round trip", "{ffffffff-ffff-ffff-ffff-ffffffffffff}", true, 38},
        {"trailing text", "{00010203-0405-0607-0809-0a0b0c0d0e0f} rest", true, 38},
        {"g in the tail", "{00010203-0405-0607-0809-0a0b0c0d0e0g}", false, 0},
        {"g in clock sequence", "{00010203-0405-0607-g809-0a0b0c0d0e0f}", false, 0},
        {"no brace", "00010203-0405-0607-0809-0a0b0c0d0e0f", false, 0},
        {"short", "{0001}", false, 0},
        {"empty", "", false, 0},
        {"cut before the brace", "{00010203-0405-0607-0809-0a0b0c0d0e0f", true, 37},
        {"short fields", "{1-2-3-0809-0a0b0c0d0e0f}", true, 25},
    };
    for (const auto& r : rows) {
        end = nullptr;
        size_t len = strlen(r.text);
        vol_guid v = strtovolguid(r.text, &end);
        // Success is judged by the result differing from an all-zero GUID.
        EXPECT_EQ(memcmp(&v, &zero, sizeof v) != 0, r.ok) << r.name;
        EXPECT_EQ(end - r.text, r.end) << r.name;
        // The end pointer must stay within the text, including for the row cut before its closing
        // brace.
        EXPECT_LE((size_t)(end - r.text), len) << r.name;
    }
    vol_guid ff = strtovolguid(rows[0].text, nullptr);
    EXPECT_STREQ(volguidtostr(&ff, nullptr), rows[0].text);
    // Without a buffer both calls return the same static buffer.
    EXPECT_EQ(volguidtostr(&ff, nullptr), volguidtostr(&g, nullptr));
}

TEST(VolNumber, HexDigits) {
    // b starts at 0xaa, a value no expected digit has, so each passing row shows a real write.
    unsigned char b = 0xaa;
    const char* good = "0123456789abcdefABCDEF";
    // The value for each character of good, in order; A to F map like a to f.
    const unsigned char vals[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (int i = 0; good[i]; i++) {
        EXPECT_EQ(hexchar_to_intchar(good[i], &b), 0) << good[i];
        EXPECT_EQ(b, vals[i]) << good[i];
    }
    // Each of these is a letter past f, a neighbour of a digit or letter range, NUL or a high
    // byte; all are rejected with 1.
    for (char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`', (char)0xe9})
        EXPECT_EQ(hexchar_to_intchar(c, &b), 1) << (int)c;
    // The first character gives the high nibble: 'F' and 'e' make 0xfe.
    EXPECT_EQ(hexchar_to_intchar_2('F', 'e', &b), 0);
    EXPECT_EQ(b, 0xfe);
    EXPECT_EQ(hexchar_to_intchar_2('x', '0', &b), 1);
    EXPECT_EQ(hexchar_to_intchar_2('0', 'x', &b), 1);
}

class TimeText : public ::testing::Test {
protected:
    // Sets TZ and calls tzset so later local-time conversions use the new zone at once.
    void pin(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Restores UTC so a zone set by one test does not reach the next.
    void TearDown() override { pin("UTC"); }
};

TEST_F(TimeText, TimestampForms) {
    pin("UTC");
    // 24 characters plus the NUL.
    char buf[25];
    EXPECT_STREQ(voltimestamptostr(0, buf), "Thu Jan  1 00:00:00 1970");
    EXPECT_STREQ(voltimestamptostr(1797423041, buf), "Wed Dec 16 12:10:41 2026");
    // Without a buffer both calls return the same static buffer.
    EXPECT_EQ(voltimestamptostr(1, nullptr), voltimestamptostr(2, nullptr));
    // A time ctime cannot break down gives an empty text, not a crash.
    EXPECT_STREQ(voltimestamptostr((time_t)INT64_MAX, buf), "");

    struct Row {
        const char* name;
        const char* text;
        time_t t;
        int end;
    } rows[] = {
        {"epoch", "Thu Jan  1 00:00:00 1970", 0, 24},
        {"trailing text", "Wed Dec 16 12:10:41 2026 and more", 1797423041, 24},
        {"short fields end where the scan stopped", "Thu Jan 1 0:0:0 1970", 0, 20},
        {"weekday is not checked against the date", "Mon Jan  1 00:00:00 1970", 0, 24},
        {"bad weekday", "Xyz Jan  1 00:00:00 1970", -1, 0},
        {"lower-case month", "Thu jan  1 00:00:00 1970", -1, 0},
        {"missing year", "Thu Jan  1 00:00:00", -1, 0},
        {"empty", "", -1, 0},
    };
    // A text that does not parse gives -1 with the end at the start; a parsed one ends after the
    // year and leaves trailing text unread.
    for (const auto& r : rows) {
        char* end = nullptr;
        EXPECT_EQ(strtotimestamp(r.text, &end), r.t) << r.name;
        EXPECT_EQ(end - r.text, r.end) << r.name;
    }
}

TEST_F(TimeText, RoundTripOutsideDaylightSavingTime) {
    pin("CET-1CEST,M3.5.0,M10.5.0/3");
    char buf[25];
    time_t winter = 1736942400;  // 15 January 2025
    // A winter time is standard time, so printing and parsing it gives back the same value.
    EXPECT_EQ(strtotimestamp(voltimestamptostr(winter, buf), nullptr), winter);
    // The parser takes every text as standard time: a summer text comes
    // back one hour later.
    time_t summer = 1752580800;  // 15 July 2025
    EXPECT_EQ(strtotimestamp(voltimestamptostr(summer, buf), nullptr), summer + 3600);
}

TEST(VolNumber, Durations) {
    struct Row {
        int32_t s;
        const char* text;
    } rows[] = {{3661, "01:01:01"}, {0, "00:00:00"}, {59, "00:00:59"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
    for (const auto& r : rows) {
        char buf[100];
        EXPECT_STREQ(sec_to_timestr(r.s, buf), r.text) << r.s;
    }
}

}  // namespace
