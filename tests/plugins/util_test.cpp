// The helpers every plug-in links: bounded page reads, joined texts within
// their buffers, and the attribute list builder under list failures.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ddl_util.h"
#include "ztsim.h"

namespace {

// A page holds 4 plus its length byte, here 4 + 2 = 6 bytes. Offsets 3 to 5 give the length and
// the data, while 6 and beyond, however large, read as 0, as does any offset of a null page.
TEST(PluginUtil, PageBytesPastThePageCountAsZero) {
    const unsigned char page[6] = {0, 0x83, 0, 2, 0xaa, 0xbb};
    struct {
        size_t off;
        unsigned char want;
    } rows[] = {{3, 2}, {4, 0xaa}, {5, 0xbb}, {6, 0}, {255, 0}, {100000, 0}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.off);
        EXPECT_EQ(ddl_page_byte(page, r.off), r.want);
    }
    EXPECT_EQ(ddl_page_byte(nullptr, 0), 0);
}

// Sixteen bytes from offset 8 become 32 lowercase hex digits. With the length byte at 6 the page
// covers bytes 0 to 9, so only 00 and 01 are read and the rest count as zero.
TEST(PluginUtil, HexSerial) {
    unsigned char page[24] = {0, 0xd0, 0, 20};
    for (int i = 0; i < 16; i++) page[8 + i] = (unsigned char)i;
    char out[DDL_SERIAL_LEN];
    ddl_hex_serial(page, 8, out);
    EXPECT_STREQ(out, "000102030405060708090a0b0c0d0e0f");
    page[3] = 6;  // the page ends after byte 9
    ddl_hex_serial(page, 8, out);
    EXPECT_STREQ(out, "00010000000000000000000000000000");
}

// With parts of 8, 16, 32 and 32 characters and three underscores, the identifier is 91 characters
// long, and the byte at DDL_UDID_LEN, the first past the buffer, still stays '#'.
TEST(PluginUtil, UdidAtItsLongestStaysInItsBuffer) {
    std::string v(8, 'V'), p(16, 'P'), c(32, 'C'), l(32, 'L');
    char out[DDL_UDID_LEN + 8];
    memset(out, '#', sizeof out);
    ddl_make_udid(out, v.c_str(), p.c_str(), c.c_str(), l.c_str());
    EXPECT_EQ(std::string(out), v + "_" + p + "_" + c + "_" + l);
    EXPECT_EQ(out[DDL_UDID_LEN], '#');
    // Longer parts than any plug-in hands in are cut, never overrun.
    std::string huge(200, 'H');
    memset(out, '#', sizeof out);
    // A 200-character vendor fills the buffer exactly: DDL_UDID_LEN - 1 characters followed by the
    // NUL.
    ddl_make_udid(out, huge.c_str(), p.c_str(), c.c_str(), l.c_str());
    EXPECT_EQ(strlen(out), size_t(DDL_UDID_LEN - 1));
    EXPECT_EQ(out[DDL_UDID_LEN], '#');
}

TEST(PluginUtil, InquiryIdentity) {
    unsigned char inq[DDL_INQUIRY_LEN] = {0, 0, 0x0b};
    memcpy(inq + 8, "SUN     T300            0118", 28);
    ddl_inq_ident id;
    // Vendor, product and revision come from the 8, 16 and 4 bytes at offset 8 with their blanks
    // dropped, and inquiry byte 2, 0x0b here, gives the version text "3".
    ddl_inq_identify(inq, &id);
    EXPECT_STREQ(id.vendor, "SUN");
    EXPECT_STREQ(id.product, "T300");
    EXPECT_STREQ(id.revision, "0118");
    EXPECT_STREQ(id.scsi_version, "3");
}

// Builds a list of three entries, one with two values, and appends one more,
// with each list call made to fail in turn: a failure shows in the result
// and nothing leaks.
int build(nv_list **out) {
    ddl_attrs a;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, "A", "1");
    ddl_attrs_set(&a, "B", "2");
    // ddl_attrs_extend adds "3" as a second value of the last entry set, B, which reads back as
    // B=2=3.
    ddl_attrs_extend(&a, "3");
    ddl_attrs_set(&a, "C", "4");
    nv_list *first = nullptr;
    int rc = ddl_attrs_create(&a, &first);
    ddl_attrs_free(&a);
    if (rc != 0) return -1;
    ddl_attrs_init(&a);
    ddl_attrs_set(&a, "D", "5");
    // The append copies first's entries into the new list, so first is freed whatever the result.
    rc = ddl_attrs_append(&a, out, first);
    ddl_attrs_free(&a);
    nv_free(first);
    return rc;
}

// A fail point of 0 makes no call fail. The first passes check the entries and count seven calls;
// then each call from 1 to 7 is made to fail in turn, and each time the result must be -1, with a
// null list and the live count back at base.
TEST(PluginUtil, AttributeBuilder) {
    long base = ztsim_nv_live();
    ztsim_nv_fail_at(0);
    nv_list *l = nullptr;
    ASSERT_EQ(build(&l), 0);
    std::string seen;
    for (int i = 0; i < ztsim_nv_count(l); i++) {
        const nv_list *e = ztsim_nv_at(l, i);
        seen += ztsim_nv_name(e);
        for (int k = 0; k < ztsim_nv_value_count(e); k++) seen += std::string("=") + ztsim_nv_value(e, k);
        seen += ";";
    }
    EXPECT_EQ(seen, "A=1;B=2=3;C=4;D=5;");
    nv_free(l);
    int calls = 0;
    ztsim_nv_fail_at(0);
    ASSERT_EQ(build(&l), 0);
    calls = ztsim_nv_calls();
    nv_free(l);
    EXPECT_EQ(calls, 7);
    for (int n = 1; n <= calls; n++) {
        SCOPED_TRACE(n);
        ztsim_nv_fail_at(n);
        nv_list *out = nullptr;
        EXPECT_EQ(build(&out), -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(ztsim_nv_live(), base);
    }
    ztsim_nv_fail_at(0);
}

// A builder holds DDL_ATTRS_MAX entries. A set beyond that fails and also makes the later create
// fail, while a full builder that never overflowed creates a list of exactly that many.
TEST(PluginUtil, BuilderRefusesMoreThanItHolds) {
    long base = ztsim_nv_live();
    ddl_attrs a;
    ddl_attrs_init(&a);
    for (int i = 0; i < DDL_ATTRS_MAX; i++) ASSERT_EQ(ddl_attrs_set(&a, "N", "v"), 0);
    EXPECT_EQ(ddl_attrs_set(&a, "N", "v"), -1);
    nv_list *l = nullptr;
    EXPECT_EQ(ddl_attrs_create(&a, &l), -1);
    ddl_attrs_free(&a);
    EXPECT_EQ(ztsim_nv_live(), base);
    ddl_attrs_init(&a);
    for (int i = 0; i < DDL_ATTRS_MAX; i++) ASSERT_EQ(ddl_attrs_set(&a, "N", "v"), 0);
    ASSERT_EQ(ddl_attrs_create(&a, &l), 0);
    EXPECT_EQ(ztsim_nv_count(l), DDL_ATTRS_MAX);
    nv_free(l);
    ddl_attrs_free(&a);
    EXPECT_EQ(ztsim_nv_live(), base);
}

}  // namespace
