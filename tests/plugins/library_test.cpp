// Every plug-in built by zt_add_plugin: it exports only the contract's two
// functions, carries the deliverables' run path, needs the SCSI library, and
// leaves the process when it is unloaded.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdio.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ztdiscovery.h"

namespace {

// Splits ZT_PLUGIN_FILES on ':' and skips empty pieces, so a leading, trailing or doubled colon
// adds no entry. An empty list would let the loops below pass without checking anything, which is
// why TheRealOnesAreBuilt asks for two names by hand.
std::vector<std::string> plugins() {
    std::vector<std::string> v;
    std::stringstream ss(ZT_PLUGIN_FILES);
    std::string p;
    while (std::getline(ss, p, ':'))
        if (!p.empty()) v.push_back(p);
    return v;
}

// Runs cmd through the shell and returns everything it wrote to standard output; the exit status
// is dropped by pclose. When popen fails the result is empty, so the caller's comparison fails
// instead of the test crashing.
std::string command_output(const std::string &cmd) {
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

TEST(PluginLibraries, TheRealOnesAreBuilt) {
    std::set<std::string> names;
    // Keeps the file name after the last '/'; a path with no '/' makes rfind return npos, and npos
    // + 1 wraps to 0, so the whole string is kept.
    for (auto &p : plugins()) names.insert(p.substr(p.rfind('/') + 1));
    EXPECT_EQ(names.count("libztpurple.so"), 1u);
    EXPECT_EQ(names.count("libztlsiinf.so"), 1u);
}

TEST(PluginLibraries, OnlyTheContractIsExported) {
    for (auto &p : plugins()) {
        SCOPED_TRACE(p);
        // nm prints address, type and name; awk keeps the third column, and sort fixes the order
        // so the exact comparison fails on any extra or missing export.
        std::string syms = command_output("nm -D --defined-only '" + p + "' | awk '{print $3}' | sort");
        EXPECT_EQ(syms, "claim_device\nvendor_info\n");
    }
}

TEST(PluginLibraries, RunPathAndScsiLibrary) {
    for (auto &p : plugins()) {
        SCOPED_TRACE(p);
        std::string dyn = command_output("readelf -d '" + p + "'");
        EXPECT_NE(dyn.find("path: [/etc/lib:/etc/zt/slib]"), std::string::npos) << dyn;
        EXPECT_NE(dyn.find("Shared library: [libztscsi.so]"), std::string::npos) << dyn;
        // No unique symbols, which would keep the library loaded.
        std::string unique = command_output("readelf -sW '" + p + "' | grep -c UNIQUE");
        EXPECT_EQ(unique, "0\n");
    }
}

TEST(PluginLibraries, LoadAndUnloadLeaveNothingMapped) {
    for (auto &p : plugins()) {
        SCOPED_TRACE(p);
        // Two rounds, so a load that follows an unload of the same library is checked too.
        for (int round = 0; round < 2; round++) {
            ztddl_plugin pl;
            char err[1200] = "";
            ASSERT_EQ(ztddl_load(p.c_str(), &pl, err, sizeof err), 0) << err;
            void *info = nullptr;
            pl.vendor_info(&info);
            EXPECT_NE(info, nullptr);
            // Only the list form is freed here, with nv_free.
            if (ztddl_info_form(info) == ZTDDL_INFO_LIST) nv_free(static_cast<nv_list *>(info));
            EXPECT_EQ(ztddl_unload(&pl), 0);
            // With RTLD_NOLOAD, dlopen returns null only when the library is not already in the
            // process, which shows the unload really removed it.
            EXPECT_EQ(dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        }
    }
}

}  // namespace
