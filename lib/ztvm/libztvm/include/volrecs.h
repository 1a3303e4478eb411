// Configuration records and linked configuration replies.
//
// Every layout here is the daemon's: words in the host's byte order, fields
// at fixed byte offsets (checked below), the rest of each record carried
// unread. Shared by the client library and the simulated daemon, so both
// sides agree byte for byte. Pointer slots are 8 bytes wide; where a reply
// had only 4 bytes of room (volbootinfo, vol_objreq) the slots were moved to
// 8-aligned places (docs/records.md lists every layout).
//
// Ownership: blocks returned by the configuration requests belong to the
// caller and are released with one free(); the information record list of a
// dgcfg is made of separately allocated nodes (dgcfg_free_infos).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vol_types.h"

// ---- fixed-size records (arrays of them travel in replies) ----

struct volrec {
    unsigned char _r0[280];
    char v_name[32];
    unsigned char _r1[252];
    uint32_t v_flags;
    unsigned char _r2[16];
    uint32_t v_nplex;
    unsigned char _r3[100];
    vol_guid v_guid;
    unsigned char _r4[128];
    uint32_t v_key;
    unsigned char _r5[60];
};
static_assert(sizeof(volrec) == 896, "volrec size");
static_assert(offsetof(volrec, v_name) == 280, "volrec.v_name");
static_assert(offsetof(volrec, v_flags) == 564, "volrec.v_flags");
static_assert(offsetof(volrec, v_nplex) == 584, "volrec.v_nplex");
static_assert(offsetof(volrec, v_guid) == 688, "volrec.v_guid");
static_assert(offsetof(volrec, v_key) == 832, "volrec.v_key");

struct plexrec {
    unsigned char _r0[128];
    char pl_name[32];
    unsigned char _r1[196];
    uint32_t pl_nsd;
    unsigned char _r2[112];
};
static_assert(sizeof(plexrec) == 472, "plexrec size");
static_assert(offsetof(plexrec, pl_name) == 128, "plexrec.pl_name");
static_assert(offsetof(plexrec, pl_nsd) == 356, "plexrec.pl_nsd");

struct sdrec {
    unsigned char _r0[192];
    char sd_name[32];
    unsigned char _r1[400];
};
static_assert(sizeof(sdrec) == 624, "sdrec size");
static_assert(offsetof(sdrec, sd_name) == 192, "sdrec.sd_name");

struct dmrec {
    unsigned char _r0[45];
    char dm_daname[32];
    unsigned char _r1[459];
    char dm_name[32];
    unsigned char _r2[200];
    uint32_t dm_flags;
    unsigned char _r3[228];
};
static_assert(sizeof(dmrec) == 1000, "dmrec size");
static_assert(offsetof(dmrec, dm_daname) == 45, "dmrec.dm_daname");
static_assert(offsetof(dmrec, dm_name) == 536, "dmrec.dm_name");
static_assert(offsetof(dmrec, dm_flags) == 768, "dmrec.dm_flags");

struct darec {
    unsigned char _r0[492];
    char da_name[32];
    unsigned char _r1[292];
};
static_assert(sizeof(darec) == 816, "darec size");
static_assert(offsetof(darec, da_name) == 492, "darec.da_name");

struct dgrec {
    unsigned char _r0[45];
    char dg_name[32];
    unsigned char _r1[11];
    uint32_t dg_key[2];
    unsigned char _r2[4];
    unsigned char dg_iofenced;
    unsigned char _r3[27];
    char dg_name2[32];
    unsigned char _r4[86];
    char dg_id[65];
    unsigned char _r5[17];
    uint32_t dg_flags;
    unsigned char _r6[164];
};
static_assert(sizeof(dgrec) == 496, "dgrec size");
static_assert(offsetof(dgrec, dg_name) == 45, "dgrec.dg_name");
static_assert(offsetof(dgrec, dg_key) == 88, "dgrec.dg_key");
static_assert(offsetof(dgrec, dg_iofenced) == 100, "dgrec.dg_iofenced");
static_assert(offsetof(dgrec, dg_name2) == 128, "dgrec.dg_name2");
static_assert(offsetof(dgrec, dg_id) == 246, "dgrec.dg_id");
static_assert(offsetof(dgrec, dg_flags) == 328, "dgrec.dg_flags");

