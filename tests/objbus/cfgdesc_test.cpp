// Parser of the configuration description: relations, values, failures, and
// the errors for malformed input.
#include "cfgdesc.h"

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// One description covers each syntax form the first test checks: trailing # comments, quoted text
// with a space, an empty quoted string, hex and negative numbers, a parent named before its object
// is declared, a repeated property name and one line of each failure kind queried.
const char kSmall[] =
    "# two groups\n"
    "object diskgroup dg1\n"
    "    Name wstr dg1\n"
    "    imported bool 1\n"
    "    size u64 -5          # negative allowed for 64-bit\n"
    "    method 2012 nconfig u32 3\n"
    "    method 2012 nlog u32 0x10\n"
    "object volume dg1/v1\n"
    "    parent dg1\n"
    "    Name wstr \"v 1\"\n"
    "object disk dg1/d1\n"
    "    parent dg1\n"
    "    dgname str \"\"\n"
    "object subdisk dg1/sd1\n"
    "    parent dg1/p1       # forward reference\n"
    "    parent dg1/d1\n"
    "    usage bits32 2\n"
    "    usage bits32 3      # a repeated name replaces\n"
    "object plex dg1/p1\n"
    "    parent dg1/v1\n"
    "fail list plex 0x81000001\n"
    "fail children dg1 volume 7\n"
    "fail properties dg1/d1 8\n"
    "fail method dg1 2012 9\n"
    "fail method * 3028 10\n"
    "fail create-database 0x81000054\n";

TEST(CfgDesc, ParsesObjectsRelationsAndFailures) {
    cfgdesc::Description d;
    std::string err;
    ASSERT_TRUE(cfgdesc::load_text(kSmall, "small.cfg", &d, &err)) << err;
    ASSERT_EQ(d.objects.size(), 5u);
    const cfgdesc::Object* dg = d.find("dg1");
    ASSERT_NE(dg, nullptr);
    // children in file order of the children: volume, disk (the subdisk's parent is the plex)
    ASSERT_EQ(dg->children.size(), 2u);
    EXPECT_EQ(d.objects[dg->children[0]].id, "dg1/v1");
    EXPECT_EQ(d.objects[dg->children[1]].id, "dg1/d1");
    // The u64 value -5 is kept as its 64-bit two's complement, the value uint64_t(-5) yields; the
    // bad-input table shows a u32 rejects a negative.
    EXPECT_EQ(dg->find("size")->num, uint64_t(-5));
    EXPECT_EQ(dg->find("Name")->type, cfgdesc::kWstr);
    ASSERT_NE(dg->method(2012), nullptr);
    // Both method 2012 lines collect into one output list in file order, so out[1] is nlog, whose
    // 0x10 reads as 16.
    EXPECT_EQ(dg->method(2012)->out.size(), 2u);
    EXPECT_EQ(dg->method(2012)->out[1].num, 16u);
    const cfgdesc::Object* sd = d.find("dg1/sd1");
    // Parents keep the order of the parent lines, so the forward reference to p1 comes first
    // although p1 is declared after sd1.
    ASSERT_EQ(sd->parents.size(), 2u);
    EXPECT_EQ(d.objects[sd->parents[0]].id, "dg1/p1");
    // The second usage line replaced the first instead of adding a property, leaving one entry
    // with the later value 3.
    EXPECT_EQ(sd->props.size(), 1u);
    EXPECT_EQ(sd->find("usage")->num, 3u);
    EXPECT_EQ(d.find("dg1/v1")->find("Name")->text, "v 1");
    // An empty quoted string is valid text, unlike an empty quoted number in the table below.
    EXPECT_EQ(d.find("dg1/d1")->find("dgname")->text, "");
    EXPECT_EQ(d.of_class("volume")->size(), 1u);
    EXPECT_EQ(d.of_class("nothing"), nullptr);
    EXPECT_EQ(d.list_failure("plex"), 0x81000001u);
    EXPECT_EQ(d.list_failure("disk"), 0u);
    // by_id maps an object id to its index in objects, the form the failure queries take.
    uint32_t dgi = d.by_id.at("dg1");
    EXPECT_EQ(d.relation_failure(dgi, cfgdesc::ObjFailure::kChildren, "volume"), 7u);
    EXPECT_EQ(d.relation_failure(dgi, cfgdesc::ObjFailure::kChildren, "disk"), 0u);
    EXPECT_EQ(d.properties_failure(d.by_id.at("dg1/d1")), 8u);
    // dg1 matches its own line; the wildcard line serves method 3028 on any object, while v1 with
    // 2012 matches no line and gives 0.
    EXPECT_EQ(d.method_failure(dgi, 2012), 9u);
    EXPECT_EQ(d.method_failure(d.by_id.at("dg1/v1"), 3028), 10u);
    EXPECT_EQ(d.method_failure(d.by_id.at("dg1/v1"), 2012), 0u);
    EXPECT_TRUE(d.has_fail_create_database);
    EXPECT_EQ(d.fail_create_database, 0x81000054u);
    EXPECT_FALSE(d.has_fail_register_client);
}

// error holds only the expected start of the message; name labels a failing case.
struct BadCase {
    const char* name;
    std::string text;
    const char* error;
};

