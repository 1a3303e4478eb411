// The discovery stand-in itself: what plug-ins rely on (page sizes, text
// copying, lists, messages, the enclosure map) and the fixture format.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ztdiscovery.h"
#include "ztsim.h"

namespace {

// Every test starts and ends with ztsim_reset, so devices, pages and map entries added by one test
// never reach the next.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override { ztsim_reset(); }
    void TearDown() override { ztsim_reset(); }
};

// Each row gives a source field, how many bytes to read and the destination size. The copy fails
// on a zero length, on a field that is all NUL, on a control or high byte, and on text that leaves
// no room for the terminating NUL: 8 bytes into a size of 8 fail, while 7 fit.
TEST_F(StandIn, BasciiCopy) {
    struct {
        const char *name;
        const char *src;
        int len, dstsize, rc;
        const char *want;
    } rows[] = {
        {"whole field", "60020F200001", 12, 33, 0, "60020F200001"},
        {"shorter length", "60020F200001", 4, 33, 0, "6002"},
        {"stops at NUL", "AB\0CD", 5, 33, 0, "AB"},
        {"empty field", "\0\0\0", 3, 33, -1, ""},
        {"zero length", "ABC", 0, 33, -1, ""},
        {"control byte", "AB\x01" "D", 4, 33, -1, ""},
        {"high byte", "AB\xff" "D", 4, 33, -1, ""},
        {"too long for the destination", "ABCDEFGH", 8, 8, -1, ""},
        {"exactly fits", "ABCDEFG", 7, 8, 0, "ABCDEFG"},
        {"blanks are text", "  A ", 4, 8, 0, "  A "},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        char dst[40];
        // The destination starts as 'x' bytes, so the string check below proves that the copy
        // wrote its own NUL and that a failing copy still leaves an empty string.
        memset(dst, 'x', sizeof dst);
        int rc = bascii_copy(dst, reinterpret_cast<const unsigned char *>(r.src), r.len, r.dstsize);
        // Any nonzero result counts as failure, because the rows only tell success from failure.
        EXPECT_EQ(rc != 0 ? -1 : 0, r.rc);
        EXPECT_STREQ(dst, r.want);
    }
}