struct rvolrec {
    unsigned char _r0[112];
    char rv_name[32];
    unsigned char _r1[148];
    uint32_t rv_nrlink;
    uint32_t rv_ndatavol;
    unsigned char _r2[156];
};
static_assert(sizeof(rvolrec) == 456, "rvolrec size");
static_assert(offsetof(rvolrec, rv_name) == 112, "rvolrec.rv_name");
static_assert(offsetof(rvolrec, rv_nrlink) == 292, "rvolrec.rv_nrlink");
static_assert(offsetof(rvolrec, rv_ndatavol) == 296, "rvolrec.rv_ndatavol");

struct reprec {
    unsigned char _r0[88];
    char rp_name[32];
    unsigned char _r1[616];
};
static_assert(sizeof(reprec) == 736, "reprec size");
static_assert(offsetof(reprec, rp_name) == 88, "reprec.rp_name");

struct dcorec {
    unsigned char _r0[84];
    char dco_volname[32];
    char dco_name[32];
    unsigned char _r1[132];
    uint32_t dco_nsnap;
    unsigned char _r2[20];
};
static_assert(sizeof(dcorec) == 304, "dcorec size");
static_assert(offsetof(dcorec, dco_volname) == 84, "dcorec.dco_volname");
static_assert(offsetof(dcorec, dco_name) == 116, "dcorec.dco_name");
static_assert(offsetof(dcorec, dco_nsnap) == 280, "dcorec.dco_nsnap");

struct snaprec {
    unsigned char _r0[592];
};
static_assert(sizeof(snaprec) == 592, "snaprec size");

struct cacherec {
    unsigned char _r0[52];
    char c_volname[32];
    unsigned char _r1[348];
};
static_assert(sizeof(cacherec) == 432, "cacherec size");
static_assert(offsetof(cacherec, c_volname) == 52, "cacherec.c_volname");

struct vsetrec {
    unsigned char _r0[92];
    char vs_name[32];
    unsigned char _r1[164];
    uint32_t vs_nvol;
    unsigned char _r2[68];
};
static_assert(sizeof(vsetrec) == 360, "vsetrec size");
static_assert(offsetof(vsetrec, vs_name) == 92, "vsetrec.vs_name");
static_assert(offsetof(vsetrec, vs_nvol) == 288, "vsetrec.vs_nvol");

struct stpoolrec {
    unsigned char _r0[52];
    char sp_name[32];
    unsigned char _r1[124];
    uint32_t sp_ndm;
    uint32_t sp_nspare;
    uint32_t sp_nvol;
    uint32_t sp_ninfo;
    unsigned char _r2[4];
};
static_assert(sizeof(stpoolrec) == 228, "stpoolrec size");
static_assert(offsetof(stpoolrec, sp_name) == 52, "stpoolrec.sp_name");
static_assert(offsetof(stpoolrec, sp_ndm) == 208, "stpoolrec.sp_ndm");
static_assert(offsetof(stpoolrec, sp_nspare) == 212, "stpoolrec.sp_nspare");
static_assert(offsetof(stpoolrec, sp_nvol) == 216, "stpoolrec.sp_nvol");
static_assert(offsetof(stpoolrec, sp_ninfo) == 220, "stpoolrec.sp_ninfo");

struct inforec {
    unsigned char _r0[136];
    uint32_t info_taillen;
    unsigned char _r1[12];
    unsigned char* info_tail;
};
static_assert(sizeof(inforec) == 160, "inforec size");
static_assert(offsetof(inforec, info_taillen) == 136, "inforec.info_taillen");
static_assert(offsetof(inforec, info_tail) == 152, "inforec.info_tail");

struct dageom {
    unsigned char _r0[48];
};
static_assert(sizeof(dageom) == 48, "dageom size");

