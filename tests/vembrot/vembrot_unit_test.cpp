// Pieces of vembrot64 whose results the command cannot show apart: the ELF
// class test (0 and -1 both go live) and the count reading (every refused
// value prints the same usage text).
#include <gtest/gtest.h>
#include <limits.h>

#include "sandbox.h"
#include "vembrot.h"

namespace {

// A hand-made 52-byte header stands in for a 32-bit i386 executable. Every path that is not a
// readable ELF file, including directories and missing paths, must give -1, while 1 and 0 tell the
// two classes apart.
TEST(Vembrot, ElfClassOfAFile) {
    zt_test::Sandbox sb;
    // Seven identification bytes: the magic, then class 1 (32-bit), little-endian data and version
    // 1. The append pads them with zeros to the 52 bytes of a 32-bit header.
    std::string elf32("\x7f" "ELF\x01\x01\x01", 7);
    elf32.append(52 - elf32.size(), '\0');
    elf32[16] = 2;   // executable
    elf32[18] = 3;   // i386
    elf32[20] = 1;   // version
    elf32[40] = 52;  // header size
    sb.write_file("/etc/zt/elf32", elf32);
    sb.write_file("/etc/zt/text", "#!/bin/sh\n");
    sb.write_file("/etc/zt/empty", "");
    sb.write_file("/etc/zt/short", "\x7f" "ELF");
    struct Row {
        const char* name;
        std::string path;
        int want;
    } rows[] = {
        {"the 64-bit program itself", zt_test::bin_path("vembrot64"), 1},
        {"32-bit ELF header", sb.host_path("/etc/zt/elf32"), 0},
        {"text file", sb.host_path("/etc/zt/text"), -1},
        {"empty file", sb.host_path("/etc/zt/empty"), -1},
        {"truncated ELF magic", sb.host_path("/etc/zt/short"), -1},
        {"directory", sb.host_path("/etc/zt"), -1},
        {"missing", sb.host_path("/etc/zt/none"), -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(is_objfile_64bit(r.path.c_str()), r.want);
    }
}

// The rows pin atoi-style reading. Leading blanks and one sign are accepted, reading stops at the
// first non-digit, and no digits gives 0. A value past the range of long is held at LONG_MAX, or
// at -LONG_MAX when negative.
TEST(Vembrot, CountReadLikeAtoiWithoutOverflow) {
    struct Row {
        const char* in;
        long want;
    } rows[] = {
        {"10", 10},
        {"  \t7", 7},
        {"+5", 5},
        {"-3", -3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"16777215", 16777215},
        {"16777216", 16777216},
        {"9223372036854775807", LONG_MAX},
        {"9223372036854775808", LONG_MAX},
        {"99999999999999999999999999", LONG_MAX},
        {"-99999999999999999999999999", -LONG_MAX},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(vembrt_parse_count(r.in), r.want);
    }
}

}  // namespace
