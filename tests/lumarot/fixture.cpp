/*
 * Test support for lumarot: builds each column's starting bytes, computes what the columns must
 * hold after any number of rotated stripes, and encodes and decodes the 44-byte log header. Work
 * owns a sandbox, the data directory under its root and the original images; a test gets the
 * command line from argv(), runs it with run() or through the sandbox, then compares
 * read_columns() with rotated() using diff_columns(). preload_env() adds the crash-point
 * interposer to a run, and HeldRun keeps one run stopped before a numbered write, using a FIFO,
 * until release(). count_writes() and check_order() read the interposer's trace.
 */
#include "fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace lumarot_test {

// Computes ceil of length / su / (cols - 1) in floating point, so any remainder rounds up: length
// 12, su 1 and three columns give 6, and length 13 gives 7.
int Geometry::stripes() const { return (int)std::ceil((double)length / su / (cols() - 1)); }

// A column's starting bytes: its offset blocks, each filled with one letter per column, then
// stripes() + 1 units of a byte pattern that depends on column, unit and position; for kGeo,
// column 1 is 512 + 7 * 512 = 4096 bytes.
std::string column_image(const Geometry& g, int col) {
    std::string img((size_t)g.offsets[col] * g.bs, (char)('p' + col));
    for (int u = 0; u <= g.stripes(); u++)
        for (int i = 0; i < g.unit(); i++) img.push_back((char)((col * 61 + u * 17 + i) & 0xff));
    return img;
}

// The byte position of a stripe's unit in a column is the offset in blocks times bs, plus stripe
// whole units; with 512-byte blocks and units, column 1 at stripe 2 is 512 + 1024 = 1536.
static size_t unit_pos(const Geometry& g, int col, int stripe) {
    return (size_t)g.offsets[col] * g.bs + (size_t)stripe * g.unit();
}

// The units a stripe holds after rotation, in column order: unit j comes from column (j + sh) %
// cols, read at that source column's own position; with three columns and a shift of 1, columns 0,
// 1 and 2 take the units of columns 1, 2 and 0.
std::vector<std::string> rotated_units(const Geometry& g, const std::vector<std::string>& before, int stripe) {
    std::vector<std::string> out;
    int sh = shift_of(stripe, g.cols());
    for (int j = 0; j < g.cols(); j++) {
        int from = (j + sh) % g.cols();
        out.push_back(before[from].substr(unit_pos(g, from, stripe), (size_t)g.unit()));
    }
    return out;
}

// Applies rotated_units to stripes 0 through upto - 1, or to every stripe when upto is negative,
// always reading from before so each stripe is rotated once from the original; bytes outside those
// units, including the offsets and the trailing unit, stay as they were.
std::vector<std::string> rotated(const Geometry& g, const std::vector<std::string>& before, int upto) {
    if (upto < 0) upto = g.stripes();
    std::vector<std::string> after = before;
    for (int s = 0; s < upto; s++) {
        auto units = rotated_units(g, before, s);
        for (int j = 0; j < g.cols(); j++) after[j].replace(unit_pos(g, j, s), (size_t)g.unit(), units[j]);
    }
    return after;
}

// The layout shared with parse: 12 bytes of magic, cut or zero-padded, then the eight fields as
// 32-bit ints in host byte order at bytes 12 to 43.
std::string Header::bytes() const {
    std::string b(44, '\0');
    memcpy(&b[0], magic.data(), std::min<size_t>(12, magic.size()));
    int32_t w[8] = {state, stripe, shift, columns, stripes, stripe_unit, block_size, length};
    memcpy(&b[12], w, sizeof w);
    return b;
}

// A header for a geometry with the given state, stripe and shift; magic is not set here.
Header Header::of(const Geometry& g, int state, int stripe, int shift) {
    Header h;
    h.state = state;
    h.stripe = stripe;
    h.shift = shift;
    h.columns = g.cols();
    h.stripes = g.stripes();
    h.stripe_unit = g.su;
    h.block_size = g.bs;
    h.length = g.length;
    return h;
}

