// Fuzz target over the assignment table reader: any bytes as a table. Every
// result is one the reader documents, every entry is terminated within its
// fields, reading always moves forward, and a valid entry written by the
// writer reads back the same.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "volassignfile.h"

using namespace ztexport;

namespace {

void check_entry(const AssignmentEntry& e) {
    if (strnlen(e.client, sizeof e.client) > VS_CLIENTLEN || strnlen(e.dg, sizeof e.dg) > VS_NAMELEN ||
        strnlen(e.vol, sizeof e.vol) > VS_NAMELEN || strnlen(e.guid, sizeof e.guid) > VS_NAMELEN)
        abort();
    if (e.client[0] == '\0' || e.policy == VS_POLICY_UNSET) abort();  // a valid entry is complete
}

// Writes e into a fresh in-memory table and reads it back.
void round_trip(const AssignmentEntry& e) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* w = open_memstream(&buf, &len);
    if (!w) return;
    AssignmentTable t{};
    t.fp = w;
    t.lock = -1;
    if (vsWriteFirstEntry(&t, &e) != 0) abort();
    fclose(w);
    FILE* r = fmemopen(buf, len, "r");
    if (!r) abort();
    AssignmentTable rt{};
    rt.fp = r;
    rt.lock = -1;
    AssignmentEntry back;
    if (vsGetFirstEntry(&rt, &back) != VS_OK) abort();
    if (memcmp(&back, &e, sizeof e) != 0) abort();
    if (vsGetNextEntry(&rt, &back) != VS_END) abort();
    fclose(r);
    free(buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!fp) return 0;
    AssignmentTable t{};
    t.fp = fp;
    t.lock = -1;
    AssignmentEntry e;
    long last = -1;
    int n = 0;
    for (int r = vsGetFirstEntry(&t, &e); r != VS_END; r = vsGetNextEntry(&t, &e)) {
        if (r < VS_OK || r > VS_INVALID) abort();
        if (t.offset <= last || size_t(t.offset) > size) abort();  // always forward, never past the end
        last = t.offset;
        if (r == VS_OK) {
            check_entry(e);
            // The entry as read, cleared so that padding cannot differ.
            AssignmentEntry c{};
            memcpy(c.client, e.client, strlen(e.client));
            memcpy(c.dg, e.dg, strlen(e.dg));
            memcpy(c.vol, e.vol, strlen(e.vol));
            memcpy(c.guid, e.guid, strlen(e.guid));
            c.policy = e.policy;
            if (n++ < 4) round_trip(c);
        }
    }
    fclose(fp);
    return 0;
}
