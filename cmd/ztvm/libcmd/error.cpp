// The report of a failed daemon request and the exit status it maps to.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "die.h"
#include "libcmd_int.h"
#include "vol_error.h"
#include "vol_number.h"
#include "volfatal.h"
#include "volname.h"
#include "volpfmt.h"

namespace {

struct exitpair {
    int16_t code;
    int16_t status;
};

// Error code to exit status; searched from the first pair, 20 when absent.
const exitpair volexittab[] = {
    {315, 1}, {329, 1}, {331, 1}, {342, 1},
    {75, 2}, {215, 2}, {216, 2},
    {2, 3}, {22, 3},
    {3, 4}, {10, 4}, {11, 4}, {13, 4},
    {1, 5}, {12, 5}, {23, 5}, {24, 5}, {25, 5}, {26, 5}, {27, 5}, {51, 5}, {52, 5}, {54, 5},
    {137, 5}, {141, 5}, {142, 5}, {143, 5}, {165, 5}, {176, 5}, {177, 5}, {178, 5}, {179, 5},
    {180, 5}, {181, 5}, {258, 5}, {263, 5}, {265, 5},
    {4, 6},
    {64, 7}, {65, 7}, {69, 7}, {72, 7}, {73, 7}, {80, 7},
    {21, 8},
    {68, 10},
    {50, 11}, {67, 11}, {86, 11}, {87, 11}, {88, 11}, {89, 11}, {90, 11}, {91, 11}, {92, 11},
    {107, 11}, {108, 11}, {136, 11}, {252, 11}, {253, 11}, {255, 11},
    {66, 12}, {105, 12}, {122, 12}, {123, 12},
    {63, 13}, {260, 13}, {266, 13}, {348, 13},
    {79, 16},
    {78, 17},
    {132, 18}, {133, 18}, {134, 18},
    {53, 19}, {85, 19}, {94, 19}, {95, 19}, {124, 19}, {135, 19}, {140, 19}, {164, 19}, {257, 19}, {341, 19},
    {254, 20}, {262, 20}, {264, 20}, {267, 20}, {268, 20}, {269, 20}, {400, 20},
    {259, 21},
    {76, 25},
    {256, 28},
    {77, 29},
    {70, 31},
    {203, 32},
    {111, 33},
    {261, 35},
    {313, 37}, {314, 37}, {333, 37}, {344, 37},
    {334, 39}, {335, 39}, {336, 39}, {337, 39}, {338, 39}, {339, 39}, {340, 39}, {343, 39}, {346, 39},
    {330, 46}, {345, 46}, {347, 46},
    {349, 67},
};
// The pair count is checked at build time, so adding or removing a pair means changing 116 here
// too.
static_assert(sizeof(volexittab) / sizeof(volexittab[0]) == 116, "volexittab holds 116 pairs");

struct keyword {
    const char* key;
    const char* word;
};

// Indexed by trans_op_req - 1, so the order fixes the numbering: operation 4 gives "associating",
// 7 gives "creating unique record name" and 9 gives "renaming".
const keyword op_keys[11] = {
    {"ztvm.mesg:1544", "creating"},
    {"ztvm.mesg:1567", "deleting"},
    {"ztvm.mesg:1532", "changing"},
    {"ztvm.mesg:1522", "associating"},
    {"ztvm.mesg:1580", "disassociating"},
    {"ztvm.mesg:1615", "getting associations of"},
    {"ztvm.mesg:1545", "creating unique record name"},
    {"ztvm.mesg:1613", "forming record name from template"},
    {"ztvm.mesg:1724", "renaming"},
    {"ztvm.mesg:1725", "replacing"},
    {"ztvm.mesg:3757", "forming record name from hint string"},
};

struct kindword {
    int type;
    const char* key;
    const char* word;
};

// Searched by trans_rec_type; each word starts with a space so the ":10127:%s%s %s" format can put
// it straight after the operation word. Types not listed, such as 3 or 7, give no word.
const kindword kind_keys[] = {
    {1, "ztvm.mesg:3306", " rvg"},        {2, "ztvm.mesg:3305", " rlink"},
    {5, "ztvm.mesg:6064", " cache"},      {6, "ztvm.mesg:6176", " volume set"},
    {8, "ztvm.mesg:6103", " info record"}, {9, "ztvm.mesg:245", " volume"},
    {10, "ztvm.mesg:219", " plex"},       {11, "ztvm.mesg:240", " subdisk"},
    {12, "ztvm.mesg:193", " disk-media"}, {13, "ztvm.mesg:192", " disk-group"},
    {14, "ztvm.mesg:191", " disk-access"},
};

struct lockreason {
    const char* key;
    const char* reason;
    int status;
};

// Indexed by a lock status of 1 to 5; entry 0 is never read because locks with status 0 are
// skipped. The third field is the exit status that lock status gives.
const lockreason lock_reasons[6] = {
    {nullptr, nullptr, 0},
    {"ztvm.mesg:1641", "invalid record name", 2},
    {"ztvm.mesg:1681", "no such object in the configuration", 11},
    {"ztvm.mesg:1687", "object is locked by another process", 13},
    {"ztvm.mesg:1547", "data lock request and object not volume", 11},
    {"ztvm.mesg:1639", "invalid lock request", 7},
};

// Filled from op_keys on the first print_error call and reused afterwards; op_words_set records
// that this is done.
const char* op_words[11];
int op_words_set = 0;

const char* kind_word(int type) {
    for (const auto& k : kind_keys)
        if (k.type == type) return gettxt(k.key, k.word);
    return "";
}

[[noreturn]] void lock_report(struct lockrec* locks, int nlocks) {
    volpfmt(stderr, VOLPFMT_ERROR, ":639:Failed to obtain locks:\n");
    int status = 7;
    // A null or empty lock list ends with status 7 right after the header line.
    if (nlocks < 1 || !locks) exit(7);
    for (int i = 0; i < nlocks; i++) {
        uint32_t st = locks[i].lk_status;
        if (st == 0) continue;
        const char* reason;
        // Statuses 1 to 5 take their text and exit status from lock_reasons; larger ones print
        // vol_strerror text and leave status unchanged, so the program exits with the status of
        // the last lock in the 1 to 5 range, or 7 if there is none.
        if (st <= 5) {
            reason = gettxt(lock_reasons[st].key, lock_reasons[st].reason);
            status = lock_reasons[st].status;
        } else {
            reason = vol_strerror((int)st);
        }
        char name[33];
        char ridbuf[32];
        const char* what;
        // With bit 0x100 set, the name field holds a volrid printed through volridtostr; otherwise
        // it is a fixed-width name copied into a terminated 33-byte buffer.
        if (locks[i].lk_flags & 0x100) {
            volrid rid;
            memcpy(&rid, locks[i].lk_name, sizeof rid);
            what = volridtostr(rid, ridbuf);
        } else {
            vol_field_copy(name, locks[i].lk_name, sizeof(recname));
            what = name;
        }
        volpfmt(stderr, VOLPFMT_PLAIN, ":8746:\t%s: %s\n", what, reason);
    }
    exit(status);
}

}  // namespace

