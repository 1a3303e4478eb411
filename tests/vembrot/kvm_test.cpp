// The kernel memory access stand-in: dump validation, reads across and past
// segments, and symbol lookup.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kvm.h"
#include "sandbox.h"
#include "trace_fixture.h"

using namespace vembrot_test;

namespace {

// One segment table entry: the kernel address the bytes stand for, their length, and their offset
// in the dump file. It is written as three big-endian 64-bit words, so each entry takes 24 bytes.
struct Seg {
    uint64_t addr, len, off;
};

// Lays out a dump as an 8-byte magic, a 4-byte version, a 4-byte segment count, the entries, and
// then the tail bytes. nsegs overrides the count so that the table can claim entries it does not
// hold; the UINT32_MAX default means segs.size(). With one segment, the header (16) plus one entry
// (24) ends at 40, which is why the rows below point data at offset 40.
std::string image(uint32_t version, const std::vector<Seg>& segs, const std::string& tail,
                  uint32_t nsegs = UINT32_MAX) {
    // The length 8 copies the NUL after the seven letters, so the magic takes 8 bytes.
    std::string s("ZTKDUMP", 8);
    put_be32(s, version);
    put_be32(s, nsegs == UINT32_MAX ? (uint32_t)segs.size() : nsegs);
    for (const Seg& g : segs) {
        put_be64(s, g.addr);
        put_be64(s, g.len);
        put_be64(s, g.off);
    }
    return s + tail;
}

// Each row opens its image from memory and checks only whether the open succeeds. Worked bounds: a
// 4-byte tail makes a 44-byte file, so offset 40 with length 5 ends at 45 and is refused. Offset
// 45 is refused even with length 0. UINT64_MAX-7 plus 16 wraps to 8. UINT64_MAX-2 plus 4 passes
// the top of memory by one byte, while UINT64_MAX-3 plus 4 ends exactly at 2^64 and opens. A count
// of 0x0aaaaaab entries needs 2^32 + 8 table bytes, which is only 8 if truncated to 32 bits.
TEST(Kvm, MalformedImagesDoNotOpen) {
    // A header and one 24-byte entry end at 40; data starts there.
    struct Row {
        const char* name;
        std::string img;
        bool opens;
    } rows[] = {
        {"empty", "", false},
        {"short header", std::string("ZTKDUMP", 8) + "\0\0\0\1", false},
        {"bad magic", "ZTKDUMP!" + image(1, {}, "").substr(8), false},
        {"version 0", image(0, {}, ""), false},
        {"version 2", image(2, {}, ""), false},
        {"no segments", image(1, {}, ""), true},
        {"table longer than the file", image(1, {}, "", 1), false},
        {"segment inside", image(1, {{0x1000, 4, 40}}, "abcd"), true},
        {"segment one byte past the end", image(1, {{0x1000, 5, 40}}, "abcd"), false},
        {"offset past the end", image(1, {{0x1000, 0, 45}}, "abcd"), false},
        {"offset plus length wraps", image(1, {{0x1000, 16, UINT64_MAX - 7}}, "abcd"), false},
        {"segment past the top of memory", image(1, {{UINT64_MAX - 2, 4, 40}}, "abcd"), false},
        {"segment ending at the top of memory", image(1, {{UINT64_MAX - 3, 4, 40}}, "abcd"), true},
        {"huge segment count", image(1, {}, std::string(100, 'x'), 0x0aaaaaab), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kvm_t* kd = ztkvm_open_image(r.img.data(), r.img.size(), nullptr);
        EXPECT_EQ(kd != nullptr, r.opens);
        // This is reached with a null handle for every row that does not open.
        kvm_close(kd);
    }
}

// The table starts at 16 and holds four 24-byte entries, so data begins at 112. The offsets 112,
// 116, 120 and 122 then take "abcd", "efgh", "XY" and "zz" from the tail.
TEST(Kvm, ReadsFollowSegmentsAndStopAtGaps) {
    // 0x1000..0x1003 "abcd", 0x1004..0x1007 "efgh" (adjacent), 0x2000 "XY",
    // and a last segment ending at the top of the address space.
    std::string img = image(1, {{0x1000, 4, 112}, {0x1004, 4, 116}, {0x2000, 2, 120}, {UINT64_MAX - 1, 2, 122}},
                            "abcdefghXYzz");
    kvm_t* kd = ztkvm_open_image(img.data(), img.size(), nullptr);
    ASSERT_NE(kd, nullptr);
    struct Row {
        const char* name;
        uint64_t addr;
        size_t n;
        ssize_t want;
        const char* bytes;
    } rows[] = {
        {"inside one", 0x1001, 2, 2, "bc"},
        {"across adjacent segments", 0x1002, 4, 4, "cdef"},
        {"stops at a gap", 0x1006, 10, 2, "gh"},
        {"nothing held", 0x1008, 4, -1, ""},
        {"address 0", 0, 4, -1, ""},
        {"zero bytes", 0x1000, 0, 0, ""},
        {"second range", 0x2000, 2, 2, "XY"},
        {"at the top of memory", UINT64_MAX - 1, 8, 2, "zz"},
    };
    // A read joins adjacent segments and returns a short count where memory stops. For example, 10
    // bytes from 0x1006 give only 0x1006..0x1007. A start that no segment holds gives -1, and n of
    // 0 gives 0. The read at UINT64_MAX-1 returns 2 and does not wrap to address 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row asks for at most 10 bytes, so 16 zeroed bytes always hold the result.
        char buf[16] = {};
        ssize_t got = kvm_read(kd, (uintptr_t)r.addr, buf, r.n);
        EXPECT_EQ(got, r.want);
        if (got > 0) {
            EXPECT_EQ(std::string(buf, (size_t)got), r.bytes);
        }
    }
    kvm_close(kd);
}

// Each refused open returns null. A directory or a FIFO as the dump also sets EINVAL, and the FIFO
// is checked before the good dump is opened.
TEST(Kvm, OpenRefusesWhatItCannotServe) {
    zt_test::Sandbox sb;
    std::string dir = sb.host_path("/etc/zt");
    std::string core = dir + "/core";
    Image img = ring_of(1);
    ASSERT_EQ(write_dump(core, img), "");
    EXPECT_EQ(kvm_open(nullptr, nullptr, nullptr, O_RDONLY, "t"), nullptr);
    EXPECT_EQ(kvm_open(nullptr, core.c_str(), nullptr, O_RDWR, "t"), nullptr);
    errno = 0;
    EXPECT_EQ(kvm_open(nullptr, dir.c_str(), nullptr, O_RDONLY, "t"), nullptr);  // a directory
    EXPECT_EQ(errno, EINVAL);
    // A FIFO that no writer opens: refused at once, not waited on.
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // If an open blocked on the FIFO, SIGALRM's default action would end the test process rather
    // than hang it. The alarm covers both FIFO steps up to alarm(0).
    alarm(20);
    errno = 0;
    EXPECT_EQ(kvm_open(nullptr, fifo.c_str(), nullptr, O_RDONLY, "t"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // Naming the FIFO as the symbol file does not make kvm_open fail; only the kvm_nlist lookup
    // below reports -1.
    kvm_t* kf = kvm_open(fifo.c_str(), core.c_str(), nullptr, O_RDONLY, "t");  // the FIFO as symbol file
    ASSERT_NE(kf, nullptr);
    struct nlist nf[2] = {};
    nf[0].n_name = (char*)"vol_kmsg_trace";
    EXPECT_EQ(kvm_nlist(kf, nf), -1);
    kvm_close(kf);
    alarm(0);
    kvm_t* kd = kvm_open(nullptr, core.c_str(), nullptr, O_RDONLY, "t");
    ASSERT_NE(kd, nullptr);
    unsigned char b[4];
    // write_dump stores the count big-endian, so ring_of(1)'s count of 1 lands in the last of the
    // four bytes.
    ASSERT_EQ(kvm_read(kd, ADDR_COUNT, b, 4), 4);
    EXPECT_EQ(b[3], 1);
    // No symbol file was named.
    struct nlist nl[2] = {};
    nl[0].n_name = (char*)"vol_kmsg_trace";
    EXPECT_EQ(kvm_nlist(kd, nl), -1);
    kvm_close(kd);
}

// The symbol file omits vol_kmsg_trace_curr, so of the four names looked up, two are not found:
// that one and no_such_symbol. kvm_nlist returns that count. Found names get their fixture
// addresses, and every miss reads 0, including the entry preset to 99.
TEST(Kvm, NlistCountsWhatIsMissing) {
    zt_test::Sandbox sb;
    std::string sym = sb.host_path("/etc/zt/sym"), core = sb.host_path("/etc/zt/core");
    ASSERT_EQ(write_symfile(sym, {"vol_kmsg_trace_curr"}), "");
    ASSERT_EQ(write_dump(core, ring_of(1)), "");
    kvm_t* kd = kvm_open(sym.c_str(), core.c_str(), nullptr, O_RDONLY, "t");
    ASSERT_NE(kd, nullptr);
    char n0[] = "vol_kmsg_trace", n1[] = "vol_kmsg_trace_curr", n2[] = "vol_kmsg_trace_start",
         n3[] = "no_such_symbol";
    // The fifth entry stays zeroed; its null n_name ends the list.
    struct nlist nl[5] = {};
    nl[0].n_name = n0;
    nl[1].n_name = n1;
    nl[2].n_name = n2;
    nl[3].n_name = n3;
    nl[1].n_value = 99;  // stale values are cleared
    EXPECT_EQ(kvm_nlist(kd, nl), 2);
    EXPECT_EQ(nl[0].n_value, (long)ADDR_TRACE);
    EXPECT_EQ(nl[1].n_value, 0);
    EXPECT_EQ(nl[2].n_value, (long)ADDR_START);
    EXPECT_EQ(nl[3].n_value, 0);
    kvm_close(kd);
}

}  // namespace
