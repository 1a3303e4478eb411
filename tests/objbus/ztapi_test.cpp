// Object-bus stand-in: what it serves from a description, its injected
// failures and its connection life cycle.
#include "ztapi.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// v1, the plex orphan, subdisk s2 and disks d1 and d2 name dg1 as parent; p1 names v1; s1 names
// p1, d2 and d1 in that order; free/d3 has no parent. Queries below name classes as zmpt_ztvm_
// plus the description's class, and v1's size needs more than 32 bits.
const char kFixture[] =
    "object diskgroup dg1\n"
    "    Name wstr dg1\n"
    "    imported bool 1\n"
    "    method 2012 nconfig u32 3\n"
    "    method 2012 nlog u32 2\n"
    "object volume dg1/v1\n  parent dg1\n  Name wstr v1\n  size u64 0x123456789\n"
    "  method 3028 logsize u64 4096\n"
    "object plex dg1/p1\n  parent dg1/v1\n  Name wstr p1\n"
    "object plex dg1/orphan\n  parent dg1\n  Name wstr orphan\n"
    "object subdisk dg1/s1\n  parent dg1/p1\n  parent dg1/d2\n  parent dg1/d1\n  usage bits32 2\n"
    "object subdisk dg1/s2\n  parent dg1\n"
    "object disk dg1/d1\n  parent dg1\n  Name wstr \"d\xc3\xa9one\"\n  dgname str dg1\n"
    "  spare bool 1\n  ztvmstate u32 6\n"
    "object disk dg1/d2\n  parent dg1\n  Name wstr d2\n"
    "object disk free/d3\n  Name wstr d3\n  dgname str \"\"\n";

// One connection to a description written to a temporary file.
class Bus : public ::testing::Test {
protected:
    // Writes text to a file named after the process id, points ZT_OBJBUS_DESC at it, then starts
    // up and opens the database; expect is the status ClCreateDatabase must return. A failed
    // ASSERT ends only this helper, not the test.
    void connect(const std::string& text, ZtStatus expect = 0) {
        path_ = std::string("/tmp/ztapi_test.") + std::to_string(getpid()) + ".cfg";
        FILE* f = fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        setenv("ZT_OBJBUS_DESC", path_.c_str(), 1);
        ClStartup();
        ASSERT_EQ(ClCreateDatabase(0, &client_, &db_), expect);
    }
    // Runs after each test and also inside tests that reconnect; before the first connect the
    // handles are 0 and path_ is empty, so no file is removed.
    void TearDown() override {
        ClDisconnect(client_, db_, 0);
        ClShutdown();
        if (!path_.empty()) unlink(path_.c_str());
    }
    std::vector<ObId> list(const char* cls) {
        // n starts at 99 and ids at null so an output the call did not write shows up; the ids are
        // copied, then the buffer is released with _ZtFree.
        uint32_t n = 99;
        ObId* ids = nullptr;
        EXPECT_EQ(DbGetObjects(db_, cls, &n, &ids), 0u) << cls;
        std::vector<ObId> v(ids, ids + n);
        _ZtFree(ids, __FILE__, __LINE__);
        return v;
    }
    std::vector<ObId> rel(ObId o, const char* cls, bool children) {
        uint32_t n = 99;
        ObId* ids = nullptr;
        ZtStatus st = children ? ObGetChildObjects(db_, o, cls, &n, &ids) : ObGetParentObjects(db_, o, cls, &n, &ids);
        EXPECT_EQ(st, 0u) << cls;
        std::vector<ObId> v(ids, ids + n);
        _ZtFree(ids, __FILE__, __LINE__);
        return v;
    }
    // Returns ? when the properties cannot be read, - when there is no Name, else the Name with
    // each non-ASCII wide character shown as #. The found property is released on its own before
    // the set is destroyed.
    std::string name_of(ObId o) {
        PsPropset set = nullptr;
        if (ObGetProperties(db_, o, &set)) return "?";
        PsProperty* p = nullptr;
        std::string r = "-";
        if (PsFindProperty(set, "Name", &p) == 0) {
            EXPECT_EQ(p->ps_type, uint32_t(PS_TYPE_WSTRING));
            r.clear();
            for (const wchar_t* w = static_cast<wchar_t*>(p->ps_value); *w; w++) r += *w < 128 ? char(*w) : '#';
            _ZtFree(p, __FILE__, __LINE__);
        }
        PsDestroyPropset(set);
        return r;
    }
    std::string names(const std::vector<ObId>& v) {
        std::string r;
        for (const ObId& o : v) r += (r.empty() ? "" : ",") + name_of(o);
        return r;
    }
    std::string path_;
    ClHandle client_ = 0;
    DbHandle db_ = 0;
};