int volexitcode(int code) {
    // The first matching pair wins: code 22 gives 3, code 67 gives 11, and a code absent from the
    // table gives 20.
    for (const auto& p : volexittab)
        if ((int)p.code == code) return p.status;
    return 20;
}

int print_error(struct lockrec* locks, int nlocks) {
    if (!op_words_set) {
        for (int i = 0; i < 11; i++) op_words[i] = gettxt(op_keys[i].key, op_keys[i].word);
        op_words_set = 1;
    }
    // Error 63 never comes back from here, because lock_report exits.
    if (vol_errno == 63) lock_report(locks, nlocks);
    // Outside 1 to 11 there is no operation context, and only the bare header prints before the
    // error text.
    if (trans_op_req < 1 || trans_op_req > 11) {
        volpfmt(stderr, VOLPFMT_ERROR, ":10128: ");
    } else {
        const char* op = op_words[trans_op_req - 1];
        char name1[33], name2[33];
        vol_field_copy(name1, trans_op_name1, sizeof(recname));
        vol_field_copy(name2, trans_op_name2, sizeof(recname));
        // Operation 7 prints its word alone; the others add the record kind and name1. Operation 4
        // then adds "with name2", operation 9 adds "to name2", and every branch ends in a newline
        // and tab so the error text follows indented on the next line.
        if (trans_op_req == 7)
            volpfmt(stderr, VOLPFMT_ERROR, ":7530:%s", op);
        else
            volpfmt(stderr, VOLPFMT_ERROR, ":10127:%s%s %s", op, kind_word(trans_rec_type), name1);
        if (trans_op_req == 4)
            volpfmt(stderr, VOLPFMT_PLAIN, ":247: with %s:\n\t", name2);
        else if (trans_op_req == 9)
            volpfmt(stderr, VOLPFMT_PLAIN, ":241: to %s\n\t", name2);
        else
            volpfmt(stderr, VOLPFMT_PLAIN, ":8599::\n\t");
    }
    // Error 96 names both overlapping subdisks from vol_err_name1 and vol_err_name2 in place of
    // the generic vol_perror text.
    if (vol_errno == 96) {
        char n1[33], n2[33];
        vol_field_copy(n1, vol_err_name1, sizeof(recname));
        vol_field_copy(n2, vol_err_name2, sizeof(recname));
        volpfmt(stderr, VOLPFMT_PLAIN, ":1000:Subdisk %s would overlap subdisk %s\n", n1, n2);
    } else {
        vol_perror("");
    }
    return volexitcode(vol_errno);
}

void volfatalexit(void) { die(volexitcode(vol_errno)); }

void volfatal(void) {
    // No lock list is passed, so an error 63 here exits with status 7 after the bare lock header.
    int st = print_error(nullptr, 0);
    if (st == 0) volfatalexit();
    die(st);
}

void lockfatal(struct lockrec* locks, int nlocks) {
    // Passes the lock list, so error 63 prints one line per failed lock before exiting.
    int st = print_error(locks, nlocks);
    if (st == 0) volfatalexit();
    die(st);
}