// At most one byte fewer than the destination size is read from the source, and the blanks in
// these rows are left out. With size 9, "SUN     T300    " yields the eight bytes "SUN     ",
// hence "SUN"; "0118ABCD" with size 5 yields "0118"; and a size of 1 leaves room for the NUL only.
TEST_F(StandIn, StrcpyNoBlanks) {
    struct {
        const char *name;
        const char *src;
        int dstsize;
        const char *want;
    } rows[] = {
        {"vendor padded", "SUN     T300    ", 9, "SUN"},
        {"product padded", "T300            0118", 17, "T300"},
        {"inner blanks removed", "INF-01-00       ", 17, "INF-01-00"},
        {"stops at NUL", "AB\0CDEFG", 9, "AB"},
        {"all blanks", "        ", 9, ""},
        {"no room", "ABCDEFGH", 1, ""},
        {"revision", "0118ABCD", 5, "0118"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        char dst[20];
        memset(dst, 'x', sizeof dst);
        // The result is the length of the text written, for example 3 for "SUN".
        int n = strcpy_nb(reinterpret_cast<const unsigned char *>(r.src), dst, r.dstsize);
        EXPECT_STREQ(dst, r.want);
        EXPECT_EQ(n, int(strlen(r.want)));
    }
}

// Pages set in data form get a four-byte header made for them. Raw pages are stored as given and
// read back sized by their own length byte: padded with zeros when shorter, cut when longer.
TEST_F(StandIn, PagesComeBackSizedByTheirLength) {
    int d = ztsim_add_device("/dev/rdsk/c1t0d0s2");
    const unsigned char data[] = {1, 2, 3};
    ASSERT_EQ(ztsim_set_page(d, 0x83, data, sizeof data), 0);
    const unsigned char raw_short[] = {0, 0xd0, 0, 8, 0xaa};          // claims 8, gives 1
    ASSERT_EQ(ztsim_set_page_raw(d, 0xd0, raw_short, sizeof raw_short), 0);
    const unsigned char raw_long[] = {0, 0x80, 0, 1, 0x41, 0x42, 0x43};  // claims 1, gives 3
    ASSERT_EQ(ztsim_set_page_raw(d, 0x80, raw_long, sizeof raw_long), 0);
    ASSERT_EQ(ztsim_set_page_error(d, 0x00, ENXIO), 0);
    // A raw page with no bytes reads back as a zeroed four-byte header.
    ASSERT_EQ(ztsim_set_page_raw(d, 0xc1, nullptr, 0), 0);
    ddl_dev_handle *h = ztsim_device(d)->handle;

    struct {
        const char *name;
        int code, rc;
        std::string want;
    } rows[] = {
        {"data form", 0x83, 0, std::string("\x00\x83\x00\x03\x01\x02\x03", 7)},
        {"raw, padded", 0xd0, 0, std::string("\x00\xd0\x00\x08\xaa\x00\x00\x00\x00\x00\x00\x00", 12)},
        {"raw, cut", 0x80, 0, std::string("\x00\x80\x00\x01\x41", 5)},
        {"raw, nothing given", 0xc1, 0, std::string(4, '\0')},
        {"failing page", 0x00, ENXIO, ""},
        {"absent page", 0xc0, EIO, ""},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        unsigned char *page = nullptr;
        // The word starts at 7, so the check below shows that do_inquiry clears it on success and
        // on every error.
        int word = 7;
        EXPECT_EQ(do_inquiry(h, 1, r.code, 0, &word, &page), r.rc);
        EXPECT_EQ(word, 0);
        if (r.rc == 0) {
            ASSERT_NE(page, nullptr);
            // Only 4 plus the page's own length byte is compared, so the row checks the length as
            // well as the bytes. "raw, cut" has page[3] of 1, giving 5 bytes; "raw, padded" has 8,
            // giving 12.
            EXPECT_EQ(std::string(reinterpret_cast<char *>(page), 4 + page[3]), r.want);
            free(page);
        } else {
            // Failing reads, including a page never set (EIO), hand back no buffer.
            EXPECT_EQ(page, nullptr);
        }
    }
    unsigned char *page = nullptr;
    // A zeroed handle that no added device owns is refused with ENODEV, and a second argument of 0
    // is refused with EINVAL.
    ddl_dev_handle stranger{};
    EXPECT_EQ(do_inquiry(&stranger, 1, 0x83, 0, nullptr, &page), ENODEV);
    EXPECT_EQ(do_inquiry(h, 0, 0x83, 0, nullptr, &page), EINVAL);
}

TEST_F(StandIn, DeviceNumbersAndPhysicalPaths) {
    int a = ztsim_add_device("/dev/rdsk/c1t0d0s2");
    int b = ztsim_add_device("/dev/rdsk/c1t1d0s2");
    int c = ztsim_add_device("/dev/rdsk/c1t2d0s2");
    ztsim_set_devno(a, 0x800010);
    ztsim_set_physpath(a, "/devices/pci@1f,4000/scsi@3/sd@0,0:c,raw");
    ztsim_set_physpath_error(b, EACCES);
    EXPECT_EQ(find_device_number(ztsim_device(a)), 0x800010);
    EXPECT_EQ(ztsim_device(a)->handle->word[DDL_HANDLE_DEVNO_WORD], 0x800010u);
    EXPECT_EQ(find_device_number(ztsim_device(b)), -1);
    char buf[1024];
    // The result is the path's length, 40 characters, and the path comes back NUL-terminated.
    EXPECT_EQ(find_physical_path(ztsim_device(a), buf), 40);
    EXPECT_STREQ(buf, "/devices/pci@1f,4000/scsi@3/sd@0,0:c,raw");
    errno = 0;
    // A physical-path error set for a device comes back as -1 with that errno, and a device with
    // no path set gives ENOENT.
    EXPECT_EQ(find_physical_path(ztsim_device(b), buf), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(find_physical_path(ztsim_device(c), buf), -1);
    EXPECT_EQ(errno, ENOENT);
    // Names of 128 characters are refused, and the inquiry area ends at byte 96: six bytes at
    // offset 90 fit, seven do not.
    EXPECT_EQ(ztsim_add_device(std::string(128, 'x').c_str()), -1);
    EXPECT_EQ(ztsim_set_inquiry(a, 90, "1234567", 7), -1);
    EXPECT_EQ(ztsim_set_inquiry(a, 90, "123456", 6), 0);
}

// Entries and lists are copied into whatever is built from them, so the originals can be freed
// first. Afterwards only l2 and the two entries inside it are live, the three objects counted
// above base.
TEST_F(StandIn, ListsCopyTheirEntriesAndFreeBothKinds) {
    long base = ztsim_nv_live();
    nv_list *a = nullptr, *b = nullptr, *l = nullptr, *l2 = nullptr, *b2 = nullptr;
    ASSERT_EQ(nv_set_value(&a, "VID", "SUN"), 0);
    ASSERT_EQ(nv_set_value(&b, "TPD_SUBPATH", "1d"), 0);
    // b2 is a new entry holding b's value followed by "2d" and "3d", so the sub-entry read later
    // has three values.
    ASSERT_EQ(nv_append_value(&b2, b, "2d", "3d", nullptr), 0);
    EXPECT_EQ(ztsim_nv_kind(a), ZTSIM_NV_ENTRY);
    ASSERT_EQ(nv_create_list(&l, a, nullptr), 0);
    EXPECT_EQ(ztsim_nv_kind(l), ZTSIM_NV_LIST);
    ASSERT_EQ(nv_append_list(&l2, l, b2, nullptr), 0);
    // The lists hold copies: freeing the entries leaves them whole.
    nv_free(a);
    nv_free(b);
    nv_free(b2);
    nv_free(l);
    ASSERT_EQ(ztsim_nv_count(l2), 2);
    EXPECT_STREQ(ztsim_nv_name(ztsim_nv_at(l2, 0)), "VID");
    const nv_list *sub = ztsim_nv_at(l2, 1);
    ASSERT_EQ(ztsim_nv_value_count(sub), 3);
    EXPECT_STREQ(ztsim_nv_value(sub, 0), "1d");
    EXPECT_STREQ(ztsim_nv_value(sub, 2), "3d");
    EXPECT_EQ(ztsim_nv_live(), base + 3);
    nv_free(l2);
    // nv_free on a null pointer frees nothing, so the live count returns exactly to base.
    nv_free(nullptr);
    EXPECT_EQ(ztsim_nv_live(), base);
}

// Each list call checks the kind of what it is given and fails without touching its out pointer.
// After that, ztsim_nv_fail_at makes one chosen call fail.
TEST_F(StandIn, ListCallsRefuseWrongKindsAndFailOnRequest) {
    long base = ztsim_nv_live();
    nv_list *e = nullptr, *l = nullptr;
    ASSERT_EQ(nv_set_value(&e, "A", "1"), 0);
    ASSERT_EQ(nv_create_list(&l, e, nullptr), 0);
    // out starts at a stack address rather than null, so any write by a failing call would show in
    // the last check.
    nv_list *out = reinterpret_cast<nv_list *>(&base);
    EXPECT_EQ(nv_create_list(&out, e, l, nullptr), -1) << "a list is not an entry";
    EXPECT_EQ(nv_append_list(&out, e, nullptr), -1) << "an entry is not a list";
    EXPECT_EQ(nv_append_value(&out, l, "x", nullptr), -1) << "a list is not an entry";
    // A null value is refused as well.
    EXPECT_EQ(nv_set_value(&out, "A", nullptr), -1);
    EXPECT_EQ(out, reinterpret_cast<nv_list *>(&base)) << "failures leave the out pointer alone";

    // Counting restarts here. The second call fails and leaves its out pointer null, the first and
    // third succeed, and all three are counted.
    ztsim_nv_fail_at(2);
    nv_list *x = nullptr, *y = nullptr, *z = nullptr;
    EXPECT_EQ(nv_set_value(&x, "B", "2"), 0);
    EXPECT_EQ(nv_set_value(&y, "C", "3"), -1);
    EXPECT_EQ(nv_set_value(&z, "D", "4"), 0);
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(ztsim_nv_calls(), 3);
    nv_free(x);
    nv_free(z);
    nv_free(e);
    nv_free(l);
    EXPECT_EQ(ztsim_nv_live(), base);
}

TEST_F(StandIn, FreeingAStrayPointerAborts) {
    // nv_free aborts on memory that no list call made; EXPECT_DEATH runs this in a child process
    // and matches the printed message.
    EXPECT_DEATH(
        {
            long junk[8] = {0};
            nv_free(reinterpret_cast<nv_list *>(junk));
        },
        "is not a name-value object");
}

// Both message calls are kept in order with their formatted text, flag and number, and
// ZTSIM_CALL_DDLMSG or ZTSIM_CALL_MSG tells them apart. A 3000-character text is kept whole.
TEST_F(StandIn, MessagesAreCapturedWithTheirCall) {
    ddlmsg(0x70000, 4645, "T3 claim_device: %s lun_serial_no invalid\n", "/dev/rdsk/c1t0d0s2");
    msg(0x70000, 7759, "%s", std::string(3000, 'y').c_str());
    ASSERT_EQ(ztsim_msg_count(), 2);
    int call = 0, flag = 0, num = 0;
    EXPECT_STREQ(ztsim_msg(0, &call, &flag, &num), "T3 claim_device: /dev/rdsk/c1t0d0s2 lun_serial_no invalid\n");
    EXPECT_EQ(call, ZTSIM_CALL_DDLMSG);
    EXPECT_EQ(flag, 0x70000);
    EXPECT_EQ(num, 4645);
    EXPECT_EQ(strlen(ztsim_msg(1, &call, &flag, &num)), 3000u);
    EXPECT_EQ(call, ZTSIM_CALL_MSG);
    // An index past the last message gives null, and the out pointers may then be null.
    EXPECT_EQ(ztsim_msg(2, nullptr, nullptr, nullptr), nullptr);
    ztsim_msg_clear();
    EXPECT_EQ(ztsim_msg_count(), 0);
}

// Enclosures and their disks come back as linked lists in fixture order, and an enclosure with no
// disk lines counts 0. 0x800010 reads back as 8388624, and a devno of -1 reads back as 4294967295.
TEST_F(StandIn, EnclosureMapFollowsTheFixtureOrder) {
    const char text[] =
        "enclosure 508002000000a1b2\n"
        "disk 2000002037e1c2d3 0x800010\n"
        "disk 2000002037e1c2d4 0x800018\n"
        "enclosure 508002000000a1b3\n"
        "enclosure 508002000000a1b4\n"
        "disk 2000002037e1c2d5 -1\n";
    char err[200];
    ASSERT_EQ(ztsim_parse_fixture(text, sizeof text - 1, "map.fix", err, sizeof err), 0) << err;
    a5k_enclosure *map = nullptr;
    ASSERT_EQ(ztdiscovery_get_a5k_map(&map), 0);
    std::string seen;
    for (a5k_enclosure *e = map; e; e = e->next) {
        seen += std::string(e->wwn) + "(" + std::to_string(e->num_of_devs) + "):";
        for (a5k_disk *d = e->disks; d; d = d->next) seen += std::string(d->wwn) + "=" + std::to_string(d->devno) + ",";
        seen += ";";
    }
    EXPECT_EQ(seen,
              "508002000000a1b2(2):2000002037e1c2d3=8388624,2000002037e1c2d4=8388632,;"
              "508002000000a1b3(0):;508002000000a1b4(1):2000002037e1c2d5=4294967295,;");
    // ztdiscovery_free_map also nulls the caller's pointer. After a reset the map is empty, which
    // shows as success with a null list.
    ztdiscovery_free_map(&map);
    EXPECT_EQ(map, nullptr);
    ztsim_reset();
    ASSERT_EQ(ztdiscovery_get_a5k_map(&map), 0);
    EXPECT_EQ(map, nullptr);
}

// Two page lines for one code are joined, 0102 then 03 giving the three-byte page 01 02 03.
// page-raw bytes may be split by blanks, and page-error makes the read return that number, 5 here.
TEST_F(StandIn, FixtureDirectives) {
    const char text[] =
        "# a comment\n"
        "\n"
        "device \"/dev/rdsk/c1t0d0s2\"   # trailing comment\n"
        "devno 0x800010\n"
        "inquiry 0 0000031f\n"
        "identity SUN T300 0118\n"
        "inquiry-text 36 \"6002\\x41 \\\"\\\\\"\n"
        "page 0x83 0102\n"
        "page 0x83 03\n"
        "page-raw 0xd0 00d0 00 02 aa\n"
        "page-error 0x80 5\n"
        "physpath /devices/x@0:c,raw\n";
    char err[200];
    ASSERT_EQ(ztsim_parse_fixture(text, sizeof text - 1, "ok.fix", err, sizeof err), 0) << err;
    ASSERT_EQ(ztsim_device_count(), 1);
    ddl_device *d = ztsim_device(0);
    EXPECT_STREQ(d->name, "/dev/rdsk/c1t0d0s2");
    EXPECT_EQ(find_device_number(d), 0x800010);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d->inquiry), 44),
              std::string("\0\0\3\x1f\0\0\0\0SUN     T300            01186002A \"\\", 44));
    unsigned char *page = nullptr;
    ASSERT_EQ(do_inquiry(d->handle, 1, 0x83, 0, nullptr, &page), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(page), 7), std::string("\0\x83\0\3\1\2\3", 7));
    free(page);
    ASSERT_EQ(do_inquiry(d->handle, 1, 0xd0, 0, nullptr, &page), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(page), 6), std::string("\0\xd0\0\2\xaa\0", 6));
    free(page);
    EXPECT_EQ(do_inquiry(d->handle, 1, 0x80, 0, nullptr, &page), 5);
}

