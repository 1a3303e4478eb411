// Request blocks of the record and disk group requests: the payloads after
// the frame header, byte for byte. Bytes that no field fills are zero on the
// wire. Shared by the client library and the simulated daemon.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Request codes the client library sends besides connect and transactions.
enum {
    VOLREQ_SUMMARY = 34, VOLREQ_NAME = 35, VOLREQ_SD_GET = 36, VOLREQ_PLEX_GET = 37,
    VOLREQ_VOL_GET = 38, VOLREQ_VOL_GET_PLEX = 39, VOLREQ_PLEX_GET_SD = 40,
    VOLREQ_RLINK_GET = 41, VOLREQ_RVG_GET = 42, VOLREQ_RVG_GET_LOGVOL = 43,
    VOLREQ_RVG_GET_DATAVOL = 44, VOLREQ_RVG_GET_RLINK = 45, VOLREQ_DM_GET = 59,
    VOLREQ_DG_GET = 60, VOLREQ_DG_GET_IMPORT_ID = 61, VOLREQ_DA_GET = 63,
    VOLREQ_DG_SET_CURRENT = 66, VOLREQ_DG_SET_CURRENT_ID = 67,
    VOLREQ_DG_GETCONFIG = 68, VOLREQ_DG_GETCONFIG_ALL = 69, VOLREQ_DG_GETCONFIG_NAME = 70,
    VOLREQ_DG_GETCONFIG_ID = 71, VOLREQ_DG_GETCONFIG_SEARCH = 74,
    VOLREQ_DG_IMPORT = 81, VOLREQ_DG_DEPORT = 82, VOLREQ_DG_DEPORT_ID = 83,
    VOLREQ_VOLD_INIT = 92, VOLREQ_VOLD_HOSTID = 93, VOLREQ_VOLD_DEFAULT_DG = 94,
    VOLREQ_VOLD_BOOT_DG = 95, VOLREQ_VOLD_GET_VOLBOOT = 96, VOLREQ_VOLD_ENABLE = 97,
    VOLREQ_VOLD_DISABLE = 98, VOLREQ_VOLD_STATUS = 99, VOLREQ_VOLD_STOP = 100,
    VOLREQ_DG_GET_INFO_NAME = 101, VOLREQ_DG_GET_INFO_ID = 102,
    VOLREQ_DG_FLUSH_NAME = 103, VOLREQ_DG_FLUSH_ID = 104, VOLREQ_VOLD_INITQRL = 110,
    VOLREQ_DG_PROP_UPDATE = 111, VOLREQ_DG_SET = 113,
    VOLREQ_CLUST_JOIN = 124, VOLREQ_CLUST_INIT = 125, VOLREQ_CLUST_STOP = 126,
    VOLREQ_CLUST_SET_ROLE = 127, VOLREQ_CLUST_GET_INFO = 142,
    VOLREQ_CLUST_GET_DGPOLICIES = 143,
    VOLREQ_DCO_GET = 158, VOLREQ_DCO_GET_SNAP = 159, VOLREQ_SNAP_GET = 165,
    VOLREQ_DG_PR_UPDATE = 175, VOLREQ_STPOOL_GET = 180, VOLREQ_STPOOL_GET_DM = 181,
    VOLREQ_STPOOL_GET_SPARE = 182, VOLREQ_STPOOL_GET_VOL = 183,
    VOLREQ_STPOOL_GET_INFO = 184, VOLREQ_GETCONFIG_ALL_IPC = 227,
    VOLREQ_VSET_GET = 233, VOLREQ_VSET_GET_VOLS = 234, VOLREQ_DA_GET_ALL = 235,
    VOLREQ_DA_GET_GEOM = 236, VOLREQ_DG_GET_BOOT = 237, VOLREQ_DG_GET_DEFAULT = 238,
    VOLREQ_CACHE_GET = 244, VOLREQ_MSGDUMP = 249, VOLREQ_DA_GET_ALLDGS = 258
};

// Sizes of the fixed replies of the cluster requests.
#define VOLCLUST_INFO_SIZE 3752
#define VOLCLUST_DGPOLICIES_SIZE 8
// Disk group id text field: at most 64 characters and a NUL.
#define DG_IDLEN 64

// Children requests (39, 40, 43 to 45, 159, 181 to 184, 234): the parent's
// name, zero-filled, and the caller's room.
struct vol_children_req {
    char cr_parent[32];
    uint32_t cr_room;
};
static_assert(sizeof(vol_children_req) == 36, "vol_children_req size");
static_assert(offsetof(vol_children_req, cr_parent) == 0, "vol_children_req.cr_parent");
static_assert(offsetof(vol_children_req, cr_room) == 32, "vol_children_req.cr_room");