struct lockrec {
    char lk_name[32];
    int16_t lk_flags;
    unsigned char _r0[2];
    uint32_t lk_status;
};
static_assert(sizeof(lockrec) == 40, "lockrec size");
static_assert(offsetof(lockrec, lk_name) == 0, "lockrec.lk_name");
static_assert(offsetof(lockrec, lk_flags) == 32, "lockrec.lk_flags");
static_assert(offsetof(lockrec, lk_status) == 36, "lockrec.lk_status");

// Record counts of the current disk group (reply of request 34).
enum {
    SUM_VOL = 0, SUM_PLEX = 1, SUM_SD = 2, SUM_DM = 5, SUM_RVG = 9, SUM_RLINK = 10,
    SUM_STPOOL = 17, SUM_VSET = 20, SUM_CACHE = 21, SUM_NWORDS = 23
};
struct sumrec {
    uint32_t sum_count[SUM_NWORDS];
};
static_assert(sizeof(sumrec) == 92, "sumrec size");

// Record type codes of request 35 (names of all records of one type).
enum {
    VOL_TYPE_SD = 2, VOL_TYPE_PLEX = 3, VOL_TYPE_VOL = 4, VOL_TYPE_CACHE = 5,
    VOL_TYPE_RLINK = 8, VOL_TYPE_RVG = 9, VOL_TYPE_STPOOL = 10, VOL_TYPE_VSET = 11,
    VOL_TYPE_DM = 17
};

// Flag bits of the records that the system reads.
#define VOL_V_LAYERED 0x2000u
#define VOL_V_NOASSIGN 0x40000u
#define DM_F_RESERVED 0x1u
#define DM_F_SPARE 0x2u
#define DM_F_FAILING 0x4u
#define DM_F_NOHOTUSE 0x8u
#define DM_F_ALLOCRSVD 0x20u
#define DM_F_REMOVED 0x100u
#define DG_F_SAN 0x10000000u

// lockrec: one record of a lock request; lk_flags 0x100 means the first 8
// bytes of lk_name hold a volrid instead of a name.
#define LK_BYRID 0x100

// ---- linked configuration replies ----

// Configuration request flags: which passes and which types a reply holds.
#define CFG_IDS 0x100u
#define CFG_NAMES 0x200u
#define CFG_RECS 0x400u
#define CFG_RVG 0x2000u
#define CFG_RLINK 0x4000u
#define CFG_DCO 0x8000u
#define CFG_SNAP 0x10000u
#define CFG_CACHE 0x100000u
#define CFG_VOL 0x1u
#define CFG_SD 0x2u
#define CFG_PLEX 0x4u
#define CFG_DM 0x8u
#define CFG_STPOOL 0x40000u
#define CFG_INFO 0x80u
#define CFG_VSET 0x80000u
// Masks applied before sending: current disk group and search (68, 74), by
// name or id (70, 71), all disk groups (69).
#define CFG_MASK_CURRENT 0x1de79fu
#define CFG_MASK_BYNAME 0x1df79fu
#define CFG_MASK_ALL 0x1df7bfu

// A storage pool information record: a 160-byte head, then info_taillen
// bytes of tail; the next record starts at the next multiple of 8. Linking
// stores the tail's address in info_tail.

// One node of the information record list of a dgcfg (allocated apart from
// the block; release the list with dgcfg_free_infos).
struct info_node {
    inforec* in_rec;
    info_node* in_next;
};
static_assert(sizeof(info_node) == 16, "info_node is two pointers");

