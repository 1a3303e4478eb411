// Kernel images for the trace tool's tests: trace records in the kernel's
// big-endian layout, symbol files (assembled objects whose absolute symbols
// are the kernel addresses) and dumps in the kernel memory access format.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

namespace vembrot_test {

struct TraceRec {
    uint8_t flags = 0, type = 0, comp = 0, cmd = 0, err = 0, src = 0, dst = 0, node = 0;
    int32_t msgid = 0, size = 0;
    int64_t sec = 0, nsec = 0;
    uint32_t dg = 0, rid0 = 0, rid1 = 0;
    int64_t repeat = 0, lsec = 0, lnsec = 0;
    uint8_t data[24] = {};
};

// The 128 bytes the kernel holds for a record.
std::string encode(const TraceRec& r);

// A varied, deterministic record: every field depends on i.
TraceRec sample(int i);

// Kernel addresses the images use; nothing is ever placed at address 0, so a
// symbol missing from the symbol file (value 0) cannot be read.
enum : uint64_t {
    ADDR_TRACE = 0x7000,  // the ring pointer, 8 bytes
    ADDR_COUNT = 0x7010,
    ADDR_CURR = 0x7020,
    ADDR_START = 0x7030,
    ADDR_RING = 0x400000,
};

struct Image {
    int32_t count = 0, curr = -1, start = -1;
    uint64_t ring_addr = ADDR_RING;       // value of the ring pointer
    std::vector<TraceRec> recs;           // the ring's records
    size_t ring_bytes = SIZE_MAX;         // keep only this many ring bytes
    std::set<std::string> unmapped;       // symbols whose memory is left out
    // Symbol names as the tool looks them up.
    static const char* const names[4];    // trace, count, curr, start
};

// A ring of n sample records with count n.
Image ring_of(int n, int curr = -1, int start = -1);

// Writes the symbol file with every symbol of names[] except those in
// `missing`; returns "" or an error text.
std::string write_symfile(const std::string& path, const std::set<std::string>& missing = {});
// Writes the dump of an image; returns "" or an error text.
std::string write_dump(const std::string& path, const Image& img);

// Big-endian helpers for hand-built dumps.
void put_be32(std::string& s, uint32_t v);
void put_be64(std::string& s, uint64_t v);

}  // namespace vembrot_test
