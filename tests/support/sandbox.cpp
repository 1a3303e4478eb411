#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#ifndef ZT_BIN_DIR
#define ZT_BIN_DIR "."
#endif
#ifndef ZT_LIB_DIR
#define ZT_LIB_DIR "."
#endif
#ifndef ZT_BUILD_DIR
#define ZT_BUILD_DIR "."
#endif
#ifndef ZT_SOURCE_DIR
#define ZT_SOURCE_DIR "."
#endif

extern char** environ;

namespace zt_test {

namespace {

[[noreturn]] void child_fail(const char* what) {
    dprintf(2, "sandbox: %s: %s\n", what, strerror(errno));
    _exit(126);
}

void mkdirs(const std::string& path, mode_t mode) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path[0] == '/') cur = "";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += "/" + part;
        if (mkdir(cur.c_str(), mode) == 0)
            chmod(cur.c_str(), mode);  // whatever the umask: other users' runs enter it
        else if (errno != EEXIST)
            throw std::runtime_error("mkdir " + cur + ": " + strerror(errno));
    }
}

void rm_tree(const std::string& path) {
    // Mounts live only in the sandbox's namespace, so the host tree holds
    // plain files; nftw-free recursion keeps this dependency-less.
    std::string cmd = "rm -rf -- '" + path + "'";
    if (path.find('\'') != std::string::npos || path.size() < 8) return;
    int rc = system(cmd.c_str());
    (void)rc;
}

std::vector<std::string> build_env(const RunOptions& opt) {
    std::vector<std::string> env;
    if (opt.base_env) {
        env.push_back("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
        env.push_back("TZ=UTC");
    }
    static const char* pass[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", nullptr};
    for (int i = 0; pass[i]; i++) {
        const char* v = getenv(pass[i]);
        if (v) env.push_back(std::string(pass[i]) + "=" + v);
    }
    for (const auto& e : opt.env) {
        // A later entry replaces an earlier one of the same name.
        auto eq = e.find('=');
        std::string name = e.substr(0, eq);
        for (auto it = env.begin(); it != env.end();) {
            if (it->compare(0, name.size() + 1, name + "=") == 0)
                it = env.erase(it);
            else
                ++it;
        }
        env.push_back(e);
    }
    return env;
}

[[noreturn]] void exec_argv(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    if (argv.empty()) {
        errno = EINVAL;
        child_fail("empty argv");
    }
    environ = e.data();
    execvp(a[0], a.data());
    child_fail(("exec " + argv[0]).c_str());
}

void drop_user(const RunOptions& opt) {
    if (opt.uid == 0 && opt.gid == 0) return;
    if (setgroups(0, nullptr) != 0) child_fail("setgroups");
    if (setgid(opt.gid) != 0) child_fail("setgid");
    if (setuid(opt.uid) != 0) child_fail("setuid");
}

bool within(const std::string& path, const std::string& dir) {
    return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

// The highest directory above `path` that other users may not search, or "".
// The walk ends at a directory of `trees`: what lies below one is reached
// through that tree.
std::string closed_above(const std::string& path, const std::vector<std::string>& trees) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        if (std::any_of(trees.begin(), trees.end(), [&dir](const std::string& t) { return within(dir, t); })) break;
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) return dir;
    }
    return "";
}

// Whether other users may list and enter `dir` (a clone made under umask 027
// or 077 is not).
bool open_to_others(const std::string& dir) {
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_IROTH | S_IXOTH)) == (S_IROTH | S_IXOTH);
}

// A user namespace whose ids 0 stand for `uid` and `gid`, as a descriptor for
// an idmapped mount: through such a mount the files root owns show as owned
// by that user. A short-lived child, born in the namespace, holds it while it
// is set up. The child comes from clone, not unshare: unshare refuses a new
// user namespace to a threaded caller, and a sanitizer's runtime may run a
// thread of its own in this process. The child makes bare system calls only,
// as nothing of the runtime is set up for it.
int id_map_to(uid_t uid, gid_t gid) {
    int done[2];
    if (pipe2(done, O_CLOEXEC) != 0) child_fail("pipe");
    long holder = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
    if (holder < 0) child_fail("clone user");
    if (holder == 0) {
        char c;
        syscall(SYS_close, done[1]);
        syscall(SYS_read, done[0], &c, 1);  // until the parent holds the namespace
        syscall(SYS_exit_group, 0);
    }
    close(done[0]);
    std::string base = "/proc/" + std::to_string(holder) + "/";
    for (const auto& [file, id] : {std::pair<const char*, unsigned>{"uid_map", uid}, {"gid_map", gid}}) {
        std::string line = "0 " + std::to_string(id) + " 1\n";
        int fd = open((base + file).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || write(fd, line.data(), line.size()) != (ssize_t)line.size()) child_fail(file);
        close(fd);
    }
    int ns = open((base + "ns/user").c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) child_fail("open user ns");
    close(done[1]);
    waitpid((pid_t)holder, nullptr, 0);
    return ns;
}

