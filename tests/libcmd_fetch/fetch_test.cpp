// Disk group set-up and record fetching for commands, against the simulated
// daemon: the requests sent (from its log), the messages and exit statuses
// of each failure, and grow-and-retry on counts larger than the room given.
// Client state is process-wide and the fatal paths end the process, so every
// case runs in a fresh child inside a sandbox.
#include <gtest/gtest.h>
#include <malloc.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dgsup.h"
#include "getrec.h"
#include "rec_testutil.h"
#include "vol_error.h"
#include "volname.h"
#include "volfatal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of live heap bytes (its header is not
// installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

// Tests disk group selection, record fetching, child-list growth, heap balance inside
// transactions, and the allocators, all against a simulated daemon started for each sandbox.
// run_cases is the usual path. It starts the daemon, then in the child opens the channel, applies
// the reply injections and runs the case body. Afterwards it compares stdout, stderr, exit status
// and the request codes from the daemon's log. Client state is process-wide and fatal paths end
// the process, so every case needs its own child. die flushes every stdio stream before _exit, so
// printed results reach the captured output.
[[noreturn]] void die(int status) {
    fflush(nullptr);
    _exit(status);
}

namespace {

using rect::u32s;

std::string codes(zt_test::Sandbox& sb) {
    std::string s;
    // Joins the logged request codes with single spaces, for example "67 66 60".
    for (auto& r : rect::requests(sb)) s += (s.empty() ? "" : " ") + std::to_string(r.code);
    return s;
}

// Two hex digits per byte, so hexzeros(3) is "000000".
std::string hexzeros(size_t n) { return std::string(2 * n, '0'); }
std::string hexu32(uint32_t v) { return rect::hex(u32s(v)); }

// One sandboxed case: env sets the child's environment, each injection shapes a daemon reply, and
// requests lists the expected logged codes in order.
struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> injections;
    std::function<int()> body;  // runs after the channel is open
    std::string out;
    std::string err;
    int status;
    std::string requests;  // request codes after connect
};

void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        zt_test::Sandbox sb;
        // The daemon must be running before the child connects; the ASSERT stops the test if it
        // fails to start.
        ASSERT_GT(rect::daemon(sb), 0) << c.name;
        auto r = sb.in_sandbox(
            [&]() -> int {
                // Statuses 99 and 98 mark a setup failure, separately from anything the body
                // returns.
                if (!rect::open_channel()) return 99;
                for (const auto& i : c.injections)
                    if (rect::inject(i) < 0) return 98;
                return c.body();
            },
            rect::opts(c.env));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(codes(sb), c.requests) << c.name;
    }
}

// Prints the group's name, its id, and 1 when global_dgrec points to the returned record.
int show_dg(const char* name, int san) {
    dgrec* dg = dgsetup(name, san);
    printf("%s %s %d\n", dg->dg_name, dg->dg_id, global_dgrec == dg);
    return 0;
}

const char kSanId[] = "1000039595.5.sample";

// The name check's reason for rejecting a name.
std::string name_reason(const char* name) {
    // The name check must refuse the name; its reason comes from vol_errstr, or empty if that is
    // null.
    char tmp[64];
    EXPECT_LT(vol_set_name(tmp, name, 31), 0);
    return vol_errstr ? vol_errstr : "";
}

