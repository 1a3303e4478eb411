// ztexport run as a real program in the sandbox against the simulated
// daemon: exact standard output, standard error, exit status, and the bytes
// of every assignment request (172 change, 173 switch, 174 query) that the
// daemon logged.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "simctl.h"

namespace {

using Args = std::vector<std::string>;

// Daemon configurations from the test directory; kNoSan serves only the row where no SAN disk
// group may exist.
const std::string kFixture = ZT_EXPORT_TESTDIR "/fixture.cfg";
const std::string kNoSan = ZT_EXPORT_TESTDIR "/nosan.cfg";

// The four bytes of v in host byte order, the form in which payload words are compared. On a
// little-endian machine 0x201 becomes 01 02 00 00.
std::string u32s(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Two lowercase digits per byte, high nibble first, so "\x01\xab" becomes "01ab". Payloads are
// compared in this form so a mismatch prints readably, and raw daemon replies are handed over in
// it.
std::string hex(const std::string& b) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) h += d[c >> 4], h += d[c & 15];
    return h;
}

// One assignment record.
std::string rec(uint32_t key, const std::string& host, uint32_t limit, uint32_t access, uint32_t state = 0) {
    // A record is 144 bytes: key, host name cut or NUL-padded to 128 bytes, limit, access and
    // state. A host of exactly 128 characters leaves no terminating NUL in its field.
    std::string h = host.substr(0, 128);
    h.resize(128, '\0');
    return u32s(key) + h + u32s(limit) + u32s(access) + u32s(state);
}

// One logged request: its code and its payload bytes.
struct Req {
    uint32_t code;
    std::string payload;
};

// Request 172 is a 16-byte head of operation, disk group key, a zero word and the record count,
// followed by the records. Operations used in these rows: 1 add, 2 add -f, 3 replace, 4 replace
// -f, 5 delete, 6 delete -f, 7 set or all, 8 set -f.
Req change(uint32_t op, uint32_t dgkey, const std::vector<std::string>& recs) {
    std::string p = u32s(op) + u32s(dgkey) + u32s(0) + u32s(uint32_t(recs.size()));
    for (const auto& r : recs) p += r;
    return {172, p};
}

// The head is the disk group key, a zero word, the key count and two zero words, followed by the
// keys; the whole is then sized to 16 + 8 per key. With one key both sizes are 24 bytes. With
// three keys, 32 bytes grow to 40 with zeros. With none, the 20-byte head is cut to 16.
Req query(uint32_t dgkey, const std::vector<uint32_t>& keys) {
    std::string p = u32s(dgkey) + u32s(0) + u32s(uint32_t(keys.size())) + u32s(0) + u32s(0);
    for (uint32_t k : keys) p += u32s(k);
    p.resize(16 + 8 * keys.size(), '\0');
    return {174, p};
}

// Request 173 carries 1 for ON and 0 for OFF.
Req init(uint32_t on) { return {173, u32s(on)}; }

// Policy pairs.
const uint32_t R[2] = {3, 1}, RO[2] = {1, 1}, RR[2] = {1, 0}, RW[2] = {3, 3}, NONE[2] = {3, 0}, DEL[2] = {0, 0};
// The pair's first value is the limit and the second the access, so RO = {1,1} gives limit 1 and
// access 1.
std::string rec(uint32_t key, const std::string& host, const uint32_t* p) { return rec(key, host, p[0], p[1]); }

// Message lines as the formatter writes them.
std::string E(const std::string& id, const std::string& text) { return "ZtVM ztexport ERROR K-5-1-" + id + " " + text; }
// As with E, the text follows the id as given, so texts that start with a blank put two blanks
// after the id.
std::string W(const std::string& id, const std::string& text) { return "ZtVM ztexport WARNING K-5-1-" + id + " " + text; }

// The whole usage text goes to standard error after the 5446 error line. Rows that reject their
// keyword or operands expect it whole, sometimes after a warning.
const std::string kUsage =
    E("5446", "Incorrect usage\n\n") +
    "ZtVM ztexport INFO K-5-1-9632 \n"
    "ztexport - manage san volume exports\n\n\n"
    "    Usage: ztexport  keyword arg ...\n"
    "Recognized keywords:\n"
    "         [-g dg] add     vol[,vol ...] vc[,vc ...] R|RW|RO|RR|NONE \n"
    "    [-f] [-g dg] replace vol[,vol ...] vc[,vc ...] R|RW|RO|RR|NONE \n"
    "    [-f] [-g dg] delete  vol[,vol ...] vc[,vc ...] \n"
    "    [-q] [-g dg]         list    [volume[,volume ...]] \n"
    "                         init ON|OFF \n"
    "    [-d tabfile] all \n"
    "    [-f] [-g dg] set     vol[,vol ...] vc[,vc ...] R|RW|RO|RR|NONE [vc R|RW|RO|RR|NONE ...]\n";

// Printed once before the listing lines and left out with -q.
const std::string kHeader = " DISK GROUP      VOLUME          VOLUME CLIENT                   POLICY STATE\n";

const char kGuid01[] = "{11111111-2222-3333-8444-555555555555}";  // sandg/vol01
const char kGuidA[] = "{AAAAAAAA-0000-1000-8000-000000000001}";   // asan/avol
const char kGuidRoot[] = "{0000000a-0000-1000-8000-00000000000a}";  // rootdg/rvol (not SAN)
// A GUID that matches no volume in the fixture, so the command treats it as a volume name, which
// is too long.
const char kGuidNone[] = "{99999999-0000-1000-8000-000000000009}";

// Rows are aggregate-initialised in field order. A row that needs a later field, such as zone_dir,
// must therefore spell out every field before it, defaults included.
struct Row {
    const char* name;
    std::vector<Args> setup;  // commands run first (their requests are not compared)
    Args args;                // operands of ztexport
    std::string out;
    std::string err;
    int status;
    std::vector<Req> reqs = {};  // assignment requests of the command, in order
    std::string table = "";  // "/etc/zt/kjw/vstab" when not empty
    Args daemon = {};        // extra daemon arguments (injections)
    // Set as the NIS domain through the withdomain wrapper, and appended to host names without a
    // dot. Both "(none)" and "" complete "Ha" as "ha.".
    std::string domain = "example.com";
    std::string cfg = kFixture;
    bool daemon_up = true;
    // Without /etc/zt/reconfig.d the command reports that it is outside the global zone.
    bool zone_dir = true;
    std::vector<std::string> fifos = {};  // FIFOs made at these paths (no writer ever comes)
};

