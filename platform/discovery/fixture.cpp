// Fixture files of the discovery stand-in: one directive per line, described
// in docs/plugins.md. The parser checks every line and stops at the first bad
// one with "file:line: reason".
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ztsim.h"

namespace {

// State of one parse: line counts from 1, and device and enclosure are the indexes that the last
// device and enclosure directives returned (-1 until one is seen). why holds the reason for the
// failing line. pages keeps, for each (device, page code), whether it was given raw and every byte
// given so far.
struct Parser {
    const char *file;
    int line = 0;
    int device = -1;     // current device
    int enclosure = -1;  // current enclosure
    std::string why;
    // Bytes given so far per (device, page code), so a page can span lines.
    std::map<std::pair<int, int>, std::pair<bool, std::vector<unsigned char>>> pages;
};

// Splits a line into words: bare words, or "quoted" texts with the escapes
// \\ \" \n \t and \xNN. A '#' outside quotes starts a comment.
bool split(const std::string &s, std::vector<std::string> &words, std::string &why) {
    // Words are appended to words; the result is true at the end of the line or at a '#' outside
    // quotes. A quote inside a bare word stays part of it: ab"c is one word. Example: a "b c" # x
    // gives the two words a and b c.
    size_t i = 0, n = s.size();
    for (;;) {
        while (i < n && isspace((unsigned char)s[i])) i++;
        if (i >= n || s[i] == '#') return true;
        std::string w;
        if (s[i] != '"') {
            while (i < n && !isspace((unsigned char)s[i])) w += s[i++];
            words.push_back(w);
            continue;
        }
        i++;
        for (;;) {
            if (i >= n) {
                why = "unterminated quoted text";
                return false;
            }
            char c = s[i++];
            if (c == '"') break;
            if (c != '\\') {
                w += c;
                continue;
            }
            if (i >= n) {
                why = "unterminated quoted text";
                return false;
            }
            char e = s[i++];
            if (e == 'n') w += '\n';
            else if (e == 't') w += '\t';
            else if (e == '\\' || e == '"') w += e;
            else if (e == 'x' && i + 1 < n && isxdigit((unsigned char)s[i]) &&
                     isxdigit((unsigned char)s[i + 1])) {
                w += char(strtol(s.substr(i, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                why = "bad escape in quoted text";
                return false;
            }
        }
        words.push_back(w);
    }
}

// Decimal, 0x hexadecimal or -1; within [lo, hi].
bool number(const std::string &w, long long lo, long long hi, long long &v) {
    // strtoll with base 0 also takes a minus sign and leading-zero octal ("010" is 8). errno
    // catches overflow, and *end rejects trailing text, so "12abc" fails.
    if (w.empty()) return false;
    errno = 0;
    char *end = nullptr;
    v = strtoll(w.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0' && v >= lo && v <= hi;
}

// Words of hexadecimal digit pairs ("00 01" or "0001").
bool hex_bytes(const std::vector<std::string> &w, size_t from, std::vector<unsigned char> &out) {
    // Every word from index from on must have an even length: "0001" gives 0x00 0x01, "001" fails.
    // With no words, out stays empty and the result is true.
    for (size_t i = from; i < w.size(); i++) {
        const std::string &s = w[i];
        if (s.size() % 2) return false;
        for (size_t k = 0; k < s.size(); k += 2) {
            if (!isxdigit((unsigned char)s[k]) || !isxdigit((unsigned char)s[k + 1])) return false;
            out.push_back((unsigned char)strtol(s.substr(k, 2).c_str(), nullptr, 16));
        }
    }
    return true;
}

// A blank-padded field of width w, as the identity directive writes it.
std::string padded(const std::string &s, size_t w) {
    // Cuts to w bytes, then pads with blanks: padded("ab", 4) is "ab  ", padded("abcdef", 4) is
    // "abcd".
    std::string r = s.substr(0, w);
    r.resize(w, ' ');
    return r;
}

bool need_device(Parser &p) {
    if (p.device < 0) p.why = "no device before this line";
    return p.device >= 0;
}

// device, enclosure and disk are handled before the need_device check, so they work without a
// current device; every later directive needs one.
bool directive(Parser &p, const std::vector<std::string> &w) {
    const std::string &d = w[0];
    size_t argc = w.size() - 1;
    long long v = 0, code = 0;
    std::vector<unsigned char> bytes;
    auto bad = [&](const char *why) {
        p.why = why;
        return false;
    };
    if (d == "device") {
        if (argc != 1) return bad("usage: device NAME");
        // Duplicate names are refused before anything is added; any other negative index from
        // ztsim_add_device is reported as a name that is too long.
        if (ztsim_find_device(w[1].c_str()) >= 0) return bad("device already defined");
        p.device = ztsim_add_device(w[1].c_str());
        return p.device >= 0 || bad("device name too long");
    }
    if (d == "enclosure") {
        if (argc != 1) return bad("usage: enclosure WWN");
        p.enclosure = ztsim_add_enclosure(w[1].c_str());
        return p.enclosure >= 0 || bad("WWN too long");
    }
    if (d == "disk") {
        // -1 passes the range check and becomes 0xffffffff through the uint32_t cast, as it does
        // in devno.
        if (argc != 2 || !number(w[2], -1, 0xffffffffLL, v)) return bad("usage: disk WWN DEVNO");
        if (p.enclosure < 0) return bad("no enclosure before this line");
        return ztsim_add_enclosure_disk(p.enclosure, w[1].c_str(), uint32_t(v)) == 0 || bad("WWN too long");
    }
    if (!need_device(p)) return false;
    if (d == "devno") {
        if (argc != 1 || !number(w[1], -1, 0xffffffffLL, v)) return bad("usage: devno NUMBER");
        return ztsim_set_devno(p.device, uint32_t(v)) == 0;
    }
    if (d == "physpath") {
        if (argc != 1) return bad("usage: physpath PATH");
        return ztsim_set_physpath(p.device, w[1].c_str()) == 0;
    }
    if (d == "physpath-error") {
        if (argc != 1 || !number(w[1], 1, 4095, v)) return bad("usage: physpath-error ERRNO");
        return ztsim_set_physpath_error(p.device, int(v)) == 0;
    }
    if (d == "inquiry" || d == "inquiry-text") {
        // The offset may equal DDL_INQUIRY_LEN; whether the bytes fit is left to
        // ztsim_set_inquiry.
        if (argc < 2 || !number(w[1], 0, DDL_INQUIRY_LEN, v)) return bad("usage: inquiry OFFSET BYTES...");
        if (d == "inquiry-text") {
            if (argc != 2) return bad("usage: inquiry-text OFFSET TEXT");
            bytes.assign(w[2].begin(), w[2].end());
        } else if (!hex_bytes(w, 2, bytes)) {
            return bad("bad hexadecimal bytes");
        }
        return ztsim_set_inquiry(p.device, size_t(v), bytes.data(), bytes.size()) == 0 ||
               bad("past the end of the inquiry data");
    }
    if (d == "identity") {
        if (argc != 3) return bad("usage: identity VENDOR PRODUCT REVISION");
        // 28 bytes at inquiry offset 8: vendor 8, product 16, revision 4. Example: identity AB X 1
        // writes "AB", 6 blanks, "X", 15 blanks, "1", 3 blanks.
        std::string f = padded(w[1], 8) + padded(w[2], 16) + padded(w[3], 4);
        return ztsim_set_inquiry(p.device, 8, f.data(), f.size()) == 0;
    }
    if (d == "page" || d == "page-raw" || d == "page-error") {
        if (argc < 1 || !number(w[1], 0, 255, code)) return bad("bad page code");
        if (d == "page-error") {
            if (argc != 2 || !number(w[2], 1, 4095, v)) return bad("usage: page-error CODE ERRNO");
            // Dropping the collected bytes means a later page line for this code starts a new
            // page.
            p.pages.erase(std::make_pair(p.device, int(code)));
            return ztsim_set_page_error(p.device, int(code), int(v)) == 0;
        }
        if (!hex_bytes(w, 2, bytes)) return bad("bad hexadecimal bytes");
        bool raw = d == "page-raw";
        auto key = std::make_pair(p.device, int(code));
        auto it = p.pages.find(key);
        if (it != p.pages.end()) {
            if (it->second.first != raw) return bad("page and page-raw mixed for one page");
            // Earlier bytes go in front, and the whole page is sent again. Example: "page 0x80 00
            // 01" then "page 0x80 02" sends 00 01 02.
            bytes.insert(bytes.begin(), it->second.second.begin(), it->second.second.end());
        }
        p.pages[key] = std::make_pair(raw, bytes);
        if (!raw) return ztsim_set_page(p.device, int(code), bytes.data(), bytes.size()) == 0 ||
                         bad("page data longer than 255 bytes");
        return ztsim_set_page_raw(p.device, int(code), bytes.data(), bytes.size()) == 0;
    }
    return bad("unknown directive");
}

}  // namespace

// Splits text at '\n'; a last line without a newline is still parsed. Blank and comment-only lines
// are counted but skipped. Directives before a failing line have already been applied when -1 is
// returned. The message is written only when err and errsize allow, and snprintf truncates it to
// fit.
extern "C" int ztsim_parse_fixture(const char *text, size_t len, const char *file, char *err, size_t errsize) {
    Parser p;
    p.file = file ? file : "fixture";
    size_t pos = 0;
    while (pos < len) {
        size_t eol = pos;
        while (eol < len && text[eol] != '\n') eol++;
        std::string line(text + pos, eol - pos);
        pos = eol + 1;
        p.line++;
        std::vector<std::string> words;
        bool ok = line.find('\0') == std::string::npos;
        if (!ok) p.why = "NUL byte in line";
        // split runs only when the NUL check passed, so the NUL message is kept.
        ok = ok && split(line, words, p.why);
        if (ok && words.empty()) continue;
        if (ok) ok = directive(p, words);
        if (!ok) {
            if (err && errsize) snprintf(err, errsize, "%s:%d: %s", p.file, p.line, p.why.c_str());
            return -1;
        }
    }
    return 0;
}

// Reads the whole file in 4096-byte chunks, then parses it with path as the file name in messages;
// an open failure reports "path: strerror text".
extern "C" int ztsim_load_fixture(const char *path, char *err, size_t errsize) {
    FILE *f = fopen(path, "r");
    if (!f) {
        if (err && errsize) snprintf(err, errsize, "%s: %s", path, strerror(errno));
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = ferror(f);
    fclose(f);
    if (failed) {
        if (err && errsize) snprintf(err, errsize, "%s: read error", path);
        return -1;
    }
    return ztsim_parse_fixture(text.data(), text.size(), path, err, errsize);
}
