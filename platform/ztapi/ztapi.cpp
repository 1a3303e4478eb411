// Object-bus client library stand-in: serves the objects of a configuration
// description (docs/cfgdesc.md) through the client calls the rule framework
// makes.
#include "ztapi.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "cfgdesc.h"

// Record behind the opaque PsPropset handle; magic holds kSetMagic while the set is in use and is
// cleared by PsDestroyPropset, and each call checks it before touching props.
struct PsPropsetRec {
    uint32_t magic;
    std::vector<cfgdesc::Prop> props;
};

namespace {

constexpr uint32_t kIdMagic = 0x4f424944;   // "OBID"
constexpr uint32_t kSetMagic = 0x50534554;  // "PSET"
constexpr const char kDefaultPath[] = "/etc/zt/simconfig.cfg";

// Process-wide connection state.
struct Bus {
    cfgdesc::Description* desc = nullptr;
    bool connected = false;
    uint32_t generation = 0;  // bumps with each connection, so old ids go stale
    ClHandle client = 0;
    DbHandle db = 0;
};
Bus g_bus;

const char* description_path() {
    const char* env = getenv("ZT_OBJBUS_DESC");
    return env && *env ? env : kDefaultPath;
}

// A handle is usable only while connected and equal to the db handle of the latest successful
// ClCreateDatabase; after ClDisconnect the description stays loaded but this check fails.
bool live(DbHandle db) { return g_bus.connected && g_bus.desc && db == g_bus.db; }

// Packs magic, object index, generation and a check word into the 16 bytes so decode_id can tell
// its own ids from stray bytes and from ids of an earlier connection: index 3 in generation 2
// gives check word ~(3 ^ 2) = 0xfffffffe.
ObId make_id(uint32_t index) {
    ObId id;
    uint32_t words[4] = {kIdMagic, index, g_bus.generation, ~(index ^ g_bus.generation)};
    memcpy(id.ob_bytes, words, sizeof words);
    return id;
}

// Object index of an id of the current connection, or -1.
long decode_id(const ObId& id) {
    uint32_t w[4];
    memcpy(w, id.ob_bytes, sizeof w);
    // Rejects ids of an earlier connection (generation differs) or with a broken check word, then
    // bounds the index against the loaded objects.
    if (w[0] != kIdMagic || w[2] != g_bus.generation || w[3] != ~(w[1] ^ w[2])) return -1;
    if (!g_bus.desc || w[1] >= g_bus.desc->objects.size()) return -1;
    return long(w[1]);
}

// Class word of a bus class name.
std::string class_word(const char* cls) {
    static const char prefix[] = "zmpt_ztvm_";
    // sizeof prefix counts the NUL, hence the minus one: "zmpt_ztvm_disk" yields "disk", while a
    // name without the prefix is kept whole.
    if (strncmp(cls, prefix, sizeof prefix - 1) == 0) return std::string(cls + sizeof prefix - 1);
    return std::string(cls);
}

ZtStatus make_list(const std::vector<uint32_t>& idx, uint32_t* count, ObId** ids) {
    // One byte is allocated for an empty list so the array is non-null on success even when the
    // count is 0.
    ObId* arr = static_cast<ObId*>(malloc(idx.empty() ? 1 : idx.size() * sizeof(ObId)));
    if (!arr) return ZT_E_OUTOFMEMORY;
    for (size_t i = 0; i < idx.size(); i++) arr[i] = make_id(idx[i]);
    *count = uint32_t(idx.size());
    *ids = arr;
    return ZT_S_OK;
}

ZtStatus relatives(DbHandle db, ObId obj, const char* cls, uint32_t* count, ObId** ids, bool children) {
    if (!count || !ids || !cls) return ZT_E_INVALIDARG;
    *count = 0;
    *ids = nullptr;
    if (!live(db)) return ZT_E_NOTCONNECTED;
    long i = decode_id(obj);
    if (i < 0) return ZT_E_NOTFOUND;
    std::string word = class_word(cls);
    const cfgdesc::Description& d = *g_bus.desc;
    // A status the description sets for this object, direction and class word is returned in place
    // of the real lookup.
    uint32_t st = d.relation_failure(uint32_t(i),
                                     children ? cfgdesc::ObjFailure::kChildren : cfgdesc::ObjFailure::kParents,
                                     word);
    if (st) return st;
    const std::vector<uint32_t>& rel = children ? d.objects[i].children : d.objects[i].parents;
    std::vector<uint32_t> pick;
    for (uint32_t r : rel)
        if (d.objects[r].cls == word) pick.push_back(r);
    return make_list(pick, count, ids);
}

// Length in wide characters of UTF-8 text (validated when loaded).
size_t utf8_decode(const std::string& s, wchar_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp;
        // The lead byte sets the sequence length and its payload bits, and each following byte
        // adds six bits: 0xC3 0xA9 gives len 2, cp 0x03, then (0x03 << 6) | 0x29 = 0xE9. A
        // sequence cut short by the end of the text keeps only the bits read.
        size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
        cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (size_t k = 1; k < len && i + k < s.size(); k++) cp = (cp << 6) | (s[i + k] & 0x3f);
        if (out) out[n] = wchar_t(cp);
        n++;
        i += len;
    }
    return n;
}

}  // namespace

