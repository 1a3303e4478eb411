// Search request 46: request words, count write-back, sections in wire
// order over pieces in argument order, markers and the length check.
#include <gtest/gtest.h>

#include "ipc_testutil.h"
#include "volrecs.h"

using namespace ipct;
using zt_test::Sandbox;

namespace {

// A search reply payload with all counts 0: the count block, then nine
// markers; marker i replaced by bad_marker when given.
std::string empty_reply(int bad_at = -1, uint32_t first_count = 0) {
    // The count block is eleven words: the first carries first_count and the 40 zero bytes give
    // the other ten, so a first_count of 1 announces a subdisk record that this reply never
    // carries.
    std::string p = u32s(first_count) + std::string(40, '\0');
    // Nine empty sections follow, each just its closing marker; bad_at -1 matches no index, while
    // bad_at 4 corrupts the fifth marker.
    for (int i = 0; i < 9; i++) p += u32s(i == bad_at ? 0x11111111u : VOL_SECT_MARKER);
    return p;
}

// Every piece list is null with length 0, so the rooms the daemon is asked for are whatever words
// the caller left in sr, zero after a memset.
int search_all_rooms_zero(vol_search_req* sr) {
    return _volmgr_search(sr, "", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                          nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
}

// The daemon is sent the caller's rooms and pattern, and the reply's counts come back in those
// same words.
TEST(ClntIpcSearch, SectionsCountsAndRequestBytes) {
    Sandbox sb;
    ASSERT_GT(daemon(sb), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        vol_search_req sr;
        memset(&sr, 0, sizeof sr);
        sr.w[VOL_SW_FLAGS] = 0x1234;
        sr.w[VOL_SW_SD] = 2;
        sr.w[VOL_SW_PLEX] = 1;
        sr.w[VOL_SW_VOL] = 5;
        sr.w[VOL_SW_UNUSED6] = 77;
        sr.w[VOL_SW_UNUSED7] = 88;
        sr.w[VOL_SW_PATLEN] = 11;
        static sdrec sd[2];
        static plexrec pl[1];
        static volrec vol[5];
        // Filling with 0xee lets the check below tell room the reader never wrote from bytes it
        // copied in.
        memset(sd, 0xee, sizeof sd);
        memset(vol, 0xee, sizeof vol);
        // Subdisks scattered over two uneven pieces.
        struct iovec sdp[2] = {{sd, 700}, {(char*)sd + 700, sizeof sd - 700}};
        struct iovec plp = {pl, sizeof pl}, volp = {vol, sizeof vol};
        // The subdisk room is split into pieces of 700 bytes and the rest, so the reader must
        // carry one section across a piece boundary.
        CK(_volmgr_search(&sr, "vol_concat*", sdp, 2, &plp, 1, &volp, 1, nullptr, 0, nullptr, 0,
                          nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) == 0);
        // Counts written back, beyond the room; words 0, 6, 7, 12 kept.
        uint32_t want[13] = {0x1234, 3, 3, 2, 0, 0, 77, 88, 0, 0, 0, 0, 11};
        // Words 1 to 3 now hold the daemon's counts 3, 3, 2 even where they exceed the rooms 2, 1,
        // 5; only as many records as each room holds were copied, so the third subdisk is dropped.
        for (int i = 0; i < 13; i++) CK(sr.w[i] == want[i]);
        CK(strcmp(sd[0].sd_name, "vol_concat-01-01") == 0);
        CK(strcmp(sd[1].sd_name, "vol_concatpro-01-01") == 0);
        CK(strcmp(pl[0].pl_name, "vol_concat-01") == 0 && pl[0].pl_nsd == 1);
        CK(strcmp(vol[0].v_name, "vol_concat") == 0 && vol[0].v_nplex == 1);
        CK(strcmp(vol[1].v_name, "vol_concatpro") == 0 && vol[1].v_nplex == 2);
        // Room beyond the records sent stays untouched.
        CK(((unsigned char*)&vol[2])[0] == 0xee && ((unsigned char*)&vol[4])[895] == 0xee);
        return 0;
    }, opts());
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = ztsim_test::of_code(log(sb), 46);
    ASSERT_EQ(s.size(), 1u);
    // The logged request carries the rooms as the caller set them (2, 1, 5), not the counts
    // written back afterwards.
    uint32_t words[13] = {0x1234, 2, 1, 5, 0, 0, 77, 88, 0, 0, 0, 0, 11};
    // The 13 words are followed by the pattern's 11 bytes with no terminator, because word 12
    // gives its length.
    EXPECT_EQ(hex(s[0].payload), hex(std::string((const char*)words, 52) + "vol_concat*"));
    // 12 header bytes + 52 bytes of words + 11 pattern bytes = 75.
    EXPECT_EQ(s[0].length, 12u + 52u + 11u);
}

TEST(ClntIpcSearch, WireSectionsLandInTheirArguments) {
    // One record of each later type, each section filled with its own byte,
    // in wire order: dco, snap, cache, rvg, rlink, volume set.
    const struct {
        int word;
        size_t size;
        char fill;
    } wire[] = {{9, 304, 'D'}, {10, 592, 'S'}, {11, 432, 'C'}, {5, 456, 'G'}, {4, 736, 'L'}, {8, 360, 'V'}};
    uint32_t counts[11] = {};
    // Reply count i holds request word i + 1, so word 9 (dco) lands in counts[8].
    for (const auto& w : wire) counts[w.word - 1] = 1;
    std::string p((const char*)counts, sizeof counts);
    for (int i = 0; i < 3; i++) p += u32s(VOL_SECT_MARKER);  // subdisk, plex, volume: empty
    // Each later section is one record made of its own fill byte, then its marker, so a section
    // copied into the wrong argument shows up as a foreign fill.
    for (const auto& w : wire) p += std::string(w.size, w.fill) + u32s(VOL_SECT_MARKER);
    Sandbox sb;
    // The daemon answers the first search with exactly these bytes instead of its own records.
    ASSERT_GT(daemon(sb, {"-i", "46@1:raw=" + hex(p)}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        vol_search_req sr;
        memset(&sr, 0, sizeof sr);
        for (int w : {4, 5, 8, 9, 10, 11}) sr.w[w] = 1;
        static rvolrec rvg[1];
        static reprec rlink[1];
        static vsetrec vset[1];
        static dcorec dco[1];
        static snaprec snap[1];
        static cacherec cache[1];
        struct iovec g = {rvg, sizeof rvg}, l = {rlink, sizeof rlink}, v = {vset, sizeof vset},
                     d = {dco, sizeof dco}, s = {snap, sizeof snap}, c = {cache, sizeof cache};
        // The arguments come in the order rvg, rlink, volume set, dco, snap, cache, which differs
        // from the wire order above, so each section must be routed by type and not by position.
        CK(_volmgr_search(&sr, "", nullptr, 0, nullptr, 0, nullptr, 0, &g, 1, &l, 1, &v, 1, &d, 1,
                          &s, 1, &c, 1) == 0);
        const struct {
            const void* rec;
            size_t size;
            char fill;
        } want[] = {{rvg, sizeof rvg, 'G'},   {rlink, sizeof rlink, 'L'}, {vset, sizeof vset, 'V'},
                    {dco, sizeof dco, 'D'},   {snap, sizeof snap, 'S'},   {cache, sizeof cache, 'C'}};
        for (const auto& w : want) CK(std::string((const char*)w.rec, w.size) == std::string(w.size, w.fill));
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
}

struct BadSearchCase {
    const char* name;
    std::string inject;  // on the first search
    int room_sd;         // room asked for subdisks
    size_t piece_sd;     // bytes of the subdisk piece
    int err;
    int connects;        // after a following echo
    int searches;        // search requests sent
};

TEST(ClntIpcSearch, MalformedAndFailedReplies) {
    const BadSearchCase cases[] = {
        {"wrong section marker", "raw=" + hex(empty_reply(4)), 0, 0, 3, 2, 1},
        {"length does not add up", "raw=" + hex(empty_reply(-1, 1)), 1, 624, 3, 2, 1},
        {"section larger than its pieces", "", 2, 624, 3, 2, 1},
        {"status read to its end", "status=69", 0, 0, 69, 1, 1},
        {"status with details read to its end", "status=69,raw=0102030405", 0, 0, 69, 1, 1},
        {"status 10 marks the channel", "status=10", 0, 0, 10, 2, 1},
        {"wrong magic", "magic=7", 0, 0, 3, 2, 1},
        {"frame too short for the count block", "raw=", 0, 0, 3, 2, 1},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        std::vector<std::string> args;
        // An empty inject leaves the daemon's normal reply; in the "section larger than its
        // pieces" case the room of 2 then outgrows the 624-byte piece.
        if (!c.inject.empty()) args = {"-i", "46@1:" + c.inject};
        ASSERT_GT(daemon(sb, args), 0) << c.name;
        auto r = sb.in_sandbox([&] {
            vol_set_retry(3, 0);
            CK(vol_open() >= 0);
            vol_search_req sr;
            memset(&sr, 0, sizeof sr);
            sr.w[VOL_SW_SD] = (uint32_t)c.room_sd;
            static sdrec sd[2];
            struct iovec sdp = {sd, c.piece_sd};
            CK(_volmgr_search(&sr, "", &sdp, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                              nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) == -1);
            CK(vol_errno == c.err);
            // A failed search leaves the room word exactly as the caller set it.
            CK(sr.w[VOL_SW_SD] == (uint32_t)c.room_sd);  // no write-back
            // The echo shows whether the failure marked the channel: 2 connects means it
            // reconnected first, 1 means the channel, read to the end of the status frame, stayed
            // usable.
            CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == 0);
            return 0;
        }, opts());
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        auto lg = log(sb);
        EXPECT_EQ(ztsim_test::of_code(lg, 1).size(), (size_t)c.connects) << c.name;
        EXPECT_EQ(ztsim_test::of_code(lg, 46).size(), (size_t)c.searches) << c.name;
    }
}

TEST(ClntIpcSearch, ResentWithTheCallersRoomAfterALostConnection) {
    Sandbox sb;
    // Cut the first reply inside the subdisk section.
    ASSERT_GT(daemon(sb, {"-i", "46@1:truncate=300"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        vol_search_req sr;
        memset(&sr, 0, sizeof sr);
        sr.w[VOL_SW_SD] = 1;
        sr.w[VOL_SW_PATLEN] = 11;
        static sdrec sd[1];
        struct iovec sdp = {sd, sizeof sd};
        CK(_volmgr_search(&sr, "vol_concat*", &sdp, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                          0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) == 0);
        // After the resend the daemon's count 3 is written back and the one-record room is filled.
        CK(sr.w[VOL_SW_SD] == 3 && strcmp(sd[0].sd_name, "vol_concat-01-01") == 0);
        return 0;
    }, opts());
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = ztsim_test::of_code(log(sb), 46);
    ASSERT_EQ(s.size(), 2u);
    // The resent frame is byte for byte the first, so the room word sent the second time is still
    // the caller's 1, not a count from the cut reply.
    EXPECT_EQ(hex(s[1].frame), hex(s[0].frame));
}

TEST(ClntIpcSearch, RefusedInsideTransactionAfterBreak) {
    Sandbox sb;
    ASSERT_GT(daemon(sb, {"-i", "46@1:close-before"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        CK(_vol_send(5, nullptr, 0, nullptr, 0) == 0);
        vol_search_req sr;
        memset(&sr, 0, sizeof sr);
        // Inside the transaction started by request 5 the dropped channel is not repaired: the
        // search fails with 2 and the transaction ends.
        CK(search_all_rooms_zero(&sr) == -1 && vol_errno == 2);
        // The transaction ended: the next search reconnects.
        CK(search_all_rooms_zero(&sr) == 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    // Two connects: the first one, and the reconnect made by the second search once the
    // transaction is over.
    EXPECT_EQ(ztsim_test::of_code(log(sb), 1).size(), 2u);
}

TEST(ClntIpcSearch, StatusFrameCutShortInsideTransactionEndsIt) {
    Sandbox sb;
    // A failed search whose error details are cut off by the daemon going
    // away: the channel is broken, so the transaction must end with it.
    ASSERT_GT(daemon(sb, {"-i", "46@1:status=67,raw=0102030405,truncate=14"}), 0);
    auto r = sb.in_sandbox([] {
        vol_set_retry(3, 0);
        CK(vol_open() >= 0);
        CK(_vol_send(5, nullptr, 0, nullptr, 0) == 0);
        vol_search_req sr;
        memset(&sr, 0, sizeof sr);
        // The status 67 still reaches the caller even though its details were cut off.
        CK(search_all_rooms_zero(&sr) == -1 && vol_errno == 67);
        // Not stuck inside a transaction on a dead channel: this reconnects.
        CK(_vol_send(kEcho, nullptr, 0, nullptr, 0) == 0);
        return 0;
    }, opts());
    EXPECT_EQ(r.status, 0) << r.err;
    // The echo's reconnect is the second connect, proving the transaction ended with the broken
    // channel.
    EXPECT_EQ(ztsim_test::of_code(log(sb), 1).size(), 2u);
}

}  // namespace
