// Parser of the configuration description (format: docs/cfgdesc.md).
#include "cfgdesc.h"

#include <algorithm>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <utility>

namespace cfgdesc {

// Linear search returning the first match; Parser::line replaces a repeated name, so names are
// unique anyway.
const Prop* Object::find(const char* name) const {
    for (const Prop& p : props)
        if (p.name == name) return &p;
    return nullptr;
}

// Parser::line merges every line with the same number into one Method, so the first match is the
// only one.
const Method* Object::method(uint32_t number) const {
    for (const Method& m : methods)
        if (m.number == number) return &m;
    return nullptr;
}

const Object* Description::find(const std::string& id) const {
    auto it = by_id.find(id);
    // by_id holds indices into objects, so the pointer stays valid only until objects is changed.
    return it == by_id.end() ? nullptr : &objects[it->second];
}

// Indices appear in the order the objects are defined in the file.
const std::vector<uint32_t>* Description::of_class(const std::string& cls) const {
    auto it = by_class.find(cls);
    return it == by_class.end() ? nullptr : &it->second;
}

// 0 means no failure was configured for the class.
uint32_t Description::list_failure(const std::string& cls) const {
    auto it = fail_list.find(cls);
    return it == fail_list.end() ? 0 : it->second;
}

// Returns the status of the first children/parents failure on obj whose class is cls or "*", in
// file order. An out-of-range obj, or no match, gives 0.
uint32_t Description::relation_failure(uint32_t obj, ObjFailure::Kind kind,
                                       const std::string& cls) const {
    if (obj >= objects.size()) return 0;
    for (const ObjFailure& f : objects[obj].failures)
        if (f.kind == kind && (f.cls == "*" || f.cls == cls)) return f.status;
    return 0;
}

uint32_t Description::properties_failure(uint32_t obj) const {
    if (obj >= objects.size()) return 0;
    for (const ObjFailure& f : objects[obj].failures)
        if (f.kind == ObjFailure::kProperties) return f.status;
    return 0;
}

// An object-specific entry wins over the file-wide "method *" entry. For example, if object 3 has
// no method failure and "fail method * 7 5" was given, method_failure(3, 7) returns 5.
uint32_t Description::method_failure(uint32_t obj, uint32_t method) const {
    if (obj < objects.size())
        for (const ObjFailure& f : objects[obj].failures)
            if (f.kind == ObjFailure::kMethod && (f.any_method || f.method == method)) return f.status;
    auto it = fail_method_any.find(method);
    return it == fail_method_any.end() ? 0 : it->second;
}

// Returns null for codes outside the six property types.
const char* type_name(uint8_t type) {
    switch (type) {
    case kBool: return "bool";
    case kU32: return "u32";
    case kBits32: return "bits32";
    case kU64: return "u64";
    case kStr: return "str";
    case kWstr: return "wstr";
    }
    return nullptr;
}

namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

// Object ids may be referenced before their object line appears, so parent and failure references
// wait here until resolve.
struct Pending {  // a reference to an object id, resolved after the last line
    uint32_t obj;   // referring object (parent) or target slot (failure)
    std::string id;
    uint32_t line;
    bool is_failure;
    ObjFailure failure;
};

class Parser {
public:
    // err is written only on failure. Description d keeps whatever was added before the failing
    // line.
    Parser(const std::string& file, Description* d, std::string* err) : file_(file), d_(d), err_(err) {}
    bool run(const std::string& text);

private:
    // Produces "file:LINE: msg", followed by ": arg" when arg is given, and always returns false
    // so callers can return its result directly.
    bool fail(const char* msg, const std::string& arg = std::string()) {
        char buf[64];
        snprintf(buf, sizeof buf, ":%u: ", line_);
        *err_ = file_ + buf + msg;
        if (!arg.empty()) *err_ += ": " + printable(arg);
        return false;
    }
    // Keeps the message on one printable line: at most 80 bytes, with each control or non-ASCII
    // byte shown as '?'.
    static std::string printable(const std::string& s) {
        std::string r;
        for (unsigned char c : s.substr(0, 80)) {
            if (c >= 0x20 && c < 0x7f) r += char(c);
            else r += '?';
        }
        return r;
    }
    bool tokenize(const char* p, size_t n, std::vector<Token>* out);
    bool line(const std::vector<Token>& t);
    bool property(const std::vector<Token>& t, size_t at, Prop* p);
    bool failure(const std::vector<Token>& t);
    bool number(const Token& t, bool allow_negative, uint64_t max, uint64_t* v);
    bool status(const Token& t, uint32_t* v) {
        uint64_t x;
        if (!number(t, false, 0xffffffffu, &x)) return false;
        *v = uint32_t(x);
        return true;
    }
    bool name_token(const Token& t, size_t max, const char* what);
    bool resolve();

