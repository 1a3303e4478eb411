// Assignment table file: one volume assignment per line, five fields
// (client, disk group, volume, policy, volume GUID), "-" for an empty field,
// "#" or an empty line for a comment. Reader, writer and two lock stubs.
//
// Contract: an AssignmentTable is allocated by vsOpenDataFile and released
// by vsCloseDataFile; it owns its stream. Reads and writes start at the
// table's saved offset and save the offset behind the line, so calls resume
// where the last one ended whatever else moved the stream. No state outside
// the table; nothing is printed. Depends on the C library and the client
// library's vol_open_kind.
#pragma once

#include <stdio.h>

namespace ztexport {

#define VS_CLIENTLEN 127  // characters kept of a client field
#define VS_NAMELEN 195    // of a disk group, volume or GUID field
#define VS_PATHLEN 1023   // of a table path
#define VS_LINEBUF 1024   // line buffer: at most 1022 characters and the newline

enum AssignmentPolicy {
    VS_POLICY_UNSET = 0,
    VS_POLICY_R = 1,
    VS_POLICY_RW = 2,
    VS_POLICY_NONE = 4,
    VS_POLICY_RO = 8,
    VS_POLICY_RR = 16,
};

// One table line; text fields NUL-terminated, empty for "-" or absent.
struct AssignmentEntry {
    char client[VS_CLIENTLEN + 1];
    char dg[VS_NAMELEN + 1];
    char vol[VS_NAMELEN + 1];
    int policy;  // AssignmentPolicy
    char guid[VS_NAMELEN + 1];
};

struct AssignmentTable {
    char path[VS_PATHLEN + 1];
    FILE* fp;
    long offset;  // where the next read or write starts
    int lock;     // -1: none
};

// Results of the entry reader.
enum {
    VS_END = -1,       // end of the table (or no table, stream, entry; a failed seek)
    VS_OK = 0,
    VS_TOOLONG = 1,    // the line holds more than 1022 characters; the rest is skipped
    VS_TOOMANY = 2,    // more than five fields
    VS_MISSING = 3,    // fewer than five fields
    VS_INVALID = 4,    // five fields that do not make a valid entry
};

// Null when the path is longer than VS_PATHLEN, cannot be opened, or is not
// a regular file (a FIFO there is refused, not waited on). mode is an fopen
// mode; a table it creates gets mode 0600.
AssignmentTable* vsOpenDataFile(const char* path, const char* mode);
void vsCloseDataFile(AssignmentTable* t);  // null is ignored

int vsGetFirstEntry(AssignmentTable* t, AssignmentEntry* e);
int vsGetNextEntry(AssignmentTable* t, AssignmentEntry* e);
// Next line that is not a comment or blank into buf (VS_LINEBUF bytes): 0,
// -1 at the end of the stream, 1 when it is too long (its rest is read and
// dropped). Overlong comment lines are dropped whole.
int vsGetLine(char* buf, FILE* fp);
// Splits line (modified) into e: 0, 2 or 3.
int parse(char* line, AssignmentEntry* e);
// 1 when e is valid, else 0; completes it (policy rw when unset, disk group
// and volume cleared when a GUID is given).
int isValidEntry(AssignmentEntry* e);

// Writer: the header and an entry at the start of a fresh table, or one
// entry line at the saved offset. 0, or -1.
int vsWriteFirstEntry(AssignmentTable* t, const AssignmentEntry* e);
int vsWriteNextEntry(AssignmentTable* t, const AssignmentEntry* e);
const char* getField(const char* s);  // s, or "-" when empty

// Cuts trailing white space in place; returns s past its leading white space.
char* vsTrimStr(char* s);
int vsLockFile(AssignmentTable* t);    // always -1
int vsUnlockFile(AssignmentTable* t);  // always 0

}  // namespace ztexport
