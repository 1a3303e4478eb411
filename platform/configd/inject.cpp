// Fault injection: parsing of the rule texts and matching per request.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "simd.h"

namespace ztsim {

namespace {

// A function-local static, created on first use, that holds every rule added. It is shared by
// add_injection, clear_injections and match_injection.
std::vector<Injection>& table() {
    static std::vector<Injection> t;
    return t;
}

// Base 0 accepts decimal, 0x hex and leading-0 octal. Empty text, more than 20 characters,
// trailing junk, a leading '-' (which strtoull would otherwise wrap) and values above 32 bits are
// rejected. For example, "0x10" gives 16 and "1a" fails.
bool parse_u32(const std::string& s, uint32_t* v) {
    if (s.empty() || s.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long x = strtoull(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || x > 0xFFFFFFFFull || s[0] == '-') return false;
    *v = (uint32_t)x;
    return true;
}

bool parse_hex(const std::string& s, std::string* out) {
    // Odd lengths fail. An empty string succeeds with empty output.
    if (s.size() % 2 != 0) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            char c = s[i + k];
            int d = (c >= '0' && c <= '9') ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            // High nibble first: "4f" becomes byte 0x4f.
            v = v * 16 + d;
        }
        out->push_back((char)v);
    }
    return true;
}

// An action is "key" or "key=value". The value is tried as a number up front, and flag keys ignore
// it. Numeric keys fail without a valid number, so a bare "status" is rejected, while "status=5"
// sets has_status and status 5. "raw" needs even-length hex.
bool parse_action(const std::string& a, Injection* in, std::string* err) {
    std::string key = a, val;
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
        key = a.substr(0, eq);
        val = a.substr(eq + 1);
    }
    uint32_t n = 0;
    bool num = parse_u32(val, &n);
    if (key == "close-before") in->close_before = true;
    else if (key == "close-after") in->close_after = true;
    else if (key == "restart") in->restart = true;
    else if (key == "restart-after") in->restart_after = true;
    else if (key == "noreply") in->noreply = true;
    else if (key == "status" && num) in->has_status = true, in->status = n;
    else if (key == "status2" && num) in->has_status2 = true, in->status2 = n;
    else if (key == "magic" && num) in->has_magic = true, in->magic = n;
    else if (key == "trailer" && num) in->has_trailer = true, in->trailer = n;
    else if (key == "payload" && num) in->payload_len = (long)n;
    else if (key == "truncate" && num) in->truncate = (long)n;
    else if (key == "delay" && num) in->delay_ms = n;
    else if (key == "raw" && parse_hex(val, &in->raw)) in->has_raw = true;
    else {
        *err = "bad injection action \"" + a + "\"";
        return false;
    }
    return true;
}

}  // namespace

// The rule form is CODE[@N]:ACTION[,ACTION...], and all actions accumulate into one Injection.
bool parse_injection(const std::string& rule, Injection* out, std::string* err) {
    Injection in;
    size_t colon = rule.find(':');
    if (colon == std::string::npos) {
        *err = "injection \"" + rule + "\" lacks CODE:";
        return false;
    }
    std::string head = rule.substr(0, colon);
    std::string occ;
    size_t at = head.find('@');
    if (at != std::string::npos) {
        occ = head.substr(at + 1);
        head = head.substr(0, at);
    }
    // An explicit @N must parse and be nonzero, because match_injection treats occurrence 0 as
    // matching every occurrence.
    if (!parse_u32(head, &in.code) || (!occ.empty() && !parse_u32(occ, &in.occurrence)) ||
        (at != std::string::npos && in.occurrence == 0)) {
        *err = "bad request code or occurrence in \"" + rule + "\"";
        return false;
    }
    std::string rest = rule.substr(colon + 1);
    if (rest.empty()) {
        *err = "injection \"" + rule + "\" has no action";
        return false;
    }
    size_t pos = 0;
    // Using <= also parses the piece after a trailing comma. That piece is empty and fails as a
    // bad action, so "5:noreply," is rejected.
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        if (comma == std::string::npos) comma = rest.size();
        if (!parse_action(rest.substr(pos, comma - pos), &in, err)) return false;
        pos = comma + 1;
    }
    *out = in;
    return true;
}

void add_injection(const Injection& inj) { table().push_back(inj); }
void clear_injections() { table().clear(); }

// Every rule with this code whose occurrence is 0 or equal to the given one is merged. Flags are
// OR-ed together, and a valued field set by a later rule replaces an earlier one.
bool match_injection(uint32_t code, uint32_t occurrence, Injection* out) {
    bool any = false;
    Injection m;
    for (const Injection& in : table()) {
        if (in.code != code || (in.occurrence != 0 && in.occurrence != occurrence)) continue;
        any = true;
        if (in.has_status) m.has_status = true, m.status = in.status;
        if (in.has_status2) m.has_status2 = true, m.status2 = in.status2;
        m.close_before |= in.close_before;
        m.close_after |= in.close_after;
        m.restart |= in.restart;
        m.restart_after |= in.restart_after;
        m.noreply |= in.noreply;
        if (in.has_magic) m.has_magic = true, m.magic = in.magic;
        if (in.has_trailer) m.has_trailer = true, m.trailer = in.trailer;
        // A negative payload_len or truncate means the rule leaves it unset. A delay of 0 never
        // overrides.
        if (in.payload_len >= 0) m.payload_len = in.payload_len;
        if (in.has_raw) m.has_raw = true, m.raw = in.raw;
        if (in.truncate >= 0) m.truncate = in.truncate;
        if (in.delay_ms) m.delay_ms = in.delay_ms;
    }
    // On no match, *out is left untouched and false is returned.
    if (any) {
        m.code = code;
        m.occurrence = occurrence;
        *out = m;
    }
    return any;
}

}  // namespace ztsim