TEST_F(Bus, ListsChildrenAndParentsInDescriptionOrder) {
    connect(kFixture);
    std::vector<ObId> dgs = list("zmpt_ztvm_diskgroup");
    ASSERT_EQ(dgs.size(), 1u);
    // Disks come in description order; the two-byte UTF-8 character in d1's name becomes one wide
    // character, shown as #.
    EXPECT_EQ(names(list("zmpt_ztvm_disk")), "d#one,d2,d3");
    // A class with no objects in the description succeeds with no ids.
    EXPECT_EQ(names(list("zmpt_qrl_path")), "");
    EXPECT_EQ(names(rel(dgs[0], "zmpt_ztvm_volume", true)), "v1");
    EXPECT_EQ(names(rel(dgs[0], "zmpt_ztvm_plex", true)), "orphan");  // unassociated only
    EXPECT_EQ(rel(dgs[0], "zmpt_ztvm_subdisk", true).size(), 1u);       // s2
    // free/d3 has no parent, so only the two disks of dg1 appear.
    EXPECT_EQ(names(rel(dgs[0], "zmpt_ztvm_disk", true)), "d#one,d2");
    std::vector<ObId> v1 = rel(dgs[0], "zmpt_ztvm_volume", true);
    std::vector<ObId> p1 = rel(v1[0], "zmpt_ztvm_plex", true);
    std::vector<ObId> s1 = rel(p1[0], "zmpt_ztvm_subdisk", true);
    ASSERT_EQ(s1.size(), 1u);
    EXPECT_EQ(names(rel(s1[0], "zmpt_ztvm_disk", false)), "d2,d#one");  // order of the parent lines
    EXPECT_EQ(names(rel(s1[0], "zmpt_ztvm_plex", false)), "p1");
    // The diskgroup reached as v1's parent compares equal to the listed one; a different object
    // does not.
    EXPECT_TRUE(ObCompareId(dgs[0], rel(v1[0], "zmpt_ztvm_diskgroup", false)[0]));
    EXPECT_FALSE(ObCompareId(dgs[0], v1[0]));
}