// Accepts any input of 44 bytes or more without checking the magic; the fields come back in the
// order bytes() writes them.
bool Header::parse(const std::string& b, Header* h) {
    if (b.size() < 44) return false;
    h->magic = b.substr(0, 12);
    int32_t w[8];
    memcpy(w, &b[12], sizeof w);
    h->state = w[0];
    h->stripe = w[1];
    h->shift = w[2];
    h->columns = w[3];
    h->stripes = w[4];
    h->stripe_unit = w[5];
    h->block_size = w[6];
    h->length = w[7];
    return true;
}

// Removing the path first makes open create a fresh file, so the mode applies and any other name
// linked to the old file keeps its bytes; chmod then sets the mode exactly, whatever the umask.
void write_bytes(const std::string& path, const std::string& data, int mode) {
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) throw std::runtime_error("create " + path);
    // A failed or short write throws, as does a failed create.
    if (write(fd, data.data(), data.size()) != (ssize_t)data.size()) throw std::runtime_error("write " + path);
    close(fd);
    chmod(path.c_str(), (mode_t)mode);
}

// Maps each entry name except . and .. to its contents; a directory that can't be opened gives an
// empty map.
std::map<std::string, std::string> dir_files(const std::string& dir) {
    std::map<std::string, std::string> m;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return m;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") m[n] = zt_test::slurp(dir + "/" + n);
    }
    closedir(d);
    return m;
}

Work::Work(const Geometry& g) : g_(g) {
    // The sandbox rebinds only the system's fixed directories, so a path
    // under its root is the same inside and outside.
    dir_ = sb_.root() + "/data";
    // The result is not checked, so an existing directory is accepted.
    mkdir(dir_.c_str(), 0755);
    write_columns();
}

// Regenerates the images and files and removes any log or .tmp left at the log's name, so each
// Work starts with no log.
void Work::write_columns() {
    orig_.clear();
    for (int i = 0; i < g_.cols(); i++) {
        orig_.push_back(column_image(g_, i));
        write_bytes(col_path(i), orig_.back());
    }
    unlink(log_path().c_str());
    unlink((log_path() + ".tmp").c_str());
}

std::vector<std::string> Work::read_columns() const {
    std::vector<std::string> out;
    for (int i = 0; i < g_.cols(); i++) out.push_back(zt_test::slurp(col_path(i)));
    return out;
}

// The command line is the program, the extra options, -s, -b and -l from the geometry, then -f and
// the log, then each column's path and block offset; for kGeo the offsets read 0, 1 and 0.
std::vector<std::string> Work::argv(const std::vector<std::string>& extra) const {
    std::vector<std::string> a = {zt_test::bin_path("lumarot")};
    a.insert(a.end(), extra.begin(), extra.end());
    for (const char* o : {"-s", "-b", "-l"}) {
        a.push_back(o);
        // The option's second letter picks the field: s gives su, b gives bs, and anything else
        // gives length.
        a.push_back(std::to_string(o[1] == 's' ? g_.su : o[1] == 'b' ? g_.bs : g_.length));
    }
    a.push_back("-f");
    a.push_back(log_path());
    for (int i = 0; i < g_.cols(); i++) {
        a.push_back(col_path(i));
        a.push_back(std::to_string(g_.offsets[i]));
    }
    return a;
}

// Passes the given environment entries to the sandbox; no working directory is set.
zt_test::RunResult Work::run(const std::vector<std::string>& argv, const std::vector<std::string>& env) const {
    zt_test::RunOptions o;
    o.env = env;
    return sb_.run(argv, o);
}