TEST(CfgDesc, MalformedInputNamesFileAndLine) {
    // Each message begins with the file name handed to load_text and the line number counted from
    // 1. The long text case shows 1100 bytes fit in a line but not in a word, the long id case
    // checks only the first four characters of the id, and the NUL case is built with an explicit
    // length so the byte stays in the text.
    const BadCase cases[] = {
        {"property before object", "Name wstr x\n", "t.cfg:1: property or relation before the first object"},
        {"object arity", "object disk\n", "t.cfg:1: expected: object CLASS ID"},
        {"duplicate id", "object disk a\nobject disk a\n", "t.cfg:2: duplicate object id: a"},
        {"unknown type", "object disk a\n x float 1\n", "t.cfg:2: unknown property type: float"},
        {"bad number", "object disk a\n x u32 12z\n", "t.cfg:2: bad number: 12z"},
        {"u32 overflow", "object disk a\n x u32 4294967296\n", "t.cfg:2: number out of range: 4294967296"},
        {"u64 overflow", "object disk a\n x u64 18446744073709551616\n",
         "t.cfg:2: number out of range: 18446744073709551616"},
        {"negative u32", "object disk a\n x u32 -1\n", "t.cfg:2: negative number not allowed: -1"},
        {"bool range", "object disk a\n x bool 256\n", "t.cfg:2: number out of range: 256"},
        {"empty number", "object disk a\n x u32 \"\"\n", "t.cfg:2: number expected"},
        {"hex without digits", "object disk a\n x u32 0x\n", "t.cfg:2: number expected: 0x"},
        {"missing value", "object disk a\n x u32\n", "t.cfg:2: expected: NAME TYPE VALUE"},
        {"unclosed quote", "object disk a\n x str \"abc\n", "t.cfg:2: missing closing quote"},
        {"bad escape", "object disk a\n x str \"a\\qb\"\n", "t.cfg:2: unknown escape in quoted text"},
        {"quote in word", "object disk a\n x str ab\"c\n", "t.cfg:2: quote inside a word"},
        {"bad utf8", "object disk a\n x wstr \xff\xfe\n", "t.cfg:2: wide text is not valid UTF-8"},
        {"overlong utf8", "object disk a\n x wstr \xc0\xaf\n", "t.cfg:2: wide text is not valid UTF-8"},
        {"unknown parent", "object disk a\n parent b\n", "t.cfg:2: unknown object id: b"},
        {"self parent", "object disk a\n parent a\n", "t.cfg:2: object is its own parent: a"},
        {"parent twice", "object disk a\nobject disk b\n parent a\n parent a\n", "t.cfg:4: parent given twice: a"},
        {"fail unknown kind", "fail everything 1\n", "t.cfg:1: unknown failure kind: everything"},
        {"fail unknown object", "fail properties nobody 1\n", "t.cfg:1: unknown object id: nobody"},
        {"fail status range", "fail register-client 0x100000000\n",
         "t.cfg:1: number out of range: 0x100000000"},
        {"long line", "object disk a\n x str " + std::string(5000, 'y') + "\n", "t.cfg:2: line too long"},
        {"long text", "object disk a\n x str " + std::string(1100, 'y') + "\n", "t.cfg:2: word too long"},
        {"long id", "object disk " + std::string(300, 'i') + "\n", "t.cfg:1: bad object id: iiii"},
        {"nul byte", std::string("object disk a\n x str a\0b\n", 24), "t.cfg:2: NUL byte in line"},
        {"format text kept inert", "object disk %s%n\n x u32 %n\n", "t.cfg:2: bad number: %n"},
    };
    for (const BadCase& c : cases) {
        cfgdesc::Description d;
        std::string err;
        EXPECT_FALSE(cfgdesc::load_text(c.text, "t.cfg", &d, &err)) << c.name;
        // compare over strlen(c.error) characters gives 0 only when err starts with the expected
        // text, so any detail after it is ignored.
        EXPECT_EQ(err.compare(0, strlen(c.error), c.error), 0) << c.name << ": " << err;
    }
}

// The sample is read from the source tree and must hold five diskgroups, one of them bigdg with at
// least 250 disk and 100 volume children.
TEST(CfgDesc, BundledSampleLoads) {
    cfgdesc::Description d;
    std::string err;
    ASSERT_TRUE(cfgdesc::load_file(zt_test::source_path("platform/cfgdesc/sample.cfg"), &d, &err)) << err;
    ASSERT_NE(d.of_class("diskgroup"), nullptr);
    EXPECT_EQ(d.of_class("diskgroup")->size(), 5u);
    const cfgdesc::Object* big = d.find("bigdg");
    ASSERT_NE(big, nullptr);
    size_t disks = 0, vols = 0;
    for (uint32_t c : big->children) {
        disks += d.objects[c].cls == "disk";
        vols += d.objects[c].cls == "volume";
    }
    EXPECT_GE(disks, 250u);
    EXPECT_GE(vols, 100u);
    ASSERT_NE(d.find("sandg"), nullptr);
    EXPECT_EQ(d.find("sandg")->find("sanflag")->num, 1u);
    EXPECT_EQ(d.find("olddg")->find("imported")->num, 0u);
}

TEST(CfgDesc, MissingFileIsAnError) {
    cfgdesc::Description d;
    std::string err;
    EXPECT_FALSE(cfgdesc::load_file("/nonexistent/x.cfg", &d, &err));
    // The message is the path, then cannot open, then the system's text for the failed open.
    EXPECT_EQ(err, "/nonexistent/x.cfg: cannot open: No such file or directory");
}

}  // namespace