// Import (81). im_opt2 and im_opt3 are sent only when im_opt1 holds 0x10.
struct dg_import_req {
    char im_name[32];
    char im_id[65];
    char im_newname[32];
    unsigned char _r0[3];
    uint32_t im_opt1;
    uint32_t im_opt2;
    uint32_t im_opt3;
    unsigned char im_bytes[7];
    char im_text[32];
    unsigned char _r1[33];
};
static_assert(sizeof(dg_import_req) == 216, "dg_import_req size");
static_assert(offsetof(dg_import_req, im_name) == 0, "dg_import_req.im_name");
static_assert(offsetof(dg_import_req, im_id) == 32, "dg_import_req.im_id");
static_assert(offsetof(dg_import_req, im_newname) == 97, "dg_import_req.im_newname");
static_assert(offsetof(dg_import_req, im_opt1) == 132, "dg_import_req.im_opt1");
static_assert(offsetof(dg_import_req, im_opt2) == 136, "dg_import_req.im_opt2");
static_assert(offsetof(dg_import_req, im_opt3) == 140, "dg_import_req.im_opt3");
static_assert(offsetof(dg_import_req, im_bytes) == 144, "dg_import_req.im_bytes");
static_assert(offsetof(dg_import_req, im_text) == 151, "dg_import_req.im_text");

// Deport by name (82) and by id (83).
struct dg_deport_req {
    char dp_name[32];
    uint32_t dp_flags;
    char dp_newname[32];
    char dp_text[65];
    unsigned char _r0[3];
};
static_assert(sizeof(dg_deport_req) == 136, "dg_deport_req size");
static_assert(offsetof(dg_deport_req, dp_name) == 0, "dg_deport_req.dp_name");
static_assert(offsetof(dg_deport_req, dp_flags) == 32, "dg_deport_req.dp_flags");
static_assert(offsetof(dg_deport_req, dp_newname) == 36, "dg_deport_req.dp_newname");
static_assert(offsetof(dg_deport_req, dp_text) == 68, "dg_deport_req.dp_text");

struct dg_deport_id_req {
    char dp_id[65];
    unsigned char _r0[3];
    uint32_t dp_flags;
    char dp_newname[32];
    char dp_text[65];
    unsigned char _r1[3];
};
static_assert(sizeof(dg_deport_id_req) == 172, "dg_deport_id_req size");
static_assert(offsetof(dg_deport_id_req, dp_id) == 0, "dg_deport_id_req.dp_id");
static_assert(offsetof(dg_deport_id_req, dp_flags) == 68, "dg_deport_id_req.dp_flags");
static_assert(offsetof(dg_deport_id_req, dp_newname) == 72, "dg_deport_id_req.dp_newname");
static_assert(offsetof(dg_deport_id_req, dp_text) == 104, "dg_deport_id_req.dp_text");

// Flush by name (103) and by id (104).
struct dg_flush_name_req {
    char fl_name[32];
    uint32_t fl_flags;
};
static_assert(sizeof(dg_flush_name_req) == 36, "dg_flush_name_req size");
static_assert(offsetof(dg_flush_name_req, fl_name) == 0, "dg_flush_name_req.fl_name");
static_assert(offsetof(dg_flush_name_req, fl_flags) == 32, "dg_flush_name_req.fl_flags");

struct dg_flush_id_req {
    char fl_id[65];
    unsigned char _r0[3];
    uint32_t fl_flags;
};
static_assert(sizeof(dg_flush_id_req) == 72, "dg_flush_id_req size");
static_assert(offsetof(dg_flush_id_req, fl_id) == 0, "dg_flush_id_req.fl_id");
static_assert(offsetof(dg_flush_id_req, fl_flags) == 68, "dg_flush_id_req.fl_flags");

// Property update (111; words 2 and 3 only when word 1 holds 0x10) and set
// (113): an optional name and three option words.
struct dg_opts_req {
    char op_name[32];
    uint32_t op_w1;
    uint32_t op_w2;
    uint32_t op_w3;
};
static_assert(sizeof(dg_opts_req) == 44, "dg_opts_req size");
static_assert(offsetof(dg_opts_req, op_name) == 0, "dg_opts_req.op_name");
static_assert(offsetof(dg_opts_req, op_w1) == 32, "dg_opts_req.op_w1");
static_assert(offsetof(dg_opts_req, op_w2) == 36, "dg_opts_req.op_w2");
static_assert(offsetof(dg_opts_req, op_w3) == 40, "dg_opts_req.op_w3");

// Reservation update (175): this block, then a dgrec.
struct dg_pr_req {
    unsigned char _r0[32];
    uint32_t pr_word;
    unsigned char _r1[4];
};
static_assert(sizeof(dg_pr_req) == 40, "dg_pr_req size");
static_assert(offsetof(dg_pr_req, pr_word) == 32, "dg_pr_req.pr_word");