    std::string file_;
    Description* d_;
    std::string* err_;
    uint32_t line_ = 0;
    // The object that the following property, method and parent lines belong to. It is set after
    // each emplace_back.
    Object* cur_ = nullptr;
    std::vector<Pending> pending_;
};

// Accepts only well-formed UTF-8. For example, C0 80 decodes to 0, which is below the two-byte
// minimum of 0x80, so it is rejected as overlong. Truncated sequences, surrogates and values above
// 0x10FFFF are rejected too.
bool valid_utf8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) { i++; continue; }
        if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; k++) {
            unsigned char cc = s[i + k];
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        static const uint32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_cp[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

// Splits a line on space, tab and CR. '#' starts a comment only where a token would begin, so
// "a#b" stays one word. Quoted text supports the escapes \\, \", \n and \t. Each token is limited
// to kMaxText bytes, and a line to 16 tokens.
bool Parser::tokenize(const char* p, size_t n, std::vector<Token>* out) {
    size_t i = 0;
    while (i < n) {
        char c = p[i];
        if (c == ' ' || c == '\t' || c == '\r') { i++; continue; }
        if (c == '#') break;  // comment to the end of the line
        Token t;
        if (c == '"') {
            t.quoted = true;
            i++;
            bool closed = false;
            while (i < n) {
                char q = p[i++];
                if (q == '"') { closed = true; break; }
                if (q == '\\') {
                    if (i >= n) return fail("unfinished escape");
                    char e = p[i++];
                    switch (e) {
                    case '\\': q = '\\'; break;
                    case '"': q = '"'; break;
                    case 'n': q = '\n'; break;
                    case 't': q = '\t'; break;
                    default: return fail("unknown escape in quoted text");
                    }
                } else if (q == '\0') {
                    return fail("NUL byte in line");
                }
                if (t.text.size() >= kMaxText) return fail("quoted text too long");
                t.text += q;
            }
            if (!closed) return fail("missing closing quote");
            // "ab"cd is rejected rather than read as two tokens.
            if (i < n && p[i] != ' ' && p[i] != '\t' && p[i] != '\r')
                return fail("text directly after closing quote");
        } else {
            while (i < n && p[i] != ' ' && p[i] != '\t' && p[i] != '\r') {
                if (p[i] == '"') return fail("quote inside a word");
                if (p[i] == '\0') return fail("NUL byte in line");
                if (t.text.size() >= kMaxText) return fail("word too long");
                t.text += p[i++];
            }
        }
        if (out->size() >= 16) return fail("too many words on the line");
        out->push_back(std::move(t));
    }
    return true;
}

// Accepts decimal or 0x/0X hex, with a leading '-' only when allow_negative is set. A negative
// value is stored as its two's complement, for example "-1" becomes 0xffffffffffffffff, and max is
// not checked for it.
bool Parser::number(const Token& t, bool allow_negative, uint64_t max, uint64_t* v) {
    const std::string& s = t.text;
    if (t.quoted || s.empty()) return fail("number expected", s);
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-') {
        if (!allow_negative) return fail("negative number not allowed", s);
        neg = true;
        i = 1;
    }
    unsigned base = 10;
    if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return fail("number expected", s);
    uint64_t x = 0;
    for (; i < s.size(); i++) {
        char c = s[i];
        unsigned dgt;
        if (c >= '0' && c <= '9') dgt = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') dgt = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') dgt = unsigned(c - 'A' + 10);
        else return fail("bad number", s);
        // Rejects the digit if x * base + dgt would exceed UINT64_MAX.
        if (x > (UINT64_MAX - dgt) / base) return fail("number out of range", s);
        x = x * base + dgt;
    }
    if (neg) {
        // The magnitude may be at most 2^63, so "-0x8000000000000000" is INT64_MIN.
        if (x > uint64_t(INT64_MAX) + 1) return fail("number out of range", s);
        x = uint64_t(0) - x;
    } else if (x > max) {
        return fail("number out of range", s);
    }
    *v = x;
    return true;
}

// Non-empty, at most max bytes, and free of spaces, control bytes and DEL. Bytes of 0x80 and above
// pass.
bool Parser::name_token(const Token& t, size_t max, const char* what) {
    if (t.text.empty() || t.text.size() > max) return fail(what, t.text);
    for (unsigned char c : t.text)
        if (c < 0x21 || c == 0x7f) return fail(what, t.text);
    return true;
}