// A name sends 66 before the record fetch 60, while a bare id sends only 60. A 32-character name
// sends no 66, yet it is reported as not found. With ZTVM_DEFAULTDG=nodg, no request follows the
// connect. The second argument asks for SAN (1), refuses SAN (0) or skips the test (7), and each
// SAN mismatch exits 9.
TEST(DgSetup, SelectionAndItsFailures) {
    const std::string t11 = vol_strerror(11);
    run_cases({
        {"by id: one selection", {}, {}, [] { return show_dg(kSanId, 1); },
         "sandg 1000039595.5.sample 1\n", "", 0, "67 60"},
        {"by name: id attempt, then name", {}, {}, [] { return show_dg("sandg", 1); },
         "sandg 1000039595.5.sample 1\n", "", 0, "67 66 60"},
        {"unknown name", {}, {}, [] { return show_dg("nosuchdg", 2); }, "",
         "ZtVM  ERROR K-5-1-607 Diskgroup nosuchdg not found\n", 9, "67 66"},
        {"32 characters: no name attempt", {}, {},
         [] { return show_dg("abcdefghijabcdefghijabcdefghijab", 2); }, "",
         "ZtVM  ERROR K-5-1-607 Diskgroup abcdefghijabcdefghijabcdefghijab not found\n", 9, "67"},
        {"ZTVM_DEFAULTDG nodg", {"ZTVM_DEFAULTDG=nodg"}, {}, [] { return show_dg(nullptr, 2); }, "",
         "ZtVM  ERROR K-5-1-5455 Operation requires a disk group\n", 9, ""},
        {"ZTVM_DEFAULTDG names the group", {"ZTVM_DEFAULTDG=sandg"}, {}, [] { return show_dg(nullptr, 1); },
         "sandg 1000039595.5.sample 1\n", "", 0, "67 66 60"},
        {"SAN required, not SAN", {}, {}, [] { return show_dg("rootdg", 1); }, "",
         "ZtVM  ERROR K-5-1-5347  SAN dg must be specified\n", 9, "67 66 60"},
        {"SAN refused, is SAN", {}, {}, [] { return show_dg("sandg", 0); }, "",
         "ZtVM  ERROR K-5-1-5346  SAN dg can not be specified\n", 9, "67 66 60"},
        {"no SAN test", {}, {}, [] { return show_dg("rootdg", 7); }, "rootdg 1000047514.6.sample 1\n", "", 0, "67 66 60"},
        {"selection fails otherwise: the daemon's error", {}, {"66@1:status=11"},
         [] { return show_dg("sandg", 1); }, "", "ZtVM  ERROR K-5-1-10128  " + t11 + "\n", 4, "67 66"},
        {"record fetch fails", {}, {"60@1:status=11"}, [] { return show_dg(kSanId, 1); }, "",
         "ZtVM  ERROR K-5-1-10128  " + t11 + "\n", 4, "67 60"},
    });
}

TEST(GetRec, AllNamedAndSingleRecords) {
    run_cases({
        {"all volumes of a group", {}, {},
         [] {
             dgsetup("sandg", 1);
             volrec* v = nullptr;
             // A count of 0 with no names lists every volume of the group through requests 34, 35
             // and 38; the caller frees the array.
             int n = getvols(&v, 0, nullptr);
             for (int i = 0; i < n; i++) printf("%s\n", v[i].v_name);
             free(v);
             return 0;
         },
         "vol01\nvol02\nvol03\nvol04\n", "", 0, "67 66 60 34 35 38"},
        {"fewer names than the summary", {}, {"35@1:raw=" + hexu32(1) + rect::hex(rect::fld("vol02", 32))},
         [] {
             dgsetup("sandg", 1);
             volrec* v = nullptr;
             int n = getvols(&v, 0, nullptr);
             printf("%d %s\n", n, v[0].v_name);
             free(v);
             return 0;
         },
         "1 vol02\n", "", 0, "67 66 60 34 35 38"},
        {"named volumes, a bad second name: nothing asked", {}, {},
         [] {
             dgsetup("sandg", 1);
             volrec* v = nullptr;
             char a[] = "vol01", b[] = "abcdefghijabcdefghijabcdefghijab";
             char* names[] = {a, b};
             // The bad second name is rejected before any request: the log stops at 60, and the
             // process exits 2.
             getvols(&v, 2, names);
             return 0;
         },
         "", "ZtVM  ERROR K-5-1-1287 Volume abcdefghijabcdefghijabcdefghijab: " + name_reason("abcdefghijabcdefghijabcdefghijab") + "\n", 2,
         "67 66 60"},
        {"single record, unknown and shared buffer", {}, {},
         [] {
             dgsetup("sandg", 1);
             // Each call sends 38. The unknown name gives nullptr, and the two found records share
             // one buffer, so a and b are equal and it holds vol02 after the last call.
             volrec* a = getvolrec("vol01");
             volrec* none = getvolrec("nosuch");
             volrec* b = getvolrec("vol02");
             printf("%d %d %s\n", a == b, none == nullptr, b->v_name);
             return 0;
         },
         "1 1 vol02\n", "", 0, "67 66 60 38 38 38"},
        {"failed fetch inside a transaction jumps back", {}, {"38@1:status=11"},
         [] {
             dgsetup("sandg", 1);
             // trans_state 2 marks a transaction, so a failed fetch longjmps to trans_jump; a
             // return of 1 would show it came back instead.
             trans_state = 2;
             if (setjmp(trans_jump) != 0) {
                 printf("jumped\n");
                 return 0;
             }
             getvolrec("vol01");
             return 1;
         },
         "jumped\n", "", 0, "67 66 60 38"},
    });
}