// One disk group's configuration block: this 1136-byte header, then the
// arrays of the passes the request asked for. Counts are the daemon's;
// linking fills the pointer slots of the selected types.
struct dgcfg {
    unsigned char _r0[32];
    rvolrec* cf_rvgs;
    unsigned char _r1[16];
    reprec* cf_rlinks;
    unsigned char _r2[16];
    volrec* cf_vols;
    unsigned char _r3[16];
    plexrec* cf_plexs;
    unsigned char _r4[16];
    sdrec* cf_sds;
    unsigned char _r5[16];
    dmrec* cf_dms;
    unsigned char _r6[32];
    info_node* cf_infos;
    unsigned char _r7[16];
    vsetrec* cf_vsets;
    unsigned char _r8[16];
    dcorec* cf_dcos;
    unsigned char _r9[16];
    snaprec* cf_snaps;
    unsigned char _r10[16];
    volrid* cf_cache_ids;
    recname* cf_cache_names;
    cacherec* cf_caches;
    unsigned char _r11[16];
    volrid* cf_stpool_ids;
    recname* cf_stpool_names;
    stpoolrec* cf_stpools;
    unsigned char _r12[24];
    volrid* cf_rvg_ids;
    uint32_t cf_nrvg;
    unsigned char _r13[4];
    recname* cf_rvg_names;
    volrid* cf_rlink_ids;
    uint32_t cf_nrlink;
    unsigned char _r14[4];
    recname* cf_rlink_names;
    volrid* cf_vol_ids;
    uint32_t cf_nvol;
    unsigned char _r15[4];
    recname* cf_vol_names;
    volrid* cf_plex_ids;
    uint32_t cf_nplex;
    unsigned char _r16[4];
    recname* cf_plex_names;
    volrid* cf_sd_ids;
    uint32_t cf_nsd;
    unsigned char _r17[4];
    recname* cf_sd_names;
    volrid* cf_dm_ids;
    uint32_t cf_ndm;
    unsigned char _r18[4];
    recname* cf_dm_names;
    uint32_t cf_word520;
    uint32_t cf_ncache;
    uint32_t cf_nstpool;
    uint32_t cf_nvset;
    volrid* cf_vset_ids;
    recname* cf_vset_names;
    volrid* cf_info_ids;
    uint32_t cf_ninfo;
    unsigned char _r19[4];
    recname* cf_info_names;
    volrid* cf_dco_ids;
    unsigned char _r20[4];
    uint32_t cf_ndco;
    recname* cf_dco_names;
    volrid* cf_snap_ids;
    unsigned char _r21[4];
    uint32_t cf_nsnap;
    recname* cf_snap_names;
    unsigned char _r22[16];
    dgrec cf_dg;
};
static_assert(sizeof(dgcfg) == 1136, "dgcfg size");
static_assert(offsetof(dgcfg, cf_rvgs) == 32, "dgcfg.cf_rvgs");
static_assert(offsetof(dgcfg, cf_rlinks) == 56, "dgcfg.cf_rlinks");
static_assert(offsetof(dgcfg, cf_vols) == 80, "dgcfg.cf_vols");
static_assert(offsetof(dgcfg, cf_plexs) == 104, "dgcfg.cf_plexs");
static_assert(offsetof(dgcfg, cf_sds) == 128, "dgcfg.cf_sds");
static_assert(offsetof(dgcfg, cf_dms) == 152, "dgcfg.cf_dms");
static_assert(offsetof(dgcfg, cf_infos) == 192, "dgcfg.cf_infos");
static_assert(offsetof(dgcfg, cf_vsets) == 216, "dgcfg.cf_vsets");
static_assert(offsetof(dgcfg, cf_dcos) == 240, "dgcfg.cf_dcos");
static_assert(offsetof(dgcfg, cf_snaps) == 264, "dgcfg.cf_snaps");
static_assert(offsetof(dgcfg, cf_cache_ids) == 288, "dgcfg.cf_cache_ids");
static_assert(offsetof(dgcfg, cf_cache_names) == 296, "dgcfg.cf_cache_names");
static_assert(offsetof(dgcfg, cf_caches) == 304, "dgcfg.cf_caches");
static_assert(offsetof(dgcfg, cf_stpool_ids) == 328, "dgcfg.cf_stpool_ids");
static_assert(offsetof(dgcfg, cf_stpool_names) == 336, "dgcfg.cf_stpool_names");
static_assert(offsetof(dgcfg, cf_stpools) == 344, "dgcfg.cf_stpools");
static_assert(offsetof(dgcfg, cf_rvg_ids) == 376, "dgcfg.cf_rvg_ids");
static_assert(offsetof(dgcfg, cf_nrvg) == 384, "dgcfg.cf_nrvg");
static_assert(offsetof(dgcfg, cf_rvg_names) == 392, "dgcfg.cf_rvg_names");
static_assert(offsetof(dgcfg, cf_rlink_ids) == 400, "dgcfg.cf_rlink_ids");
static_assert(offsetof(dgcfg, cf_nrlink) == 408, "dgcfg.cf_nrlink");
static_assert(offsetof(dgcfg, cf_rlink_names) == 416, "dgcfg.cf_rlink_names");
static_assert(offsetof(dgcfg, cf_vol_ids) == 424, "dgcfg.cf_vol_ids");
static_assert(offsetof(dgcfg, cf_nvol) == 432, "dgcfg.cf_nvol");
static_assert(offsetof(dgcfg, cf_vol_names) == 440, "dgcfg.cf_vol_names");
static_assert(offsetof(dgcfg, cf_plex_ids) == 448, "dgcfg.cf_plex_ids");
static_assert(offsetof(dgcfg, cf_nplex) == 456, "dgcfg.cf_nplex");
static_assert(offsetof(dgcfg, cf_plex_names) == 464, "dgcfg.cf_plex_names");
static_assert(offsetof(dgcfg, cf_sd_ids) == 472, "dgcfg.cf_sd_ids");
static_assert(offsetof(dgcfg, cf_nsd) == 480, "dgcfg.cf_nsd");
static_assert(offsetof(dgcfg, cf_sd_names) == 488, "dgcfg.cf_sd_names");
static_assert(offsetof(dgcfg, cf_dm_ids) == 496, "dgcfg.cf_dm_ids");
static_assert(offsetof(dgcfg, cf_ndm) == 504, "dgcfg.cf_ndm");
static_assert(offsetof(dgcfg, cf_dm_names) == 512, "dgcfg.cf_dm_names");
static_assert(offsetof(dgcfg, cf_word520) == 520, "dgcfg.cf_word520");
static_assert(offsetof(dgcfg, cf_ncache) == 524, "dgcfg.cf_ncache");
static_assert(offsetof(dgcfg, cf_nstpool) == 528, "dgcfg.cf_nstpool");
static_assert(offsetof(dgcfg, cf_nvset) == 532, "dgcfg.cf_nvset");
static_assert(offsetof(dgcfg, cf_vset_ids) == 536, "dgcfg.cf_vset_ids");
static_assert(offsetof(dgcfg, cf_vset_names) == 544, "dgcfg.cf_vset_names");
static_assert(offsetof(dgcfg, cf_info_ids) == 552, "dgcfg.cf_info_ids");
static_assert(offsetof(dgcfg, cf_ninfo) == 560, "dgcfg.cf_ninfo");
static_assert(offsetof(dgcfg, cf_info_names) == 568, "dgcfg.cf_info_names");
static_assert(offsetof(dgcfg, cf_dco_ids) == 576, "dgcfg.cf_dco_ids");
static_assert(offsetof(dgcfg, cf_ndco) == 588, "dgcfg.cf_ndco");
static_assert(offsetof(dgcfg, cf_dco_names) == 592, "dgcfg.cf_dco_names");
static_assert(offsetof(dgcfg, cf_snap_ids) == 600, "dgcfg.cf_snap_ids");
static_assert(offsetof(dgcfg, cf_nsnap) == 612, "dgcfg.cf_nsnap");
static_assert(offsetof(dgcfg, cf_snap_names) == 616, "dgcfg.cf_snap_names");
static_assert(offsetof(dgcfg, cf_dg) == 640, "dgcfg.cf_dg");