bool Parser::property(const std::vector<Token>& t, size_t at, Prop* p) {
    // Exactly three tokens must follow position at; nothing may trail the value.
    if (t.size() != at + 3) return fail("expected: NAME TYPE VALUE");
    if (!name_token(t[at], kMaxName, "bad property name")) return false;
    p->name = t[at].text;
    const std::string& ty = t[at + 1].text;
    uint8_t code = 0;
    for (uint8_t c : {kBool, kU32, kBits32, kU64, kStr, kWstr})
        if (ty == type_name(c)) code = c;
    // The type word must be unquoted, so "u32" in quotes is rejected.
    if (!code || t[at + 1].quoted) return fail("unknown property type", ty);
    p->type = code;
    const Token& v = t[at + 2];
    switch (code) {
    // A bool is stored as a number from 0 to 255.
    case kBool: return number(v, false, 0xff, &p->num);
    case kU32:
    case kBits32: return number(v, false, 0xffffffffu, &p->num);
    case kU64: return number(v, true, UINT64_MAX, &p->num);
    case kWstr:
        if (!valid_utf8(v.text)) return fail("wide text is not valid UTF-8");
        p->text = v.text;
        return true;
    default:
        p->text = v.text;
        return true;
    }
}

// Global failures are stored in the Description at once. Failures naming an object id are queued
// as Pending, so the id may be defined later in the file. In "fail method * N S" an unquoted '*'
// applies to every object; a quoted "*" is treated as an id.
bool Parser::failure(const std::vector<Token>& t) {
    const std::string& what = t.size() > 1 ? t[1].text : std::string();
    uint32_t st = 0;
    if (what == "create-database" || what == "register-client") {
        if (t.size() != 3) return fail("expected: fail", what + " STATUS");
        if (!status(t[2], &st)) return false;
        if (what == "create-database") {
            d_->fail_create_database = st;
            d_->has_fail_create_database = true;
        } else {
            d_->fail_register_client = st;
            d_->has_fail_register_client = true;
        }
        return true;
    }
    if (what == "list") {
        if (t.size() != 4) return fail("expected: fail list CLASS STATUS");
        if (!name_token(t[2], kMaxName, "bad class name") || !status(t[3], &st)) return false;
        d_->fail_list[t[2].text] = st;
        return true;
    }
    Pending pd{0, std::string(), line_, true, ObjFailure{ObjFailure::kProperties, std::string(), 0, false, 0}};
    if (what == "children" || what == "parents") {
        if (t.size() != 5) return fail("expected: fail children|parents ID CLASS STATUS");
        if (!name_token(t[3], kMaxName, "bad class name") || !status(t[4], &st)) return false;
        pd.failure.kind = what == "children" ? ObjFailure::kChildren : ObjFailure::kParents;
        pd.failure.cls = t[3].text;
    } else if (what == "properties") {
        if (t.size() != 4) return fail("expected: fail properties ID STATUS");
        if (!status(t[3], &st)) return false;
        pd.failure.kind = ObjFailure::kProperties;
    } else if (what == "method") {
        if (t.size() != 5) return fail("expected: fail method ID|* NUMBER STATUS");
        uint64_t m;
        if (!number(t[3], false, 0xffffffffu, &m) || !status(t[4], &st)) return false;
        if (t[2].text == "*" && !t[2].quoted) {
            d_->fail_method_any[uint32_t(m)] = st;
            return true;
        }
        pd.failure.kind = ObjFailure::kMethod;
        pd.failure.method = uint32_t(m);
    } else {
        return fail("unknown failure kind", what);
    }
    // The id is checked only after the kind-specific tokens, so a bad status is reported before a
    // bad id.
    if (!name_token(t[2], kMaxId, "bad object id")) return false;
    pd.id = t[2].text;
    pd.failure.status = st;
    pending_.push_back(std::move(pd));
    return true;
}