// A reply payload claiming `count` records of `size` bytes, with room for `room`.
std::string claim(uint32_t count, size_t room, size_t size) { return "status=0,raw=" + hexu32(count) + hexzeros(room * size); }

int datavols_with_rooms() {
    rvolrec rv;
    memset(&rv, 0, sizeof rv);
    snprintf(rv.rv_name, sizeof rv.rv_name, "rvg1");
    volrec* v = nullptr;
    int n = getdatavols(&rv, &v);
    // Also prints the operation, record type and name that getdatavols left in the transaction
    // globals, expected as 6:1:rvg1.
    printf("%d %d:%d:%s\n", n, trans_op_req, trans_rec_type, trans_op_name1);
    free(v);
    return 0;
}

// Rooms offered, in order, by the child-list requests logged.
std::vector<uint32_t> rooms(zt_test::Sandbox& sb, uint32_t code) {
    std::vector<uint32_t> v;
    for (auto& r : rect::requests(sb)) {
        if (r.code != code) continue;
        uint32_t room;
        // The room offered is the last four bytes of each logged request payload, read in host
        // byte order.
        memcpy(&room, r.payload.data() + r.payload.size() - 4, 4);
        v.push_back(room);
    }
    return v;
}

// A reply claiming more records than the room offered makes the next request offer room for the
// claimed count: 1, then 3, then 5. The last reply fits and gives 2. A failed request gives -1
// after one request.
TEST(GetRec, ChildListsGrowAndRetry) {
    struct Row {
        const char* name;
        std::vector<std::string> inj;
        std::string out;
        std::vector<uint32_t> rooms;
    } rows[] = {
        {"fits at once", {"44@1:" + claim(1, 1, sizeof(volrec))}, "1 6:1:rvg1\n", {1}},
        {"grows once", {"44@1:" + claim(3, 1, sizeof(volrec)), "44@2:" + claim(3, 3, sizeof(volrec))},
         "3 6:1:rvg1\n", {1, 3}},
        {"grows twice",
         {"44@1:" + claim(3, 1, sizeof(volrec)), "44@2:" + claim(5, 3, sizeof(volrec)),
          "44@3:" + claim(2, 2, sizeof(volrec))},
         "2 6:1:rvg1\n", {1, 3, 5}},
        {"request fails: -1, no end", {"44@1:status=11"}, "-1 6:1:rvg1\n", {1}},
    };
    for (const auto& row : rows) {
        zt_test::Sandbox sb;
        ASSERT_GT(rect::daemon(sb), 0);
        auto r = sb.in_sandbox(
            [&]() -> int {
                if (!rect::open_channel()) return 99;
                for (const auto& i : row.inj)
                    if (rect::inject(i) < 0) return 98;
                return datavols_with_rooms();
            },
            rect::opts());
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(rooms(sb, 44), row.rooms) << row.name;
    }
}

// Bytes the process holds on the heap. The C library counts blocks kept in
// its per-thread caches as in use, so the plain build measures with those
// caches off (GLIBC_TUNABLES, set for this test in CMakeLists.txt).
bool heap_measurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    const char* t = getenv("GLIBC_TUNABLES");
    // Both tunables must be present; either cache left on would count cached free blocks as in
    // use.
    return t && strstr(t, "glibc.malloc.tcache_count=0") && strstr(t, "glibc.malloc.mxfast=0");
#endif
}

size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks is the byte total of chunks currently allocated by the C library's allocator.
    return mallinfo2().uordblks;