// Runs one row in a fresh sandbox and daemon; compares everything.
void check(const Row& row) {
    // The table and FIFOs must exist before the daemon starts, and every setup command must exit
    // 0. The request count is taken after setup, so only the command's own requests are compared.
    SCOPED_TRACE(row.name);
    zt_test::Sandbox sb;
    if (row.zone_dir) sb.mkdir_p("/etc/zt/reconfig.d");
    if (!row.table.empty()) {
        sb.mkdir_p("/etc/zt/kjw");
        sb.write_file("/etc/zt/kjw/vstab", row.table);
    }
    for (const std::string& f : row.fifos) {
        // The parent directory, taken as everything before the last slash, is made first.
        sb.mkdir_p(f.substr(0, f.rfind('/')));
        ASSERT_EQ(mkfifo(sb.host_path(f).c_str(), 0644), 0) << f;
    }
    if (row.daemon_up) {
        // The daemon logs each request to /etc/zt/reqlog. The row's injection arguments, such as
        // "-i 172:status=22", follow these fixed ones.
        Args da = {"-c", row.cfg, "-l", "/etc/zt/reqlog"};
        da.insert(da.end(), row.daemon.begin(), row.daemon.end());
        ASSERT_GT(ztsim_test::start_configd(sb, da, "/etc/zt/vold_diag"), 0);
    }
    auto cmd = [&](const Args& a) {
        // Every run goes through the domain wrapper with a 30-second limit, so a command that
        // blocks fails its row instead of hanging the test.
        Args argv = {zt_test::bin_path("ztexport_withdomain"), row.domain, zt_test::bin_path("ztexport")};
        argv.insert(argv.end(), a.begin(), a.end());
        zt_test::RunOptions o;
        o.timeout_sec = 30;
        return sb.run(argv, o);
    };
    for (const Args& s : row.setup) {
        auto r = cmd(s);
        ASSERT_EQ(0, r.status) << "setup: " << r.err;
    }
    size_t before = 0;
    // Only codes 172 to 174 count; other requests, such as 69, are not compared.
    auto assign_reqs = [&] {
        std::vector<ztsim_test::LoggedRequest> v;
        for (const auto& l : ztsim_test::read_reqlog(sb.host_path("/etc/zt/reqlog")))
            if (l.code >= 172 && l.code <= 174) v.push_back(l);
        return v;
    };
    before = assign_reqs().size();
    auto r = cmd(row.args);
    EXPECT_EQ(row.out, r.out);
    EXPECT_EQ(row.err, r.err);
    EXPECT_EQ(row.status, r.status);
    auto got = assign_reqs();
    // Drops the requests made by setup commands. One setup add leaves one logged request here,
    // which is removed before comparing.
    got.erase(got.begin(), got.begin() + long(before));
    ASSERT_EQ(row.reqs.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(row.reqs[i].code, got[i].code) << "request " << i;
        EXPECT_EQ(hex(row.reqs[i].payload), hex(got[i].payload)) << "request " << i;
    }
}

// The rows fix the order of start-up checks: the global-zone check before option parsing, the
// keyword lookup before the daemon probe, and the probe before any operand check. Exit codes seen:
// 1 usage, 3 daemon unreachable, 4 channel refused, 9 disk group problems.
TEST(Ztexport, CommandLineAndStartUp) {
    const Row rows[] = {
        {"no keyword", {}, {}, "", kUsage, 1, {}},
        {"options but no keyword", {}, {"-g", "sandg"}, "", kUsage, 1, {}},
        {"unknown keyword", {}, {"LIST"}, "", kUsage, 1, {}},
        {"-i is accepted by the parser but known to no handler", {}, {"-i", "list"}, "", kUsage, 1, {}},
        {"unknown option", {}, {"-x", "list"}, "", "ZtVM:export: invalid option -- 'x'\n" + kUsage, 1, {}},
        {"missing option argument", {}, {"-g"}, "", "ZtVM:export: option requires an argument -- 'g'\n" + kUsage, 1, {}},
        {"outside the global zone, before any option", {}, {"-x", "list"}, "",
         E("11556", " Please execute this operation in global zone\n"), 1, {}, "", {}, "example.com", kFixture,
         true, false},
        {"daemon unreachable, even with bad operands", {}, {"add", "vol01"}, "",
         E("684", "IPC failure: Configuration daemon is not accessible\n"), 3, {}, "", {}, "example.com", kFixture,
         false},
        {"unknown keyword with the daemon down: looked up before the probe", {}, {"LIST"}, "", kUsage, 1, {}, "",
         {}, "example.com", kFixture, false},
        {"request channel refused by the daemon", {}, {"-g", "sandg", "list"}, "",
         E("10128", " Configuration daemon can't speak protocol version\n"), 4, {}, "", {"-i", "1:status=11"}},
        {"-g after list names volumes", {}, {"list", "-g", "sandg"}, "",
         E("5347", " SAN dg must be specified\n"), 9, {}},
    };
    for (const Row& row : rows) check(row);
}

