// Volume assignment requests of the configuration daemon: which hosts may use
// which volumes of a SAN disk group, with which policy.
//
// Request 172 changes assignments (AssignmentRequest), 173 switches exports
// on or off (one word), 174 queries the assignments of a list of volumes
// (AssignmentQuery). All words are in the host's byte order, like every
// frame. Replies to 172 and 173 carry no payload, whatever their status; the
// reply to 174 is {word 0, word 1 = count} followed by count records.
// Shared by the export command and the simulated daemon.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    VOLREQ_ASSIGN_CHANGE = 172,
    VOLREQ_ASSIGN_EXPORT = 173,
    VOLREQ_ASSIGN_QUERY = 174,
};

// Operation codes of a change request.
enum AssignmentOp {
    ASSIGN_OP_ADD = 1,
    ASSIGN_OP_FORCE_ADD = 2,
    ASSIGN_OP_REPLACE = 3,
    ASSIGN_OP_FORCE_REPLACE = 4,
    ASSIGN_OP_DELETE = 5,
    ASSIGN_OP_FORCE_DELETE = 6,
    ASSIGN_OP_SET = 7,
    ASSIGN_OP_FORCE_SET = 8,
};

#define ASSIGN_HOSTLEN 128  // host field, NUL included

// Query reply state bits.
#define ASSIGN_ST_ACTIVE 0x1000u    // exported: bits 0x1 / 0x2 give read / write
#define ASSIGN_ST_READ 0x1u
#define ASSIGN_ST_WRITE 0x2u
#define ASSIGN_ST_DISABLED 0x2000u  // exports switched off

// One volume and host.
struct AssignmentRecord {
    uint32_t ar_volkey;                 // v_key of the volume
    char ar_host[ASSIGN_HOSTLEN];       // lower case, NUL-terminated
    uint32_t ar_policy_limit;
    uint32_t ar_policy_access;
    uint32_t ar_state;                  // 0 in change requests
};
static_assert(sizeof(AssignmentRecord) == 144, "AssignmentRecord size");
static_assert(offsetof(AssignmentRecord, ar_volkey) == 0, "AssignmentRecord.ar_volkey");
static_assert(offsetof(AssignmentRecord, ar_host) == 4, "AssignmentRecord.ar_host");
static_assert(offsetof(AssignmentRecord, ar_policy_limit) == 132, "AssignmentRecord.ar_policy_limit");
static_assert(offsetof(AssignmentRecord, ar_policy_access) == 136, "AssignmentRecord.ar_policy_access");
static_assert(offsetof(AssignmentRecord, ar_state) == 140, "AssignmentRecord.ar_state");

// Head of a change request (172); count records follow.
struct AssignmentRequest {
    uint32_t aq_op;       // AssignmentOp
    uint32_t aq_dgkey[2]; // dg_key of the disk group
    uint32_t aq_count;
};
static_assert(sizeof(AssignmentRequest) == 16, "AssignmentRequest head size");
static_assert(offsetof(AssignmentRequest, aq_count) == 12, "AssignmentRequest.aq_count");

// Head of a query (174): count volume keys follow at offset 20. The payload
// sent is 16 + 8 * count bytes (the head, the keys, zero bytes up to that
// length), so with no key only the first 16 bytes of the head go out.
struct AssignmentQuery {
    uint32_t qq_dgkey[2];
    uint32_t qq_count;
    uint32_t qq_zero[2];
};
static_assert(sizeof(AssignmentQuery) == 20, "AssignmentQuery head size");
inline size_t assign_query_len(uint32_t count) { return 16 + 8 * size_t(count); }

// Head of a query reply; count records follow at offset 8.
struct AssignmentReplyHead {
    uint32_t qr_word0;
    uint32_t qr_count;
};
static_assert(sizeof(AssignmentReplyHead) == 8, "AssignmentReplyHead size");