// The layout of one type inside a dgcfg, in the order its arrays follow each
// other within a pass (the table is dgcfg_types[]).
struct dgcfg_type {
    uint32_t bit;        // CFG_ type bit
    uint32_t recsize;    // bytes per record; 160 + tail for information records
    uint16_t count_off;  // u32 count
    uint16_t ids_off;    // id array slot
    uint16_t names_off;  // name array slot
    uint16_t recs_off;   // record array slot (list head for information records)
};
#define DGCFG_NTYPES 12
extern const dgcfg_type dgcfg_types[DGCFG_NTYPES];
#define DGCFG_HDRSIZE 1136u

// All disk groups (reply of request 69): this 16-byte head, then n pointer
// slots of 8 bytes (disk group i at 16 + 8 i), the darec array, then the n
// dgcfg blocks, each at the next multiple of 8.
struct dgcfg_all {
    uint32_t ca_nda;  // disk access records
    uint32_t ca_ndg;  // disk groups
    darec* ca_das;    // null when there are none
};
static_assert(sizeof(dgcfg_all) == 16, "dgcfg_all head size");
static_assert(offsetof(dgcfg_all, ca_das) == 8, "dgcfg_all.ca_das");
inline dgcfg* dgcfg_all_dg(const dgcfg_all* a, uint32_t i) {
    return reinterpret_cast<dgcfg* const*>(a + 1)[i];
}

