// Test sandbox: runs commands as a user would, in a private mount and System V
// IPC namespace where the system's fixed directories are bound to fresh
// temporary directories.
//
// Contract:
//  - The product keeps its fixed paths ("/etc/zt/...", "/etc/default/ztra",
//    "/opt/ZMPT/...", "/dev/zt/..."). A Sandbox binds a temporary directory
//    over each of those directories inside its own namespaces only; the host's
//    real directories are never written (a missing one is created empty, as a
//    mount point, and nothing else).
//  - Every process started through one Sandbox (run, spawn, in_sandbox) shares
//    the same mount and IPC namespaces, so a simulated daemon spawned in the
//    background is reachable by the commands run afterwards.
//  - Fixtures are prepared from the test process through host_path(), which
//    maps a path seen inside the sandbox to the temporary directory behind it.
//  - The destructor stops every spawned process, lets the namespaces die and
//    removes the temporary directories.
//  - Commands run as another user (RunOptions::uid) reach the build and
//    source trees even when they are closed to others. Each such run gets a
//    mount namespace of its own in which a closed directory above the trees
//    (a clone in root's home, mode 0700) is covered by an empty tmpfs holding
//    only those trees, and a tree closed itself (a clone made under umask 027
//    or 077) is mounted over itself read-only and idmapped, so that what root
//    owns there is that user's own. The host's directories and their modes
//    stay as they are.
//  - Must be used as root (CI and developers run as root).
#pragma once

#include <sys/types.h>

#include <csignal>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zt_test {

struct RunResult {
    std::string out;   // standard output, exactly
    std::string err;   // standard error, exactly
    int status = -1;   // exit status, or 128 + signal number when killed
};

struct RunOptions {
    // Extra environment entries ("NAME=value"), added to the base set.
    std::vector<std::string> env;
    // When false the environment is only `env` (plus the sanitizer options);
    // otherwise PATH=/usr/bin:/bin, TZ=UTC and LC_ALL unset come first.
    bool base_env = true;
    // Run as this user id / group id instead of root (65534 is "nobody").
    uid_t uid = 0;
    gid_t gid = 0;
    // Data fed on standard input (standard input is /dev/null when empty).
    std::string input;
    // Working directory inside the sandbox ("" keeps "/").
    std::string cwd;
    // Kill the command after this many seconds (status 128 + SIGKILL).
    int timeout_sec = 60;
};

class Sandbox {
public:
    // Directories bound to fresh temporary directories by default.
    static const std::vector<std::string>& default_dirs();

    // The trees commands run as another user must reach: the build tree
    // (programs, libraries, generated fixtures) and the source tree.
    static const std::vector<std::string>& default_reachable();

    // extra_dirs: further absolute directories to bind over (created empty on
    // the host first if missing). reachable: the trees for runs as another user.
    explicit Sandbox(std::vector<std::string> extra_dirs = {},
                     std::vector<std::string> reachable = default_reachable());
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The temporary root: host_path("/etc/zt/x") == root() + "/etc/zt/x".
    const std::string& root() const { return root_; }
    std::string host_path(const std::string& inside) const;

    // Fixture helpers working on host_path(inside).
    void write_file(const std::string& inside, const std::string& data, mode_t mode = 0644) const;
    std::string read_file(const std::string& inside) const;  // "" if missing
    bool exists(const std::string& inside) const;
    void mkdir_p(const std::string& inside, mode_t mode = 0755) const;
    void remove(const std::string& inside) const;  // file or tree

    // Run argv[0] (an absolute path or a name found in PATH) inside the
    // sandbox and wait for it.
    RunResult run(const std::vector<std::string>& argv, const RunOptions& opt = {}) const;

    // Start a background process inside the sandbox (a simulated daemon).
    // Its output goes to log_file (a host path) when given. Returns its pid;
    // it is killed (SIGTERM, then SIGKILL) by stop() or the destructor.
    pid_t spawn(const std::vector<std::string>& argv, const RunOptions& opt = {},
                const std::string& log_file = "");
    // Sends `sig` to a spawned process, SIGKILL after five seconds; returns
    // how it ended as RunResult::status does (-1 for a pid not spawned).
    int stop(pid_t pid, int sig = SIGTERM);

    // Run a function in a child process inside the sandbox; its standard
    // output and error are captured; the status is fn's return value.
    RunResult in_sandbox(const std::function<int()>& fn, const RunOptions& opt = {}) const;

private:
    void enter() const;  // child side: join the namespaces, chdir
    void become(const RunOptions& opt) const;  // child side: switch user, trees kept in reach
    std::string root_;
    std::vector<std::string> dirs_;
    std::vector<std::string> reachable_;
    pid_t holder_ = -1;  // keeps the namespaces alive
    std::vector<pid_t> spawned_;
};

// Path of a built program or library (ZT_BIN_DIR / ZT_LIB_DIR).
std::string bin_path(const std::string& name);
std::string lib_path(const std::string& name);
// Path in the source tree (ZT_SOURCE_DIR).
std::string source_path(const std::string& rel);

// `lib` as an LD_PRELOAD entry: the loader splits that list at blanks and
// colons, so a library whose path holds one (a clone in "my work/") is
// named through a link in a directory of this process's own under /tmp,
// removed when the process exits. Other paths come back unchanged.
std::string preloadable(const std::string& lib);

// Read a whole host file ("" if missing).
std::string slurp(const std::string& path);

// Inside a sandbox: makes the semaphore table of its IPC namespace hold no
// set, so that every new set is refused (ENOSPC), as on a host whose table
// is full. False where the limit cannot be set.
bool fill_semaphore_table();

// Waits for every process of `kids`; returns how many did not exit with 0.
int wait_failed(const std::vector<pid_t>& kids);

}  // namespace zt_test
