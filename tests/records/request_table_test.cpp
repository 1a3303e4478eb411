// Every request stub of the client library and every record getter of the
// command support library, called once against the simulated daemon with a
// canned reply: the request code and payload size the daemon logs, and the
// result the caller gets. Codes and sizes are written out here as numbers, not
// taken from the client's headers, so a wrong constant or layout on the
// client's side cannot cancel out. A canned record sized by the published
// record size also fails the call (protocol error) when the client's record
// has another size.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dgops.h"
#include "getrec.h"
#include "rec_testutil.h"
#include "vol_error.h"
#include "voldctl.h"
#include "volrecget.h"

// Drives two table tests against the simulated daemon, one over the client stubs and one over the
// command getters. Each table is a list of Row values: the canned reply rules to inject, a call
// that returns its outcome as text, the expected text, and the request codes and payload sizes the
// daemon should log. run_table plays every row in order inside one sandbox and prints "name:
// result" lines. It then compares the whole printed output with the expected lines and walks the
// daemon's request log in the same row order, so row order matters. die flushes every stdio output
// stream before _exit, since _exit skips the normal exit-time flushing.
[[noreturn]] void die(int status) {
    fflush(nullptr);
    _exit(status);
}

namespace {

using rect::u32s;

// std::string keeps embedded NUL bytes, so the size asked for is the exact byte count later sent
// as a canned payload.
std::string z(size_t n) { return std::string(n, '\0'); }

// A record of `size` bytes holding `name` at byte `at`.
std::string rec(size_t size, size_t at, const char* name) {
    // Starts from zeroes, so the name is terminated by the record's own zero bytes and needs no
    // terminator of its own.
    std::string r = z(size);
    // Needs at <= size, or replace throws. If the name runs past the end, the string grows beyond
    // size and the record no longer has the published length.
    r.replace(at, strlen(name), name);
    return r;
}

// The reply the daemon gives to the first request of `code` from now on.
std::string canned(uint32_t code, const std::string& payload) {
    // Yields rule text such as "36@1:status=0", which rect::inject hands to the daemon.
    std::string rule = std::to_string(code) + "@1:status=0";
    // With an empty payload the rule has no raw part, so the reply is the status alone. Rows such
    // as dg_import use this.
    if (!payload.empty()) rule += ",raw=" + rect::hex(payload);
    return rule;
}

// Reads a fixed 32-byte name array up to its first NUL. A name that fills all 32 bytes is still
// read without running past the array.
std::string field(const char (&f)[32]) { return std::string(f, strnlen(f, 32)); }

// One library call and everything run_table needs to play it and check it. client_rows and
// getter_rows build these, mostly through the *_row helpers below.
struct Row {
    const char* name;
    std::vector<std::string> replies;                 // canned replies
    std::function<std::string()> call;                // the call and its result, as text
    std::string result;                               // expected result
    std::vector<std::pair<uint32_t, size_t>> sent;    // request codes and payload sizes, in order
};

// ---- client library stubs ----

template <class R, int (*F)(const recname*, R*, int)>
std::string by_names() {
    // Static storage keeps the record off the stack and zero-initialised. It also keeps it alive
    // across calls of the same instantiation.
    static R r[1];
    // recname is a 32-byte name buffer, matching the 32 bytes counted in the expected payload.
    recname n[1] = {"n1"};
    // Room is one record. The rows expect "5", the count the daemon reports, even though only one
    // record is supplied and has room.
    return std::to_string(F(n, r, 1));
}

template <class R, int (*F)(const char*, R*, int)>
std::string children() {
    static R r[1];
    return std::to_string(F("p1", r, 1));
}

// A by-names stub asked for one name gets a count of 5 with one record.
Row by_names_row(const char* name, uint32_t code, size_t size, std::function<std::string()> call) {
    // The sent size is one count word plus one 32-byte name. The reply is count 5 followed by one
    // record of the published size, for example 4 + 624 bytes for sd_get.
    return {name, {canned(code, u32s(5) + z(size))}, std::move(call), "5", {{code, 4 + 32}}};
}

// A children stub with room 1: parent name (32) and room (4).
Row children_row(const char* name, uint32_t code, size_t size, std::function<std::string()> call) {
    // Same reply shape as by_names_row: count 5, then one record.
    return {name, {canned(code, u32s(5) + z(size))}, std::move(call), "5", {{code, 36}}};
}

template <class R, int (*F)(const char*, R*, int*)>
std::string single_fetch(const char* nm, std::function<std::string(const R&)> show) {
    // Static so large records stay off the stack and start zeroed.
    static R r;
    // Starts at -2 so a count the stub never wrote shows up in the result text.
    int count = -2;
    int rc = F(nm, &r, &count);
    // The text is "rc count shown-field". For example, a reply of count 1 plus a volume record
    // named v1 gives "0 1 v1".
    return std::to_string(rc) + " " + std::to_string(count) + " " + show(r);
}

template <class P, class C, int (*F)(const P*, C**)>
std::string hier() {
    // The parent record is all zeroes. Rows pick their parent types so that no field in it changes
    // the request sent.
    P p;
    memset(&p, 0, sizeof p);
    C* out = nullptr;
    // F allocates the child array into out, and the caller frees it. The printed value is the
    // count F returns.
    int n = F(&p, &out);
    free(out);
    return std::to_string(n);
}

// Reports only whether a block came back, never its contents. The canned "abc" replies show the
// contents are not checked.
std::string block(void* b) {
    free(b);
    return b ? "block" : "null";
}

// Lets configuration getters that return dgcfg* share block's null-or-block text.
std::string cfg(dgcfg* c) { return block(c); }

// A disk group information block: string area right after the 104-byte head.
std::string info_block() { return u32s(104) + z(100) + std::string("dg1\0id1\0", 8); }
// A volboot block: string area right after the 48-byte head.
std::string volboot_block() { return u32s(48) + z(44) + std::string("host9\0bdg\0ddg\0", 14); }
// A configuration header with the fencing byte (740) set.
std::string fenced_header() {
    std::string h = z(1136);
    h[740] = 1;
    return h;
}

// The rows run and are checked in exactly this order, so inserting a row means listing its
// requests in the same place.
std::vector<Row> client_rows() {
    // Argument buffers are static because the rows' lambdas capture nothing and can still use
    // static locals after this function returns.
    static const unsigned char seven[7] = {1, 2, 3, 4, 5, 6, 7};
    static const uint32_t opts[3] = {1, 5, 7};
    static const unsigned char role[16] = {0};
    static const unsigned char pattern[] = {0, 8, 'r', 'o', 'o', 't', 'd', 'g'};
    static const unsigned char import_id[8] = {1, 0, 0, 0, 0, 0, 0x54, 0x5a};
    // Codes such as 82 and 83 appear twice, once per variant stub: the plain and the rename form
    // of a call send the same code and size.
    return {
        by_names_row("sd_get", 36, 624, by_names<sdrec, sd_get>),
        by_names_row("plex_get", 37, 472, by_names<plexrec, plex_get>),
        by_names_row("vol_get", 38, 896, by_names<volrec, vol_get>),
        by_names_row("rlink_get", 41, 736, by_names<reprec, rlink_get>),
        by_names_row("rvg_get", 42, 456, by_names<rvolrec, rvg_get>),
        by_names_row("dm_get", 59, 1000, by_names<dmrec, dm_get>),
        by_names_row("da_get", 63, 816, by_names<darec, da_get>),
        by_names_row("dco_get", 158, 304, by_names<dcorec, dco_get>),
        by_names_row("snap_get", 165, 592, by_names<snaprec, snap_get>),
        by_names_row("stpool_get", 180, 228, by_names<stpoolrec, stpool_get>),
        by_names_row("vset_get", 233, 360, by_names<vsetrec, vset_get>),
        by_names_row("cache_get", 244, 432, by_names<cacherec, cache_get>),
        children_row("vol_get_plex", 39, 472, children<plexrec, vol_get_plex>),
        children_row("plex_get_sd", 40, 624, children<sdrec, plex_get_sd>),
        children_row("rvg_get_logvol", 43, 896, children<volrec, rvg_get_logvol>),
        children_row("rvg_get_datavol", 44, 896, children<volrec, rvg_get_datavol>),
        children_row("rvg_get_rlink", 45, 736, children<reprec, rvg_get_rlink>),
        children_row("dco_get_snap", 159, 592, children<snaprec, dco_get_snap>),
        children_row("stpool_get_dm", 181, 1000, children<dmrec, stpool_get_dm>),
        children_row("stpool_get_spare", 182, 1000, children<dmrec, stpool_get_spare>),
        children_row("stpool_get_vol", 183, 896, children<volrec, stpool_get_vol>),
        children_row("stpool_get_info", 184, 160, children<inforec, stpool_get_info>),
        children_row("vset_get_vols", 234, 896, children<volrec, vset_get_vols>),
        {"vol_name", {canned(35, u32s(3) + rec(32, 0, "a") + rec(32, 0, "b"))},
         [] {
             // Room for two names and the reply carries two, while its count word says 3.
             static recname nm[2];
             // The request payload is 8 bytes, just the two integer arguments. The expected "3 a
             // b" shows the stub returns the daemon's count, not the number of names copied.
             int n = vol_name(nm, 4, 2);
             return std::to_string(n) + " " + field(nm[0]) + " " + field(nm[1]);
         },
         "3 a b", {{35, 8}}},
        {"vol_summary", {canned(34, u32s(7) + z(88))},
         [] {
             // The reply is one word 7 followed by 88 zero bytes, 92 bytes in all, with no
             // separate count.
             static sumrec s;
             int rc = vol_summary(&s);
             uint32_t w0;
             // Reads the first word of the summary through memcpy, which avoids assuming any field
             // layout. The expected value 7 shows the reply lands at the record's start.
             memcpy(&w0, &s, 4);
             return std::to_string(rc) + " " + std::to_string(w0);
         },
         "0 7", {{34, 0}}},
        {"dg_get", {canned(60, rec(496, 45, "dgc"))},
         [] {
             // The reply is a bare 496-byte record with the name at byte 45 and no leading count
             // word.
             static dgrec d;
             // The expected rc here is 1, while dg_get_import_id below expects 0 for the same kind
             // of reply. Each row records what its own stub returns.
             int rc = dg_get(&d);
             return std::to_string(rc) + " " + field(d.dg_name);
         },
         "1 dgc", {{60, 0}}},
        {"dg_get_import_id", {canned(61, rec(496, 45, "dgi"))},
         [] {
             static dgrec d;
             // The 8-byte import id is the entire request payload, as {61, 8} records.
             int rc = dg_get_import_id(import_id, &d);
             return std::to_string(rc) + " " + field(d.dg_name);
         },
         "0 dgi", {{61, 8}}},
        {"da_get_all", {canned(235, "abc")}, [] { return block(da_get_all()); }, "block", {{235, 0}}},
        {"da_get_alldgs", {canned(258, "abc")}, [] { return block(da_get_alldgs()); }, "block", {{258, 0}}},
        {"da_get_geom", {canned(236, u32s(2) + z(2 * 48))},
         [] {
             // The payload 4 + 2*32 + 2*4 = 76 is a count word, the two names, and one word per
             // name.
             static recname nm[2] = {"a", "b"};
             static const uint32_t words[2] = {1, 2};
             static dageom g[2];
             // The reply is count 2 followed by two 48-byte geometry records, and the stub's
             // return of 2 is printed.
             return std::to_string(da_get_geom(nm, words, g, 2));
         },
         "2", {{236, 4 + 2 * 32 + 2 * 4}}},
        {"ztvm_getvolrec", {canned(38, u32s(1) + rec(896, 280, "v1"))},
         [] { return single_fetch<volrec, ztvm_getvolrec>("v1", [](const volrec& r) { return field(r.v_name); }); },
         "0 1 v1", {{38, 36}}},
        {"ztvm_getdmrec", {canned(59, u32s(1) + rec(1000, 536, "d1"))},
         [] { return single_fetch<dmrec, ztvm_getdmrec>("d1", [](const dmrec& r) { return field(r.dm_name); }); },
         "0 1 d1", {{59, 36}}},
        {"ztvm_getdcorec", {canned(158, u32s(1) + rec(304, 116, "c1"))},
         [] { return single_fetch<dcorec, ztvm_getdcorec>("c1", [](const dcorec& r) { return field(r.dco_name); }); },
         "0 1 c1", {{158, 36}}},
        {"ztvm_getsnaprec", {canned(165, u32s(1) + z(592))},
         [] { return single_fetch<snaprec, ztvm_getsnaprec>("s1", [](const snaprec&) { return std::string("-"); }); },
         "0 1 -", {{165, 36}}},
        {"ztvm_getvolhier", {canned(39, u32s(2) + z(2 * 472))}, hier<volrec, plexrec, ztvm_getvolhier>, "2",
         {{39, 36}}},
        {"ztvm_getplexhier", {canned(40, u32s(1) + z(624))}, hier<plexrec, sdrec, ztvm_getplexhier>, "1", {{40, 36}}},
        {"ztvm_getdcohier", {canned(159, u32s(1) + z(592))}, hier<dcorec, snaprec, ztvm_getdcohier>, "1",
         {{159, 36}}},
        {"vset_get_volsx", {canned(234, u32s(1) + z(896))}, hier<vsetrec, volrec, vset_get_volsx>, "1", {{234, 36}}},
        // Disk group requests.
        {"dg_set_current", {canned(66, z(8))}, [] { return std::to_string(dg_set_current("dg1")); }, "0", {{66, 32}}},
        {"dg_set_current_id", {canned(67, z(8))}, [] { return std::to_string(dg_set_current_id("id1")); }, "0",
         {{67, 65}}},
        {"dg_get_boot", {canned(237, rec(32, 0, "bootx"))}, [] { return std::string(dg_get_boot()); }, "bootx",
         {{237, 0}}},
        {"dg_get_default", {canned(238, rec(32, 0, "defx"))}, [] { return std::string(dg_get_default()); }, "defx",
         {{238, 0}}},
        {"dg_import", {canned(81, "")},
         [] { return std::to_string(dg_import("dg1", nullptr, nullptr, seven, opts, nullptr)); }, "0", {{81, 216}}},
        {"dg_deport", {canned(82, "")}, [] { return std::to_string(dg_deport("dg1")); }, "0", {{82, 136}}},
        {"dg_deport_rename", {canned(82, "")}, [] { return std::to_string(dg_deport_rename("dg1", "dg2", "t", 1)); },
         "0", {{82, 136}}},
        {"dg_deport_id", {canned(83, "")}, [] { return std::to_string(dg_deport_id("id1")); }, "0", {{83, 172}}},
        {"dg_deport_id_rename", {canned(83, "")},
         [] { return std::to_string(dg_deport_id_rename("id1", "dg2", "t", 1)); }, "0", {{83, 172}}},
        {"dg_flush_name", {canned(103, "")}, [] { return std::to_string(dg_flush_name("dg1", 1)); }, "0",
         {{103, 36}}},
        {"dg_flush_id", {canned(104, "")}, [] { return std::to_string(dg_flush_id("id1", 1)); }, "0", {{104, 72}}},
        {"dg_prop_update", {canned(111, "")}, [] { return std::to_string(dg_prop_update("dg1", opts)); }, "0",
         {{111, 44}}},
        {"dg_set", {canned(113, "")}, [] { return std::to_string(dg_set("dg1", opts)); }, "0", {{113, 44}}},
        {"dg_pr_update", {canned(175, "")},
         [] {
             // The 496-byte record travels inside the request, so the payload is 40 + 496 bytes.
             static dgrec d;
             return std::to_string(dg_pr_update(&d, 5));
         },
         "0", {{175, 40 + 496}}},
        {"dg_io_fenced", {canned(70, fenced_header())}, [] { return std::to_string(dg_io_fenced("dg1")); }, "1",
         {{70, 8 + 4}}},
        {"dg_io_fenced_id", {canned(71, fenced_header())}, [] { return std::to_string(dg_io_fenced_id("id1")); },
         "1", {{71, 8 + 4}}},
        {"dg_getconfig", {canned(68, z(1136))}, [] { return cfg(dg_getconfig(0)); }, "block", {{68, 4}}},
        {"dg_getconfig_name", {canned(70, z(1136))}, [] { return cfg(dg_getconfig_name("dg1", 0)); }, "block",
         {{70, 8 + 4}}},
        {"dg_getconfig_diskdev", {canned(70, z(1136))}, [] { return cfg(dg_getconfig_diskdev("c0t0d0", 0)); },
         "block", {{70, 8 + 7}}},
        {"dg_getconfig_id", {canned(71, z(1136))}, [] { return cfg(dg_getconfig_id("id1", 0)); }, "block",
         {{71, 8 + 4}}},
        {"dg_getconfig_search", {canned(74, z(1136))}, [] { return cfg(dg_getconfig_search(pattern, 0)); }, "block",
         {{74, 8 + 8}}},
        {"dg_getconfig_all", {canned(69, z(16))}, [] { return block(dg_getconfig_all(0)); }, "block", {{69, 8}}},
        {"dg_config_cache", {canned(69, z(16))}, [] { return block(dg_config_cache(0, 3)); }, "block", {{69, 8}}},
        {"dg_get_info_name", {canned(101, info_block())},
         [] {
             // The name and id are read from the string area that follows the 104-byte head of
             // info_block. The result "dg1 id1" shows the head's first word of 104 located them.
             dginfo* i = dg_get_info_name("dg1");
             // A null block prints "null", so a failed call gives a visible mismatch instead of a
             // crash.
             std::string s = i ? std::string(i->di_name) + " " + i->di_id : "null";
             free(i);
             return s;
         },
         "dg1 id1", {{101, 32}}},
        {"dg_get_info_id", {canned(102, info_block())},
         [] {
             // Same reply as dg_get_info_name, but the request carries a 65-byte id field instead
             // of a 32-byte name.
             dginfo* i = dg_get_info_id("id1");
             std::string s = i ? std::string(i->di_name) : "null";
             free(i);
             return s;
         },
         "dg1", {{102, 65}}},
        // Daemon control and cluster requests.
        {"voldctl_init", {canned(92, "")}, [] { return std::to_string(voldctl_init("ab")); }, "0", {{92, 4 + 3}}},
        {"voldctl_hostid", {canned(93, "")}, [] { return std::to_string(voldctl_hostid("ab")); }, "0", {{93, 4 + 3}}},
        {"voldctl_default_dg", {canned(94, "")}, [] { return std::to_string(voldctl_default_dg("ab")); }, "0",
         {{94, 4 + 3}}},
        {"voldctl_boot_dg", {canned(95, "")}, [] { return std::to_string(voldctl_boot_dg("ab")); }, "0",
         {{95, 4 + 3}}},
        {"voldctl_get_volboot", {canned(96, volboot_block())},
         [] {
             volbootinfo* v = voldctl_get_volboot();
             // The three strings follow the 48-byte head in order: "host9", "bdg", "ddg".
             std::string s = v ? std::string(v->vb_hostid) + " " + v->vb_str2 + " " + v->vb_str3 : "null";
             free(v);
             return s;
         },
         "host9 bdg ddg", {{96, 0}}},
        {"voldctl_vold_enable", {canned(97, "")}, [] { return std::to_string(voldctl_vold_enable()); }, "0",
         {{97, 0}}},
        {"voldctl_vold_disable", {canned(98, "")}, [] { return std::to_string(voldctl_vold_disable()); }, "0",
         {{98, 0}}},
        {"voldctl_vold_status", {canned(99, "")}, [] { return std::to_string(voldctl_vold_status()); }, "0",
         {{99, 0}}},
        {"voldctl_vold_stop", {canned(100, "")}, [] { return std::to_string(voldctl_vold_stop()); }, "0", {{100, 0}}},
        {"voldctl_initqrl", {canned(110, "")}, [] { return std::to_string(voldctl_initqrl()); }, "0", {{110, 0}}},
        {"ipc_getconfig_all", {canned(227, "abc")}, [] { return block(ipc_getconfig_all(1, 2, 3)); }, "block",
         {{227, 16}}},
        {"voldctl_get_msgdump", {canned(249, z(120))},
         [] {
             // It prints only the heading for an empty log; keep that out of
             // the result lines.
             fflush(stdout);
             // stdout is flushed first so earlier rows' buffered lines reach the real output
             // before fd 1 is swapped out.
             int saved = dup(1), nul = open("/dev/null", O_WRONLY);
             // From here until the restore, anything written to fd 1 goes to /dev/null.
             dup2(nul, 1);
             voldctl_get_msgdump();
             // The flush must come before the restore, or the heading would be written later into
             // the real output and break the line comparison.
             fflush(stdout);
             // Restores the original stdout, and the two extra descriptors are closed so none leak
             // across rows.
             dup2(saved, 1);
             close(saved);
             close(nul);
             return std::string("done");
         },
         "done", {{249, 0}}},
        {"volclust_join", {canned(124, "")}, [] { return std::to_string(volclust_join()); }, "0", {{124, 0}}},
        {"volclust_init", {canned(125, "")}, [] { return std::to_string(volclust_init("ab", 9)); }, "0",
         {{125, 4 + 4 + 3}}},
        {"volclust_stop", {canned(126, "")}, [] { return std::to_string(volclust_stop()); }, "0", {{126, 0}}},
        {"volclust_set_role", {canned(127, "")}, [] { return std::to_string(volclust_set_role(2, role)); }, "0",
         {{127, 4 + 16}}},
        {"volclust_get_info", {canned(142, std::string(3752, 'i'))},
         [] {
             // The buffer is 8 bytes larger than the 3752-byte reply and is zeroed first.
             static unsigned char buf[3752 + 8];
             memset(buf, 0, sizeof buf);
             int rc = volclust_get_info(buf);
             // The expected "0 105 0" means the last reply byte, 'i' or 105, reached index 3751
             // and index 3752 is still 0. So exactly 3752 bytes were copied.
             return std::to_string(rc) + " " + std::to_string(buf[3751]) + " " + std::to_string(buf[3752]);
         },
         "0 105 0", {{142, 0}}},
        {"volclust_get_dgpolicies", {canned(143, u32s(1) + u32s(0))},
         [] {
             // The reply is two words, 1 then 0. Only the first is shown, and it must read 1.
             static uint32_t w[2];
             int rc = volclust_get_dgpolicies(w);
             return std::to_string(rc) + " " + std::to_string(w[0]);
         },
         "0 1", {{143, 0}}},
    };
}

// ---- command support library getters ----

template <class R, int (*G)(R**, int, char**), const char (R::*F)[32]>
std::string named_list() {
    // The getter allocates the array into out, and the caller frees it.
    R* out = nullptr;
    char a[] = "n1";
    // The getter takes a char* argv-style list. The writable array a backs the single name "n1".
    char* names[] = {a};
    int n = G(&out, 1, names);
    // Member pointer F selects which 32-byte name field of the first record is shown. With
    // list_row's reply this prints "1 n1".
    std::string s = std::to_string(n) + " " + field(out[0].*F);
    free(out);
    return s;
}

template <class R>
Row list_row(const char* name, uint32_t code, size_t size, size_t at, std::function<std::string()> call) {
    // The reply is count 1 and one record holding "n1" at the name offset. The request is one
    // count word plus one 32-byte name, 36 bytes.
    return {name, {canned(code, u32s(1) + rec(size, at, "n1"))}, std::move(call), "1 n1", {{code, 36}}};
}

template <class R, R* (*G)(const char*), const char (R::*F)[32]>
std::string single() {
    // A null return prints "none" rather than the field.
    R* r = G("n1");
    return r ? field(r->*F) : "none";
}

// The volume a cache or data change object names.
template <class P, volrec* (*G)(const P*), char (P::*F)[32]>
std::string volume_of() {
    // A zeroed parent whose volume-name field F holds "n1". Both rows using this expect a volume
    // fetch, code 38, with a 36-byte payload.
    P p;
    memset(&p, 0, sizeof p);
    strcpy(p.*F, "n1");
    volrec* v = G(&p);
    return v ? field(v->v_name) : "none";
}

Row single_row(const char* name, uint32_t code, size_t size, size_t at, std::function<std::string()> call) {
    return {name, {canned(code, u32s(1) + rec(size, at, "n1"))}, std::move(call), "n1", {{code, 36}}};
}

// A child list with an empty parent count: the start room decides how many
// records fit; the daemon reports one.
Row kids_row(const char* name, uint32_t code, size_t size, std::function<std::string()> call) {
    // The reply holds count 1 and one zeroed record, and the expected result "1" is the count hier
    // prints.
    return {name, {canned(code, u32s(1) + z(size))}, std::move(call), "1", {{code, 36}}};
}

std::vector<Row> getter_rows() {
    return {
        {"getvols all",
         {canned(34, u32s(2) + z(88)), canned(35, u32s(2) + rec(32, 0, "a") + rec(32, 0, "b")),
          canned(38, u32s(2) + rec(896, 280, "a") + rec(896, 280, "b"))},
         [] {
             // getvols with no names fetches every volume in three requests: the summary (34), the
             // name list (35), then one record fetch for all names.
             volrec* v = nullptr;
             int n = getvols(&v, 0, nullptr);
             // The two names come from the third reply's records, each named at byte 280. That
             // fetch sent 4 + 2*32 bytes, a count word and both names from the name list.
             std::string s = std::to_string(n) + " " + field(v[0].v_name) + " " + field(v[1].v_name);
             free(v);
             return s;
         },
         "2 a b", {{34, 0}, {35, 8}, {38, 4 + 2 * 32}}},
        list_row<plexrec>("getplexes", 37, 472, 128, named_list<plexrec, getplexes, &plexrec::pl_name>),
        list_row<sdrec>("getsds", 36, 624, 192, named_list<sdrec, getsds, &sdrec::sd_name>),
        list_row<dmrec>("getdisks", 59, 1000, 536, named_list<dmrec, getdisks, &dmrec::dm_name>),
        list_row<rvolrec>("getrvols", 42, 456, 112, named_list<rvolrec, getrvols, &rvolrec::rv_name>),
        list_row<reprec>("getreps", 41, 736, 88, named_list<reprec, getreps, &reprec::rp_name>),
        list_row<stpoolrec>("getstpools", 180, 228, 52, named_list<stpoolrec, getstpools, &stpoolrec::sp_name>),
        list_row<vsetrec>("getvsets", 233, 360, 92, named_list<vsetrec, getvsets, &vsetrec::vs_name>),
        list_row<cacherec>("getcaches", 244, 432, 52, named_list<cacherec, getcaches, &cacherec::c_volname>),
        single_row("getvolrec", 38, 896, 280, single<volrec, getvolrec, &volrec::v_name>),
        single_row("getcachevolrec", 38, 896, 280, volume_of<cacherec, getcachevolrec, &cacherec::c_volname>),
        single_row("getdcovolrec", 38, 896, 280, volume_of<dcorec, getdcovolrec, &dcorec::dco_volname>),
        single_row("getplexrec", 37, 472, 128, single<plexrec, getplexrec, &plexrec::pl_name>),
        single_row("getsdrec", 36, 624, 192, single<sdrec, getsdrec, &sdrec::sd_name>),
        single_row("getdmrec", 59, 1000, 536, single<dmrec, getdmrec, &dmrec::dm_name>),
        single_row("getdarec", 63, 816, 492, single<darec, getdarec, &darec::da_name>),
        single_row("getrvolrec", 42, 456, 112, single<rvolrec, getrvolrec, &rvolrec::rv_name>),
        single_row("getreprec", 41, 736, 88, single<reprec, getreprec, &reprec::rp_name>),
        single_row("getdcorec", 158, 304, 116, single<dcorec, getdcorec, &dcorec::dco_name>),
        {"getsnaprec", {canned(165, u32s(1) + z(592))}, [] { return std::string(getsnaprec("n1") ? "found" : "none"); },
         "found", {{165, 36}}},
        single_row("getstpoolrec", 180, 228, 52, single<stpoolrec, getstpoolrec, &stpoolrec::sp_name>),
        single_row("getvsetrec", 233, 360, 92, single<vsetrec, getvsetrec, &vsetrec::vs_name>),
        single_row("getcacherec", 244, 432, 52, single<cacherec, getcacherec, &cacherec::c_volname>),
        kids_row("getvsetvols", 234, 896, hier<vsetrec, volrec, getvsetvols>),
        kids_row("getdatavols", 44, 896, hier<rvolrec, volrec, getdatavols>),
        kids_row("getreplicas", 45, 736, hier<rvolrec, reprec, getreplicas>),
        kids_row("getstpooldms", 181, 1000, hier<stpoolrec, dmrec, getstpooldms>),
        kids_row("getstpoolspares", 182, 1000, hier<stpoolrec, dmrec, getstpoolspares>),
        kids_row("getstpoolvols", 183, 896, hier<stpoolrec, volrec, getstpoolvols>),
        kids_row("getstpoolinfos", 184, 160, hier<stpoolrec, inforec, getstpoolinfos>),
        kids_row("getvolhier", 39, 472, hier<volrec, plexrec, getvolhier>),
        kids_row("getplexhier", 40, 624, hier<plexrec, sdrec, getplexhier>),
        kids_row("getdcohier", 159, 592, hier<dcorec, snaprec, getdcohier>),
        {"getrvolhier",
         {canned(43, u32s(1) + z(896)), canned(44, u32s(1) + z(896)), canned(45, u32s(2) + z(736))},
         [] {
             // rv_nrlink is set to 2 to match the two records the code-45 reply reports.
             rvolrec rv;
             memset(&rv, 0, sizeof rv);
             rv.rv_nrlink = 2;
             volrec *lv = nullptr, *dv = nullptr;
             reprec* rl = nullptr;
             // The replies report 1, 1 and 2 records for the three child requests, and the
             // expected total 4 matches 1 + 1 + 2.
             int n = getrvolhier(&rv, &lv, &dv, &rl);
             free(lv), free(dv), free(rl);
             return std::to_string(n);
         },
         "4", {{43, 36}, {44, 36}, {45, 36}}},
        {"getrvolrec_hier",
         {canned(42, u32s(1) + rec(456, 112, "n1")), canned(43, u32s(1) + z(896)), canned(44, u32s(1) + z(896)),
          canned(45, u32s(1) + z(736))},
         [] {
             rvolrec* g = nullptr;
             volrec *lv = nullptr, *dv = nullptr;
             reprec* rl = nullptr;
             // Four requests in order: the group record by name (42), then its three child lists
             // (43, 44, 45), each with a 36-byte payload.
             int n = getrvolrec_hier("n1", &g, &lv, &dv, &rl);
             // g is printed only when set, so a failed group fetch shows "none" instead of
             // dereferencing null.
             std::string s = std::to_string(n) + " " + (g ? field(g->rv_name) : "none");
             free(g), free(lv), free(dv), free(rl);
             return s;
         },
         "4 n1", {{42, 36}, {43, 36}, {44, 36}, {45, 36}}},
        {"getstpoolhier",
         {canned(181, u32s(1) + z(1000)), canned(182, u32s(1) + z(1000)), canned(183, u32s(1) + z(896)),
          canned(184, u32s(1) + z(160))},
         [] {
             stpoolrec sp;
             memset(&sp, 0, sizeof sp);
             dmrec *d = nullptr, *s = nullptr;
             volrec* v = nullptr;
             inforec* i = nullptr;
             // The four child requests go out in code order 181 to 184, each reporting one record.
             // The expected return is 4.
             int n = getstpoolhier(&sp, &d, &s, &v, &i);
             free(d), free(s), free(v), free(i);
             return std::to_string(n);
         },
         "4", {{181, 36}, {182, 36}, {183, 36}, {184, 36}}},
    };
}

void run_table(const std::vector<Row>& rows) {
    // One sandbox and one daemon serve a whole table, so every row shares the same daemon and its
    // request log.
    zt_test::Sandbox sb;
    ASSERT_GT(rect::daemon(sb), 0);
    auto r = sb.in_sandbox(
        [&] {
            RK(rect::open_channel());
            for (const Row& row : rows) {
                // Sent before the injections so each row starts with only its own canned replies.
                // The log walk below expects only the rows' listed requests, so neither this send
                // nor the injections are counted there.
                RK(_vol_send(60002, nullptr, 0, nullptr, 0) == 0);  // forget earlier replies
                for (const auto& rule : row.replies) RK(rect::inject(rule) == 0);
                // Cleared so an error value left by an earlier row cannot show in this row's call.
                vol_errno = 0;
                std::string res = row.call();
                // One line per row. Extra output from a stub would break the comparison below,
                // which is why msgdump's output is sent to /dev/null.
                printf("%s: %s\n", row.name, res.c_str());
            }
            return 0;
        },
        rect::opts());
    // Any stderr text also fails the test, including text from a stub that otherwise returned the
    // expected result.
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    std::string want;
    for (const Row& row : rows) want += std::string(row.name) + ": " + row.result + "\n";
    EXPECT_EQ(want, r.out);
    // The log holds requests in arrival order across all rows. Index i advances through it row by
    // row.
    auto log = rect::requests(sb);
    size_t i = 0;
    for (const Row& row : rows) {
        for (const auto& s : row.sent) {
            // ASSERT stops at the first row whose requests are missing, so log[i] is never read
            // past the end.
            ASSERT_LT(i, log.size()) << row.name;
            EXPECT_EQ(s.first, log[i].code) << row.name;
            EXPECT_EQ(s.second, log[i].payload.size()) << row.name;
            i++;
        }
    }
    // Catches requests that no row listed, such as an extra fetch from a stub.
    EXPECT_EQ(i, log.size()) << "more requests than the rows expect";
}

// Each TEST gets its own sandbox and daemon through run_table.
TEST(RequestTable, ClientStubs) { run_table(client_rows()); }

TEST(RequestTable, CommandGetters) { run_table(getter_rows()); }

}  // namespace
