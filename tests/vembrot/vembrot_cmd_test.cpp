// vembrot64 run as a user runs it, in the sandbox: exact standard output,
// standard error and exit status for each command line of the table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "devzt_testenv.h"
#include "sandbox.h"
#include "trace_fixture.h"

using namespace vembrot_test;
using zt_test::Sandbox;

namespace {

// Paths inside the sandbox for the -k rows. SYM also appears in the expected symbol-error text.
const char SYM[] = "/etc/zt/crash/unix.0";
const char CORE[] = "/etc/zt/crash/vmcore.0";

// A character device at a path of the sandbox's /dev/zt: a link to the
// host's /dev/null, which opens and answers no ioctl.
void char_device(const Sandbox& sb, const char* path) {
    ASSERT_EQ(symlink("/dev/null", sb.host_path(path).c_str()), 0) << path;
}

// The tool reports the zone error when this device is absent, a FIFO or a plain file, so most rows
// prepare it first.
void global_zone(const Sandbox& sb) { char_device(sb, "/dev/zt/config"); }

// A FIFO that no writer ever opens.
void fifo(const Sandbox& sb, const char* path) { ASSERT_EQ(mkfifo(sb.host_path(path).c_str(), 0644), 0) << path; }

// An ASSERT that fails here returns only from this helper; the row still runs and its own
// expectations fail as well.
void put_image(const Sandbox& sb, const Image& img, const std::set<std::string>& missing = {}) {
    global_zone(sb);
    sb.mkdir_p("/etc/zt/crash");
    ASSERT_EQ(write_symfile(sb.host_path(SYM), missing), "");
    ASSERT_EQ(write_dump(sb.host_path(CORE), img), "");
}

// Has the helper signature image_but takes, so a directory can replace a file.
void directory(const Sandbox& sb, const char* path) { sb.mkdir_p(path); }

// A good image whose file at path is replaced by what make puts there.
void image_but(const Sandbox& sb, const char* path, void (*make)(const Sandbox&, const char*)) {
    // Starts from a two-record image that would succeed, so the only fault is the replaced file.
    put_image(sb, ring_of(2));
    sb.remove(path);
    make(sb, path);
}

// A dump built by hand, beside a good symbol file.
void put_raw_dump(const Sandbox& sb, const std::string& bytes) {
    global_zone(sb);
    sb.mkdir_p("/etc/zt/crash");
    ASSERT_EQ(write_symfile(sb.host_path(SYM)), "");
    sb.write_file(CORE, bytes);
}

const char DEVSIM[] = "/etc/zt/devsim";

// The simulated driver's ring: n sample records; extra state files as given.
void put_live_ring(const Sandbox& sb, int n) {
    // With n = 0, no info.trace is written, and the row expects "Got 0".
    global_zone(sb);
    sb.mkdir_p(DEVSIM);
    std::string ring;
    for (int i = 0; i < n; i++) ring += encode(sample(i));
    if (n) sb.write_file(std::string(DEVSIM) + "/info.trace", ring);
}

// A file whose ELF class is 32-bit: an ELF header and nothing else.
std::string elf32_header() {
    // Seven bytes, plus nine zeros, fill the 16-byte ident; the 8 bytes of `rest` take it to 24;
    // padding brings it to 52.
    std::string h("\x7f" "ELF\x01\x01\x01", 7);
    h.append(9, '\0');
    const unsigned char rest[] = {2, 0, 3, 0, 1, 0, 0, 0};  // executable, i386, version 1
    h.append((const char*)rest, sizeof rest);
    h.append(52 - h.size(), '\0');
    h[40] = 52;  // e_ehsize
    return h;
}

// A header with no entries follows it. Appending one 24-byte entry makes a 40-byte file.
std::string dump_header(uint32_t version, uint32_t nsegs) {
    std::string s("ZTKDUMP", 8);
    put_be32(s, version);
    put_be32(s, nsegs);
    return s;
}

// A missing file reads as "", which Table reports as a missing expected file.
std::string expected(const std::string& name) {
    std::ifstream f(zt_test::source_path("tests/vembrot/expected/" + name));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const char USAGE[] = "Usage: vembrot [-d] [-k symfile corefile] count\n";
const char HDR[] = "Time      Dir Type  Comp dg,rid            Cmd Err  SrcDstNod MsgID Size OK\n";

// How the program is started: by its absolute path (the program file opens),
// by its bare name through PATH (it does not open from "/"), or under another
// argv[0] through the shell's exec -a.
const char* const ABSOLUTE = nullptr;
// Case::argv0 holds this array's own address, which is why Table can compare it by text.
const char BARE[] = "vembrot64";

struct Case {
    const char* name;
    void (*prep)(const Sandbox&);
    const char* argv0;  // ABSOLUTE, BARE or another name
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;  // exact text, or "@name" for expected/name
    std::string err;
    int status;
    bool device = false;      // run with the device stand-in preloaded
    const char* log = nullptr;  // the stand-in's call log, when checked
    const char* cwd = nullptr;  // working directory (made first), else "/"
};

// A record fixed field by field to pin GOLDEN. nsec 987654321 prints as .98, cut rather than
// rounded. lsec is sec + 3661, one hour, one minute and one second later, so 22:13:20 becomes
// 23:14:21, and lnsec 50000000 prints .05. dg 4, rid0 12 and rid1 3456 print as 4:12.3456.
TraceRec golden_rec() {
    TraceRec r;
    r.flags = 3;  // sent, success
    r.type = 2;
    r.comp = 1;
    r.cmd = 17;
    r.err = 0;
    r.src = 1;
    r.dst = 2;
    r.node = 3;
    r.msgid = 4242;
    r.size = 72;
    r.sec = 1700000000;  // 2023-11-14 22:13:20 UTC
    r.nsec = 987654321;
    r.dg = 4;
    r.rid0 = 12;
    r.rid1 = 3456;
    r.repeat = 5000000000LL;
    r.lsec = 1700003661;
    r.lnsec = 50000000;
    for (int j = 0; j < 24; j++) r.data[j] = (uint8_t)(0xa0 + j);
    return r;
}

const char GOLDEN[] =
    "22:13:20.98 S MReq  DG   4:12.3456         17  0    1  2  3   4242  72   +\n"
    "   data: a0 a1 a2 a3 a4 a5 a6 a7\n"
    "   latest_time: 23:14:21.05   count: 5000000000\n";

// Rows run in order of the tool's steps: usage, zone, live kernel, then post-mortem. Counts from 1
// to 16777215 are taken, and 16777216 is refused. " +10records" reads as 10, as atoi reads it. In
// the live logs, the ioctl size is the count times 128: 10 gives 1280 and 27 gives 3456. -d sets
// dflag=1.
const Case cases[] = {
    // Usage errors.
    {"no operand", global_zone, ABSOLUTE, {}, {}, "", USAGE, 1},
    {"count 0", global_zone, ABSOLUTE, {"0"}, {}, "", USAGE, 1},
    {"negative count", global_zone, ABSOLUTE, {"--", "-5"}, {}, "", USAGE, 1},
    {"non-numeric count", global_zone, ABSOLUTE, {"abc"}, {}, "", USAGE, 1},
    {"count too large for the request", global_zone, ABSOLUTE, {"16777216"}, {}, "", USAGE, 1},
    {"count overflowing a long", global_zone, ABSOLUTE, {"99999999999999999999999"}, {}, "", USAGE, 1},
    {"two counts", global_zone, ABSOLUTE, {"10", "11"}, {}, "", USAGE, 1},
    {"-k with one operand before the count", global_zone, ABSOLUTE, {"-k", SYM, "10"}, {}, "", USAGE, 1},
    {"-k alone", global_zone, ABSOLUTE, {"-k", "10"}, {}, "", USAGE, 1},
    {"unknown option", global_zone, BARE, {"-x", "10"}, {}, "",
     std::string("vembrot64: invalid option -- 'x'\n") + USAGE, 1},
    // The zone test comes before the options.
    {"outside the global zone", nullptr, BARE, {"-x"}, {}, "",
     "ZtVM  ERROR K-5-1-11108  vembrot64 Please execute this operation in global zone\n", 1},
    {"config device is a FIFO", [](const Sandbox& sb) { fifo(sb, "/dev/zt/config"); }, BARE, {"10"}, {}, "",
     "ZtVM  ERROR K-5-1-11108  vembrot64 Please execute this operation in global zone\n", 1},
    {"config device is a plain file", [](const Sandbox& sb) { sb.write_file("/dev/zt/config", ""); }, BARE, {"10"},
     {}, "", "ZtVM  ERROR K-5-1-11108  vembrot64 Please execute this operation in global zone\n", 1},
    // The running kernel from the 64-bit program file itself.
    {"live from a 64-bit program file", global_zone, ABSOLUTE, {"10"}, {}, "",
     "ZtVM  ERROR K-5-1-10871  Cannot run 64-bit version of vembrot on a live kernel\n", 1},
    {"live without the device", global_zone, BARE, {"10"}, {}, "",
     "Cannot open /dev/zt/info: No such file or directory\n", 1},
    {"live on a device without the ioctl",
     [](const Sandbox& sb) {
         global_zone(sb);
         // A /dev/null link opens, so the failure comes at the ioctl, reported with
         // strerror(ENOTTY).
         char_device(sb, "/dev/zt/info");
     },
     BARE, {"-d", "10"}, {}, "", "VOLKMSGTRACE ioctl failed: Inappropriate ioctl for device\n", 1},
    {"live on a FIFO",
     [](const Sandbox& sb) {
         global_zone(sb);
         // Refused with "No such device" rather than waited on; a block would hit the 20-second
         // timeout.
         fifo(sb, "/dev/zt/info");
     },
     BARE, {"10"}, {}, "", "Cannot open /dev/zt/info: No such device\n", 1},
    {"live on a plain file",
     [](const Sandbox& sb) {
         global_zone(sb);
         sb.write_file("/dev/zt/info", "");
     },
     BARE, {"10"}, {}, "", "Cannot open /dev/zt/info: No such device\n", 1},

    // The running kernel through the device stand-in.
    {"live ring of 5 asked for 10 with -d", [](const Sandbox& sb) { put_live_ring(sb, 5); }, BARE, {"-d", "10"}, {},
     "@live5.out", "", 0, true,
     "open /dev/zt/config 0x80900 -> ok\nclose /dev/zt/config\n"
     "open /dev/zt/info 0x80900 -> ok\n"
     "ioctl /dev/zt/info 0x564f4ce3 version=8 reserved=0 dflag=1 size=1280 -> 0\n"
     "close /dev/zt/info\n"},
    {"live ring of 40 asked for 27", [](const Sandbox& sb) { put_live_ring(sb, 40); }, BARE, {"27"}, {},
     "@live27.out", "", 0, true,
     "open /dev/zt/config 0x80900 -> ok\nclose /dev/zt/config\n"
     "open /dev/zt/info 0x80900 -> ok\n"
     "ioctl /dev/zt/info 0x564f4ce3 version=8 reserved=0 dflag=0 size=3456 -> 0\n"
     "close /dev/zt/info\n"},
    {"live empty ring", [](const Sandbox& sb) { put_live_ring(sb, 0); }, BARE, {"3"}, {},
     std::string("Asked for 3, Got 0\n") + HDR, "", 0, true},
    {"live driver reporting more than the buffer",
     [](const Sandbox& sb) {
         put_live_ring(sb, 5);
         // The driver claims far more bytes than were written, yet only the one record asked for
         // is printed.
         sb.write_file(std::string(DEVSIM) + "/info.trace_bytes", "4294967295");
     },
     BARE, {"1"}, {}, std::string("Asked for 1, Got 1\n") + HDR +
         "22:13:20.00 R NReq  Clus 0:0.100           0   0    0  1  0   1000  64   -\n"
         "   data:\n"
         "   latest_time: 22:13:23.99   count: 0\n",
     "", 0, true},
    {"live driver reporting part of a record",
     [](const Sandbox& sb) {
         put_live_ring(sb, 5);
         // 300 bytes cover two whole 128-byte records and 44 bytes of a third.
         sb.write_file(std::string(DEVSIM) + "/info.trace_bytes", "300");
     },
     BARE, {"10"}, {}, "@live5_2.out", "", 0, true},
    {"live open refused",
     [](const Sandbox& sb) {
         put_live_ring(sb, 5);
         // The errno given in the fault line reaches stderr as its strerror text.
         sb.write_file(std::string(DEVSIM) + "/faults", "open /dev/zt/info 13\n");
     },
     BARE, {"10"}, {}, "", "Cannot open /dev/zt/info: Permission denied\n", 1, true},
    {"live ioctl failing",
     [](const Sandbox& sb) {
         put_live_ring(sb, 5);
         sb.write_file(std::string(DEVSIM) + "/faults", "ioctl /dev/zt/info * 5\n");
     },
     BARE, {"10"}, {}, "", "VOLKMSGTRACE ioctl failed: Input/output error\n", 1, true},
    {"live under a missing program path", [](const Sandbox& sb) { put_live_ring(sb, 1); }, "/no/such/vembrot64",
     {"1"}, {}, std::string("Asked for 1, Got 1\n") + HDR +
         "22:13:20.00 R NReq  Clus 0:0.100           0   0    0  1  0   1000  64   -\n"
         "   data:\n"
         "   latest_time: 22:13:23.99   count: 0\n",
     "", 0, true},
    {"live under a program path that is not ELF",
     [](const Sandbox& sb) {
         put_live_ring(sb, 0);
         // A program file that is not ELF does not stop the live read.
         sb.write_file("/etc/zt/vembrot", "#!/bin/sh\n");
     },
     "/etc/zt/vembrot", {"1"}, {}, std::string("Asked for 1, Got 0\n") + HDR, "", 0, true},
    {"live under a 32-bit program file",
     [](const Sandbox& sb) {
         put_live_ring(sb, 0);
         // A 32-bit program file is let through to the live read, unlike the 64-bit ones.
         sb.write_file("/etc/zt/vembrot32", elf32_header());
     },
     "/etc/zt/vembrot32", {"1"}, {}, std::string("Asked for 1, Got 0\n") + HDR, "", 0, true},
    {"live refused under another 64-bit program file", [](const Sandbox& sb) { put_live_ring(sb, 1); }, "/bin/sh",
     {"1"}, {}, "", "ZtVM  ERROR K-5-1-10871  Cannot run 64-bit version of vembrot on a live kernel\n", 1, true,
     "open /dev/zt/config 0x80900 -> ok\nclose /dev/zt/config\n"},
    {"live by a bare name with a FIFO of that name in the working directory",
     [](const Sandbox& sb) {
         put_live_ring(sb, 1);
         sb.mkdir_p("/etc/zt/work");
         // The bare name is found through PATH, so the row passes only if the tool never blocks on
         // this FIFO in its working directory.
         fifo(sb, "/etc/zt/work/vembrot64");
     },
     BARE, {"1"}, {}, std::string("Asked for 1, Got 1\n") + HDR +
         "22:13:20.00 R NReq  Clus 0:0.100           0   0    0  1  0   1000  64   -\n"
         "   data:\n"
         "   latest_time: 22:13:23.99   count: 0\n",
     "", 0, true, nullptr, "/etc/zt/work"},

    // Post-mortem: the ring and its table.
    {"ring of 40 asked for 100", [](const Sandbox& sb) { put_image(sb, ring_of(40, 13, 2)); }, ABSOLUTE,
     {"-k", SYM, CORE, "100"}, {}, "@ring40.out", "", 0},
    {"ring of 40 asked for 10", [](const Sandbox& sb) { put_image(sb, ring_of(40, 13, 2)); }, ABSOLUTE,
     {"-d", "-k", SYM, CORE, "10"}, {}, "@ring40_10.out", "", 0},
    {"count read as atoi reads it", [](const Sandbox& sb) { put_image(sb, ring_of(40, 13, 2)); }, ABSOLUTE,
     {"-k", SYM, CORE, " +10records"}, {}, "@ring40_10.out", "", 0},
    {"largest count", [](const Sandbox& sb) { put_image(sb, ring_of(40, 13, 2)); }, ABSOLUTE,
     {"-k", SYM, CORE, "16777215"}, {}, "@ring40.out", "", 0},
    {"golden line under UTC",
     [](const Sandbox& sb) {
         Image img;
         img.count = 1;
         // curr and start stay at -1, so no pointer lines are printed.
         img.recs = {golden_rec()};
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "1"}, {}, std::string("Trace buffer size: 1 entries\n") + HDR + GOLDEN, "", 0},
    {"golden line nine hours east",
     [](const Sandbox& sb) {
         Image img;
         img.count = 1;
         // With both indexes at 0, the "Current record pointer" and "Starting record pointer"
         // lines come before record 0. Under TZ=JST-9, both times shift by nine hours.
         img.curr = 0;
         img.start = 0;
         img.recs = {golden_rec()};
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "1"}, {"TZ=JST-9"},
     std::string("Trace buffer size: 1 entries\n") + HDR +
         "Current record pointer\nStarting record pointer\n"
         "07:13:20.98 S MReq  DG   4:12.3456         17  0    1  2  3   4242  72   +\n"
         "   data: a0 a1 a2 a3 a4 a5 a6 a7\n"
         "   latest_time: 08:14:21.05   count: 5000000000\n",
     "", 0},
    {"edge values of every field",
     [](const Sandbox& sb) {
         TraceRec r;
         r.flags = 0xfc;  // neither sent nor success
         r.type = 255;
         r.comp = 255;
         r.cmd = r.err = r.src = r.dst = r.node = 255;
         r.msgid = -1;
         r.size = 2147483647;
         r.sec = INT64_MAX;  // no calendar time
         r.nsec = -10000000;
         r.dg = r.rid0 = r.rid1 = 4294967295u;
         r.repeat = -1;
         r.lsec = 0;
         r.lnsec = 0;
         for (int j = 0; j < 24; j++) r.data[j] = (uint8_t)(255 - j);
         Image img;
         img.count = 1;
         img.recs = {r};
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "5"}, {},
     std::string("Trace buffer size: 1 entries\n") + HDR +
         "??:??:??.-1 R #typ  #com 4294967295:4294967295.4294967295 255 255  255 255 255  -1    2147483647 -\n"
         "   data: ff fe fd fc fb fa f9 f8 f7 f6 f5 f4 f3 f2 f1 f0 ef ee ed ec eb ea e9 e8\n"
         "   latest_time: 00:00:00.00   count: -1\n",
     "", 0},
    {"negative ring count holds no records",
     [](const Sandbox& sb) {
         Image img = ring_of(3, 0, 0);
         // Three records are in the dump, but a negative count prints the size line and header
         // with no records.
         img.count = -7;
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, std::string("Trace buffer size: -7 entries\n") + HDR, "", 0},
    {"empty ring", [](const Sandbox& sb) { put_image(sb, Image()); },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, std::string("Trace buffer size: 0 entries\n") + HDR, "", 0},

    // Post-mortem failures, one per step.
    {"dump missing", [](const Sandbox& sb) { put_image(sb, ring_of(2)); }, ABSOLUTE,
     {"-k", SYM, "/etc/zt/crash/nothing", "10"}, {}, "", "ZtVM  ERROR K-5-1-9040 Cannot open kernel\n", 1},
    {"dump with a bad magic", [](const Sandbox& sb) { put_raw_dump(sb, "ZTKDUMQ" + std::string(9, '\0')); },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9040 Cannot open kernel\n", 1},
    {"dump of another version", [](const Sandbox& sb) { put_raw_dump(sb, dump_header(2, 0)); }, ABSOLUTE,
     {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9040 Cannot open kernel\n", 1},
    {"dump with a segment past its end",
     [](const Sandbox& sb) {
         // Header 16 plus one 24-byte entry gives exactly 40 bytes.
         std::string d = dump_header(1, 1);
         put_be64(d, ADDR_COUNT);
         put_be64(d, 4);
         put_be64(d, 40);  // the file has 40 bytes, so 40..43 lies outside
         put_raw_dump(sb, d);
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9040 Cannot open kernel\n", 1},
    {"dump with more segments than bytes", [](const Sandbox& sb) { put_raw_dump(sb, dump_header(1, 0xffffffffu)); },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9040 Cannot open kernel\n", 1},
    {"dump is a FIFO", [](const Sandbox& sb) { image_but(sb, CORE, fifo); }, ABSOLUTE, {"-k", SYM, CORE, "10"}, {},
     "", "ZtVM  ERROR K-5-1-9040 Cannot open kernel\n", 1},
    {"symbol file is a FIFO", [](const Sandbox& sb) { image_but(sb, SYM, fifo); }, ABSOLUTE,
     {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9037 Cannot get symbols from /etc/zt/crash/unix.0\n", 1},
    {"symbol file is a directory", [](const Sandbox& sb) { image_but(sb, SYM, directory); }, ABSOLUTE,
     {"-k", SYM, CORE, "10"}, {}, "",
     "ZtVM  ERROR K-5-1-9037 Cannot get symbols from /etc/zt/crash/unix.0\n", 1},
    {"symbol file missing",
     [](const Sandbox& sb) {
         // Leaves only the dump in place.
         put_image(sb, ring_of(2));
         sb.remove(SYM);
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "",
     "ZtVM  ERROR K-5-1-9037 Cannot get symbols from /etc/zt/crash/unix.0\n", 1},
    {"symbol file not ELF",
     [](const Sandbox& sb) {
         put_image(sb, ring_of(2));
         // Names one symbol in text, but the file is not an object, so the symbol lookup fails.
         sb.write_file(SYM, "vol_kmsg_trace_count 0x7010\n");
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "",
     "ZtVM  ERROR K-5-1-9037 Cannot get symbols from /etc/zt/crash/unix.0\n", 1},
    {"count symbol missing", [](const Sandbox& sb) { put_image(sb, ring_of(2), {"vol_kmsg_trace_count"}); },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9044 Cannot read vol_kmsg_trace_count\n", 1},
    {"current index symbol missing", [](const Sandbox& sb) { put_image(sb, ring_of(2), {"vol_kmsg_trace_curr"}); },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9045 Cannot read vol_kmsg_trace_curr\n", 1},
    {"starting index not in the dump",
     [](const Sandbox& sb) {
         Image img = ring_of(2);
         img.unmapped = {"vol_kmsg_trace_start"};
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "", "ZtVM  ERROR K-5-1-9046 Cannot read vol_kmsg_trace_start\n", 1},
    {"ring pointer not in the dump",
     [](const Sandbox& sb) {
         // The size line on stdout shows that the count is read and printed before the ring
         // pointer.
         Image img = ring_of(2);
         img.unmapped = {"vol_kmsg_trace"};
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "Trace buffer size: 2 entries\n",
     "ZtVM  ERROR K-5-1-9043 Cannot read vol_kmsg_trace pointer\n", 1},
    {"truncated ring",
     [](const Sandbox& sb) {
         Image img = ring_of(5);
         // 639 bytes; the five records need 640, so the ring is one byte short.
         img.ring_bytes = 4 * 128 + 127;
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "10"}, {}, "Trace buffer size: 5 entries\n",
     "ZtVM  ERROR K-5-1-9042 Cannot read vol_kmsg_trace buffer\n", 1},
    {"ring pointer to nowhere",
     [](const Sandbox& sb) {
         Image img = ring_of(5);
         // No ring segment is written, so reading 3 records from this address fails after the size
         // line.
         img.ring_addr = 0xffffffffffffff00ull;
         img.recs.clear();
         put_image(sb, img);
     },
     ABSOLUTE, {"-k", SYM, CORE, "3"}, {}, "Trace buffer size: 5 entries\n",
     "ZtVM  ERROR K-5-1-9042 Cannot read vol_kmsg_trace buffer\n", 1},
};

// Each row gets a fresh Sandbox, runs its prep, starts the tool in its argv[0] mode, and compares
// stdout, stderr and exit status exactly. The device call log is compared only when the row gives
// one.
TEST(VembrotCommand, Table) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        if (c.prep) c.prep(sb);
        zt_test::RunOptions opt;
        opt.timeout_sec = 20;  // a row that blocks on a FIFO fails, not hangs
        if (c.cwd) opt.cwd = c.cwd;
        std::vector<std::string> argv;
        if (c.argv0 == ABSOLUTE) {
            // The program file opens at this path, the case the live rows refuse as 64-bit.
            argv.push_back(zt_test::bin_path("vembrot64"));
        } else if (std::string(c.argv0) == BARE) {
            // Found through PATH: the bare name does not open from "/".
            opt.env.push_back("PATH=" + std::string(ZT_BIN_DIR) + ":/usr/bin:/bin");
            argv.push_back("vembrot64");
        } else {
            // "$0" becomes c.argv0, and "$@" becomes the program path plus the row's args. With
            // "/bin/sh", bash runs exec -a /bin/sh <path>/vembrot64 1, so the tool sees argv[0]
            // "/bin/sh".
            argv = {"/bin/bash", "-c", "exec -a \"$0\" \"$@\"", c.argv0, zt_test::bin_path("vembrot64")};
        }
        // For the bash form, these arguments land in "$@" after the program path.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (c.device) {
            sb.mkdir_p(DEVSIM);
            for (const auto& e : zt_devzt::preload_env(DEVSIM)) opt.env.push_back(e);
        }
        opt.env.insert(opt.env.end(), c.env.begin(), c.env.end());
        zt_test::RunResult r = sb.run(argv, opt);
        // An output starting with '@' names a file under tests/vembrot/expected.
        std::string want = c.out.size() && c.out[0] == '@' ? expected(c.out.substr(1)) : c.out;
        // A named file that reads as empty is reported, since a missing file would otherwise
        // compare "" as expected.
        EXPECT_FALSE(want.empty() && c.out.size()) << "missing expected file " << c.out;
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        if (c.log) {
            EXPECT_EQ(sb.read_file(std::string(DEVSIM) + "/calls.log"), c.log);
        }
    }
}

}  // namespace