// Starts the command on its own thread, with the interposer told to stop before the numbered write
// and wait on a FIFO, and returns once the run has reached that point or ended.
HeldRun::HeldRun(Work& w, int before_write, const std::vector<std::string>& argv)
    : fifo_(w.sandbox().root() + "/hold") {
    unlink(fifo_.c_str());
    // Removing any old FIFO first lets mkfifo succeed; a failure throws before any thread exists.
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    std::vector<std::string> env = {"CRASHPOINT_HOLD=" + std::to_string(before_write),
                                    "CRASHPOINT_HOLD_FIFO=" + fifo_};
    std::vector<std::string> cmd = argv.empty() ? w.argv() : argv;
    // env and cmd are captured by value, but w is captured by reference and must outlive the
    // thread.
    thread_ = std::thread([this, &w, env, cmd] {
        result_ = w.run(cmd, preload_env(env));
        // Frees the wait below when the run ended without being held.
        ended_ = true;
        // A nonblocking reader lets the constructor's blocking open for writing return when the
        // run ended without ever opening the FIFO.
        int fd = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    });
    // Returns once the run opened the FIFO at its hold, or ended.
    fd_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
}

// Writing one byte to the FIFO lets a held run continue; the method then waits for the run to end
// and returns its result, and once fd_ is -1 the write is skipped.
zt_test::RunResult HeldRun::release() {
    if (fd_ >= 0) {
        (void)!write(fd_, "x", 1);
        close(fd_);
        fd_ = -1;
    }
    thread_.join();
    return result_;
}

// A thread that is still joinable is released first, since destroying a joinable std::thread
// terminates the program; this covers a test that stops early on a failed assertion.
HeldRun::~HeldRun() {
    if (thread_.joinable()) release();
}

std::string interposer_path() { return zt_test::lib_path("liblumarot_crashpoint.so"); }

bool have_interposer() { return access(interposer_path().c_str(), R_OK) == 0; }

std::vector<std::string> preload_env(const std::vector<std::string>& more) {
    // A sanitizer runtime insists on coming first unless told otherwise.
    const char* asan = getenv("ASAN_OPTIONS");
    // Appends verify_asan_link_order=0 to any existing options with a colon: an unset variable
    // gives just that option, and detect_leaks=0 gives detect_leaks=0:verify_asan_link_order=0.
    std::string a = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
                    "verify_asan_link_order=0";
    std::vector<std::string> env = {"LD_PRELOAD=" + zt_test::preloadable(interposer_path()), a};
    // Entries from more come after LD_PRELOAD and ASAN_OPTIONS.
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Counts the trace lines that begin with write or pwrite followed by a space; rfind at position 0
// tests only the prefix.
int count_writes(const std::string& trace) {
    std::istringstream in(trace);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind("write ", 0) == 0 || line.rfind("pwrite ", 0) == 0) n++;
    return n;
}

