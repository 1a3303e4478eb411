// The A5000 plug-in's diagnostic map dump, built from the plug-in's source
// so that its hidden functions can be called: the hooks take and free the
// map, and the dump writes it through the message service.
#include <gtest/gtest.h>

#include <string>

#include "ztsim.h"

void a5kinit();
void a5kfini();
void print_a5k_map();

namespace {

std::string messages() {
    std::string all;
    for (int i = 0; i < ztsim_msg_count(); i++) {
        int call = 0, flag = 0, num = -1;
        all += ztsim_msg(i, &call, &flag, &num);
        EXPECT_EQ(call, ZTSIM_CALL_DDLMSG);
        EXPECT_EQ(flag, 0x70000);
        EXPECT_EQ(num, 0);
    }
    ztsim_msg_clear();
    return all;
}

TEST(SenaMap, DumpOfTwoEnclosures) {
    ztsim_reset();
    char err[256];
    const char fix[] =
        "enclosure 5080020000012345\n"
        "disk 2000002037123456 0x00800100\n"
        "disk 2000002037123457 0x00800108\n"
        "enclosure 508002000001abcd\n"
        "disk 20000020371abcde 0x1234abcd\n";
    ASSERT_EQ(ztsim_parse_fixture(fix, sizeof fix - 1, "map", err, sizeof err), 0) << err;
    a5kfini();
    a5kinit();
    print_a5k_map();
    EXPECT_EQ(messages(),
              "\nMap of SENA devices connected with the system :\n\n"
              "enclr WWN : 5080020000012345,\tnum_of_devs : 2\n"
              "LUN # 0 WWN : 2000002037123456,\tdev_t : 0x800100\n"
              "LUN # 1 WWN : 2000002037123457,\tdev_t : 0x800108\n"
              "\n"
              "enclr WWN : 508002000001abcd,\tnum_of_devs : 1\n"
              "LUN # 0 WWN : 20000020371abcde,\tdev_t : 0x1234abcd\n"
              "\n");
    a5kfini();
    print_a5k_map();
    EXPECT_EQ(messages(), "");
}

TEST(SenaMap, EmptyMapPrintsNothing) {
    ztsim_reset();
    a5kfini();
    a5kinit();
    print_a5k_map();
    EXPECT_EQ(messages(), "");
    a5kfini();
}

}  // namespace