// Disk group information (reply of requests 101, 102): a 104-byte head, the
// string area at di_stroff (name, then id text), then the configuration copy
// array and the log copy array, each at the next multiple of 8. Slots of
// empty arrays are null after linking.
#define DGCI_ONLINE 0x1u
#define DGCI_DISABLED 0x4u
#define DGLI_INVALID 0x1u
#define DGLI_DISABLED 0x2u
struct dgconfiginfo {
    char ci_diskname[32];
    uint32_t ci_copyno;
    uint32_t ci_len;
    uint32_t ci_flags;
    uint32_t ci_state;
    unsigned char _r0[32];
};
static_assert(sizeof(dgconfiginfo) == 80, "dgconfiginfo size");
static_assert(offsetof(dgconfiginfo, ci_diskname) == 0, "dgconfiginfo.ci_diskname");
static_assert(offsetof(dgconfiginfo, ci_copyno) == 32, "dgconfiginfo.ci_copyno");
static_assert(offsetof(dgconfiginfo, ci_len) == 36, "dgconfiginfo.ci_len");
static_assert(offsetof(dgconfiginfo, ci_flags) == 40, "dgconfiginfo.ci_flags");
static_assert(offsetof(dgconfiginfo, ci_state) == 44, "dgconfiginfo.ci_state");

struct dgloginfo {
    char li_diskname[32];
    uint32_t li_copyno;
    uint32_t li_len;
    uint32_t li_flags;
};
static_assert(sizeof(dgloginfo) == 44, "dgloginfo size");
static_assert(offsetof(dgloginfo, li_diskname) == 0, "dgloginfo.li_diskname");
static_assert(offsetof(dgloginfo, li_copyno) == 32, "dgloginfo.li_copyno");
static_assert(offsetof(dgloginfo, li_len) == 36, "dgloginfo.li_len");
static_assert(offsetof(dgloginfo, li_flags) == 40, "dgloginfo.li_flags");

struct dginfo {
    uint32_t di_stroff;
    unsigned char _r0[12];
    char* di_name;
    char* di_id;
    unsigned char _r1[20];
    uint32_t di_nconfig;
    uint32_t di_nlog;
    uint32_t permlen;
    uint32_t free;
    uint32_t templen;
    uint32_t loglen;
    unsigned char _r2[12];
    dgconfiginfo* di_configs;
    dgloginfo* di_logs;
};
static_assert(sizeof(dginfo) == 104, "dginfo size");
static_assert(offsetof(dginfo, di_stroff) == 0, "dginfo.di_stroff");
static_assert(offsetof(dginfo, di_name) == 16, "dginfo.di_name");
static_assert(offsetof(dginfo, di_id) == 24, "dginfo.di_id");
static_assert(offsetof(dginfo, di_nconfig) == 52, "dginfo.di_nconfig");
static_assert(offsetof(dginfo, di_nlog) == 56, "dginfo.di_nlog");
static_assert(offsetof(dginfo, permlen) == 60, "dginfo.permlen");
static_assert(offsetof(dginfo, free) == 64, "dginfo.free");
static_assert(offsetof(dginfo, templen) == 68, "dginfo.templen");
static_assert(offsetof(dginfo, loglen) == 72, "dginfo.loglen");
static_assert(offsetof(dginfo, di_configs) == 88, "dginfo.di_configs");
static_assert(offsetof(dginfo, di_logs) == 96, "dginfo.di_logs");

