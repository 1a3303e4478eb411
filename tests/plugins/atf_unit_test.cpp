// Inner steps of the ATF plug-in that a claim through the probe cannot reach
// on its own: the made-up LUN identifier when the device link cannot be read
// (a claim reads the same link just before), and the link reading itself.
// The plug-in's source is built into this test; links live in a temporary
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ztsim.h"

#include "ddlatf.cpp"

namespace {

class AtfSteps : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ztatfunit.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ztsim_reset();
    }
    void TearDown() override {
        atf_fini();
        ztsim_reset();
        std::string cmd = "rm -rf -- '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // A device whose name is a link in the temporary directory.
    ddl_device *device(const std::string &name, const std::string &target) {
        std::string path = dir_ + "/" + name;
        if (!target.empty()) {
            EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
        }
        int i = ztsim_add_device(path.c_str());
        EXPECT_GE(i, 0);
        return ztsim_device(i);
    }
    std::string dir_;
};

TEST_F(AtfSteps, MadeUpIdentifier) {
    struct Case {
        const char *name;
        std::string target;  // "" for no link
        int rc;
        const char *lun;
        std::string msg;  // with the device's or target's text as %s
    } cases[] = {
        {"text after the last ',' before the last ':'", "../../devices/pseudo/atf@0/atf@2,3,17:c,raw", 0, "17", ""},
        {"an identifier longer than its buffer is cut",
         "../../devices/pseudo/atf@0/atf@2," + std::string(40, '7') + ":c", 0, "77777777777777777777777777777777", ""},
        {"no link", "", -1, "", "ATF get_lun_id: readlink() fails for \t\t\t%D with error No such file or directory"},
        {"a target filling the buffer counts as cut", std::string(1024, 'a'), -1, "",
         "ATF get_lun_id: readlink() fails for \t\t\t%D with error File name too long"},
        {"a target one byte shorter is read whole", std::string(1023, 'b'), -1, "",
         "ATF get_lun_id: `:' missing in " + std::string(1023, 'b')},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ddl_device *dev = device("c1t" + std::to_string(k++) + "d0s2", c.target);
        char lun[DDL_SERIAL_LEN];
        strcpy(lun, "unchanged");
        unsigned char type = 9;
        EXPECT_EQ(fake_lun_id(dev, &type, lun), c.rc);
        if (c.rc == 0) {
            EXPECT_STREQ(lun, c.lun);
            EXPECT_EQ(type, 0);
        }
        std::string want = c.msg;
        auto at = want.find("%D");
        if (at != std::string::npos) want.replace(at, 2, dev->name);
        std::string got;
        for (int i = 0; i < ztsim_msg_count(); i++) got += ztsim_msg(i, nullptr, nullptr, nullptr);
        ztsim_msg_clear();
        EXPECT_EQ(got, want);
    }
}

// Remembered names: a path is seen when a remembered name begins with it.
TEST_F(AtfSteps, PathsAlreadySeen) {
    ddl_device *a = device("c2t0d0s2", "");
    ddl_device *shorter = device("c2t0d0s", "");
    ddl_device *longer = device("c2t0d0s22", "");
    ddl_device *other = device("c3t0d0s2", "");
    EXPECT_EQ(check_if_present(a), 0);
    EXPECT_EQ(check_if_present(a), 1);
    EXPECT_EQ(check_if_present(shorter), 1);
    EXPECT_EQ(check_if_present(longer), 0);  // now remembered too
    EXPECT_EQ(check_if_present(longer), 1);
    EXPECT_EQ(check_if_present(other), 0);
    int n = 0;
    for (dev_node *d = dev_list; d; d = d->next) n++;
    EXPECT_EQ(n, 3);
    atf_fini();
    EXPECT_EQ(dev_list, nullptr);
    EXPECT_EQ(check_if_present(a), 0);  // forgotten at unload
}

}  // namespace