#endif
}

// A group hierarchy fetched inside a transaction: prints the result and
// whether the heap came back to where it was, or "jumped".
int rvg_hierarchy_in_transaction(bool by_name) {
    trans_state = 2;
    if (setjmp(trans_jump) != 0) {
        printf("jumped\n");
        return 0;
    }
    rvolrec rv;
    memset(&rv, 0, sizeof rv);
    snprintf(rv.rv_name, sizeof rv.rv_name, "rvg1");
    rvolrec* g = nullptr;
    volrec *lv = nullptr, *dv = nullptr;
    reprec* rl = nullptr;
    // Measured just before the fetch, so only blocks the fetch allocates and leaves behind change
    // the figure.
    size_t before = heap_in_use();
    int n = by_name ? getrvolrec_hier("rvg1", &g, &lv, &dv, &rl) : getrvolhier(&rv, &lv, &dv, &rl);
    // Arrays are freed only on success; on -1, "balanced" requires the fetcher to have released
    // its own partial results.
    if (n > 0) {
        free(g);
        free(lv);
        free(dv);
        free(rl);
    }
    printf("%d %s\n", n, heap_in_use() == before ? "balanced" : "leaked");
    return 0;
}

// A child list fetched on its own inside a transaction (0 volume set
// members, 1 data volumes, 2 rlinks): prints the result, or "jumped".
int child_list_in_transaction(int which) {
    trans_state = 2;
    if (setjmp(trans_jump) != 0) {
        printf("jumped\n");
        return 0;
    }
    vsetrec vs;
    memset(&vs, 0, sizeof vs);
    snprintf(vs.vs_name, sizeof vs.vs_name, "vset1");
    rvolrec rv;
    memset(&rv, 0, sizeof rv);
    snprintf(rv.rv_name, sizeof rv.rv_name, "rvg1");
    volrec* v = nullptr;
    reprec* rl = nullptr;
    // which picks the fetcher: 0 for volume set members (request 234), 1 for data volumes (44), 2
    // for rlinks (45).
    int n = which == 0 ? getvsetvols(&vs, &v) : which == 1 ? getdatavols(&rv, &v) : getreplicas(&rv, &rl);
    printf("%d\n", n);
    free(v);
    free(rl);
    return 0;
}

// A failed member request inside a transaction (22 included) gives -1 and
// releases everything fetched so far; only the group record's own fetch
// jumps back to the restart point. The volume set members, data volumes and
// rlinks fetched on their own jump back on 22.
TEST(GetRec, GroupHierarchiesInATransaction) {
    // Without the caches off, the plain build's heap figure would be unreliable, so the test
    // refuses to run.
    ASSERT_TRUE(heap_measurable()) << "run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0";
    rvolrec rv;
    memset(&rv, 0, sizeof rv);
    snprintf(rv.rv_name, sizeof rv.rv_name, "rvg1");
    // A group reply carrying one record: the raw bytes of rv named rvg1.
    const std::string group = "42@1:status=0,raw=" + hexu32(1) + rect::hex(std::string((const char*)&rv, sizeof rv));
    const std::string logvol = "43@1:" + claim(1, 1, sizeof(volrec));
    const std::string datavol = "44@1:" + claim(1, 1, sizeof(volrec));
    const std::string rlink = "45@1:" + claim(1, 1, sizeof(reprec));
    auto hier = [] { return rvg_hierarchy_in_transaction(false); };
    auto named = [] { return rvg_hierarchy_in_transaction(true); };
    // Fetching by record sends no 42, and fetching by name starts with it. In the whole-hierarchy
    // case, the data volume list grows once, so 44 appears twice.
    run_cases({
        {"log volume fails with 22", {}, {"43@1:status=22"}, hier, "-1 balanced\n", "", 0, "43"},
        {"data volumes fail with 22", {}, {logvol, "44@1:status=22"}, hier, "-1 balanced\n", "", 0, "43 44"},
        {"rlinks fail with 22", {}, {logvol, datavol, "45@1:status=22"}, hier, "-1 balanced\n", "", 0, "43 44 45"},
        {"rlinks fail otherwise", {}, {logvol, datavol, "45@1:status=11"}, hier, "-1 balanced\n", "", 0, "43 44 45"},
        {"whole hierarchy", {}, {logvol, "44@1:" + claim(2, 1, sizeof(volrec)), "44@2:" + claim(2, 2, sizeof(volrec)), rlink},
         hier, "4 balanced\n", "", 0, "43 44 44 45"},
        {"by name: group fetch fails with 22", {}, {"42@1:status=22"}, named, "jumped\n", "", 0, "42"},
        {"by name: log volume fails with 22", {}, {group, "43@1:status=22"}, named, "-1 balanced\n", "", 0, "42 43"},
        {"by name: data volumes fail with 22", {}, {group, logvol, "44@1:status=22"}, named, "-1 balanced\n", "", 0,
         "42 43 44"},
        {"by name: rlinks fail with 22", {}, {group, logvol, datavol, "45@1:status=22"}, named, "-1 balanced\n", "", 0,
         "42 43 44 45"},
        {"by name: whole hierarchy", {}, {group, logvol, datavol, rlink}, named, "4 balanced\n", "", 0, "42 43 44 45"},
        {"volume set members on their own fail with 22", {}, {"234@1:status=22"}, [] { return child_list_in_transaction(0); },
         "jumped\n", "", 0, "234"},
        {"data volumes on their own fail with 22", {}, {"44@1:status=22"}, [] { return child_list_in_transaction(1); },
         "jumped\n", "", 0, "44"},
        {"rlinks on their own fail with 22", {}, {"45@1:status=22"}, [] { return child_list_in_transaction(2); },
         "jumped\n", "", 0, "45"},
    });
}