// volboot contents (reply of request 96): a 48-byte head with the string area
// at vb_stroff; three strings one after the other. vb_hostid is the host id
// recorded in the volboot file.
struct volbootinfo {
    uint32_t vb_stroff;
    unsigned char _r0[20];
    char* vb_hostid;
    char* vb_str2;
    char* vb_str3;
};
static_assert(sizeof(volbootinfo) == 48, "volbootinfo size");
static_assert(offsetof(volbootinfo, vb_stroff) == 0, "volbootinfo.vb_stroff");
static_assert(offsetof(volbootinfo, vb_hostid) == 24, "volbootinfo.vb_hostid");
static_assert(offsetof(volbootinfo, vb_str2) == 32, "volbootinfo.vb_str2");
static_assert(offsetof(volbootinfo, vb_str3) == 40, "volbootinfo.vb_str3");

// One entry of the cluster message log (reply of request 249); a table of
// them ends at an entry whose md_role is 0.
struct vol_msgdump_ent {
    uint32_t md_role;
    uint32_t md_srcdest;
    uint32_t md_clid;
    uint32_t md_part;
    uint32_t md_size;
    uint32_t md_ioptr;
    uint32_t md_clop;
    uint32_t md_errno;
    uint32_t md_unused;
    uint32_t md_dir;
    char md_time[80];
};
static_assert(sizeof(vol_msgdump_ent) == 120, "vol_msgdump_ent size");
static_assert(offsetof(vol_msgdump_ent, md_role) == 0, "vol_msgdump_ent.md_role");
static_assert(offsetof(vol_msgdump_ent, md_srcdest) == 4, "vol_msgdump_ent.md_srcdest");
static_assert(offsetof(vol_msgdump_ent, md_clid) == 8, "vol_msgdump_ent.md_clid");
static_assert(offsetof(vol_msgdump_ent, md_part) == 12, "vol_msgdump_ent.md_part");
static_assert(offsetof(vol_msgdump_ent, md_size) == 16, "vol_msgdump_ent.md_size");
static_assert(offsetof(vol_msgdump_ent, md_ioptr) == 20, "vol_msgdump_ent.md_ioptr");
static_assert(offsetof(vol_msgdump_ent, md_clop) == 24, "vol_msgdump_ent.md_clop");
static_assert(offsetof(vol_msgdump_ent, md_errno) == 28, "vol_msgdump_ent.md_errno");
static_assert(offsetof(vol_msgdump_ent, md_unused) == 32, "vol_msgdump_ent.md_unused");
static_assert(offsetof(vol_msgdump_ent, md_dir) == 36, "vol_msgdump_ent.md_dir");
static_assert(offsetof(vol_msgdump_ent, md_time) == 40, "vol_msgdump_ent.md_time");

// Kernel object request, argument of the 'VOLW' ioctl on "/dev/zt/iod".
#define VOL_IOCTL_VOLW 0x564F4C57u
#define VOL_IOCTL_VOLR 0x564F4C52u
#define VOL_IOCTL_VOLQ 0x564F4C51u
#define VOL_OBJ_RLINK_CONNECTED 0x564F4CC5u
struct vol_objreq {
    unsigned char or_id1[8];
    unsigned char or_id2[8];
    uint32_t or_subcmd;
    unsigned char _r0[4];
    int* or_result;
};
static_assert(sizeof(vol_objreq) == 32, "vol_objreq size");
static_assert(offsetof(vol_objreq, or_id1) == 0, "vol_objreq.or_id1");
static_assert(offsetof(vol_objreq, or_id2) == 8, "vol_objreq.or_id2");
static_assert(offsetof(vol_objreq, or_subcmd) == 16, "vol_objreq.or_subcmd");
static_assert(offsetof(vol_objreq, or_result) == 24, "vol_objreq.or_result");
