// Reply building and frame encoding.
#include <string.h>

#include "configd.h"
#include "volframe.h"

namespace ztsim {

// Each helper appends raw host-order bytes to the payload, so several calls in a row build a reply
// field by field.
void Reply::u32(uint32_t v) { bytes(&v, sizeof v); }
void Reply::u64(uint64_t v) { bytes(&v, sizeof v); }
void Reply::bytes(const void* p, size_t n) { payload.append(static_cast<const char*>(p), n); }
void Reply::zeros(size_t n) { payload.append(n, '\0'); }

// Always writes exactly width bytes: at most width-1 bytes of s, then NUL padding, so the field
// ends with at least one NUL; e.g. "rootdg" with width 4 becomes "roo\0". Width 0 writes nothing.
void Reply::text(const std::string& s, size_t width) {
    if (width == 0) return;
    size_t n = s.size() < width - 1 ? s.size() : width - 1;
    payload.append(s, 0, n);
    payload.append(width - n, '\0');
}

// The header length counts header plus payload but not the trailer; magic and trailer are
// parameters so that injected faults can send wrong ones.
std::string encode_frame(uint32_t code, const std::string& payload, uint32_t magic,
                         uint32_t trailer) {
    vol_frame_hdr h;
    h.length = (uint32_t)(VOL_FRAME_HDRSZ + payload.size());
    h.magic = magic;
    h.code = code;
    std::string f;
    f.reserve(sizeof h + payload.size() + 4);
    f.append(reinterpret_cast<const char*>(&h), sizeof h);
    f.append(payload);
    f.append(reinterpret_cast<const char*>(&trailer), sizeof trailer);
    return f;
}

std::string encode_frame(uint32_t code, const std::string& payload) {
    return encode_frame(code, payload, VOL_FRAME_MAGIC, VOL_FRAME_TRAILER);
}

// Checking off <= len first lets n <= len - off stand in for off + n <= len without overflow.
static bool in_range(const Request& rq, size_t off, size_t n) {
    return off <= rq.len && n <= rq.len - off;
}

bool get_u32(const Request& rq, size_t off, uint32_t* v) {
    if (!in_range(rq, off, 4)) return false;
    memcpy(v, rq.data + off, 4);
    return true;
}

bool get_u64(const Request& rq, size_t off, uint64_t* v) {
    if (!in_range(rq, off, 8)) return false;
    memcpy(v, rq.data + off, 8);
    return true;
}

// The whole width must lie inside the payload; the string stops at the first NUL, or keeps all
// width bytes when there is none.
bool get_text(const Request& rq, size_t off, size_t width, std::string* s) {
    if (!in_range(rq, off, width)) return false;
    const char* p = reinterpret_cast<const char*>(rq.data + off);
    size_t n = strnlen(p, width);
    s->assign(p, n);
    return true;
}

}  // namespace ztsim