// Child side, before switching to another user (`opt`): the trees are put in
// that user's reach in a mount namespace of this process's own, and no mode
// on the host changes.
//  - When a directory above a tree is closed to others (a clone in root's
//    home, mode 0700), it is covered by an empty tmpfs and the trees are
//    bound back at their own paths: the user reaches the trees and nothing
//    else the directory holds.
//  - When a tree itself is closed to others (a clone made under umask 027 or
//    077), it is mounted over itself read-only and idmapped, so that what
//    root owns there shows as the user's own and opens by the owner's bits.
void keep_in_reach(const std::vector<std::string>& trees, const RunOptions& opt) {
    struct Tree {
        std::string path, closed;
        bool shut;
        int fd;
    };
    std::vector<std::string> reals;
    for (const auto& t : trees) {
        char real[PATH_MAX];
        if (realpath(t.c_str(), real)) reals.push_back(real);
    }
    std::vector<Tree> found;
    for (const auto& real : reals) {
        std::string closed = closed_above(real, reals);
        bool shut = !open_to_others(real);
        if (!closed.empty() || shut) found.push_back({real, closed, shut, -1});
    }
    if (found.empty()) return;
    if (unshare(CLONE_NEWNS) != 0) child_fail("unshare mnt");
    // Held open in the new namespace (a bind takes its source from the
    // caller's own) before the cover hides them.
    for (Tree& t : found)
        if ((t.fd = open(t.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) child_fail(("open " + t.path).c_str());
    int userns = -1;
    // Outer trees first: a tree inside another comes with it.
    std::sort(found.begin(), found.end(), [](const Tree& a, const Tree& b) { return a.path.size() < b.path.size(); });
    std::vector<std::string> covered;
    for (const Tree& t : found) {
        if (!t.closed.empty() && std::find(covered.begin(), covered.end(), t.closed) == covered.end()) {
            if (mount("tmpfs", t.closed.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
                child_fail(("cover " + t.closed).c_str());
            covered.push_back(t.closed);
        }
        struct stat st;
        bool missing = stat(t.path.c_str(), &st) != 0;
        if (missing) {
            try {
                mkdirs(t.path, 0755);
            } catch (const std::exception&) {
                child_fail(("mkdir " + t.path).c_str());
            }
        }
        if (t.shut) {
            if (userns < 0) userns = id_map_to(opt.uid, opt.gid);
            int view = open_tree(t.fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH);
            struct mount_attr attr = {};
            attr.attr_set = MOUNT_ATTR_IDMAP | MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
            attr.userns_fd = (unsigned)userns;
            if (view < 0 || mount_setattr(view, "", AT_EMPTY_PATH, &attr, sizeof attr) != 0)
                child_fail(("idmapped view of " + t.path).c_str());
            if (move_mount(view, "", AT_FDCWD, t.path.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
                child_fail(("mount view on " + t.path).c_str());
            close(view);
        } else if (missing) {
            std::string from = "/proc/self/fd/" + std::to_string(t.fd);
            if (mount(from.c_str(), t.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                child_fail(("bind " + t.path).c_str());
        }
        close(t.fd);
    }
    if (userns >= 0) close(userns);
}

// Read both pipes to their end, killing the child when the deadline passes.
RunResult collect(pid_t pid, int outfd, int errfd, int timeout_sec) {
    RunResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_sec);
    bool killed = false;
    struct pollfd p[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            if (!killed) kill(pid, SIGKILL);
            killed = true;
            left = 1000;
        }
        int n = poll(p, 2, (int)left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t k = read(p[i].fd, buf, sizeof buf);
            if (k > 0) {
                (i == 0 ? r.out : r.err).append(buf, (size_t)k);
            } else if (k == 0 || errno != EINTR) {
                close(p[i].fd);
                p[i].fd = -1;
                open_fds--;
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    return r;
}

}  // namespace

const std::vector<std::string>& Sandbox::default_dirs() {
    static const std::vector<std::string> d = {"/etc/zt", "/etc/default", "/opt/ZMPT", "/dev/zt"};
    return d;
}

const std::vector<std::string>& Sandbox::default_reachable() {
    static const std::vector<std::string> t = {ZT_BUILD_DIR, ZT_SOURCE_DIR};
    return t;
}

Sandbox::Sandbox(std::vector<std::string> extra_dirs, std::vector<std::string> reachable)
    : reachable_(std::move(reachable)) {
    char tmpl[] = "/tmp/ztsbx.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    chmod(root_.c_str(), 0755);
    dirs_ = default_dirs();
    for (auto& d : extra_dirs) dirs_.push_back(d);
    for (const auto& d : dirs_) {
        mkdirs(root_ + d, 0755);
        struct stat st;
        if (stat(d.c_str(), &st) != 0) mkdirs(d, 0755);  // empty mount point on the host
    }

    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_t parent = getpid();
    holder_ = fork();
    if (holder_ < 0) throw std::runtime_error("fork failed");
    if (holder_ == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        if (unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) child_fail("unshare");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) child_fail("make-rprivate");
        for (const auto& d : dirs_) {
            std::string src = root_ + d;
            if (mount(src.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0) child_fail(("bind " + d).c_str());
        }
        if (write(ready[1], "k", 1) != 1) _exit(1);
        close(ready[1]);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    ssize_t k = read(ready[0], &c, 1);
    close(ready[0]);
    if (k != 1) {
        waitpid(holder_, nullptr, 0);
        holder_ = -1;
        throw std::runtime_error("sandbox: namespace set-up failed");
    }
}

Sandbox::~Sandbox() {
    for (pid_t p : spawned_) {
        kill(p, SIGTERM);
    }
    for (pid_t p : spawned_) {
        for (int i = 0; i < 100; i++) {
            if (waitpid(p, nullptr, WNOHANG) == p) {
                p = -1;
                break;
            }
            usleep(10000);
        }
        if (p > 0) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    }
    if (holder_ > 0) {
        kill(holder_, SIGKILL);
        waitpid(holder_, nullptr, 0);
    }
    rm_tree(root_);
}

std::string Sandbox::host_path(const std::string& inside) const { return root_ + inside; }

void Sandbox::write_file(const std::string& inside, const std::string& data, mode_t mode) const {
    std::string p = host_path(inside);
    auto slash = p.rfind('/');
    if (slash != std::string::npos) mkdirs(p.substr(0, slash), 0755);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
    f.close();
    chmod(p.c_str(), mode);
}

std::string Sandbox::read_file(const std::string& inside) const { return slurp(host_path(inside)); }

bool Sandbox::exists(const std::string& inside) const {
    struct stat st;
    return lstat(host_path(inside).c_str(), &st) == 0;
}

void Sandbox::mkdir_p(const std::string& inside, mode_t mode) const { mkdirs(host_path(inside), mode); }

void Sandbox::remove(const std::string& inside) const { rm_tree(host_path(inside)); }

void Sandbox::enter() const {
    std::string base = "/proc/" + std::to_string(holder_) + "/ns/";
    int mnt = open((base + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    int ipc = open((base + "ipc").c_str(), O_RDONLY | O_CLOEXEC);
    if (mnt < 0 || ipc < 0) child_fail("open ns");
    // Joining a mount namespace is refused while the file system context is
    // shared with another thread (a sanitizer runtime may have started one).
    if (unshare(CLONE_FS) != 0) child_fail("unshare fs");
    if (setns(mnt, CLONE_NEWNS) != 0) child_fail("setns mnt");
    if (setns(ipc, CLONE_NEWIPC) != 0) child_fail("setns ipc");
    close(mnt);
    close(ipc);
    if (chdir("/") != 0) child_fail("chdir");
}

void Sandbox::become(const RunOptions& opt) const {
    if (opt.uid == 0 && opt.gid == 0) return;
    keep_in_reach(reachable_, opt);
    drop_user(opt);
}

RunResult Sandbox::run(const std::vector<std::string>& argv, const RunOptions& opt) const {
    int out[2], err[2], in[2];
    if (pipe(out) || pipe(err) || pipe(in)) throw std::runtime_error("pipe failed");
    auto env = build_env(opt);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        enter();
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) child_fail("chdir cwd");
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        become(opt);
        exec_argv(argv, env);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed standard input from a helper so a large input cannot dead-lock
    // against a command that writes before it reads.
    if (!opt.input.empty()) {
        pid_t feeder = fork();
        if (feeder == 0) {
            close(out[0]);
            close(err[0]);
            signal(SIGPIPE, SIG_IGN);
            size_t off = 0;
            while (off < opt.input.size()) {
                ssize_t k = write(in[1], opt.input.data() + off, opt.input.size() - off);
                if (k <= 0) break;
                off += (size_t)k;
            }
            _exit(0);
        }
        close(in[1]);
        RunResult r = collect(pid, out[0], err[0], opt.timeout_sec);
        if (feeder > 0) waitpid(feeder, nullptr, 0);
        return r;
    }
    close(in[1]);
    return collect(pid, out[0], err[0], opt.timeout_sec);
}

pid_t Sandbox::spawn(const std::vector<std::string>& argv, const RunOptions& opt, const std::string& log_file) {
    auto env = build_env(opt);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string log = log_file.empty() ? "/dev/null" : log_file;
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);  // host path, before entering
        int nul = open("/dev/null", O_RDONLY | O_CLOEXEC);
        enter();
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) child_fail("chdir cwd");
        if (nul >= 0) dup2(nul, 0);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        become(opt);
        exec_argv(argv, env);
    }
    spawned_.push_back(pid);
    return pid;
}

int Sandbox::stop(pid_t pid, int sig) {
    auto it = std::find(spawned_.begin(), spawned_.end(), pid);
    if (it == spawned_.end()) return -1;
    spawned_.erase(it);
    kill(pid, sig);
    int st = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; i++) {
        ended = waitpid(pid, &st, WNOHANG) == pid;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

RunResult Sandbox::in_sandbox(const std::function<int()>& fn, const RunOptions& opt) const {
    int out[2], err[2];
    if (pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        enter();
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) child_fail("chdir cwd");
        int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0) dup2(nul, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        for (const auto& e : opt.env) putenv(strdup(e.c_str()));
        become(opt);
        int rc = fn();
        fflush(nullptr);
        _exit(rc);
    }
    close(out[1]);
    close(err[1]);
    return collect(pid, out[0], err[0], opt.timeout_sec);
}

std::string bin_path(const std::string& name) { return std::string(ZT_BIN_DIR) + "/" + name; }
std::string lib_path(const std::string& name) { return std::string(ZT_LIB_DIR) + "/" + name; }
std::string source_path(const std::string& rel) { return std::string(ZT_SOURCE_DIR) + "/" + rel; }

namespace {

std::mutex g_links_mutex;
std::string g_links_dir;  // guarded by g_links_mutex
pid_t g_links_owner = -1;  // the process that made it, and removes it
std::map<std::string, std::string> g_links;  // library -> link; guarded by g_links_mutex

void remove_links() {
    if (getpid() == g_links_owner) rm_tree(g_links_dir);
}

}  // namespace

std::string preloadable(const std::string& lib) {
    if (lib.find_first_of(" \t\n:") == std::string::npos) return lib;
    std::lock_guard<std::mutex> lock(g_links_mutex);
    auto it = g_links.find(lib);
    if (it != g_links.end()) return it->second;
    if (g_links_dir.empty()) {
        char tmpl[] = "/tmp/ztpreload.XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        chmod(tmpl, 0755);  // also for runs as another user
        g_links_dir = tmpl;
        g_links_owner = getpid();
        atexit(remove_links);
    }
    // Numbered: two libraries of one name in different trees keep apart.
    std::string link = g_links_dir + "/" + std::to_string(g_links.size()) + "-" + lib.substr(lib.rfind('/') + 1);
    if (symlink(lib.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link + ": " + strerror(errno));
    g_links[lib] = link;
    return link;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool fill_semaphore_table() {
    std::string cur = slurp("/proc/sys/kernel/sem");
    unsigned long msl, mns, opm, mni;
    if (sscanf(cur.c_str(), "%lu %lu %lu %lu", &msl, &mns, &opm, &mni) != 4) return false;
    std::string want = std::to_string(msl) + " " + std::to_string(mns) + " " + std::to_string(opm) + " 0\n";
    int fd = open("/proc/sys/kernel/sem", O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, want.data(), want.size()) == (ssize_t)want.size();
    if (fd >= 0) close(fd);
    int semid = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (semid >= 0) semctl(semid, 0, IPC_RMID);
    return ok && semid < 0 && errno == ENOSPC;
}

int wait_failed(const std::vector<pid_t>& kids) {
    int bad = 0;
    for (pid_t k : kids) {
        int st = 0;
        while (waitpid(k, &st, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) bad++;
    }
    return bad;
}

}  // namespace zt_test