bool Parser::line(const std::vector<Token>& t) {
    const std::string& kw = t[0].text;
    if (t[0].quoted) return fail("line starts with quoted text");
    if (kw == "object") {
        if (t.size() != 3) return fail("expected: object CLASS ID");
        if (!name_token(t[1], kMaxName, "bad class name") || !name_token(t[2], kMaxId, "bad object id"))
            return false;
        if (d_->objects.size() >= kMaxObjects) return fail("too many objects");
        uint32_t idx = uint32_t(d_->objects.size());
        // The duplicate check runs before the object is appended, so idx stays equal to its
        // position in objects.
        if (!d_->by_id.emplace(t[2].text, idx).second) return fail("duplicate object id", t[2].text);
        d_->objects.emplace_back();
        cur_ = &d_->objects.back();
        cur_->cls = t[1].text;
        cur_->id = t[2].text;
        cur_->line = line_;
        d_->by_class[cur_->cls].push_back(idx);
        return true;
    }
    if (kw == "fail") return failure(t);
    if (!cur_) return fail("property or relation before the first object");
    uint32_t self = uint32_t(cur_ - d_->objects.data());
    if (kw == "parent") {
        if (t.size() != 2) return fail("expected: parent ID");
        if (!name_token(t[1], kMaxId, "bad object id")) return false;
        // Only direct self-reference is caught here; ids are compared as text.
        if (t[1].text == cur_->id) return fail("object is its own parent", t[1].text);
        pending_.push_back(Pending{self, t[1].text, line_, false, ObjFailure{}});
        return true;
    }
    // Repeated method lines with the same number append their outputs, in file order, to one
    // Method.
    if (kw == "method") {
        if (t.size() < 2) return fail("expected: method NUMBER NAME TYPE VALUE");
        uint64_t m;
        if (!number(t[1], false, 0xffffffffu, &m)) return false;
        Prop p;
        if (!property(t, 2, &p)) return false;
        Method* meth = nullptr;
        for (Method& x : cur_->methods)
            if (x.number == m) meth = &x;
        if (!meth) {
            cur_->methods.emplace_back();
            meth = &cur_->methods.back();
            meth->number = uint32_t(m);
        }
        meth->out.push_back(std::move(p));
        return true;
    }
    // Any other keyword is a property name. A later line with the same name replaces the earlier
    // value in place.
    Prop p;
    if (!property(t, 0, &p)) return false;
    for (Prop& old : cur_->props)
        if (old.name == p.name) {
            old = std::move(p);
            return true;
        }
    cur_->props.push_back(std::move(p));
    return true;
}

// Pending entries are handled in file order. line_ is set back to each entry's line, so an error
// points at the line that made the reference.
bool Parser::resolve() {
    for (Pending& p : pending_) {
        line_ = p.line;
        auto it = d_->by_id.find(p.id);
        if (it == d_->by_id.end()) return fail("unknown object id", p.id);
        if (p.is_failure) {
            d_->objects[it->second].failures.push_back(std::move(p.failure));
            continue;
        }
        Object& child = d_->objects[p.obj];
        for (uint32_t q : child.parents)
            if (q == it->second) return fail("parent given twice", p.id);
        child.parents.push_back(it->second);
    }
    // Children in the order the children appear in the file.
    for (uint32_t i = 0; i < d_->objects.size(); i++)
        for (uint32_t par : d_->objects[i].parents) d_->objects[par].children.push_back(i);
    return true;
}

bool Parser::run(const std::string& text) {
    size_t pos = 0, n = text.size();
    // Room for every object up front: large descriptions then load without
    // rehashing the id index or moving the objects as they grow.
    // The guess counts lines that begin with the keyword (each one an object
    // or an error), so a text cannot make it reserve more than it holds.
    size_t guess = text.compare(0, 7, "object ") == 0 ? 1 : 0;
    // Counts each "\nobject " occurrence. The search resumes past the match, so matches never
    // overlap.
    for (size_t at = text.find("\nobject "); at != std::string::npos; at = text.find("\nobject ", at + 8)) guess++;
    guess = std::min<size_t>(guess, kMaxObjects);
    d_->objects.reserve(guess);
    d_->by_id.reserve(guess);
    std::vector<Token> toks;
    while (pos < n) {
        line_++;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = n;
        // kMaxLine excludes the newline itself.
        if (end - pos > kMaxLine) return fail("line too long");
        toks.clear();
        if (!tokenize(text.data() + pos, end - pos, &toks)) return false;
        if (!toks.empty() && !line(toks)) return false;
        // For a last line without a newline, pos becomes n + 1 and the loop ends. A trailing
        // newline adds no empty line.
        pos = end + 1;
    }
    return resolve();
}

}  // namespace

bool load_text(const std::string& text, const std::string& file_name, Description* out,
               std::string* err) {
    Parser p(file_name, out, err);
    return p.run(text);
}

bool load_file(const std::string& path, Description* out, std::string* err) {
    // The "e" flag opens the file close-on-exec.
    FILE* f = fopen(path.c_str(), "re");
    if (!f) {
        *err = path + ": cannot open: " + strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    bool bad = ferror(f);
    // errno is saved before fclose, which may overwrite it.
    int e = errno;
    fclose(f);
    if (bad) {
        *err = path + ": read error: " + strerror(e);
        return false;
    }
    return load_text(text, path, out, err);
}

}  // namespace cfgdesc