TEST_F(Bus, PropertyRecordsCarryTypeAndValue) {
    connect(kFixture);
    std::vector<ObId> disks = list("zmpt_ztvm_disk");
    std::vector<ObId> vols = list("zmpt_ztvm_volume");
    PsPropset set = nullptr;
    ASSERT_EQ(ObGetProperties(db_, disks[0], &set), 0u);
    PsProperty* p = nullptr;
    ASSERT_EQ(PsFindProperty(set, "spare", &p), 0u);
    // Reading the record's second 32-bit word checks where the type sits in the record, not only
    // the ps_type field.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(p)[1], uint32_t(PS_TYPE_BOOLEAN));  // second word
    // A boolean value is one signed byte.
    EXPECT_EQ(*static_cast<signed char*>(p->ps_value), 1);
    _ZtFree(p, __FILE__, __LINE__);
    ASSERT_EQ(PsFindProperty(set, "ztvmstate", &p), 0u);
    EXPECT_EQ(p->ps_type, uint32_t(PS_TYPE_UINT32));
    EXPECT_EQ(*static_cast<uint32_t*>(p->ps_value), 6u);
    _ZtFree(p, __FILE__, __LINE__);
    ASSERT_EQ(PsFindProperty(set, "dgname", &p), 0u);
    EXPECT_EQ(p->ps_type, uint32_t(PS_TYPE_STRING));
    EXPECT_STREQ(static_cast<char*>(p->ps_value), "dg1");
    _ZtFree(p, __FILE__, __LINE__);
    // p is made non-null first so the next check proves a miss writes null.
    p = reinterpret_cast<PsProperty*>(1);
    EXPECT_EQ(PsFindProperty(set, "nosuch", &p), ZT_E_NOTFOUND);
    EXPECT_EQ(p, nullptr);
    PsDestroyPropset(set);

    ASSERT_EQ(ObGetProperties(db_, vols[0], &set), 0u);
    ASSERT_EQ(PsFindProperty(set, "size", &p), 0u);
    EXPECT_EQ(p->ps_type, uint32_t(PS_TYPE_UINT64));
    const uint32_t* w = static_cast<uint32_t*>(p->ps_value);
    // 0x123456789 splits into the words 0x1 and 0x23456789.
    EXPECT_EQ(w[0], 0x1u);         // high word first
    EXPECT_EQ(w[1], 0x23456789u);
    _ZtFree(p, __FILE__, __LINE__);
    PsDestroyPropset(set);

    // sds[0] is s1, declared before s2, whose usage is 2.
    std::vector<ObId> sds = list("zmpt_ztvm_subdisk");
    ASSERT_EQ(ObGetProperties(db_, sds[0], &set), 0u);
    ASSERT_EQ(PsFindProperty(set, "usage", &p), 0u);
    EXPECT_EQ(p->ps_type, uint32_t(PS_TYPE_BITS32));
    EXPECT_EQ(*static_cast<uint32_t*>(p->ps_value), 2u);
    _ZtFree(p, __FILE__, __LINE__);
    PsDestroyPropset(set);
}

TEST_F(Bus, ProviderMethodsFillTheOutputSet) {
    connect(kFixture);
    std::vector<ObId> dgs = list("zmpt_ztvm_diskgroup");
    std::vector<ObId> vols = list("zmpt_ztvm_volume");
    PsPropset in = nullptr, out = nullptr;
    ASSERT_EQ(PsCreatePropset(&in), 0u);
    ASSERT_EQ(PsCreatePropset(&out), 0u);
    // Both results start at 7, so a sum of 0 shows both were written as 0.
    uint32_t r1 = 7, r2 = 7;
    ASSERT_EQ(PrCallDispatch(db_, dgs[0], zmpt_ztvm_guid, 0, 2012, in, out, 0, 0, 0, 0, &r1, &r2), 0u);
    EXPECT_EQ(r1 + r2, 0u);
    PsProperty* p = nullptr;
    ASSERT_EQ(PsFindProperty(out, "nlog", &p), 0u);
    EXPECT_EQ(*static_cast<uint32_t*>(p->ps_value), 2u);
    _ZtFree(p, __FILE__, __LINE__);
    // Method 3028 is described only on v1, so dg1 has no such method.
    EXPECT_EQ(PrCallDispatch(db_, dgs[0], zmpt_ztvm_guid, 0, 3028, in, out, 0, 0, 0, 0, &r1, &r2), ZT_E_NOMETHOD);
    ZtGuid other = zmpt_ztvm_guid;
    other.g_data1 ^= 1;
    // With one bit of the GUID changed the call is refused even on v1, where method 3028 exists.
    EXPECT_EQ(PrCallDispatch(db_, vols[0], other, 0, 3028, in, out, 0, 0, 0, 0, &r1, &r2), ZT_E_INVALIDARG);
    EXPECT_EQ(PsFindProperty(in, "nlog", &p), ZT_E_NOTFOUND);  // the input set stays empty
    PsDestroyPropset(in);
    PsDestroyPropset(out);
}

struct InjectCase {
    const char* name;
    const char* line;
    // Only the query selected here must return status; every other query must return 0.
    int call;  // which query must fail
    ZtStatus status;
};