// Records go out volume by volume, each volume carrying every client of its group in operand
// order. Lists split on commas, blanks and tabs. Host names without a dot get the domain appended,
// and all names are lower-cased. A failed volume, name or disk group check sends nothing. A daemon
// status is printed as the system's error text for it and becomes the exit code, held at 255.
TEST(Ztexport, ChangeKeywords) {
    const Row rows[] = {
        {"add: volumes x clients, host names completed and lower-cased", {},
         {"-g", "sandg", "add", "vol01,vol02", "HostA,hostb.Other.ORG", "rw"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, "hosta.example.com", RW), rec(0x201, "hostb.other.org", RW),
                            rec(0x202, "hosta.example.com", RW), rec(0x202, "hostb.other.org", RW)})}},
        {"add: several groups, one request", {},
         {"-g", "sandg", "add", "vol01", "h1", "R", "vol10 vol02", "h2\th3", "RR"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, "h1.example.com", R), rec(0x20a, "h2.example.com", RR),
                            rec(0x20a, "h3.example.com", RR), rec(0x202, "h2.example.com", RR),
                            rec(0x202, "h3.example.com", RR)})}},
        {"add -f", {}, {"-f", "-g", "sandg", "add", "vol01", "h1", "None"}, "", "", 0,
         {change(2, 0x200, {rec(0x201, "h1.example.com", NONE)})}},
        {"add of an existing entry", {{"-g", "sandg", "add", "vol01", "h1", "RW"}},
         {"-g", "sandg", "add", "vol01", "h1", "RO"}, "", E("0", " Entry already exists\n"), 17,
         {change(1, 0x200, {rec(0x201, "h1.example.com", RO)})}},
        {"replace", {{"-g", "sandg", "add", "vol01", "h1", "RW"}}, {"-g", "sandg", "replace", "vol01", "h1", "ro"},
         "", "", 0, {change(3, 0x200, {rec(0x201, "h1.example.com", RO)})}},
        {"replace of a missing entry", {}, {"-g", "sandg", "replace", "vol01", "h1", "ro"}, "",
         E("0", " Entry not found\n"), 2, {change(3, 0x200, {rec(0x201, "h1.example.com", RO)})}},
        {"replace -f creates", {}, {"-f", "-g", "sandg", "replace", "vol01", "h1", "RR"}, "", "", 0,
         {change(4, 0x200, {rec(0x201, "h1.example.com", RR)})}},
        {"delete", {{"-g", "sandg", "add", "vol01", "h1,h2", "RW"}}, {"-g", "sandg", "delete", "vol01", "h2,H1"}, "",
         "", 0, {change(5, 0x200, {rec(0x201, "h2.example.com", DEL), rec(0x201, "h1.example.com", DEL)})}},
        {"delete of a missing entry", {}, {"-g", "sandg", "delete", "vol01", "h1"}, "", E("0", " Entry not found\n"), 2,
         {change(5, 0x200, {rec(0x201, "h1.example.com", DEL)})}},
        {"delete -f", {}, {"-f", "-g", "sandg", "delete", "vol01", "h1"}, "", "", 0,
         {change(6, 0x200, {rec(0x201, "h1.example.com", DEL)})}},
        {"a list of separators only adds nothing; the request still goes", {},
         {"-g", "sandg", "add", ",,", "h1", "RW", "vol02", "h2", "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x202, "h2.example.com", RW)})}},
        {"nothing at all to add", {}, {"-g", "sandg", "add", ",", "h1", "RW"}, "", "", 0, {change(1, 0x200, {})}},
        {"the same volume twice gives two records", {}, {"-f", "-g", "sandg", "add", "vol01,vol01", "h1", "RW"}, "", "",
         0, {change(2, 0x200, {rec(0x201, "h1.example.com", RW), rec(0x201, "h1.example.com", RW)})}},
        {"daemon error text", {}, {"-g", "sandg", "add", "vol01", "h1", "RW"}, "", E("0", " Invalid argument\n"), 22,
         {change(1, 0x200, {rec(0x201, "h1.example.com", RW)})}, "", {"-i", "172:status=22"}},
        {"daemon code above 255 exits 255", {}, {"-g", "sandg", "add", "vol01", "h1", "RW"}, "",
         E("0", " Unknown error 256\n"), 255, {change(1, 0x200, {rec(0x201, "h1.example.com", RW)})}, "",
         {"-i", "172:status=256"}},
        {"too few operands", {}, {"-g", "sandg", "add", "vol01", "h1"}, "", kUsage, 1, {}},
        {"operands left over", {}, {"-g", "sandg", "add", "vol01", "h1", "RW", "vol02"}, "", kUsage, 1, {}},
        {"delete groups are pairs", {}, {"-g", "sandg", "delete", "vol01", "h1", "RW"}, "", kUsage, 1, {}},
        {"bad policy word", {}, {"-g", "sandg", "add", "vol01", "h1", "RWX"}, "", kUsage, 1, {}},
        {"volume not found: nothing sent", {}, {"-g", "sandg", "add", "vol01,nosuch", "h1", "RW"}, "",
         E("5365", " volume nosuch not found\n"), 11, {}},
        {"invalid volume name", {}, {"-g", "sandg", "add", "a23456789012345678901234567890123", "h1", "RW"}, "",
         E("1287", "Volume a23456789012345678901234567890123: name is too long\n"), 2, {}},
        {"not a SAN disk group", {}, {"-g", "rootdg", "add", "rvol", "h1", "RW"}, "",
         E("5347", " SAN dg must be specified\n"), 9, {}},
        {"default disk group is not SAN", {}, {"add", "vol01", "h1", "RW"}, "",
         E("5347", " SAN dg must be specified\n"), 9, {}},
        {"disk group not found", {}, {"-g", "nosuchdg", "add", "vol01", "h1", "RW"}, "",
         E("607", "Diskgroup nosuchdg not found\n"), 9, {}},
        {"GUID fixes the disk group", {}, {"add", std::string("vol02,") + kGuid01, "h1", "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x202, "h1.example.com", RW), rec(0x201, "h1.example.com", RW)})}},
        {"GUID in upper case, later groups use its disk group", {}, {"add", kGuidA, "h1", "RW", "avol", "h2", "RO"},
         "", "", 0, {change(1, 0x300, {rec(0x301, "h1.example.com", RW), rec(0x301, "h2.example.com", RO)})}},
        {"GUIDs of two disk groups", {}, {"add", std::string(kGuid01) + "," + kGuidA, "h1", "RW"}, "",
         W("5364", " only one dg allowed\n") + kUsage, 1, {}},
        {"GUID of another disk group than -g", {}, {"-g", "sandg", "delete", kGuidA, "h1"}, "",
         W("5364", " only one dg allowed\n") + kUsage, 1, {}},
        {"GUID of a volume outside SAN disk groups stays a name", {}, {"-g", "rootdg", "add", kGuidRoot, "h1", "RW"},
         "", E("5347", " SAN dg must be specified\n"), 9, {}},
        {"unknown GUID fails the name check", {}, {"-g", "sandg", "add", kGuidNone, "h1", "RW"}, "",
         E("1287", std::string("Volume ") + kGuidNone + ": name is too long\n"), 2, {}},
        {"configuration unavailable for the GUID lookup", {}, {"-g", "sandg", "add", "vol01", "h1", "RW"}, "",
         W("5361", " no disk group found\n") + kUsage, 1, {}, "", {"-i", "69:status=12"}},
    };
    // Without -g, a GUID picks the disk group for all groups. A GUID from a disk group other than
    // the one already fixed ends with warning 5364 and the usage text.
    for (const Row& row : rows) check(row);
}

// A name with a dot is kept as given and must be under 128 characters, so 123 + 4 = 127 passes. A
// name without one gets a dot and the domain, and the result must also be under 128. So 114 + 12 =
// 126 and 115 + 12 = 127 pass, while 116 + 12 = 128 fails with 5445.
TEST(Ztexport, HostNames) {
    const std::string n126(126, 'n');
    const std::string dotted127 = std::string(123, 'd') + ".org";   // 127 characters
    const std::string dotted128 = std::string(124, 'd') + ".org";   // 128
    // With ".example.com" appended: 126, 127 (and the NUL: 128) and 128.
    const std::string fits = std::string(114, 'f');
    const std::string over = std::string(115, 'f');
    const std::string toolong = std::string(116, 'f');
    const Row rows[] = {
        {"no domain set", {}, {"-g", "sandg", "add", "vol01", "Ha", "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, "ha.", RW)})}, "", {}, "(none)"},
        {"empty domain", {}, {"-g", "sandg", "add", "vol01", "Ha", "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, "ha.", RW)})}, "", {}, ""},
        {"domain lower-cased with the name", {}, {"-g", "sandg", "add", "vol01", "Ha", "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, "ha.sub.example.com", RW)})}, "", {}, "Sub.Example.COM"},
        {"dotted name of 127 characters", {}, {"-g", "sandg", "add", "vol01", dotted127, "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, dotted127, RW)})}},
        {"dotted name of 128 characters", {}, {"-g", "sandg", "add", "vol01", dotted128, "RW"}, "",
         E("5452", "Node name length should be less than 128\n"), 1, {}},
        {"completed name of 126 characters", {}, {"-g", "sandg", "add", "vol01", fits, "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, fits + ".example.com", RW)})}},
        {"completed name of 127 characters", {}, {"-g", "sandg", "add", "vol01", over, "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, over + ".example.com", RW)})}},
        {"completed name of 128 characters", {}, {"-g", "sandg", "add", "vol01", toolong, "RW"}, "",
         E("5445", "Hostname length should be less than 128\n"), 1, {}},
        {"name of 126 characters with an empty domain", {}, {"-g", "sandg", "add", "vol01", n126, "RW"}, "", "", 0,
         {change(1, 0x200, {rec(0x201, n126 + ".", RW)})}, "", {}, ""},
    };
    for (const Row& row : rows) check(row);
}

// set takes a volume list, then one or more client-list and policy pairs, and gives every volume
// every pair, volume by volume. A GUID is not accepted and fails the name check. init reads ON or
// OFF in any case and ignores further operands. A rejected init exits 255 with no message.
TEST(Ztexport, SetAndInit) {
    const Row rows[] = {
        {"set: volumes, then pairs", {}, {"-g", "sandg", "set", "vol01,vol02", "hosta", "RO", "hostb,hostc", "none"},
         "", "", 0,
         {change(7, 0x200, {rec(0x201, "hosta.example.com", RO), rec(0x201, "hostb.example.com", NONE),
                            rec(0x201, "hostc.example.com", NONE), rec(0x202, "hosta.example.com", RO),
                            rec(0x202, "hostb.example.com", NONE), rec(0x202, "hostc.example.com", NONE)})}},
        {"set -f", {}, {"-f", "-g", "sandg", "set", "vol01", "h", "rr"}, "", "", 0,
         {change(8, 0x200, {rec(0x201, "h.example.com", RR)})}},
        {"set: a lone operand after the pairs", {}, {"-g", "sandg", "set", "vol01", "h", "RW", "h2"}, "", kUsage, 1, {}},
        {"set: too few operands", {}, {"-g", "sandg", "set", "vol01", "h"}, "", kUsage, 1, {}},
        {"set: bad policy", {}, {"-g", "sandg", "set", "vol01", "h", "W"}, "", kUsage, 1, {}},
        {"set takes names only", {}, {"-g", "sandg", "set", kGuid01, "h", "RW"}, "",
         E("1287", std::string("Volume ") + kGuid01 + ": name is too long\n"), 2, {}},
        {"set: volume not found", {}, {"-g", "sandg", "set", "nosuch", "h", "RW"}, "",
         E("5365", " volume nosuch not found\n"), 11, {}},
        {"set rejected", {}, {"-g", "sandg", "set", "vol01", "h", "RW"}, "", E("0", " No such device or address\n"), 6,
         {change(7, 0x200, {rec(0x201, "h.example.com", RW)})}, "", {"-i", "172:status=6"}},
        {"init on", {}, {"init", "on"}, "", "", 0, {init(1)}},
        {"init Off, further operands ignored", {}, {"init", "Off", "extra"}, "", "", 0, {init(0)}},
        {"init yes", {}, {"init", "yes"}, "", kUsage, 1, {}},
        {"init ONE", {}, {"init", "ONE"}, "", kUsage, 1, {}},
        {"init without word", {}, {"init"}, "", kUsage, 1, {}},
        {"init rejected: 255, silent", {}, {"init", "ON"}, "", "", 255, {init(1)}, "", {"-i", "173:status=22"}},
    };
    for (const Row& row : rows) check(row);
}

// A query reply of records after the two head words.
std::string reply_hex(uint32_t count, const std::vector<std::string>& recs) {
    std::string p = u32s(0) + u32s(count);
    for (const auto& r : recs) p += r;
    return hex(p);
}

// A listing line: a leading blank, then fields left-aligned in columns of 15, 15, 31, 6 and 4. A
// longer value, like a 128-character host, widens its column and is not cut.
std::string line(const std::string& dg, const std::string& vol, const std::string& host, const std::string& pol,
                 const std::string& st) {
    char buf[512];
    snprintf(buf, sizeof buf, " %-15s %-15s %-31s %-6s %-4s\n", dg.c_str(), vol.c_str(), host.c_str(), pol.c_str(),
             st.c_str());
    return buf;
}

// Each row starts fresh and runs the setup adds in three SAN disk groups first. With injected
// replies the columns follow the record words. Limit 3, access 3, state 0x1003 lists as RW RW;
// limit 1, access 0, state 0x2000 as RR DIS; state 0 as "-". A reply with fewer records or bytes
// than its count lists what is there. A record for a volume not asked for ends with exit 7,
// keeping the lines before it.
TEST(Ztexport, List) {
    const std::vector<Args> setup = {
        {"-g", "sandg", "add", "vol02,vol01", "hostb,hosta", "RW"},
        {"-g", "sandg", "replace", "vol01", "hosta", "RO"},
        {"-g", "asan", "add", "avol", "hostz.x", "RR"},
        {"-g", "zsan", "add", "zvol", "hosty", "NONE"},
    };
    const std::vector<uint32_t> sankeys = {0x201, 0x202, 0x20a};  // layer and hidden are not asked for
    const std::string h128(128, 'x');
    const Row rows[] = {
        {"one disk group", setup, {"-g", "sandg", "list"},
         kHeader + line("sandg", "vol01", "hostb.example.com", "RW", "RW") +
             line("sandg", "vol01", "hosta.example.com", "RO", "R") +
             line("sandg", "vol02", "hostb.example.com", "RW", "RW") +
             line("sandg", "vol02", "hosta.example.com", "RW", "RW"),
         "", 0, {query(0x200, sankeys)}},
        {"-q: no header", setup, {"-q", "-g", "sandg", "list", "vol02"},
         line("sandg", "vol02", "hostb.example.com", "RW", "RW") +
             line("sandg", "vol02", "hosta.example.com", "RW", "RW"),
         "", 0, {query(0x200, {0x202})}},
        {"all SAN disk groups: first keeps its place, header once", setup, {"list"},
         kHeader + line("zsan", "zvol", "hosty.example.com", "NONE", "NONE") +
             line("asan", "avol", "hostz.x", "RR", "NONE") +
             line("sandg", "vol01", "hostb.example.com", "RW", "RW") +
             line("sandg", "vol01", "hosta.example.com", "RO", "R") +
             line("sandg", "vol02", "hostb.example.com", "RW", "RW") +
             line("sandg", "vol02", "hosta.example.com", "RW", "RW"),
         "", 0, {query(0x700, {0x701}), query(0x300, {0x301}), query(0x200, sankeys)}},
        {"exports switched off", {{"-g", "asan", "add", "avol", "h.x", "RW"}, {"init", "off"}}, {"-g", "asan", "list"},
         kHeader + line("asan", "avol", "h.x", "RW", "DIS"), "", 0, {query(0x300, {0x301})}},
        {"configuration of all disk groups unavailable", {}, {"list"}, "",
         E("10128", " Memory allocation failure\n"), 5, {}, "", {"-i", "69:status=12"}},
        {"no SAN disk group: nothing at all", {}, {"list"}, "", "", 0, {}, "", {}, "example.com", kNoSan},
        {"SAN disk group without volumes: header, empty query", {}, {"-g", "emptysan", "list"}, kHeader, "", 0,
         {query(0x400, {})}},
        {"named volumes: missing and layered reported, nothing asked", {}, {"-g", "sandg", "list", "layer", "vol01", "nosuch"},
         "", E("5476", "Volume layer is layered\n") + E("1249", "Volume nosuch not in configuration\n"), 11, {}},
        {"a comma does not separate names here", {}, {"-g", "sandg", "list", "vol01,vol02"}, "",
         E("1249", "Volume vol01,vol02 not in configuration\n"), 11, {}},
        {"query rejected", {}, {"-g", "sandg", "list"}, "", E("5367", " ztexport Permission denied\n"), 13,
         {query(0x200, sankeys)}, "", {"-i", "174:status=13"}},
        {"query rejected with a code above 255", {}, {"-g", "sandg", "list"}, "", E("5367", " ztexport Unknown error 300\n"),
         255, {query(0x200, sankeys)}, "", {"-i", "174:status=300"}},
        {"policy and state words", {}, {"-g", "sandg", "list", "vol01"},
         kHeader + line("sandg", "vol01", "a", "RW", "RW") + line("sandg", "vol01", "b", "RO", "R") +
             line("sandg", "vol01", "c", "R", "NONE") + line("sandg", "vol01", "d", "RR", "DIS") +
             line("sandg", "vol01", "e", "NONE", "-") + line("sandg", "vol01", "f", "RW", "-"),
         "", 0, {query(0x200, {0x201})}, "",
         {"-i", "174:raw=" + reply_hex(6, {rec(0x201, "a", 3, 3, 0x1003), rec(0x201, "b", 1, 1, 0x1001),
                                           rec(0x201, "c", 3, 1, 0x1000), rec(0x201, "d", 1, 0, 0x2000),
                                           rec(0x201, "e", 3, 0, 0x2001), rec(0x201, "f", 0, 3, 0)})}},
        {"count larger than the records sent", {}, {"-g", "sandg", "list", "vol01"},
         kHeader + line("sandg", "vol01", "a", "RW", "RW"), "", 0, {query(0x200, {0x201})}, "",
         {"-i", "174:raw=" + reply_hex(1000000, {rec(0x201, "a", 3, 3, 0x1003)}) + "0000"}},
        {"reply shorter than its count block", {}, {"-g", "sandg", "list", "vol01"}, kHeader, "", 0,
         {query(0x200, {0x201})}, "", {"-i", "174:raw=0500"}},
        {"host name filling its 128 bytes", {}, {"-g", "sandg", "list", "vol01"},
         kHeader + line("sandg", "vol01", h128, "RW", "RW"), "", 0, {query(0x200, {0x201})}, "",
         {"-i", "174:raw=" + reply_hex(1, {rec(0x201, h128, 3, 3, 0x1003)})}},
        {"record of a volume not asked for: exit 7, lines before stay", {}, {"-g", "sandg", "list", "vol01"},
         kHeader + line("sandg", "vol01", "a", "RW", "RW"), "", 7, {query(0x200, {0x201})}, "",
         {"-i", "174:raw=" + reply_hex(2, {rec(0x201, "a", 3, 3, 0x1003), rec(0x999, "b", 3, 3, 0x1003)})}},
        {"a volume outside the query is still known to the listing", {}, {"-g", "sandg", "list", "hidden", "vol01"},
         kHeader + line("sandg", "hidden", "a", "RW", "RW"), "", 0, {query(0x200, {0x201})}, "",
         {"-i", "174:raw=" + reply_hex(1, {rec(0x204, "a", 3, 3, 0x1003)})}},
    };
    // A named volume outside the query, like hidden, is not asked for, yet a record carrying its
    // key still lists under its name.
    for (const Row& row : rows) check(row);
}

// The daemon's store across a sequence of commands: a volume's entries list
// in the order they were made (a replace keeps the place, a delete and add
// moves to the end), a set makes the volume's whole list, and a change that
// fails on a later record leaves no trace of its earlier ones.
TEST(Ztexport, StoreOrderAndAllOrNone) {
    // One daemon serves every step, so the store carries over. The add in step five fails because
    // vol01/h3 exists, and the first list shows it left no vol02 entry. A set drops every entry of
    // the volume that it does not name.
    zt_test::Sandbox sb;
    sb.mkdir_p("/etc/zt/reconfig.d");
    ASSERT_GT(ztsim_test::start_configd(sb, {"-c", kFixture}, "/etc/zt/vold_diag"), 0);
    struct Step {
        Args args;
        int status;
        std::string out;
    };
    // Expected line for a sandg volume, with the test domain appended to the host.
    auto L = [](const std::string& vol, const std::string& host, const std::string& pol, const std::string& st) {
        return line("sandg", vol, host + ".example.com", pol, st);
    };
    const Step steps[] = {
        {{"add", "vol01", "h1,h2,h3", "RW"}, 0, ""},
        {{"delete", "vol01", "h2"}, 0, ""},
        {{"add", "vol01", "h2", "RO"}, 0, ""},
        {{"replace", "vol01", "h1", "RR"}, 0, ""},
        {{"add", "vol02,vol01", "h4,h3", "RW"}, 17, ""},
        {{"-f", "delete", "vol01", "h9"}, 0, ""},
        {{"-q", "list", "vol01", "vol02"}, 0,
         L("vol01", "h1", "RR", "NONE") + L("vol01", "h3", "RW", "RW") + L("vol01", "h2", "RO", "R")},
        {{"set", "vol02", "h6", "RW"}, 0, ""},
        {{"set", "vol01", "h3", "RO", "h5", "RW"}, 0, ""},
        {{"-q", "list", "vol01", "vol02"}, 0,
         L("vol01", "h3", "RO", "R") + L("vol01", "h5", "RW", "RW") + L("vol02", "h6", "RW", "RW")},
    };
    for (const Step& st : steps) {
        Args argv = {zt_test::bin_path("ztexport_withdomain"), "example.com", zt_test::bin_path("ztexport"), "-g",
                     "sandg"};
        argv.insert(argv.end(), st.args.begin(), st.args.end());
        // Runs with the sandbox's default options. Only exit status and standard output are
        // checked, not the requests.
        auto r = sb.run(argv);
        std::string what;
        for (const auto& a : st.args) what += a + " ";
        EXPECT_EQ(st.status, r.status) << what << r.err;
        EXPECT_EQ(st.out, r.out) << what;
    }
}

// Runs without the domain wrapper; the command line, with the program path as given, must end
// /etc/zt/log/cmdlog.
TEST(Ztexport, CommandLogEntry) {
    zt_test::Sandbox sb;
    sb.mkdir_p("/etc/zt/reconfig.d");
    sb.mkdir_p("/etc/zt/log");
    ASSERT_GT(ztsim_test::start_configd(sb, {"-c", kFixture}, "/etc/zt/vold_diag"), 0);
    auto r = sb.run({zt_test::bin_path("ztexport"), "-q", "-g", "sandg", "list", "vol01"});
    ASSERT_EQ(0, r.status) << r.err;
    std::string log = sb.read_file("/etc/zt/log/cmdlog");
    std::string want = zt_test::bin_path("ztexport") + " -q -g sandg list vol01\n";
    // Only the log's tail is compared, so whatever was written before the entry does not matter.
    ASSERT_GE(log.size(), want.size()) << log;
    EXPECT_EQ(want, log.substr(log.size() - want.size())) << log;
}

// A link at the command log's control file leading out of the log
// directory: a plain list whose record rotates the log reads the settings
// through it, and changes nothing outside (mode or contents); a dangling link
// makes nothing there.
TEST(Ztexport, CommandLogLinkAtTheControlFile) {
    // hard picks link() over symlink(), and target is where the link at .cmdlog points. rotated
    // says whether cmdlog.1 must appear, and err is the exact standard error.
    static const struct {
        const char* name;
        bool hard;
        const char* target;
        bool rotated;
        std::string err;
    } rows[] = {
        {"symbolic link", false, "/etc/zt/keep/cntl", true, ""},
        {"hard link", true, "/etc/zt/keep/cntl", true, ""},
        // The defaults hold (1024 KiB, warnings on); the lock file cannot be made.
        {"dangling symbolic link", false, "/etc/zt/keep/none", false,
         W("9661", "CmdLog: could not create /etc/zt/log/.cmdlog - File exists\n")},
    };
    // 2 KiB limit, five copies, next copy 0, warnings off.
    const std::string cntl = std::string("\0\0\0\x0a", 4) + std::string(8, '\0') + std::string("\0\0\0\x02\0\0\0\x05", 8) +
                             std::string(4, '\0') + std::string("\0\0\0\x01", 4) + std::string(4, '\0');
    // Each row gets its own sandbox and daemon, so links and rotated files cannot leak into the
    // next row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_test::Sandbox sb;
        sb.mkdir_p("/etc/zt/reconfig.d");
        sb.write_file("/etc/zt/keep/cntl", cntl, 0644);
        // 4001 bytes exceed the 2 KiB limit read through the link, so the record rotates the log.
        // The dangling row's 1100001 bytes exceed the default 1024 KiB (1048576 bytes), yet no
        // rotation is expected there.
        sb.write_file("/etc/zt/log/cmdlog", std::string(row.rotated ? 4000 : 1100000, 'x') + "\n", 0600);
        // The link takes the control file's place inside the log directory, while its target lies
        // outside it, in /etc/zt/keep.
        std::string at = sb.host_path("/etc/zt/log/.cmdlog");
        if (row.hard) {
            ASSERT_EQ(link(sb.host_path(row.target).c_str(), at.c_str()), 0);
        } else {
            ASSERT_EQ(symlink(row.target, at.c_str()), 0);
        }
        ASSERT_GT(ztsim_test::start_configd(sb, {"-c", kFixture}, "/etc/zt/vold_diag"), 0);
        auto r = sb.run({zt_test::bin_path("ztexport"), "-q", "-g", "sandg", "list", "vol01"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(row.err, r.err);
        struct stat st;
        // The target must keep mode 0644 and its bytes, and the dangling target must not be
        // created through the link.
        ASSERT_EQ(stat(sb.host_path("/etc/zt/keep/cntl").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(sb.read_file("/etc/zt/keep/cntl"), cntl);
        EXPECT_FALSE(sb.exists("/etc/zt/keep/none"));
        EXPECT_EQ(row.rotated, sb.exists("/etc/zt/log/cmdlog.1"));
        std::string want = zt_test::bin_path("ztexport") + " -q -g sandg list vol01\n";
        // After rotation, the new entry is expected at the end of cmdlog.1 rather than cmdlog.
        std::string log = sb.read_file(row.rotated ? "/etc/zt/log/cmdlog.1" : "/etc/zt/log/cmdlog");
        ASSERT_GE(log.size(), want.size());
        EXPECT_EQ(want, log.substr(log.size() - want.size()));
    }
}

// 60000 × 500 = 30000000 records of 144 bytes make 4320000000 bytes, more than the largest 32-bit
// value, 4294967295. The command must report a memory failure, exit 5 and log no request.
TEST(Ztexport, RequestSizeOverflowIsAMemoryFailure) {
    // 60000 volumes x 500 clients: more records than one request can carry.
    std::string vols, clients;
    // Trailing commas add empty items, which the comma-only rows of ChangeKeywords show add
    // nothing.
    for (int i = 0; i < 60000; i++) vols += "v,";
    for (int i = 0; i < 500; i++) clients += "h,";
    Row row{"overflow", {}, {"-g", "sandg", "add", vols, clients, "RW"}, "",
            E("734", "Memory allocation failure\n"), 5, {}};
    check(row);
}

// all reads /etc/zt/kjw/vstab, or the -d file, and sends one set request per volume with its valid
// lines in file order. The expected requests come in disk group name, then volume name order. Bad
// lines only warn, but a run with no valid line or no readable table exits 11.
TEST(Ztexport, BulkApply) {
    // 22 characters of fields plus 1000 blanks make 1022. The second copy adds one blank, so its
    // 1023 characters and the newline no longer fit, and it warns 5356.
    const std::string pad1022 = "hostp sandg vol02 rw -" + std::string(1000, ' ');  // 1022 characters
    const std::string longline = "hostq sandg vol01 rw -" + std::string(1100, 'x');
    const std::string longcomment = "  #" + std::string(1100, 'c');
    // A GUID overrides the disk group and volume beside it: hoste goes to vol01, and hostf to
    // asan/avol. A dash or unknown policy, bogus and "#" included, becomes RW. Both hostz lines
    // stay in vol10's request.
    const std::string table =
        "# assignments\n"
        "   \t# indented comment\n"
        "  \t \n"
        "\n"
        "hostz sandg vol10 - -\n"
        "hosta sandg vol02 RW-only -\n"
        "hostb  sandg\tvol02 read -\n" +
        longline + "\n" +
        "hostc sandg vol01 rox -\n"
        "hostd asan avol rr -\n"
        "hoste - - none " + kGuid01 + "\n" +
        "hostf zsan zvol r {aaaaaaaa-0000-1000-8000-000000000001}\n"
        "hostg - - rw " + kGuidNone + "\n" +
        "hostm sandg vol10 bogus -\n"
        "hosth sandg vol01 rw\n"
        "hosti sandg vol01 rw - six\n"
        "hostj - - rw -\n" +
        longcomment + "\n" +
        "hostz sandg vol10 # -\n"
        "hostk zsan zvol ro -";
    const std::string warnings = W("5356", " format error: line too long\n") +
                                 W("5357", " format error: missing fields in line\n") +
                                 W("5358", " format error: too many fields in line\n") +
                                 W("5355", " format error: invalid line\n");
    // Enough entries of two interleaved groups that an unstable sort would
    // shuffle them: each group keeps its file order.
    std::string many;
    std::vector<std::string> g01, g02;
    // Host numbers fall from h100 to h61 while lines alternate between vol01 and vol02, so each
    // expected list is in file order, not name order.
    for (int i = 0; i < 40; i++) {
        std::string h = "h" + std::to_string(100 - i);
        many += h + (i % 2 ? " sandg vol02 rw -\n" : " sandg vol01 rw -\n");
        (i % 2 ? g02 : g01).push_back(rec(i % 2 ? 0x202 : 0x201, h + ".example.com", RW));
    }
    // A rejected group's code is remembered while the others are still sent, and it becomes the
    // exit code, held at 255. A bad GUID or a failed GUID lookup only warns and drops its line. A
    // too-long volume or host name, or a disk group that is not SAN, ends the run, and requests
    // already sent stay sent.
    const Row rows[] = {
        {"groups keep their file order", {}, {"all"}, "", "", 0, {change(7, 0x200, g01), change(7, 0x200, g02)},
         many},
        {"valid, invalid, overlong and commented lines over several disk groups", {}, {"all"}, "", warnings, 0,
         {change(7, 0x300, {rec(0x301, "hostd.example.com", RR), rec(0x301, "hostf.example.com", R)}),
          change(7, 0x200, {rec(0x201, "hostc.example.com", RO), rec(0x201, "hoste.example.com", NONE)}),
          change(7, 0x200, {rec(0x202, "hosta.example.com", RW), rec(0x202, "hostb.example.com", R)}),
          change(7, 0x200, {rec(0x20a, "hostz.example.com", RW), rec(0x20a, "hostm.example.com", RW),
                            rec(0x20a, "hostz.example.com", RW)}),
          change(7, 0x700, {rec(0x701, "hostk.example.com", RO)})},
         table},
        {"-f has no effect", {}, {"-f", "all"}, "", "", 0,
         {change(7, 0x200, {rec(0x201, "h1.example.com", RW)})}, "h1 sandg vol01 - -\n"},
        {"1022 characters fit, 1023 do not", {}, {"all"}, "", W("5356", " format error: line too long\n"), 0,
         {change(7, 0x200, {rec(0x202, "hostp.example.com", RW)})}, pad1022 + "\n" + pad1022 + " \n"},
        {"the set replaces a volume's list", {{"-g", "sandg", "add", "vol01", "old", "RW"}}, {"all"}, "", "", 0,
         {change(7, 0x200, {rec(0x201, "new.example.com", R)})}, "new sandg vol01 r -\n"},
        {"no table", {}, {"all"}, "", "", 11, {}},
        {"-d names the table", {}, {"-d", "/etc/zt/other", "all"}, "", "", 11, {}, "h1 sandg vol01 - -\n"},
        {"table path longer than its buffer", {}, {"-d", "/" + std::string(1100, 'p'), "all"}, "", "", 11, {}},
        {"the table is a FIFO", {}, {"all"}, "", "", 11, {}, "", {}, "example.com", kFixture, true, true,
         {"/etc/zt/kjw/vstab"}},
        {"-d names a FIFO", {}, {"-d", "/etc/zt/other", "all"}, "", "", 11, {}, "", {}, "example.com", kFixture,
         true, true, {"/etc/zt/other"}},
        {"-d names a directory", {}, {"-d", "/etc/zt", "all"}, "", "", 11, {}},
        {"nothing valid", {}, {"all"}, "", W("5357", " format error: missing fields in line\n") +
         W("5355", " format error: invalid line\n"), 11, {}, "# only\nh1 sandg vol01\nh1 - - rw -\n\n"},
        {"disk group not found; the others still applied", {}, {"all"}, "", E("9641", " dg nodg: not found\n"), 9,
         {change(7, 0x200, {rec(0x201, "h2.example.com", RW)})}, "h1 nodg vol01 rw -\nh2 sandg vol01 rw -\n"},
        {"volume not found", {}, {"all"}, "", E("9642", " volume nosuch: not found\n"), 11,
         {change(7, 0x200, {rec(0x201, "h2.example.com", RW)})}, "h1 sandg nosuch rw -\nh2 sandg vol01 rw -\n"},
        {"a rejected group does not stop the others", {}, {"all"}, "", E("0", " Entry already exists\n"), 17,
         {change(7, 0x300, {rec(0x301, "h1.example.com", RW)}), change(7, 0x200, {rec(0x201, "h2.example.com", RW)})},
         "h1 asan avol rw -\nh2 sandg vol01 rw -\n", {"-i", "172@1:status=17"}},
        {"a remembered code above 255 exits 255", {}, {"all"}, "", E("0", " Unknown error 512\n"), 255,
         {change(7, 0x300, {rec(0x301, "h1.example.com", RW)}), change(7, 0x200, {rec(0x201, "h2.example.com", RW)})},
         "h1 asan avol rw -\nh2 sandg vol01 rw -\n", {"-i", "172@1:status=512"}},
        {"bad GUID text", {}, {"all"}, "", W("5354", " format error: bad volume guid\n"), 0,
         {change(7, 0x200, {rec(0x201, "h2.example.com", RW)})}, "h1 - - rw {zz}\nh2 sandg vol01 rw -\n"},
        {"configuration unavailable for a GUID", {}, {"all"}, "", W("5366", " volume guid not found\n"), 0,
         {change(7, 0x200, {rec(0x201, "h2.example.com", RW)})},
         std::string("h1 - - rw ") + kGuid01 + "\nh2 sandg vol01 rw -\n", {"-i", "69:status=12"}},
        {"invalid volume name ends the run", {}, {"all"}, "",
         E("1287", "Volume a23456789012345678901234567890123: name is too long\n"), 2, {},
         "h1 sandg a23456789012345678901234567890123 rw -\n"},
        {"host name too long ends the run; earlier groups stay sent", {}, {"all"}, "",
         E("5445", "Hostname length should be less than 128\n"), 1,
         {change(7, 0x300, {rec(0x301, "h1.example.com", RW)})},
         "h1 asan avol rw -\n" + std::string(116, 'f') + " sandg vol01 rw -\nh3 zsan zvol rw -\n"},
        {"not a SAN disk group ends the run", {}, {"all"}, "", E("5347", " SAN dg must be specified\n"), 9, {},
         "h1 rootdg rvol rw -\nh2 sandg vol01 rw -\n"},
    };
    for (const Row& row : rows) check(row);
}

}  // namespace
