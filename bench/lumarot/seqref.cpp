// Reference programs for the lumarot benchmark, one after the other in a
// single thread:
//   seqref copy SU BS COLS FILE...     plain sequential copy of each column
//                                      to FILE.copy, one sync per file
//   seqref durable SU BS LOG FILE...   the same durable work as lumarot: per
//                                      stripe the reads, the synchronous log
//                                      writes, the column writes each with
//                                      its sync, the header writes
// Both print the seconds they took.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    perror(what);
    exit(1);
}

void full_write(int fd, const void* buf, size_t len, off_t off) {
    if (pwrite(fd, buf, len, off) != (ssize_t)len) fail("pwrite");
}

int copy(size_t unit, char** files, int n) {
    std::vector<char> buf(unit);
    for (int i = 0; i < n; i++) {
        int in = open(files[i], O_RDONLY);
        int out = open((std::string(files[i]) + ".copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) fail("open");
        for (ssize_t k; (k = read(in, buf.data(), unit)) > 0;)
            if (write(out, buf.data(), (size_t)k) != k) fail("write");
        if (fdatasync(out) != 0) fail("fdatasync");
        close(in);
        close(out);
    }
    return 0;
}

struct Header {
    char magic[12];
    int32_t w[8];
};

int durable(size_t unit, const char* logpath, char** files, int n) {
    std::vector<int> fd(n);
    std::vector<std::vector<char>> buf(n, std::vector<char>(unit));
    struct stat st;
    for (int i = 0; i < n; i++) {
        fd[i] = open(files[i], O_RDWR);
        if (fd[i] < 0) fail("open column");
    }
    if (fstat(fd[0], &st) != 0) fail("fstat");
    const long stripes = (long)(st.st_size / (off_t)unit);
    std::string tmp = std::string(logpath) + ".tmp";
    int log = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_DSYNC, 0600);
    if (log < 0) fail("open log");
    Header h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, "REFERENCE", 9);
    full_write(log, &h, sizeof h, 0);
    if (fsync(log) != 0 || rename(tmp.c_str(), logpath) != 0) fail("log");
    for (long s = 0; s < stripes; s++) {
        int shift = (int)((2 * s) % n);
        h.w[1] = (int32_t)s;
        h.w[2] = shift;
        if (shift == 0) {
            h.w[0] = 2;
            full_write(log, &h, sizeof h, 0);
            continue;
        }
        for (int i = 0; i < n; i++) {
            int to = ((i - shift) % n + n) % n;
            if (pread(fd[i], buf[to].data(), unit, (off_t)(s * (long)unit)) != (ssize_t)unit) fail("read");
        }
        for (int i = 0; i < n; i++) full_write(log, buf[i].data(), unit, (off_t)(44 + i * unit));
        h.w[0] = 1;
        full_write(log, &h, sizeof h, 0);
        for (int i = 0; i < n; i++) {
            full_write(fd[i], buf[i].data(), unit, (off_t)(s * (long)unit));
            if (fdatasync(fd[i]) != 0) fail("fdatasync");
        }
        h.w[0] = 2;
        full_write(log, &h, sizeof h, 0);
    }
    h.w[0] = 3;
    full_write(log, &h, sizeof h, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s copy|durable SU BS LOG|- FILE...\n", argv[0]);
        return 2;
    }
    size_t unit = (size_t)atol(argv[2]) * (size_t)atol(argv[3]);
    auto t0 = std::chrono::steady_clock::now();
    int rc = strcmp(argv[1], "copy") == 0 ? copy(unit, argv + 5, argc - 5) : durable(unit, argv[4], argv + 5, argc - 5);
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("%.3f\n", sec);
    return rc;
}