// Replays a trace and returns an empty string when its calls keep the durability order, otherwise
// the first broken rule as line number, line text and reason. A column counts as dirty from its
// write until its sync, and data slots written since the last header are counted. A new log,
// written under (new) and linked to the log's name, must be synced before the link, and the
// directory synced after it, before anything else is touched.
std::string check_order(const std::string& trace, const Work& w, int initial_state) {
    const Geometry& g = w.geo();
    // The new log is written without a name, then linked into place.
    const std::string log = w.log_path(), tmp = w.dir() + "/(new)", dir = w.dir();
    std::vector<bool> dirty(g.cols(), false);
    int last_state = initial_state, slots = 0;
    bool creating = false, tmp_synced = false, linked = false, dir_synced = false;
    std::istringstream in(trace);
    std::string line;
    int ln = 0;
    auto col_of = [&](const std::string& p) {
        for (int i = 0; i < g.cols(); i++)
            if (p == w.col_path(i)) return i;
        return -1;
    };
    auto bad = [&](const std::string& why) { return "line " + std::to_string(ln) + " (" + line + "): " + why; };
    while (std::getline(in, line)) {
        ln++;
        std::istringstream f(line);
        std::string op, path;
        f >> op >> path;
        // cut lines carry nothing checked here.
        if (op == "cut") continue;
        // Nothing may reach the log or a column before a new log is durable.
        bool early = creating && !dir_synced && path != tmp && path != dir;
        if (op == "write") {
            int c = col_of(path);
            if (c < 0) return bad("write to an unexpected file");
            if (early) return bad("column written before the new log was durable");
            if (last_state != IN_PROGRESS) return bad("column written while the log is not IN_PROGRESS");
            dirty[c] = true;
        } else if (op == "pwrite") {
            long long off;
            long long len, res;
            int state;
            // A pwrite line carries the offset, length, result and the header state written, with
            // -1 for a data slot.
            f >> off >> len >> res >> state;
            if (path == tmp) {
                if (state != INITIAL) return bad("temporary log written with a state other than INITIAL");
                creating = true;
                continue;
            }
            if (path != log) return bad("pwrite to an unexpected file");
            if (early) return bad("log written before it was durable under its name");
            if (state == -1) {
                // Data slots may be written only while the log isn't IN_PROGRESS; with 512-byte
                // units and three columns, a write at offset 556 of length 1024 passes the
                // placement check below, ending at 1536, while length 1536 at that offset fails.
                if (last_state == IN_PROGRESS) return bad("data slot overwritten while the log is IN_PROGRESS");
                // Whole slots, one or several gathered in one write.
                if (off < 44 || (off - 44) % g.unit() != 0 || len <= 0 || len % g.unit() != 0 ||
                    off - 44 + len > (long long)g.cols() * g.unit())
                    return bad("misplaced data slot");
                slots += (int)(len / g.unit());
                continue;
            }
            // A COMPLETE or DONE header requires every column written since its last sync to have
            // been synced.
            if (state == COMPLETE || state == DONE)
                for (int i = 0; i < g.cols(); i++)
                    if (dirty[i]) return bad("header written before column " + std::to_string(i) + " was synced");
            // IN_PROGRESS needs exactly cols slots written since the previous header; every header
            // then resets the count.
            if (state == IN_PROGRESS && slots != g.cols()) return bad("IN_PROGRESS without the whole stripe logged");
            slots = 0;
            last_state = state;
        } else if (op == "sync") {
            int c = col_of(path);
            if (c >= 0) {
                dirty[c] = false;
            } else if (path == tmp) {
                if (!creating) return bad("temporary log synced before its header was written");
                tmp_synced = true;
            } else if (path == dir) {
                // A directory sync counts only once the link is done.
                if (linked) dir_synced = true;
            }
        } else if (op == "link") {
            std::string to;
            f >> to;
            if (path != tmp || to != log) return bad("unexpected link");
            if (!tmp_synced) return bad("new log linked before it was synced");
            linked = true;
        } else {
            return bad("unknown trace line");
        }
    }
    return "";
}

std::string diff_columns(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Names the first differing column and the first byte where it differs; when one column is a
    // prefix of the other, that byte is the shorter length.
    if (got.size() != want.size()) return "column count " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] == want[i]) continue;
        size_t at = 0;
        while (at < got[i].size() && at < want[i].size() && got[i][at] == want[i][at]) at++;
        return "column " + std::to_string(i) + " differs from byte " + std::to_string(at) + " (sizes " +
               std::to_string(got[i].size()) + ", " + std::to_string(want[i].size()) + ")";
    }
    return "";
}

std::string mask_addresses(const std::string& s) {
    // Hex runs after 0x become 0xADDR, and a hex value after stripe_shift: followed by a space
    // becomes ADDR, so printed pointers compare equal across runs.
    std::string r = std::regex_replace(s, std::regex("0x[0-9a-f]+"), "0xADDR");
    return std::regex_replace(r, std::regex("stripe_shift: [0-9a-f]+ "), "stripe_shift: ADDR ");
}

}  // namespace lumarot_test
