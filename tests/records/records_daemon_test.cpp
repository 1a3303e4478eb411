// Record, disk group and control requests against the simulated daemon: the
// bytes each stub puts on the wire (from the daemon's request log), the
// replies linked in place, grow-and-retry, and malformed replies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "dglink.h"
#include "dgops.h"
#include "rec_testutil.h"
#include "vol_error.h"
#include "voldctl.h"
#include "volrecget.h"
#include "volreqblk.h"

// Exits the process with the given status and is declared never to return.
[[noreturn]] void die(int status) { exit(status); }

using rect::fld;
using rect::u32s;

namespace {

// Each row's call runs in the child, which prints the result and vol_errno. Unless code is 0, the
// next request in the daemon log must carry exactly this code and payload. Code 0 means the call
// must fail before anything is sent.
struct WireRow {
    const char *name;
    std::function<int()> call;  // returns the stub's result
    int result;                 // expected result
    int err;                    // expected vol_errno when result is -1 (0: not checked)
    uint32_t code;              // expected request code, 0: nothing sent
    std::string payload;        // expected payload
};

// Packs each name into a 32-byte NUL-padded field, the layout vol_get sends after its u32 count.
std::string names(std::initializer_list<const char *> l) {
    std::string s;
    for (const char *n : l) s += fld(n, 32);
    return s;
}

// The lambdas capture nothing, so every buffer they pass is a static that outlives this function.
// The expected payloads built here are copied into the rows.
std::vector<WireRow> wire_rows() {
    static recname two[2] = {"vol_concat", "nosuch"};
    static recname unknown[1] = {"nosuch"};
    static volrec vrecs[2];
    static plexrec precs[2];
    static recname nm[4];
    static sumrec sum;
    static dgrec dg;
    static const unsigned char pattern[] = {0, 8, 'r', 'o', 'o', 't', 'd', 'g'};
    static const unsigned char seven[7] = {1, 2, 3, 4, 5, 6, 7};
    static const uint32_t opts[3] = {0x10, 5, 7};
    static const uint32_t opts_plain[3] = {0x1, 5, 7};
    static const unsigned char role[16] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
    // The dg_import payload is 216 bytes: name field at 0, id field at 32, three option words at
    // 132, the seven bytes at 144 and the text at 151. With option 0x10, {0x10, 5, 7} is sent as
    // 0x10, 0x10, 7, so the second word repeats the first.
    std::string imp(216, '\0');
    imp.replace(0, 6, "rootdg");
    std::string w = u32s(0x10) + u32s(0x10) + u32s(7);
    imp.replace(132, 12, w);
    imp.replace(144, 7, std::string(reinterpret_cast<const char *>(seven), 7));
    imp.replace(151, 3, "txt");
    // Without 0x10, only the first word (1) is sent and the other two stay zero. The id fills the
    // field at 32, and no text follows.
    std::string imp_plain(216, '\0');
    imp_plain.replace(32, 15, "1000047514.6.sa");
    imp_plain.replace(132, 4, u32s(1));
    imp_plain.replace(144, 7, std::string(reinterpret_cast<const char *>(seven), 7));
    // The dg_deport_rename payload is 136 bytes: old name at 0, the word 3 at 32, the new name at
    // 36 and "t2" at 68.
    std::string dep(136, '\0');
    dep.replace(0, 6, "rootdg");
    dep.replace(32, 4, u32s(3));
    dep.replace(36, 4, "newn");
    dep.replace(68, 2, "t2");
    // The dg_deport_id payload is the id at the start of a 172-byte block.
    std::string depid(172, '\0');
    depid.replace(0, 4, "9999");
    // These rows fail before sending: a negative room (72), room 2 for rvg_get_logvol (71), no
    // names for da_get_geom (71), and an empty name or 32-character text (75). A 36-character name
    // is sent cut to 31 characters plus a NUL, and the daemon then reports it unknown (67). The id
    // fields are 65 bytes for dg_set_current_id and 68 for dg_flush_id. voldctl_hostid sends the
    // length including the NUL, 3 for "h1".
    return {
        {"vol_get two names, one unknown", [] { return vol_get(two, vrecs, 2); }, 1, 0, VOLREQ_VOL_GET,
         u32s(2) + names({"vol_concat", "nosuch"})},
        {"vol_get no names", [] { return vol_get(two, vrecs, 0); }, 0, 0, VOLREQ_VOL_GET, u32s(0)},
        {"vol_get one unknown name", [] { return vol_get(unknown, vrecs, 1); }, 0, 0, VOLREQ_VOL_GET,
         u32s(1) + names({"nosuch"})},
        {"vol_get negative room", [] { return vol_get(two, vrecs, -1); }, -1, 72, 0, ""},
        {"vol_get_plex", [] { return vol_get_plex("vol_concat", precs, 2); }, 1, 0, VOLREQ_VOL_GET_PLEX,
         fld("vol_concat", 32) + u32s(2)},
        {"children name cut to 31",
         [] { return vol_get_plex("v23456789012345678901234567890123456", precs, 0); }, -1, 67,
         VOLREQ_VOL_GET_PLEX, fld("v234567890123456789012345678901", 32) + u32s(0)},
        {"rvg_get_logvol room 2", [] { return rvg_get_logvol("rvg", vrecs, 2); }, -1, 71, 0, ""},
        {"vol_name volumes", [] { return vol_name(nm, VOL_TYPE_VOL, 4) > 4 ? 1 : 0; }, 1, 0, VOLREQ_NAME,
         u32s(4) + u32s(4)},
        {"vol_summary", [] { return vol_summary(&sum); }, 0, 0, VOLREQ_SUMMARY, ""},
        {"dg_get", [] { return dg_get(&dg); }, 1, 0, VOLREQ_DG_GET, ""},
        {"da_get_geom no names", [] { return da_get_geom(nm, opts, nullptr, 0); }, -1, 71, 0, ""},
        {"dg_set_current", [] { return dg_set_current("rootdg"); }, 0, 0, VOLREQ_DG_SET_CURRENT, fld("rootdg", 32)},
        {"dg_set_current_id", [] { return dg_set_current_id("1000047514.6.sample"); }, 0, 0,
         VOLREQ_DG_SET_CURRENT_ID, fld("1000047514.6.sample", 65)},
        {"dg_set_current unknown", [] { return dg_set_current("nodg"); }, -1, 67, VOLREQ_DG_SET_CURRENT,
         fld("nodg", 32)},
        {"search pattern length is big-endian",
         [] {
             // The pattern carries its own length 8 in its first two bytes, big-endian. The 0x1000
             // bit is not sent, so the wire shows 0x408, then the length 8 as a word, then the
             // eight pattern bytes.
             dgcfg *c = dg_getconfig_search(pattern, 0x408 | 0x1000);
             free(c);
             return c ? 0 : -1;
         },
         0, 0, VOLREQ_DG_GETCONFIG_SEARCH,
         u32s(0x408) + u32s(8) + std::string(reinterpret_cast<const char *>(pattern), 8)},
        {"request 227 words",
         [] {
             // The three arguments go out followed by the third one again: 1 2 3 3.
             void *b = ipc_getconfig_all(1, 2, 3);
             free(b);
             return b ? 0 : -1;
         },
         0, 0, VOLREQ_GETCONFIG_ALL_IPC, u32s(1) + u32s(2) + u32s(3) + u32s(3)},
        {"dg_import with option 0x10", [] { return dg_import("rootdg", nullptr, nullptr, seven, opts, "txt"); }, -1,
         126, VOLREQ_DG_IMPORT, imp},
        {"dg_import by id", [] { return dg_import(nullptr, "1000047514.6.sa", nullptr, seven, opts_plain, nullptr); },
         -1, 67, VOLREQ_DG_IMPORT, imp_plain},
        {"dg_import empty name", [] { return dg_import("", nullptr, nullptr, seven, opts, nullptr); }, -1, 75, 0, ""},
        {"dg_import long text",
         [] { return dg_import("a", nullptr, nullptr, seven, opts, "12345678901234567890123456789012"); }, -1, 75,
         0, ""},
        {"dg_prop_update repeats word 1", [] { return dg_prop_update(nullptr, opts); }, 0, 0, VOLREQ_DG_PROP_UPDATE,
         std::string(32, '\0') + u32s(0x10) + u32s(0x10) + u32s(7)},
        {"dg_prop_update without 0x10", [] { return dg_prop_update("rootdg", opts_plain); }, 0, 0,
         VOLREQ_DG_PROP_UPDATE, fld("rootdg", 32) + u32s(1) + u32s(0) + u32s(0)},
        {"dg_set three words", [] { return dg_set("rootdg", opts); }, 0, 0, VOLREQ_DG_SET,
         fld("rootdg", 32) + u32s(0x10) + u32s(5) + u32s(7)},
        {"dg_flush_name", [] { return dg_flush_name("rootdg", 9); }, 0, 0, VOLREQ_DG_FLUSH_NAME,
         fld("rootdg", 32) + u32s(9)},
        {"dg_flush_id", [] { return dg_flush_id("1000047514.6.sample", 1); }, 0, 0, VOLREQ_DG_FLUSH_ID,
         fld("1000047514.6.sample", 68) + u32s(1)},
        {"dg_deport_rename", [] { return dg_deport_rename("rootdg", "newn", "t2", 3); }, 0, 0, VOLREQ_DG_DEPORT,
         dep},
        {"dg_deport_id unknown", [] { return dg_deport_id("9999"); }, -1, 67, VOLREQ_DG_DEPORT_ID, depid},
        {"dg_io_fenced long name", [] { return dg_io_fenced("12345678901234567890123456789012"); }, -1, 75, 0, ""},
        {"voldctl_hostid", [] { return voldctl_hostid("h1"); }, 0, 0, VOLREQ_VOLD_HOSTID, u32s(3) + std::string("h1\0", 3)},
        {"volclust_init", [] { return volclust_init("ab", 9); }, 0, 0, VOLREQ_CLUST_INIT,
         u32s(9) + u32s(7) + std::string("ab\0", 3)},
        {"volclust_set_role", [] { return volclust_set_role(2, role); }, 0, 0, VOLREQ_CLUST_SET_ROLE,
         u32s(2) + std::string(reinterpret_cast<const char *>(role), 16)},
        {"voldctl_vold_status", [] { return voldctl_vold_status(); }, 0, 0, VOLREQ_VOLD_STATUS, ""},
    };
}

// All rows run in order, in one child, on one channel, so the request log can be matched row by
// row. The printed lines check the results and error codes, and the log checks the wire bytes.
TEST(RecordStubs, WireBytesAndResults) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::daemon(sb), 0);
    const std::vector<WireRow> rows = wire_rows();
    auto r = sb.in_sandbox(
        [&] {
            RK(rect::open_channel());
            for (const WireRow &w : rows) {
                // Cleared so that an earlier row's error cannot pass as this row's. The value is
                // printed only when rc is -1.
                vol_errno = 0;
                int rc = w.call();
                printf("%s: %d %d\n", w.name, rc, rc == -1 ? vol_errno : 0);
            }
            return 0;
        },
        rect::opts());
    ASSERT_EQ(0, r.status) << r.err;
    std::string want;
    for (const WireRow &w : rows) want += std::string(w.name) + ": " + std::to_string(w.result) + " " +
                                          std::to_string(w.result == -1 ? w.err : 0) + "\n";
    EXPECT_EQ(want, r.out);
    auto log = rect::requests(sb);
    size_t i = 0;
    for (const WireRow &w : rows) {
        // Rows with code 0 consume no log entry.
        if (w.code == 0) continue;
        ASSERT_LT(i, log.size()) << w.name;
        EXPECT_EQ(w.code, log[i].code) << w.name;
        EXPECT_EQ(rect::hex(w.payload), rect::hex(log[i].payload)) << w.name;
        i++;
    }
    // Equal counts show that no code-0 row sent a request.
    EXPECT_EQ(i, log.size()) << "requests sent for rows that must send nothing";
}

