// ztdevnodes: gives a test sandbox a /dev of its own with chosen device nodes.
//
//   ztdevnodes NODEFILE
//
// Mounts a fresh tmpfs over /dev (in the caller's mount namespace, which must
// be a test sandbox's: private, with /dev/zt bound), recreates the few nodes programs need (null, zero,
// full, random, urandom, the fd links), keeps the sandbox's /dev/zt, and then
// makes what NODEFILE lists, one directive per line ('#' starts a comment):
//
//   dir PATH              a directory (parents are made as needed)
//   char PATH DEV32       a character node with that 32-bit device number
//   block PATH DEV32      a block node
//   file PATH             an empty regular file
//   fifo PATH             a FIFO
//   link PATH TARGET      a symbolic link
//
// PATH is absolute under /dev/ without "." or ".." components; DEV32 is
// decimal or 0x hexadecimal, in the 32-bit form of ztdev_tpd.h. A later run
// stacks another fresh /dev over the previous one.
// Exit status: 0 done, 1 usage, 2 bad node list or a failed step.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ztdev_tpd.h"

namespace {

const char *g_file;
int g_line;

[[noreturn]] void fail(const char *what, const std::string &arg) {
    if (g_line > 0)
        fprintf(stderr, "ztdevnodes: %s:%d: %s%s%s\n", g_file, g_line, what, arg.empty() ? "" : ": ",
                arg.c_str());
    else
        fprintf(stderr, "ztdevnodes: %s%s%s\n", what, arg.empty() ? "" : ": ", arg.c_str());
    exit(2);
}

// Only a test sandbox may get a new /dev: its mount namespace is not the
// machine's, and it has bound a directory of its own over /dev/zt.
bool in_sandbox() {
    struct stat self, init;
    if (stat("/proc/self/ns/mnt", &self) == 0 && stat("/proc/1/ns/mnt", &init) == 0 &&
        self.st_ino == init.st_ino && self.st_dev == init.st_dev)
        return false;
    FILE *f = fopen("/proc/self/mountinfo", "r");
    if (!f) return false;
    // Fields: id, parent, major:minor, root, mount point, ...
    char *line = nullptr;
    size_t cap = 0;
    bool bound = false;
    while (!bound && getline(&line, &cap, f) >= 0) {
        char point[4096];
        if (sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1 && strcmp(point, "/dev/zt") == 0) bound = true;
    }
    free(line);
    fclose(f);
    return bound;
}

bool safe_path(const std::string &p) {
    if (p.compare(0, 5, "/dev/") != 0 || p.size() == 5 || p.back() == '/') return false;
    size_t i = 5;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (part.empty() || part == "." || part == "..") return false;
        i = j + 1;
    }
    return true;
}

void make_parents(const std::string &p) {
    for (size_t i = 5; (i = p.find('/', i)) != std::string::npos; i++) {
        std::string d = p.substr(0, i);
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) fail(strerror(errno), d);
    }
}

void node(const char *path, mode_t type, mode_t perm, dev_t dev) {
    if (mknod(path, type | perm, dev) != 0 || chmod(path, perm) != 0) fail(strerror(errno), path);
}

void fresh_dev() {
    // The sandbox's /dev/zt survives as a bind of the directory beneath.
    int keep = open("/dev/zt", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) fail("mount /dev", strerror(errno));
    node("/dev/null", S_IFCHR, 0666, makedev(1, 3));
    node("/dev/zero", S_IFCHR, 0666, makedev(1, 5));
    node("/dev/full", S_IFCHR, 0666, makedev(1, 7));
    node("/dev/random", S_IFCHR, 0666, makedev(1, 8));
    node("/dev/urandom", S_IFCHR, 0666, makedev(1, 9));
    const char *links[][2] = {{"/dev/fd", "/proc/self/fd"},
                              {"/dev/stdin", "/proc/self/fd/0"},
                              {"/dev/stdout", "/proc/self/fd/1"},
                              {"/dev/stderr", "/proc/self/fd/2"}};
    for (auto &l : links)
        if (symlink(l[1], l[0]) != 0) fail(strerror(errno), l[0]);
    if (mkdir("/dev/shm", 01777) != 0 || chmod("/dev/shm", 01777) != 0) fail(strerror(errno), "/dev/shm");
    if (mkdir("/dev/zt", 0755) != 0) fail(strerror(errno), "/dev/zt");
    if (keep >= 0) {
        std::string from = "/proc/self/fd/" + std::to_string(keep);
        if (mount(from.c_str(), "/dev/zt", nullptr, MS_BIND, nullptr) != 0) fail("bind /dev/zt", strerror(errno));
        close(keep);
    }
}

bool dev32(const std::string &w, uint32_t *out) {
    if (w.empty() || w[0] == '-') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(w.c_str(), &end, 0);
    if (errno || *end || v > 0xffffffffULL) return false;
    *out = uint32_t(v);
    return true;
}

void directive(const std::vector<std::string> &w) {
    const std::string &d = w[0];
    if (w.size() < 2 || !safe_path(w[1])) fail("bad path", w.size() > 1 ? w[1] : "");
    const std::string &p = w[1];
    make_parents(p);
    uint32_t v = 0;
    if (d == "dir" && w.size() == 2) {
        if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) fail(strerror(errno), p);
    } else if ((d == "char" || d == "block") && w.size() == 3) {
        if (!dev32(w[2], &v)) fail("bad device number", w[2]);
        node(p.c_str(), d == "char" ? S_IFCHR : S_IFBLK, 0640, zt_dev32_to_dev(v));
    } else if (d == "file" && w.size() == 2) {
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) fail(strerror(errno), p);
        close(fd);
    } else if (d == "fifo" && w.size() == 2) {
        if (mkfifo(p.c_str(), 0644) != 0) fail(strerror(errno), p);
    } else if (d == "link" && w.size() == 3) {
        if (symlink(w[2].c_str(), p.c_str()) != 0) fail(strerror(errno), p);
    } else {
        fail("bad directive", d);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: ztdevnodes NODEFILE\n", stderr);
        return 1;
    }
    g_file = argv[1];
    FILE *f = fopen(g_file, "r");
    if (!f) fail(strerror(errno), g_file);
    if (!in_sandbox()) fail("refusing to replace /dev outside a test sandbox", "");
    fresh_dev();
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, f)) >= 0) {
        g_line++;
        std::string line(buf, size_t(n));
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isspace((unsigned char)line[i])) i++;
            size_t b = i;
            while (i < line.size() && !isspace((unsigned char)line[i])) i++;
            if (i > b) w.push_back(line.substr(b, i - b));
        }
        if (!w.empty()) directive(w);
    }
    free(buf);
    fclose(f);
    return 0;
}
