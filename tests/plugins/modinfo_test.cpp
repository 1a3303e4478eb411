// The module information walk over a module list in the kernel's text form.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ztmodinfo.h"

namespace {

// One module as the walk records it: its name and its state bits.
struct Mod {
    std::string name;
    unsigned state;
};

// The state expected for a Live module and for a line with no state word.
const unsigned kBoth = ZT_MOD_LOADED | ZT_MOD_INSTALLED;

// Walks the whole list the way a caller does, checking the ids on the way.
std::vector<Mod> walk() {
    std::vector<Mod> out;
    zt_modinfo mi;
    // The walk starts at ZT_MODINFO_FIRST and passes back each id it is given; the ids must run 1,
    // 2, 3 in list order.
    int id = ZT_MODINFO_FIRST;
    while (zt_modinfo_next(id, &mi) == 0) {
        EXPECT_EQ(mi.id, int(out.size()) + 1);
        out.push_back({mi.name, mi.state});
        id = mi.id;
        // Stops after 101 entries, so a walk that never ends fails the size check instead of
        // hanging.
        if (out.size() > 100) break;
    }
    return out;
}

// Each test gets an empty temporary file whose path goes into ZTSIM_MODULES, where the module walk
// reads its list. mkstemp's descriptor is closed at once because only the path is needed. TearDown
// clears the variable and deletes the file.
class ModinfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ztmodinfo.XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
        setenv("ZTSIM_MODULES", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZTSIM_MODULES");
        unlink(path_.c_str());
    }
    // Mode "w" truncates the file, so each case replaces the previous case's text instead of
    // adding to it.
    void write(const std::string &text) {
        FILE *f = fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string path_;
};

TEST_F(ModinfoTest, StatesAndOrder) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<Mod> want;
    } cases[] = {
        {"live, loading, unloading and no state word",
         "sd_mod 61440 4 - Live 0x0000000000000000\n"
         "atf 65536 0 - Loading 0x0000000000000000\n"
         "old 4096 0 - Unloading 0x0\n"
         "bare\n",
         {{"sd_mod", kBoth}, {"atf", ZT_MOD_LOADED}, {"old", ZT_MOD_LOADED}, {"bare", kBoth}}},
        {"blank lines are not modules, tabs separate words",
         "\n   \nfirst\t1\t0\t-\tLive\t0x0\n\nsecond 1 0 - Live 0x0",
         {{"first", kBoth}, {"second", kBoth}}},
        {"an unknown state word leaves the module installed", "odd 1 0 - Weird 0x0\n", {{"odd", kBoth}}},
        {"a long name is cut to fit",
         std::string(100, 'm') + " 1 0 - Live 0x0\n",
         {{std::string(ZT_MODNAME_LEN - 1, 'm'), kBoth}}},
        {"an empty list", "", {}},
    };
    // For example, "old 4096 0 - Unloading 0x0" must give only ZT_MOD_LOADED, while "bare" with no
    // other words gives both bits.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        auto got = walk();
        // ASSERT stops the case on a size mismatch, so the loop below never indexes past either
        // vector.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, c.want[i].name) << i;
            EXPECT_EQ(got[i].state, c.want[i].state) << i;
        }
    }
}

TEST_F(ModinfoTest, EndsAndFailures) {
    write("a 1 0 - Live 0x0\nb 1 0 - Live 0x0\n");
    zt_modinfo mi;
    // A marker value shows whether a failing call writes to the output.
    mi.id = 77;
    EXPECT_EQ(zt_modinfo_next(2, &mi), -1);  // past the last
    EXPECT_EQ(mi.id, 77);                     // untouched at the end
    EXPECT_EQ(zt_modinfo_next(INT_MAX, &mi), -1);
    // INT_MIN behaves like ZT_MODINFO_FIRST and returns the first module, "a".
    EXPECT_EQ(zt_modinfo_next(INT_MIN, &mi), 0);  // any negative id starts the walk
    EXPECT_STREQ(mi.name, "a");
    // A null output pointer is refused with -1.
    EXPECT_EQ(zt_modinfo_next(1, nullptr), -1);
    unlink(path_.c_str());
    EXPECT_EQ(zt_modinfo_next(ZT_MODINFO_FIRST, &mi), -1);  // no list: nothing to walk
    // Not a regular file: nothing to walk either, and no waiting on a FIFO
    // that no writer opens.
    struct {
        const char *name;
        int (*make)(const char *);
    } const kinds[] = {
        {"a FIFO", [](const char *p) { return mkfifo(p, 0644); }},
        {"a directory", [](const char *p) { return mkdir(p, 0755); }},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.make(path_.c_str()), 0);
        // If opening the FIFO blocks, SIGALRM's default action ends the process after 20 seconds,
        // so the run fails instead of hanging; alarm(0) cancels the timer once the call returns.
        alarm(20);
        EXPECT_EQ(zt_modinfo_next(ZT_MODINFO_FIRST, &mi), -1);
        alarm(0);
        // remove deletes both a FIFO and an empty directory, which frees the path for the next
        // kind.
        EXPECT_EQ(remove(path_.c_str()), 0);
    }
}

}  // namespace