// Each error names the fixture and the line as "f:LINE: text". Every row resets first, so a device
// from the row before cannot make this row's device line a duplicate.
TEST_F(StandIn, FixtureErrorsNameTheLine) {
    struct {
        const char *name;
        const char *text;
        const char *err;
    } rows[] = {
        {"directive before a device", "devno 1\n", "f:1: no device before this line"},
        {"unknown directive", "device a\nfoo 1\n", "f:2: unknown directive"},
        {"odd hex digits", "device a\ninquiry 0 012\n", "f:2: bad hexadecimal bytes"},
        {"inquiry past its end", "device a\ninquiry 95 0102\n", "f:2: past the end of the inquiry data"},
        {"inquiry offset out of range", "device a\ninquiry 97 01\n", "f:2: usage: inquiry OFFSET BYTES..."},
        {"page code out of range", "device a\npage 256 00\n", "f:2: bad page code"},
        {"mixed page forms", "device a\npage 0x83 00\npage-raw 0x83 00\n", "f:3: page and page-raw mixed for one page"},
        {"unterminated quote", "device \"a\n", "f:1: unterminated quoted text"},
        {"bad escape", "device \"a\\q\"\n", "f:1: bad escape in quoted text"},
        {"duplicate device", "device a\ndevice a\n", "f:2: device already defined"},
        {"disk without enclosure", "disk 1 2\n", "f:1: no enclosure before this line"},
        {"devno not a number", "device a\ndevno 12x\n", "f:2: usage: devno NUMBER"},
        {"devno too large", "device a\ndevno 0x100000000\n", "f:2: usage: devno NUMBER"},
        {"error number zero", "device a\npage-error 0x83 0\n", "f:2: usage: page-error CODE ERRNO"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        ztsim_reset();
        char err[200] = "";
        EXPECT_EQ(ztsim_parse_fixture(r.text, strlen(r.text), "f", err, sizeof err), -1);
        EXPECT_STREQ(err, r.err);
    }
    // Cases whose text holds a NUL or is long are built here.
    std::string nul("device a\0b\n", 11);
    char err[200] = "";
    ztsim_reset();
    EXPECT_EQ(ztsim_parse_fixture(nul.data(), nul.size(), "f", err, sizeof err), -1);
    EXPECT_STREQ(err, "f:1: NUL byte in line");
    // Any white space separates words; a line of it alone is empty.
    const char ws[] = "device\v\fa\r\n\v\n";
    ztsim_reset();
    // \v, \f and \r count as white space, so "device\v\fa\r" names device a and a line holding
    // only "\v" is empty.
    ASSERT_EQ(ztsim_parse_fixture(ws, sizeof ws - 1, "f", err, sizeof err), 0) << err;
    EXPECT_EQ(ztsim_find_device("a"), 0);
    // 512 hex digits are 256 bytes, one more than a page's one-byte length can give.
    std::string longpage = "device a\npage 0x83 " + std::string(512, '0') + "\n";
    ztsim_reset();
    EXPECT_EQ(ztsim_parse_fixture(longpage.data(), longpage.size(), "f", err, sizeof err), -1);
    EXPECT_STREQ(err, "f:2: page data longer than 255 bytes");
}

}  // namespace
