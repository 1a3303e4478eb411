// The simulated daemon's own building blocks, byte for byte: frame
// encoding, reply builders, injection rules and the search reply. They are
// checked against literal bytes, not against the shared headers, so that a
// mistake in a header cannot cancel out between client and daemon.
#include <gtest/gtest.h>
#include <string.h>

#include "cfgdesc.h"
#include "configd.h"
#include "simd.h"

namespace {

std::string bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(ConfigdSim, FrameEncoding) {
    EXPECT_EQ(ztsim::encode_frame(0, ""), bytes("\x0c\0\0\0TSCV\0\0\0\0NEFV", 16));
    EXPECT_EQ(ztsim::encode_frame(67, "ab"), bytes("\x0e\0\0\0TSCV\x43\0\0\0abNEFV", 18));
    EXPECT_EQ(ztsim::encode_frame(1, "", 0x01020304, 0), bytes("\x0c\0\0\0\x04\x03\x02\x01\x01\0\0\0\0\0\0\0", 16));
}

TEST(ConfigdSim, ReplyBuilders) {
    ztsim::Reply r;
    r.u32(0x11223344);
    r.u64(5);
    r.text("abc", 6);
    r.text("toolong", 4);
    r.zeros(2);
    EXPECT_EQ(r.payload, bytes("\x44\x33\x22\x11"
                               "\x05\0\0\0\0\0\0\0"
                               "abc\0\0\0"
                               "too\0"
                               "\0\0",
                               24));
}

TEST(ConfigdSim, InjectionRules) {
    struct {
        const char* rule;
        bool ok;
    } cases[] = {
        {"38@2:status=67", true}, {"6:close-after,status2=22", true}, {"46@1:raw=0aFF", true},
        {"1@1:magic=0x11", true}, {"38", false},          {"38@0:status=1", false},
        {"x:status=1", false},    {"38:status=", false},  {"38:raw=abc", false},
        {"38:bogus", false},      {"38:", false},          {"38:status=99999999999", false},
    };
    for (const auto& c : cases) {
        ztsim::Injection in;
        std::string err;
        EXPECT_EQ(ztsim::parse_injection(c.rule, &in, &err), c.ok) << c.rule << " " << err;
    }
    ztsim::Injection in;
    std::string err;
    ASSERT_TRUE(ztsim::parse_injection("46@3:raw=0aff,status=5,close-after", &in, &err));
    EXPECT_EQ(in.code, 46u);
    EXPECT_EQ(in.occurrence, 3u);
    EXPECT_EQ(in.raw, bytes("\x0a\xff", 2));
    EXPECT_TRUE(in.has_status && in.status == 5 && in.close_after);

    ztsim::clear_injections();
    ztsim::add_injection(in);
    ztsim::Injection m;
    EXPECT_FALSE(ztsim::match_injection(46, 2, &m));
    EXPECT_TRUE(ztsim::match_injection(46, 3, &m));
    EXPECT_FALSE(ztsim::match_injection(47, 3, &m));
}

TEST(ConfigdSim, SearchReplyLayout) {
    std::string err;
    ASSERT_TRUE(ztsim::config_load(ZTSIM_SAMPLE_CFG, &err)) << err;
    ztsim::Handler h = ztsim::find_handler(46);
    ASSERT_NE(h, nullptr);
    // Words: flags, sd 1, plex 0, vol 2, ..., pattern length 11.
    uint32_t w[13] = {0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 11};
    std::string req = bytes((const char*)w, 52) + "vol_concat*";
    ztsim::Client cl;
    ztsim::Request rq;
    rq.code = 46;
    rq.data = (const unsigned char*)req.data();
    rq.len = req.size();
    rq.client = &cl;
    ztsim::Reply rp;
    h(rq, rp);
    ASSERT_EQ(rp.status, 0u);
    // Count block (subdisks 3, plexes 3, volumes 2), one subdisk of 624 bytes,
    // its marker, the empty plex section's marker, two volumes of 896 bytes.
    ASSERT_EQ(rp.payload.size(), 44u + 624 + 2 * 896 + 9 * 4);
    EXPECT_EQ(rp.payload.substr(0, 12), bytes("\x03\0\0\0\x03\0\0\0\x02\0\0\0", 12));
    EXPECT_EQ(rp.payload.substr(44 + 192, 17), bytes("vol_concat-01-01\0", 17));
    EXPECT_EQ(rp.payload.substr(44 + 624, 8), "SRFVSRFV");
    size_t vol0 = 44 + 624 + 8;
    EXPECT_EQ(rp.payload.substr(vol0 + 280, 11), bytes("vol_concat\0", 11));
    EXPECT_EQ(rp.payload.substr(vol0 + 584, 4), bytes("\x01\0\0\0", 4));  // plexes
    EXPECT_EQ(rp.payload.substr(vol0 + 896 + 280, 14), bytes("vol_concatpro\0", 14));
    EXPECT_EQ(rp.payload.substr(vol0 + 896 + 584, 4), bytes("\x02\0\0\0", 4));
    EXPECT_EQ(rp.payload.substr(vol0 + 2 * 896), "SRFVSRFVSRFVSRFVSRFVSRFVSRFV");

    // A pattern length that does not match the payload is a bad request.
    w[12] = 3;
    req = bytes((const char*)w, 52) + "vol_concat*";
    rq.data = (const unsigned char*)req.data();
    ztsim::Reply bad;
    h(rq, bad);
    EXPECT_EQ(bad.status, 10u);
}

}  // namespace