TEST(GetRec, StoragePoolListsStartWithRoomForFour) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::daemon(sb), 0);
    auto r = sb.in_sandbox(
        [&]() -> int {
            if (!rect::open_channel()) return 99;
            stpoolrec sp;
            memset(&sp, 0, sizeof sp);
            snprintf(sp.sp_name, sizeof sp.sp_name, "sp1");
            // sp_nvol 2 sets the room for the volume list; the expected log shows 2 offered on
            // request 183.
            sp.sp_nvol = 2;
            // The expected log shows the disk list's first request offering room for 4 even though
            // the reply claims none, giving 0.
            rect::inject("181@1:" + claim(0, 4, sizeof(dmrec)));
            rect::inject("183@1:" + claim(2, 2, sizeof(volrec)));
            dmrec* d = nullptr;
            volrec* v = nullptr;
            printf("%d %d\n", getstpooldms(&sp, &d), getstpoolvols(&sp, &v));
            free(d);
            free(v);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(r.out, "0 2\n");
    EXPECT_EQ(rooms(sb, 181), std::vector<uint32_t>{4});
    EXPECT_EQ(rooms(sb, 183), std::vector<uint32_t>{2});
}

TEST(Alloc, ZeroBytesAndMemoryFailure) {
    // xmalloc(0) must still return a block with at least four usable bytes, all zero.
    unsigned char* p = (unsigned char*)xmalloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(malloc_usable_size(p), 4u);
    EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
    free(p);
    free(volalloc(0));
    zt_test::Sandbox sb;
    auto r = sb.in_sandbox([]() -> int {
        // The expected result is the memory-failure report with status 5, not a crash.
        volalloc((size_t)-1 / 100);  // the byte count overflows
        return 0;
    });
    EXPECT_EQ(r.err, "ZtVM  ERROR K-5-1-734 Memory allocation failure\n");
    EXPECT_EQ(r.status, 5);
#ifndef __SANITIZE_ADDRESS__
    // (The address sanitizer's allocator aborts on such a request instead.)
    r = sb.in_sandbox([]() -> int {
        // 2^62 bytes cannot be satisfied, so xmalloc must report failure and exit 5.
        xmalloc((size_t)1 << 62);  // more than any machine gives
        return 0;
    });
    EXPECT_EQ(r.err, "ZtVM  ERROR K-5-1-734 Memory allocation failure\n");
    EXPECT_EQ(r.status, 5);
#endif
}

}  // namespace