// Each case reconnects with kFixture plus one fail line and runs every query once, so a failure
// that reaches the wrong call or misses its own shows.
TEST_F(Bus, InjectedFailuresReachEachCall) {
    enum { kList, kChildren, kParents, kProps, kMethod, kRegister };
    const InjectCase cases[] = {
        {"list one class", "fail list disk 0x81000101\n", kList, 0x81000101},
        {"children of one class", "fail children dg1 volume 0x81000102\n", kChildren, 0x81000102},
        {"children of any class", "fail children dg1 * 0x81000103\n", kChildren, 0x81000103},
        {"parents", "fail parents dg1/s1 disk 0x81000104\n", kParents, 0x81000104},
        {"properties", "fail properties dg1/d1 0x81000105\n", kProps, 0x81000105},
        {"method on one object", "fail method dg1 2012 0x81000106\n", kMethod, 0x81000106},
        {"method on every object", "fail method * 2012 0x81000107\n", kMethod, 0x81000107},
        {"registration", "fail register-client 0x80000005\n", kRegister, 0x80000005},
    };
    for (const InjectCase& c : cases) {
        // Drops the previous case's connection; on the first pass none exists yet.
        TearDown();
        connect(std::string(kFixture) + c.line);
        ClClientInfo info = {"clientprovider", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        uint32_t prov = 0;
        EXPECT_EQ(ClRegisterClient(client_, db_, &info, &prov), c.call == kRegister ? c.status : 0u) << c.name;
        uint32_t n;
        ObId* ids = nullptr;
        EXPECT_EQ(DbGetObjects(db_, "zmpt_ztvm_disk", &n, &ids), c.call == kList ? c.status : 0u) << c.name;
        // ids is released even when the call failed; _ZtFree accepts null, as a later test shows.
        _ZtFree(ids, __FILE__, __LINE__);
        ObId dg = list("zmpt_ztvm_diskgroup")[0];
        ids = nullptr;
        EXPECT_EQ(ObGetChildObjects(db_, dg, "zmpt_ztvm_volume", &n, &ids), c.call == kChildren ? c.status : 0u)
            << c.name;
        _ZtFree(ids, __FILE__, __LINE__);
        ObId s1 = list("zmpt_ztvm_subdisk")[0];
        ids = nullptr;
        EXPECT_EQ(ObGetParentObjects(db_, s1, "zmpt_ztvm_disk", &n, &ids), c.call == kParents ? c.status : 0u)
            << c.name;
        _ZtFree(ids, __FILE__, __LINE__);
        // parents of another class are not affected
        EXPECT_EQ(rel(s1, "zmpt_ztvm_plex", false).size(), 1u) << c.name;
        PsPropset set = nullptr;
        // When listing disks is failed, d1 is taken from dg1's children instead; either way the
        // first disk is d1, the target of the properties case.
        ObId d1 = c.call == kList ? rel(dg, "zmpt_ztvm_disk", true)[0] : list("zmpt_ztvm_disk")[0];
        EXPECT_EQ(ObGetProperties(db_, d1, &set), c.call == kProps ? c.status : 0u) << c.name;
        PsDestroyPropset(set);
        PsPropset in = nullptr, out = nullptr;
        PsCreatePropset(&in);
        PsCreatePropset(&out);
        // Both result pointers are null here, and the call still succeeds.
        EXPECT_EQ(PrCallDispatch(db_, dg, zmpt_ztvm_guid, 0, 2012, in, out, 0, 0, 0, 0, nullptr, nullptr),
                  c.call == kMethod ? c.status : 0u)
            << c.name;
        PsDestroyPropset(in);
        PsDestroyPropset(out);
    }
}

TEST_F(Bus, CreateDatabaseFailures) {
    // A create-database fail line makes opening return ZT_E_ACCESSDENIED.
    connect(std::string(kFixture) + "fail create-database 0x81000054\n", ZT_E_ACCESSDENIED);
    TearDown();
    testing::internal::CaptureStderr();
    // A description that does not parse yields ZT_E_NODATABASE, and the parser's FILE:LINE message
    // goes to standard error.
    connect("object disk a\n x u32 zz\n", ZT_E_NODATABASE);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(".cfg:2: bad number: zz"), std::string::npos) << err;
    TearDown();
    setenv("ZT_OBJBUS_DESC", "/nonexistent/none.cfg", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ClCreateDatabase(0, &client_, &db_), ZT_E_NODATABASE);
    // The loader's missing-file message, prefixed with ztapi: and ended by a newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ztapi: /nonexistent/none.cfg: cannot open: No such file or directory\n");
}