extern "C" {

const ZtGuid zmpt_ztvm_guid = {0x61678c9a, 0x1dd2, 0x11b2, {0x96, 0x23, 0x08, 0x00, 0x20, 0x9e, 0xad, 0x9c}};

ZtStatus ClStartup(void) { return ZT_S_OK; }

// Drops the description as well as the connection, so every query fails in live until
// ClCreateDatabase loads one again.
ZtStatus ClShutdown(void) {
    g_bus.connected = false;
    delete g_bus.desc;
    g_bus.desc = nullptr;
    return ZT_S_OK;
}

ZtStatus ClCreateDatabase(uint32_t flags, ClHandle* client, DbHandle* db) {
    if (!client || !db) return ZT_E_INVALIDARG;
    auto* d = new (std::nothrow) cfgdesc::Description;
    if (!d) return ZT_E_OUTOFMEMORY;
    std::string err;
    // On any failure here an existing connection is left as it was.
    if (!cfgdesc::load_file(description_path(), d, &err)) {
        // A broken fixture is a set-up error; say why on the error stream.
        fprintf(stderr, "ztapi: %s\n", err.c_str());
        delete d;
        return ZT_E_NODATABASE;
    }
    if (d->has_fail_create_database && d->fail_create_database) {
        ZtStatus st = d->fail_create_database;
        delete d;
        return st;
    }
    delete g_bus.desc;
    g_bus.desc = d;
    g_bus.connected = true;
    // Each new connection bumps the generation, which makes every id handed out before stale and
    // derives fresh handles: the first connection gets client 0x1001 and db 0x2001.
    g_bus.generation++;
    g_bus.client = 0x1000 + g_bus.generation;
    g_bus.db = 0x2000 + g_bus.generation;
    *client = g_bus.client;
    *db = g_bus.db;
    return ZT_S_OK;
}

ZtStatus ClRegisterClient(ClHandle client, DbHandle db, ClClientInfo* info, uint32_t* provider) {
    if (!live(db) || client != g_bus.client) return ZT_E_NOTCONNECTED;
    if (!info || !info->ci_name) return ZT_E_INVALIDARG;
    // A description can make registration fail with a chosen status; a zero status there means no
    // failure.
    if (g_bus.desc->has_fail_register_client && g_bus.desc->fail_register_client)
        return g_bus.desc->fail_register_client;
    if (provider) *provider = 1;
    return ZT_S_OK;
}

ZtStatus ClUnregisterClient(DbHandle db, const char* name, uint32_t flags) {
    return live(db) ? ZT_S_OK : ZT_E_NOTCONNECTED;
}

ZtStatus ClDisconnect(ClHandle client, DbHandle db, uint32_t flags) {
    if (!live(db) || client != g_bus.client) return ZT_E_NOTCONNECTED;
    // Only the connection flag drops and the description stays loaded, so a second call returns
    // ZT_E_NOTCONNECTED with no further effect.
    g_bus.connected = false;
    return ZT_S_OK;
}

ZtStatus DbGetObjects(DbHandle db, const char* cls, uint32_t* count, ObId** ids) {
    if (!count || !ids || !cls) return ZT_E_INVALIDARG;
    *count = 0;
    *ids = nullptr;
    if (!live(db)) return ZT_E_NOTCONNECTED;
    std::string word = class_word(cls);
    if (uint32_t st = g_bus.desc->list_failure(word)) return st;
    // A class with no objects in the description yields an empty, non-null list through this empty
    // vector.
    static const std::vector<uint32_t> none;
    const std::vector<uint32_t>* all = g_bus.desc->of_class(word);
    return make_list(all ? *all : none, count, ids);
}

ZtStatus ObGetChildObjects(DbHandle db, ObId obj, const char* cls, uint32_t* count, ObId** ids) {
    return relatives(db, obj, cls, count, ids, true);
}

ZtStatus ObGetParentObjects(DbHandle db, ObId obj, const char* cls, uint32_t* count, ObId** ids) {
    return relatives(db, obj, cls, count, ids, false);
}

// Compares all 16 bytes, so one object seen through two connections has ids that do not compare
// equal.
int ObCompareId(ObId a, ObId b) { return memcmp(a.ob_bytes, b.ob_bytes, sizeof a.ob_bytes) == 0; }

ZtStatus ObGetProperties(DbHandle db, ObId obj, PsPropset* set) {
    if (!set) return ZT_E_INVALIDARG;
    *set = nullptr;
    if (!live(db)) return ZT_E_NOTCONNECTED;
    long i = decode_id(obj);
    if (i < 0) return ZT_E_NOTFOUND;
    if (uint32_t st = g_bus.desc->properties_failure(uint32_t(i))) return st;
    auto* s = new (std::nothrow) PsPropsetRec;
    if (!s) return ZT_E_OUTOFMEMORY;
    s->magic = kSetMagic;
    s->props = g_bus.desc->objects[i].props;
    *set = s;
    return ZT_S_OK;
}

ZtStatus PsCreatePropset(PsPropset* set) {
    if (!set) return ZT_E_INVALIDARG;
    auto* s = new (std::nothrow) PsPropsetRec;
    if (!s) return ZT_E_OUTOFMEMORY;
    s->magic = kSetMagic;
    *set = s;
    return ZT_S_OK;
}

ZtStatus PsDestroyPropset(PsPropset set) {
    if (!set) return ZT_S_OK;
    if (set->magic != kSetMagic) return ZT_E_INVALIDARG;
    set->magic = 0;
    delete set;
    return ZT_S_OK;
}

ZtStatus PsFindProperty(PsPropset set, const char* name, PsProperty** prop) {
    if (!prop) return ZT_E_INVALIDARG;
    *prop = nullptr;
    if (!set || set->magic != kSetMagic || !name) return ZT_E_INVALIDARG;
    const cfgdesc::Prop* p = nullptr;
    // No early exit: when a name occurs more than once, the last occurrence is the one returned.
    for (const cfgdesc::Prop& q : set->props)
        if (q.name == name) p = &q;
    if (!p) return ZT_E_NOTFOUND;
    size_t vsize, count = 1;
    switch (p->type) {
    case cfgdesc::kBool: vsize = 1; break;
    case cfgdesc::kU32:
    case cfgdesc::kBits32: vsize = 4; break;
    case cfgdesc::kU64: vsize = 8; break;
    // A narrow string's count is its byte length and its value includes the terminator; every
    // other type falls to the wide string case, where count is in wide characters and the size
    // covers the wide terminator.
    case cfgdesc::kStr: count = p->text.size(); vsize = count + 1; break;
    default: count = utf8_decode(p->text, nullptr); vsize = (count + 1) * sizeof(wchar_t); break;
    }
    // One block: the record, then the value (aligned for any of the types).
    size_t head = (sizeof(PsProperty) + alignof(max_align_t) - 1) & ~(alignof(max_align_t) - 1);
    // head rounds the record size up to a multiple of alignof(max_align_t): with a 24-byte record
    // and 16-byte alignment the value starts at byte 32. calloc leaves ps_flags and the padding at
    // zero.
    auto* block = static_cast<unsigned char*>(calloc(1, head + vsize));
    if (!block) return ZT_E_OUTOFMEMORY;
    auto* rec = reinterpret_cast<PsProperty*>(block);
    unsigned char* val = block + head;
    rec->ps_size = uint32_t(vsize);
    rec->ps_type = p->type;
    rec->ps_count = uint32_t(count);
    rec->ps_value = val;
    switch (p->type) {
    case cfgdesc::kBool: *reinterpret_cast<signed char*>(val) = static_cast<signed char>(p->num); break;
    case cfgdesc::kU32:
    case cfgdesc::kBits32: *reinterpret_cast<uint32_t*>(val) = uint32_t(p->num); break;
    case cfgdesc::kU64: {
        uint32_t w[2] = {uint32_t(p->num >> 32), uint32_t(p->num)};  // high word first
        memcpy(val, w, sizeof w);
        break;
    }
    case cfgdesc::kStr: memcpy(val, p->text.c_str(), vsize); break;
    default: {
        auto* w = reinterpret_cast<wchar_t*>(val);
        utf8_decode(p->text, w);
        w[count] = L'\0';
        break;
    }
    }
    *prop = rec;
    return ZT_S_OK;
}

ZtStatus PrCallDispatch(DbHandle db, ObId obj, ZtGuid iface, uint32_t flags, uint32_t method, PsPropset in,
                        PsPropset out, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t* r1,
                        uint32_t* r2) {
    // The result words are cleared before any check, so they read 0 on failure too.
    if (r1) *r1 = 0;
    if (r2) *r2 = 0;
    if (!live(db)) return ZT_E_NOTCONNECTED;
    // Only zmpt_ztvm_guid is accepted as the interface id.
    if (memcmp(&iface, &zmpt_ztvm_guid, sizeof iface) != 0) return ZT_E_INVALIDARG;
    if (!in || in->magic != kSetMagic || !out || out->magic != kSetMagic) return ZT_E_INVALIDARG;
    long i = decode_id(obj);
    if (i < 0) return ZT_E_NOTFOUND;
    if (uint32_t st = g_bus.desc->method_failure(uint32_t(i), method)) return st;
    const cfgdesc::Method* m = g_bus.desc->objects[i].method(method);
    if (!m) return ZT_E_NOMETHOD;
    // The method's results are appended, so properties already in out stay and a name may then
    // occur twice; the input set is validated but never read.
    out->props.insert(out->props.end(), m->out.begin(), m->out.end());
    return ZT_S_OK;
}

// file and line are ignored and the block goes straight to free, which does nothing for null.
void _ZtFree(void* ptr, const char* file, int line) { free(ptr); }

size_t ZtlstrlenA(const char* s) { return s ? strlen(s) : 0; }

size_t Ztmbstowcs(wchar_t* dst, const char* src, size_t n) {
    if (!dst || n == 0) return 0;
    size_t w = 0;
    if (src) {
        mbstate_t st;
        memset(&st, 0, sizeof st);
        size_t left = strlen(src);
        // w + 1 < n keeps one slot for the terminator: with n = 1 nothing is converted and only
        // the wide NUL is written. An invalid or incomplete sequence ends the conversion where it
        // stands.
        while (w + 1 < n && left > 0) {
            wchar_t wc;
            size_t used = mbrtowc(&wc, src, left, &st);
            if (used == 0 || used == size_t(-1) || used == size_t(-2)) break;
            dst[w++] = wc;
            src += used;
            left -= used;
        }
    }
    dst[w] = L'\0';
    return w;
}

size_t Ztwcstombs(char* dst, const wchar_t* src, size_t n) {
    if (!dst || n == 0) return 0;
    size_t b = 0;
    if (src) {
        mbstate_t st;
        memset(&st, 0, sizeof st);
        char tmp[MB_LEN_MAX];
        for (; *src; src++) {
            size_t len = wcrtomb(tmp, *src, &st);
            // b + len + 1 > n keeps room for the NUL and drops any character that would not fit
            // whole: with n = 4 a 3-byte character fits (0 + 3 + 1), and a following one does not.
            if (len == size_t(-1) || b + len + 1 > n) break;  // cut at a whole character
            memcpy(dst + b, tmp, len);
            b += len;
        }
    }
    dst[b] = '\0';
    return b;
}

}  // extern "C"

static_assert(sizeof(ObId) == 16, "ObId is 16 bytes");
static_assert(sizeof(PsProperty) == 24 && offsetof(PsProperty, ps_type) == 4 && offsetof(PsProperty, ps_value) == 16,
              "type code in the second word, value pointer where the fifth word begins");
static_assert(sizeof(ClClientInfo) == 7 * sizeof(void*), "client record of seven words");