// Offset of a pointer slot's target from the block start.
long at(const void *blk, const void *p) {
    return long(static_cast<const char *>(p) - static_cast<const char *>(blk));
}

// Flags 0x408 fetch only disk media records, which start straight after the 1136-byte head. Their
// names must match, in order, the list vol_name gives for the same group.
TEST(LinkedReplies, SampleDiskMediaOnly) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::daemon(sb), 0);
    auto r = sb.in_sandbox(
        [] {
            RK(rect::open_channel());
            RK(dg_set_current("rootdg") == 0);
            dgcfg *c = dg_getconfig(0x408);
            RK(c != nullptr);
            RK(at(c, c->cf_dms) == 1136);
            recname nm[64];
            int n = vol_name(nm, VOL_TYPE_DM, 64);
            RK(n > 0 && uint32_t(n) == c->cf_ndm);
            for (int i = 0; i < n; i++) RK(strcmp(nm[i], c->cf_dms[i].dm_name) == 0);
            RK(strcmp(c->cf_dg.dg_name, "rootdg") == 0);
            free(c);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(0, r.status) << r.err;
    auto log = rect::requests(sb);
    ASSERT_GE(log.size(), 2u);
    // log[0] is dg_set_current. The second request is the fetch, whose payload is the flags word
    // alone.
    EXPECT_EQ(VOLREQ_DG_GETCONFIG, log[1].code);
    EXPECT_EQ(rect::hex(u32s(0x408)), rect::hex(log[1].payload));
}

// The odd counts (1 volume, 3 plexes, 2 disks, 3 pools, 2 infos, 1 vset) make each array's size
// and each alignment step show up in the offsets.
TEST(LinkedReplies, FixtureAllPassesOddCounts) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::fixture_daemon(sb), 0);
    auto r = sb.in_sandbox(
        [] {
            RK(rect::open_channel());
            uint32_t f = 0x700 | CFG_VOL | CFG_PLEX | CFG_STPOOL | CFG_INFO | CFG_VSET | CFG_DM;
            dgcfg *c = dg_getconfig_name("tdg", f);
            RK(c != nullptr);
            RK(c->cf_nvol == 1 && c->cf_nplex == 3 && c->cf_nstpool == 3 && c->cf_ninfo == 2 && c->cf_nvset == 1);
            // ids: vol, plex, dm, stpool, info, vset; then names; then records.
            RK(at(c, c->cf_vol_ids) == 1136 && at(c, c->cf_plex_ids) == 1144 && at(c, c->cf_dm_ids) == 1168);
            // Each id takes 8 bytes: 1136 + 8 for the volume = 1144, + 24 for three plexes = 1168,
            // + 16 for disks = 1184, + 24 for pools = 1208, + 16 for infos = 1224, + 8 for the
            // vset = 1232.
            RK(at(c, c->cf_stpool_ids) == 1184 && at(c, c->cf_info_ids) == 1208 && at(c, c->cf_vset_ids) == 1224);
            // Names take 32 bytes each, so the vset name, after 11 others, starts at 1232 + 352.
            RK(at(c, c->cf_vol_names) == 1232 && at(c, c->cf_vset_names) == 1232 + 32 * 11);
            RK(strcmp(c->cf_plex_names[2], "v1-03") == 0 && strcmp(c->cf_stpool_names[1], "sp2") == 0);
            // Records start after all 12 names, at 1616.
            size_t vol = 1232 + 32 * 12;
            RK(at(c, c->cf_vols) == long(vol));
            // Record sizes are volume 896, plex 472, disk 1000 and pool 228. Traced: plexes at
            // 2512, disks at 3928, pools at 5928. The pools end at 6612, and rounding up to a
            // multiple of 8 puts info at 6616.
            size_t plex = vol + 896, dm = plex + 3 * 472, sp = dm + 2 * 1000, info = (sp + 3 * 228 + 7) & ~size_t(7);
            RK(at(c, c->cf_plexs) == long(plex) && at(c, c->cf_dms) == long(dm) && at(c, c->cf_stpools) == long(sp));
            RK(strcmp(c->cf_vols[0].v_name, "v1") == 0 && c->cf_vols[0].v_nplex == 3);
            // The fixture's type 4 volume is reported as layered.
            RK((c->cf_vols[0].v_flags & VOL_V_LAYERED) != 0);
            RK(c->cf_dms[0].dm_flags == DM_F_SPARE && c->cf_dms[1].dm_flags == DM_F_RESERVED);
            info_node *n = c->cf_infos;
            // Information records are reached through a node list, not an array. The first (empty
            // tail) is 160 bytes at 6616, the second (five-byte tail) is 168 bytes at 6776, and
            // the vsets follow at 6944.
            RK(n && at(c, n->in_rec) == long(info) && n->in_rec->info_taillen == 0);
            RK(n->in_next && at(c, n->in_next->in_rec) == long(info + 160));
            RK(n->in_next->in_rec->info_taillen == 5 && memcmp(n->in_next->in_rec->info_tail, "abcde", 5) == 0);
            RK(n->in_next->in_next == nullptr);
            RK(at(c, c->cf_vsets) == long(info + 160 + 168) && strcmp(c->cf_vsets[0].vs_name, "vs1") == 0);
            // sp1 is the parent of both info records.
            RK(c->cf_stpools[0].sp_ninfo == 2);
            // The info nodes are released before the block itself, with the same flags used for
            // the fetch.
            dgcfg_free_infos(c, f);
            free(c);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(0, r.status) << r.err;
}

// Deported groups are left out of the all-groups reply. Disk access records of 816 bytes come
// first, at 24. The first group then starts at the next multiple of 8, (24 + 816 + 7) & ~7 = 840,
// or at 24 when there are no such records.
TEST(LinkedReplies, AllDiskGroups) {
    struct Row { const char *name; bool with_da; };
    for (Row row : {Row{"with a disk access record", true}, Row{"without disk access records", false}}) {
        zt_test::Sandbox sb;
        std::string cfg = rect::fixture_cfg();
        // Removes the 22-character daname line, which leaves d2 without a disk access record.
        if (!row.with_da) cfg.replace(cfg.find("    daname str c0t2d0\n"), 22, "");
        sb.write_file("/etc/zt/fixture.cfg", cfg);
        ASSERT_GT(rect::daemon(sb, {"-c", "/etc/zt/fixture.cfg"}), 0) << row.name;
        bool with_da = row.with_da;
        auto r = sb.in_sandbox(
            [with_da] {
                RK(rect::open_channel());
                dgcfg_all *a = dg_getconfig_all(0x408);
                RK(a != nullptr);
                RK(a->ca_ndg == 1);  // odg is deported
                size_t first = 24;
                if (with_da) {
                    RK(a->ca_nda == 1 && at(a, a->ca_das) == 24 && strcmp(a->ca_das[0].da_name, "c0t2d0") == 0);
                    first = (24 + 816 + 7) & ~size_t(7);
                } else {
                    // With no disk access records, the array pointer is null rather than pointing
                    // at an empty array.
                    RK(a->ca_nda == 0 && a->ca_das == nullptr);
                }
                dgcfg *c = dgcfg_all_dg(a, 0);
                RK(at(a, c) == long(first));
                RK(strcmp(c->cf_dg.dg_name, "tdg") == 0 && c->cf_ndm == 2 && at(a, c->cf_dms) == long(first + 1136));
                free(a);
                return 0;
            },
            rect::opts());
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        auto log = rect::requests(sb);
        ASSERT_EQ(1u, log.size());
        // The request carries the flags followed by the word 2.
        EXPECT_EQ(rect::hex(u32s(0x408) + u32s(2)), rect::hex(log[0].payload));
    }
}

// Group lengths come from the description, followed by the per-disk config copies and logs.
TEST(LinkedReplies, InfoAndVolboot) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::fixture_daemon(sb), 0);
    auto r = sb.in_sandbox(
        [] {
            RK(rect::open_channel());
            dginfo *d = dg_get_info_id("1111.22.fixture");
            RK(d != nullptr);
            RK(strcmp(d->di_name, "tdg") == 0 && strcmp(d->di_id, "1111.22.fixture") == 0);
            RK(d->permlen == 1000 && d->free == 400 && d->loglen == 33);
            RK(d->di_nconfig == 2 && strcmp(d->di_configs[1].ci_diskname, "d2") == 0);
            // The flags word as the description writes it, over configoff; the
            // length of a copy without configlen is the group's permlen.
            RK(d->di_configs[0].ci_len == 777 && d->di_configs[0].ci_flags == (DGCI_DISABLED | DGCI_ONLINE));
            RK(d->di_configs[1].ci_len == 1000 && d->di_configs[1].ci_flags == DGCI_DISABLED);
            RK(d->di_nlog == 2 && strcmp(d->di_logs[0].li_diskname, "d1") == 0);
            free(d);
            // The deported odg gives 67 and an empty name gives 75.
            RK(dg_get_info_name("odg") == nullptr && vol_errno == 67);
            RK(dg_get_info_name("") == nullptr && vol_errno == 75);
            // Sets the host id and boot group so the volboot record reads them back. The third
            // string stays rootdg.
            RK(voldctl_hostid("node7") == 0 && voldctl_boot_dg("tdg") == 0);
            volbootinfo *v = voldctl_get_volboot();
            RK(v != nullptr && strcmp(v->vb_hostid, "node7") == 0 && strcmp(v->vb_str2, "tdg") == 0);
            RK(strcmp(v->vb_str3, "rootdg") == 0);
            free(v);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(0, r.status) << r.err;
}

// Replies that do not hold what their header announces: code 3, and the
// channel stays usable.
TEST(LinkedReplies, MalformedRepliesFailWithProtocolError) {
    struct Row { const char *name; uint32_t code; std::string raw; std::function<bool()> call; };
    // One byte short of the 1136-byte config head.
    std::string short_cfg(1135, '\0');
    std::string cfg_dm(1136, '\0');
    // A count of 3 at offset 504, but only 2000 bytes follow the head, too few for three 1000-byte
    // records.
    cfg_dm.replace(504, 4, u32s(3));
    cfg_dm += std::string(2000, '\0');
    // A 16-byte head claiming 2 groups at offset 4, with no group blocks after it.
    std::string all(16, '\0');
    all.replace(4, 4, u32s(2));
    // A 104-byte head whose first word is 104, followed by the name "dg" with no NUL before the
    // end.
    std::string info(104, '\0');
    info.replace(0, 4, u32s(104));
    info += "dg";  // no NUL
    // A 48-byte head whose first word, 8, places the strings inside the head, followed by three
    // short strings.
    std::string boot(48, '\0');
    boot.replace(0, 4, u32s(8));
    boot += std::string("a\0b\0c\0", 6);
    const Row rows[] = {
        {"config shorter than its header", VOLREQ_DG_GETCONFIG, short_cfg, [] { return dg_getconfig(0x408) == nullptr; }},
        {"config records past the end", VOLREQ_DG_GETCONFIG, cfg_dm, [] { return dg_getconfig(0x408) == nullptr; }},
        {"fencing header short", VOLREQ_DG_GETCONFIG_NAME, short_cfg, [] { return dg_io_fenced("rootdg") == -1; }},
        {"all disk groups missing", VOLREQ_DG_GETCONFIG_ALL, all, [] { return dg_getconfig_all(0x408) == nullptr; }},
        {"information name unterminated", VOLREQ_DG_GET_INFO_NAME, info,
         [] { return dg_get_info_name("rootdg") == nullptr; }},
        {"volboot strings in its head", VOLREQ_VOLD_GET_VOLBOOT, boot, [] { return voldctl_get_volboot() == nullptr; }},
        {"empty volboot", VOLREQ_VOLD_GET_VOLBOOT, "", [] { return voldctl_get_volboot() == nullptr; }},
    };
    zt_test::Sandbox sb;
    ASSERT_GT(rect::daemon(sb), 0);
    for (const Row &row : rows) {
        auto r = sb.in_sandbox(
            [&row] {
                RK(rect::open_channel());
                RK(rect::inject(std::to_string(row.code) + ":raw=" + rect::hex(row.raw)) == 0);
                vol_errno = 0;
                RK(row.call());
                RK(vol_errno == 3);
                sumrec s;
                RK(vol_summary(&s) == 0);  // the channel is still in step
                return 0;
            },
            rect::opts());
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        // Drops the injection with request 60002, in a new child, so the next row starts without
        // it.
        sb.in_sandbox([] { return rect::open_channel() && _vol_send(60002, nullptr, 0, nullptr, 0) == 0 ? 0 : 1; },
                      rect::opts());
    }
}

// Status 22 on import request 81 makes dg_import send again, and any other status ends the loop.
// @N picks the Nth such request. Two 22s therefore mean three sends and success, and a 22 followed
// by a 67 means two sends and -1 with 67.
TEST(DiskGroups, ImportResendsWhileRestart) {
    struct Row { const char *name; std::vector<std::string> inject; int rc, err; size_t sent; };
    const Row rows[] = {
        {"two restarts then success", {"81@1:status=22", "81@2:status=22"}, 0, 0, 3},
        {"restart then another error", {"81@1:status=22", "81@2:status=67"}, -1, 67, 2},
        {"no restart", {}, 0, 0, 1},
    };
    for (const Row &row : rows) {
        zt_test::Sandbox sb;
        std::vector<std::string> args;
        for (const std::string &i : row.inject) args.insert(args.end(), {"-i", i});
        ASSERT_GT(rect::fixture_daemon(sb, args), 0);
        // Copied into locals so the child lambda captures plain values.
        int rc = row.rc, err = row.err;
        auto r = sb.in_sandbox(
            [rc, err] {
                RK(rect::open_channel());
                static const unsigned char b7[7] = {};
                static const uint32_t o[3] = {};
                int got = dg_import("odg", nullptr, nullptr, b7, o, nullptr);
                RK(got == rc);
                RK(got == 0 || vol_errno == err);
                return 0;
            },
            rect::opts());
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        // Every logged request after the connects is an import, so the count equals the number of
        // sends.
        EXPECT_EQ(row.sent, rect::requests(sb).size()) << row.name;
    }
}

// A fenced group gives 1, by name and by id. The unknown odg gives 67 after a request is sent, and
// an empty name gives 75 before one is sent, hence three logged requests.
TEST(DiskGroups, IoFenced) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::fixture_daemon(sb), 0);
    auto r = sb.in_sandbox(
        [] {
            RK(rect::open_channel());
            RK(dg_io_fenced("tdg") == 1);
            RK(dg_io_fenced_id("1111.22.fixture") == 1);
            RK(dg_io_fenced("odg") == -1 && vol_errno == 67);
            RK(dg_io_fenced("") == -1 && vol_errno == 75);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(0, r.status) << r.err;
    auto log = rect::requests(sb);
    ASSERT_EQ(3u, log.size());
    // The by-name check sends flags 0x1010, then the name length including its NUL, then the name.
    EXPECT_EQ(rect::hex(u32s(0x1010) + u32s(4) + std::string("tdg\0", 4)), rect::hex(log[0].payload));
    EXPECT_EQ(VOLREQ_DG_GETCONFIG_ID, log[1].code);
}

// The rows show the choice order. An argument beats the environment, and the environment beats the
// daemon default. The words defaultdg and bootdg, from any source, resolve to the daemon default
// and to the boot group. A daemon default is cut to 32 characters.
TEST(DiskGroups, Dgchoose) {
    struct Row {
        const char *name;
        const char *arg;     // null: none
        const char *env;     // ZTVM_DEFAULTDG, null: unset
        const char *dflt;    // daemon default set first, null: keep "rootdg"
        const char *expect;  // null: null result
    };
    const Row rows[] = {
        {"nothing: daemon default", nullptr, nullptr, nullptr, "rootdg"},
        {"defaultdg is nothing", "defaultdg", nullptr, "sandg", "sandg"},
        {"a name is kept", "mydg", "envdg", nullptr, "mydg"},
        {"bootdg is the boot group", "bootdg", nullptr, nullptr, "bootgrp"},
        {"environment", nullptr, "envdg", nullptr, "envdg"},
        {"environment defaultdg", nullptr, "defaultdg", "sandg", "sandg"},
        {"environment bootdg", nullptr, "bootdg", nullptr, "bootgrp"},
        {"daemon default bootdg", nullptr, nullptr, "bootdg", "bootgrp"},
        {"daemon default of 32 characters", nullptr, nullptr, "d2345678901234567890123456789012x",
         "d2345678901234567890123456789012"},
    };
    zt_test::Sandbox sb;
    ASSERT_GT(rect::daemon(sb), 0);
    for (const Row &row : rows) {
        std::vector<std::string> env;
        if (row.env) env.push_back(std::string("ZTVM_DEFAULTDG=") + row.env);
        auto r = sb.in_sandbox(
            [&row] {
                RK(rect::open_channel());
                // The daemon is shared by all rows, so each row resets the boot group and the
                // default. "rootdg" undoes an earlier row's sandg.
                RK(voldctl_boot_dg("bootgrp") == 0);
                RK(voldctl_default_dg(row.dflt ? row.dflt : "rootdg") == 0);
                const char *got = dgchoose(row.arg);
                printf("%s", got ? got : "(null)");
                return 0;
            },
            rect::opts(env));
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        EXPECT_EQ(row.expect ? row.expect : "(null)", r.out) << row.name;
    }
    // The daemon cannot say: null.
    auto r = sb.in_sandbox(
        [] {
            RK(rect::open_channel());
            // With request 238 answered by status 24, dgchoose returns null and leaves that errno
            // in vol_errno.
            RK(rect::inject("238:status=24") == 0);
            RK(dgchoose(nullptr) == nullptr && vol_errno == 24);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(0, r.status) << r.err;
}

// ztvm_getvolhier sizes its first plex request from v_nplex, using 2 when that is 0. It asks again
// with room 3 when there are more plexes. The rooms are read back from the log.
TEST(Fetch, GrowAndRetry) {
    zt_test::Sandbox sb;
    ASSERT_GT(rect::fixture_daemon(sb), 0);
    struct Row { const char *name; uint32_t nplex; std::vector<uint32_t> rooms; };
    const Row rows[] = {
        {"record says 2, there are 3", 2, {2, 3}},
        {"record says 0: room 2", 0, {2, 3}},
        {"record is right", 3, {3}},
    };
    for (const Row &row : rows) {
        uint32_t nplex = row.nplex;
        // The daemon is shared, so only requests logged after this mark belong to the row.
        size_t before = rect::requests(sb).size();
        auto r = sb.in_sandbox(
            [nplex] {
                RK(rect::open_channel());
                RK(dg_set_current("tdg") == 0);
                volrec v;
                memset(&v, 0, sizeof v);
                strcpy(v.v_name, "v1");
                v.v_nplex = nplex;
                plexrec *p = nullptr;
                RK(ztvm_getvolhier(&v, &p) == 3);
                RK(p && strcmp(p[2].pl_name, "v1-03") == 0);
                free(p);
                return 0;
            },
            rect::opts());
        EXPECT_EQ(0, r.status) << row.name << ": " << r.err;
        auto log = rect::requests(sb);
        std::vector<uint32_t> rooms;
        // The room word follows the 32-byte volume name field, at offset 32, and is read in host
        // order.
        for (size_t i = before; i < log.size(); i++)
            if (log[i].code == VOLREQ_VOL_GET_PLEX) rooms.push_back(*reinterpret_cast<const uint32_t *>(&log[i].payload[32]));
        EXPECT_EQ(row.rooms, rooms) << row.name;
    }
    auto r = sb.in_sandbox(
        [] {
            RK(rect::open_channel());
            RK(dg_set_current("tdg") == 0);
            vsetrec vs;
            memset(&vs, 0, sizeof vs);
            strcpy(vs.vs_name, "vs1");
            // Starts non-null to show that vs1, which holds no volumes, sets it to null while
            // returning 0.
            volrec *v = reinterpret_cast<volrec *>(&vs);  // any non-null value is replaced
            RK(vset_get_volsx(&vs, &v) == 0 && v == nullptr);
            strcpy(vs.vs_name, "nosuch");
            // An unknown set gives 72 and a null set gives 71.
            RK(vset_get_volsx(&vs, &v) == -1 && vol_errno == 72);
            RK(vset_get_volsx(nullptr, &v) == -1 && vol_errno == 71);
            int count = 5;
            volrec one;
            // count is set to the number of records found: 1 for v1, and 0 for an unknown name,
            // which still returns 0.
            RK(ztvm_getvolrec("v1", &one, &count) == 0 && count == 1 && strcmp(one.v_name, "v1") == 0);
            RK(ztvm_getvolrec("nosuch", &one, &count) == 0 && count == 0);
            // A 32-character name returns 2 and prints a "Volume" line on stderr, which is checked
            // below.
            RK(ztvm_getvolrec("v2345678901234567890123456789012", &one, &count) == 2);
            return 0;
        },
        rect::opts());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Volume v2345678901234567890123456789012: ")) << r.err;
}

}  // namespace
