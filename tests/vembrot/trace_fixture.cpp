/*
 * Builds the trace tool's test inputs. encode writes a TraceRec as 128 big-endian bytes, sample
 * fills one deterministically from an index, and ring_of gathers samples into an Image.
 * write_symfile runs the assembler on /dev/null with a --defsym for each wanted name, giving an
 * object whose absolute symbols carry the fixed addresses. write_dump turns the four index words
 * and the encoded ring into segments for ztkvm_write_dump. Both writers return "" on success or an
 * error text, so callers assert on "".
 */
#include "trace_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include "kvm.h"

// Passed to posix_spawnp so that `as` gets the test's environment, including the PATH it is
// searched on.
extern char** environ;

namespace vembrot_test {

// Index i here pairs with addrs[i] in write_symfile and write_dump, so this order and the ADDR_
// order must match.
const char* const Image::names[4] = {"vol_kmsg_trace", "vol_kmsg_trace_count", "vol_kmsg_trace_curr",
                                     "vol_kmsg_trace_start"};

// Shifts of 24, 16, 8 and 0 push the most significant byte first; for example, 0x7010 becomes 00
// 00 70 10.
void put_be32(std::string& s, uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) s.push_back((char)(v >> sh));
}

void put_be64(std::string& s, uint64_t v) {
    put_be32(s, (uint32_t)(v >> 32));
    put_be32(s, (uint32_t)v);
}

// Running offsets: the eight single bytes end at 8, msgid and size at 16, sec and nsec at 32, the
// filler at 68, dg, rid0 and rid1 at 80, repeat, lsec and lnsec at 104, and the 24 data bytes at
// 128.
std::string encode(const TraceRec& r) {
    std::string s;
    for (uint8_t b : {r.flags, r.type, r.comp, r.cmd, r.err, r.src, r.dst, r.node}) s.push_back((char)b);
    put_be32(s, (uint32_t)r.msgid);
    put_be32(s, (uint32_t)r.size);
    put_be64(s, (uint64_t)r.sec);
    put_be64(s, (uint64_t)r.nsec);
    s.append(36, '\xee');  // not shown: must not leak into the output
    put_be32(s, r.dg);
    put_be32(s, r.rid0);
    put_be32(s, r.rid1);
    put_be64(s, (uint64_t)r.repeat);
    put_be64(s, (uint64_t)r.lsec);
    put_be64(s, (uint64_t)r.lnsec);
    s.append((const char*)r.data, sizeof r.data);
    return s;
}

// Sizes cycle through six values, including 0 and 200. nsec is reduced modulo 1e9, and lnsec =
// 999999999 - nsec stays in range too. For i = 0: msgid 1000, size 64, rid1 100, dst 1 and lsec =
// sec + 3, which matches the one-record lines expected in the command test.
TraceRec sample(int i) {
    static const int32_t sizes[] = {64, 70, 200, 0, 88, 65};
    TraceRec r;
    r.flags = (uint8_t)(i % 4);
    r.type = (uint8_t)(i % 8);
    r.comp = (uint8_t)(i * 5 % 9);
    r.cmd = (uint8_t)i;
    r.err = (uint8_t)(i % 3);
    r.src = (uint8_t)(i % 5);
    r.dst = (uint8_t)((i + 1) % 5);
    r.node = (uint8_t)(i % 4);
    r.msgid = 1000 + i * 7;
    r.size = sizes[i % 6];
    r.sec = 1700000000 + (int64_t)i * 61;
    // The cast makes the product 64-bit before the modulo.
    r.nsec = (int64_t)i * 12345678 % 1000000000;
    r.dg = (uint32_t)(i % 3);
    r.rid0 = (uint32_t)i;
    r.rid1 = (uint32_t)(100 + i);
    r.repeat = (int64_t)i * i;
    r.lsec = r.sec + 3;
    r.lnsec = 999999999 - r.nsec;
    // i*16 + j is truncated to a byte, so from i = 16 on the pattern repeats.
    for (int j = 0; j < 24; j++) r.data[j] = (uint8_t)(i * 16 + j);
    return r;
}

// count is n, so a ring of n records reports n entries unless the caller changes count afterwards.
Image ring_of(int n, int curr, int start) {
    Image img;
    img.count = n;
    img.curr = curr;
    img.start = start;
    for (int i = 0; i < n; i++) img.recs.push_back(sample(i));
    return img;
}

// Each name not in `missing` becomes --defsym name=<decimal address>. A failed spawn returns
// "cannot run as"; a non-zero exit or a death by signal returns "as failed".
std::string write_symfile(const std::string& path, const std::set<std::string>& missing) {
    static const uint64_t addrs[4] = {ADDR_TRACE, ADDR_COUNT, ADDR_CURR, ADDR_START};
    std::vector<std::string> args = {"as"};
    for (int i = 0; i < 4; i++) {
        if (missing.count(Image::names[i])) continue;
        args.push_back("--defsym");
        args.push_back(std::string(Image::names[i]) + "=" + std::to_string(addrs[i]));
    }
    args.insert(args.end(), {"-o", path, "/dev/null"});
    std::vector<char*> argv;
    // &a[0] gives a writable char* into args, which lives until the spawned process has been
    // waited for.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "as", nullptr, nullptr, argv.data(), environ) != 0) return "cannot run as";
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return "as failed";
    return "";
}

// The ring pointer takes 8 bytes and each index 4, all big-endian. Names in img.unmapped get no
// segment. An empty ring gets none either, so ring_addr then points at memory the dump does not
// hold. Segments point into these locals, which outlive the ztkvm_write_dump call.
std::string write_dump(const std::string& path, const Image& img) {
    std::string ptr, count, curr, start, ring;
    put_be64(ptr, img.ring_addr);
    put_be32(count, (uint32_t)img.count);
    put_be32(curr, (uint32_t)img.curr);
    put_be32(start, (uint32_t)img.start);
    for (const auto& r : img.recs) ring += encode(r);
    // For example, ring_bytes = 4*128 + 127 on five records keeps four whole records and 127 bytes
    // of the fifth.
    if (ring.size() > img.ring_bytes) ring.resize(img.ring_bytes);
    const std::pair<const char*, const std::string*> words[4] = {
        {Image::names[0], &ptr}, {Image::names[1], &count}, {Image::names[2], &curr}, {Image::names[3], &start}};
    static const uint64_t addrs[4] = {ADDR_TRACE, ADDR_COUNT, ADDR_CURR, ADDR_START};
    std::vector<ztkvm_segment> segs;
    for (int i = 0; i < 4; i++)
        if (!img.unmapped.count(words[i].first)) segs.push_back({addrs[i], words[i].second->data(), words[i].second->size()});
    if (!ring.empty()) segs.push_back({img.ring_addr, ring.data(), ring.size()});
    if (ztkvm_write_dump(path.c_str(), segs.data(), segs.size()) != 0) return "cannot write " + path;
    return "";
}

}  // namespace vembrot_test
