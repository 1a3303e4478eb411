// Shared fixture for the lumarot tests: column files with a distinct byte
// pattern, the rotation oracle, hand-built log headers, runs through the
// sandbox (optionally under the crash-point interposer) and the checker of
// the write/sync order recorded by that interposer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace lumarot_test {

struct Geometry {
    int su = 1;      // stripe unit in blocks
    int bs = 512;    // block size
    int length = 0;  // blocks
    std::vector<int> offsets;  // start offset in blocks, one per column
    int cols() const { return (int)offsets.size(); }
    int unit() const { return su * bs; }
    int stripes() const;
};

inline int shift_of(int stripe, int cols) { return (2 * stripe) % cols; }

// Contents of column `col` before the run: the offset area, one unit per
// stripe and one trailing unit, every byte depending on column and place.
std::string column_image(const Geometry& g, int col);
// The columns after stripes [0, upto) were rotated (upto -1: all).
std::vector<std::string> rotated(const Geometry& g, const std::vector<std::string>& before, int upto = -1);
// Unit `stripe` of every column after that stripe's rotation.
std::vector<std::string> rotated_units(const Geometry& g, const std::vector<std::string>& before, int stripe);

struct Header {
    std::string magic = std::string("SDS2ZTVMR5\0\0", 12);
    int32_t state = 0, stripe = 0, shift = 0, columns = 0, stripes = 0, stripe_unit = 0, block_size = 0, length = 0;
    std::string bytes() const;
    static Header of(const Geometry& g, int state, int stripe, int shift);
    static bool parse(const std::string& bytes, Header* out);
};

enum { INITIAL = 0, IN_PROGRESS = 1, COMPLETE = 2, DONE = 3 };

// A sandbox with a data directory holding the columns and the log.
class Work {
public:
    explicit Work(const Geometry& g);
    const Geometry& geo() const { return g_; }
    std::string col_path(int i) const { return dir_ + "/c" + std::to_string(i); }
    std::string log_path() const { return dir_ + "/log"; }
    std::string dir() const { return dir_; }
    void write_columns();                  // fresh images, no log
    std::vector<std::string> read_columns() const;
    const std::vector<std::string>& original() const { return orig_; }
    // lumarot with this geometry; extra options go before the pairs.
    std::vector<std::string> argv(const std::vector<std::string>& extra = {}) const;
    zt_test::RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) const;
    zt_test::Sandbox& sandbox() { return sb_; }

private:
    Geometry g_;
    zt_test::Sandbox sb_;
    std::string dir_;
    std::vector<std::string> orig_;
};

// A run of w's command (or of argv) held before its before_write-th write
// (through the interposer's FIFO) while other runs start on its files. The
// constructor returns once the run is held there, or ended; release() lets
// it go on and gives its result.
class HeldRun {
public:
    HeldRun(Work& w, int before_write, const std::vector<std::string>& argv = {});
    bool held() const { return fd_ >= 0 && !ended_; }
    zt_test::RunResult release();
    ~HeldRun();
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

private:
    std::string fifo_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    zt_test::RunResult result_;
    int fd_ = -1;
};

// Environment entries that load the crash-point interposer.
std::vector<std::string> preload_env(const std::vector<std::string>& more);
// True when the interposer library was built.
bool have_interposer();

void write_bytes(const std::string& path, const std::string& data, int mode = 0644);
// Every file of a directory, name -> contents (the columns, any log).
std::map<std::string, std::string> dir_files(const std::string& dir);

// Order rules of one run's trace; "" when every rule holds, else the first
// broken rule and the line number. initial_state: the log's state before the
// run (-1 when there was no log).
std::string check_order(const std::string& trace, const Work& w, int initial_state);
// Number of counted writes (the N the interposer numbers) in a trace.
int count_writes(const std::string& trace);

// "" when the columns are equal, else where the first difference lies
// (the columns themselves are too long to print).
std::string diff_columns(const std::vector<std::string>& got, const std::vector<std::string>& want);

// Replace every "0x<hex>" and the stripe_shift address by a fixed word.
std::string mask_addresses(const std::string& s);

}  // namespace lumarot_test
