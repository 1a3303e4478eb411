// Name-value entries and lists of the stand-in. Objects carry a tag so that
// nv_free can tell an entry from a list, a stray pointer is caught, and the
// count of live objects shows a leak.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "sim_state.h"
#include "ztsim.h"

namespace {

// Distinct tags let every accessor check which kind of object it was given before touching
// kind-specific fields.
const uint32_t kEntryTag = 0x4e56454eu;  // "NVEN"
const uint32_t kListTag = 0x4e564c53u;   // "NVLS"

}  // namespace

// One type serves both kinds: an entry uses name and values, and a list uses entries, which it
// owns.
struct nv_list {
    uint32_t tag;
    std::string name;                  // entries
    std::vector<std::string> values;   // entries
    std::vector<nv_list *> entries;    // lists
};

using ztsim::state;

static nv_list *alloc_obj(uint32_t tag) {
    auto *o = new (std::nothrow) nv_list;
    if (!o) return nullptr;
    o->tag = tag;
    // The live count rises only after the allocation succeeded, so a failed call leaves it
    // unchanged.
    state().nv_live++;
    return o;
}

static void free_obj(nv_list *o) {
    if (!o) return;
    // An object whose first word is neither tag aborts the process.
    if (o->tag != kEntryTag && o->tag != kListTag) {
        fprintf(stderr, "nv_free: %p is not a name-value object\n", static_cast<void *>(o));
        abort();
    }
    // A list frees its own entries, so one nv_free releases the whole list.
    for (nv_list *e : o->entries) free_obj(e);
    o->tag = 0;
    delete o;
    state().nv_live--;
}

// Counts the call and says whether it is the one chosen to fail.
static bool injected_failure() {
    auto &s = state();
    // Every call counts, even one refused for bad arguments. Example: after ztsim_nv_fail_at(3),
    // the first two calls run, the third fails, and from the fourth on nothing fails until the
    // count is restarted.
    s.nv_calls++;
    return s.nv_fail_at > 0 && s.nv_calls == s.nv_fail_at;
}

static nv_list *copy_entry(const nv_list *e) {
    nv_list *c = alloc_obj(kEntryTag);
    if (!c) return nullptr;
    c->name = e->name;
    c->values = e->values;
    return c;
}

// Appends copies of the entries in ap (up to a null pointer) to list.
static bool add_entries(nv_list *list, va_list ap) {
    for (;;) {
        // Entries are copied, so the caller keeps the ones it passed and must still free them.
        nv_list *e = va_arg(ap, nv_list *);
        if (!e) return true;
        // A list or other non-entry argument ends the walk with failure; the caller then frees the
        // list, and with it the copies already made.
        if (e->tag != kEntryTag) return false;
        nv_list *c = copy_entry(e);
        if (!c) return false;
        list->entries.push_back(c);
    }
}

extern "C" {

int nv_set_value(nv_list **out, const char *name, const char *value) {
    // The injected failure is checked first, so the chosen call fails before its arguments are
    // looked at.
    if (injected_failure() || !out || !name || !value) return -1;
    nv_list *e = alloc_obj(kEntryTag);
    if (!e) return -1;
    e->name = name;
    e->values.push_back(value);
    *out = e;
    return 0;
}

int nv_create_list(nv_list **out, ...) {
    if (injected_failure() || !out) return -1;
    nv_list *l = alloc_obj(kListTag);
    if (!l) return -1;
    va_list ap;
    va_start(ap, out);
    bool ok = add_entries(l, ap);
    va_end(ap);
    // On failure the new list and every copy in it are freed, and *out is left unwritten.
    if (!ok) {
        free_obj(l);
        return -1;
    }
    *out = l;
    return 0;
}

int nv_append_list(nv_list **out, nv_list *old, ...) {
    // The old list is only read: the result is a new list of copies of its entries followed by
    // copies of the new ones, and old still needs its own nv_free.
    if (injected_failure() || !out || !old || old->tag != kListTag) return -1;
    nv_list *l = alloc_obj(kListTag);
    if (!l) return -1;
    bool ok = true;
    for (nv_list *e : old->entries) {
        nv_list *c = copy_entry(e);
        if (!c) {
            ok = false;
            break;
        }
        l->entries.push_back(c);
    }
    if (ok) {
        va_list ap;
        va_start(ap, old);
        ok = add_entries(l, ap);
        va_end(ap);
    }
    if (!ok) {
        free_obj(l);
        return -1;
    }
    *out = l;
    return 0;
}

int nv_append_value(nv_list **out, nv_list *old, ...) {
    // The same holds for an entry: old is copied and left intact, and the values up to a null
    // pointer are added to the copy.
    if (injected_failure() || !out || !old || old->tag != kEntryTag) return -1;
    nv_list *e = copy_entry(old);
    if (!e) return -1;
    va_list ap;
    va_start(ap, old);
    for (;;) {
        const char *v = va_arg(ap, const char *);
        if (!v) break;
        e->values.push_back(v);
    }
    va_end(ap);
    *out = e;
    return 0;
}

void nv_free(nv_list *obj) { free_obj(obj); }

int ztsim_nv_kind(const void *p) {
    if (!p) return ZTSIM_NV_NONE;
    uint32_t tag;
    // memcpy reads the tag without treating p as an nv_list, which is why the caller must supply
    // four readable bytes.
    memcpy(&tag, p, sizeof tag);
    if (tag == kEntryTag) return ZTSIM_NV_ENTRY;
    if (tag == kListTag) return ZTSIM_NV_LIST;
    return ZTSIM_NV_NONE;
}

int ztsim_nv_count(const nv_list *list) {
    // Anything not tagged as a list gives -1, so a loop bounded by this count runs zero times on a
    // wrong object.
    return list && list->tag == kListTag ? int(list->entries.size()) : -1;
}

const nv_list *ztsim_nv_at(const nv_list *list, int i) {
    if (!list || list->tag != kListTag || i < 0 || size_t(i) >= list->entries.size()) return nullptr;
    return list->entries[i];
}

const char *ztsim_nv_name(const nv_list *e) {
    return e && e->tag == kEntryTag ? e->name.c_str() : nullptr;
}

int ztsim_nv_value_count(const nv_list *e) {
    return e && e->tag == kEntryTag ? int(e->values.size()) : -1;
}

const char *ztsim_nv_value(const nv_list *e, int i) {
    if (!e || e->tag != kEntryTag || i < 0 || size_t(i) >= e->values.size()) return nullptr;
    return e->values[i].c_str();
}

long ztsim_nv_live(void) { return state().nv_live; }

void ztsim_nv_fail_at(int n) {
    state().nv_fail_at = n;
    // Resetting the counter together with the setting makes n count from this call on, not from
    // earlier calls.
    state().nv_calls = 0;
}

int ztsim_nv_calls(void) { return state().nv_calls; }

}  // extern "C"