TEST_F(Bus, NothingAnswersAfterDisconnect) {
    connect(kFixture);
    ObId dg = list("zmpt_ztvm_diskgroup")[0];
    EXPECT_EQ(ClDisconnect(client_, db_, 0), 0u);
    EXPECT_EQ(ClDisconnect(client_, db_, 0), ZT_E_NOTCONNECTED);  // harmless
    uint32_t n = 5;
    // n and ids start non-zero so the test proves a refused call clears both outputs.
    ObId* ids = reinterpret_cast<ObId*>(8);
    EXPECT_EQ(DbGetObjects(db_, "zmpt_ztvm_disk", &n, &ids), ZT_E_NOTCONNECTED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(ObGetChildObjects(db_, dg, "zmpt_ztvm_disk", &n, &ids), ZT_E_NOTCONNECTED);
    EXPECT_EQ(ObGetParentObjects(db_, dg, "zmpt_ztvm_disk", &n, &ids), ZT_E_NOTCONNECTED);
    PsPropset set = nullptr;
    EXPECT_EQ(ObGetProperties(db_, dg, &set), ZT_E_NOTCONNECTED);
    EXPECT_EQ(set, nullptr);
    ClClientInfo info = {"clientprovider", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(ClRegisterClient(client_, db_, &info, nullptr), ZT_E_NOTCONNECTED);
    _ZtFree(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(PsDestroyPropset(nullptr), 0u);
    // A new connection does not accept the ids of the old one.
    ClHandle c2;
    DbHandle d2;
    ASSERT_EQ(ClCreateDatabase(0, &c2, &d2), 0u);
    // The old database handle stays refused after a new connection opens, and an id from the old
    // connection is not found in the new one.
    EXPECT_EQ(ObGetProperties(db_, dg, &set), ZT_E_NOTCONNECTED);  // stale handle
    EXPECT_EQ(ObGetProperties(d2, dg, &set), ZT_E_NOTFOUND);      // stale id
    // Storing the new handles lets TearDown close this connection.
    client_ = c2;
    db_ = d2;
}

// Ztwcstombs takes n as the buffer size including the terminator, stops before any character whose
// bytes would not fit with it, and returns the bytes written without the terminator. For ab plus a
// two-byte character, n 4 leaves room for ab only, while n 5 fits all four bytes and NUL. The Z
// fill makes buf[n] prove nothing was written past the limit.
TEST(ZtapiText, WideToNarrowCutsAtWholeCharacters) {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    struct Row {
        const char* name;
        const wchar_t* in;
        size_t n;
        const char* out;
    } rows[] = {
        {"fits", L"abc", 4, "abc"},
        {"cut ascii", L"abcdef", 4, "abc"},
        {"two-byte char does not fit", L"ab\u00e9", 4, "ab"},
        {"two-byte char fits", L"ab\u00e9", 5, "ab\xc3\xa9"},
        {"three-byte char", L"\u20acx", 3, ""},
        {"empty", L"", 1, ""},
        {"null source", nullptr, 4, ""},
    };
    for (const Row& r : rows) {
        char buf[16];
        memset(buf, 'Z', sizeof buf);
        size_t got = Ztwcstombs(buf, r.in, r.n);
        EXPECT_STREQ(buf, r.out) << r.name;
        EXPECT_EQ(got, strlen(r.out)) << r.name;
        EXPECT_EQ(buf[r.n], 'Z') << r.name << ": wrote past the limit";
    }
    wchar_t wb[8];
    // With room for four wide characters, h, the two-byte character and l fill three slots and the
    // fourth holds the terminator, so 3 is returned.
    EXPECT_EQ(Ztmbstowcs(wb, "h\xc3\xa9llo", 4), 3u);
    EXPECT_EQ(wb[1], L'\u00e9');
    EXPECT_EQ(wb[3], L'\0');
    EXPECT_EQ(ZtlstrlenA("four"), 4u);
    // The same call under the C locale shows the conversion follows the current locale.
    setlocale(LC_ALL, "C");
    char buf[8];
    Ztwcstombs(buf, L"a\u00e9b", sizeof buf);  // not representable in C: cut there
    EXPECT_STREQ(buf, "a");
}

}  // namespace
