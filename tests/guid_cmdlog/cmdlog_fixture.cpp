// What the command log tests share (cmdlog_fixture.h).
#include "cmdlog_fixture.h"

#include <dirent.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "cmdlog.h"

std::function<void(int)> seam_action;
std::string volfile_trace;

void cmdlog_seam(int where) {
    if (seam_action) seam_action(where);
}

void volfile_seam(int step, const char* path) {
    // Index 0 is an empty name, so a step's number picks its own name: step 2 on path p appends
    // "renamed p".
    static const char* const names[] = {"", "synced", "renamed", "dir-synced"};
    volfile_trace += std::string(names[step]) + " " + path + "\n";
    if (seam_action) seam_action(-step);
}

namespace cmdlog_fixture {

using zt_test::Sandbox;

const char kHeader[] =
    "# Command Line Log\n# Hostname : <HOST>\n# Hostid : <HOSTID>\n###\n# FORMAT:\n"
    "# <client id> <pid> <time_stamp>\n# <command line>\n###\n# Created on: <TIME>\n# ---\n#\n";

std::string normalise(std::string s) {
    // Matches the 24-character ctime form, where a day of month below ten is padded with a blank,
    // hence "[ 0-9]".
    s = std::regex_replace(s, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}"), "<TIME>");
    s = std::regex_replace(s, std::regex("# Hostname : [^\n]*"), "# Hostname : <HOST>");
    s = std::regex_replace(s, std::regex("# Hostid : [0-9a-f]+"), "# Hostid : <HOSTID>");
    // Keeps the client id, which may be negative, and replaces only the pid: "# 3, 4711," becomes
    // "# 3, <PID>,".
    s = std::regex_replace(s, std::regex("(# -?[0-9]+, )[0-9]+,"), "$1<PID>,");
    return s;
}

// Writes the most significant byte first; the cast to unsigned makes the shift of a negative value
// well defined, so -1 gives four 0xff bytes.
static std::string be32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; i++) s += (char)((uint32_t)v >> (24 - 8 * i));
    return s;
}

// Eight big-endian words in this order, 32 bytes in all; maxsize takes two of them, so 1<<54 is
// stored as high word 1<<22 and low word 0.
std::string cntl(int64_t maxsize, int32_t keep, int32_t next, int32_t logging, int32_t warn, int32_t fmt, int32_t word4) {
    return be32(fmt) + be32(word4) + be32((int32_t)((uint64_t)maxsize >> 32)) + be32((int32_t)maxsize) + be32(keep) +
           be32(next) + be32(logging) + be32(warn);
}

// 2101 bytes past the header, so it is over 2 KiB whatever the header's length.
std::string big_log() { return std::string(kHeader) + std::string(2100, 'x') + "\n"; }

std::string W(const std::string& id, const std::string& text) { return "ZtVM  WARNING K-5-1-" + id + " CmdLog: " + text + "\n"; }

// The char pointers point into args, which lives until cbr_cmdlog returns; the trailing null ends
// the argument vector as main's does.
int log_args(std::vector<std::string> args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return cbr_cmdlog((int)args.size(), v.data(), 3);
}

static std::vector<std::string> dir_names(const Sandbox& sb, const std::string& dir) {
    std::vector<std::string> names;
    // A directory that is missing or cannot be opened yields an empty list.
    if (DIR* d = opendir(sb.host_path(dir).c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string log_dir_names(const Sandbox& sb) {
    std::string s;
    // Byte-order sorting puts dot names first, e.g. ".cmdlog cmdlog cmdlog.1".
    for (const auto& n : dir_names(sb, "/etc/zt/log")) s += (s.empty() ? "" : " ") + n;
    return s;
}

std::string outside_log(const Sandbox& sb, const std::string& dir) {
    std::string s;
    for (const auto& n : dir_names(sb, dir)) {
        std::string p = dir + "/" + n;
        // The log directory is left out, so rotation inside it never shows here.
        if (p == "/etc/zt/log") continue;
        struct stat st;
        // lstat reports a symbolic link itself rather than its target, and the mode is printed in
        // decimal.
        if (lstat(sb.host_path(p).c_str(), &st) != 0) continue;
        s += p + " " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) s += " [" + sb.read_file(p) + "]";
        s += "\n";
        if (S_ISDIR(st.st_mode)) s += outside_log(sb, p);
    }
    return s;
}

// Where a log file stands among the log and its copies: its copy number, the
// log after every copy, -1 for any other name.
static long log_file_order(const std::string& n) {
    if (n == "cmdlog") return LONG_MAX;
    // Only "cmdlog." followed by digits alone counts: "cmdlog.12" gives 12, while "cmdlog.new",
    // ".cmdlog" and a bare "cmdlog." give -1.
    if (n.size() <= 7 || n.rfind("cmdlog.", 0) != 0 || n.find_first_not_of("0123456789", 7) != std::string::npos) return -1;
    return std::stol(n.substr(7));
}

static const std::regex& record_pattern() {
    // Built once on first use; group 1 is the first argument of a /sbin/cmd record, e.g. "r12" or
    // "p3r7".
    static const std::regex rec("\n /sbin/cmd ([A-Za-z]*r[0-9]+) ");
    return rec;
}

std::map<std::string, int> logged_records(const Sandbox& sb) {
    std::map<std::string, int> seen;
    for (const auto& n : dir_names(sb, "/etc/zt/log")) {
        if (log_file_order(n) < 0) continue;
        std::string s = sb.read_file("/etc/zt/log/" + n);
        // A copy a test wrote is counted under its first line, e.g. "copy2".
        if (s.rfind("copy", 0) == 0) seen[s.substr(0, s.find('\n'))]++;
        for (auto it = std::sregex_iterator(s.begin(), s.end(), record_pattern()); it != std::sregex_iterator(); ++it)
            seen[(*it)[1]]++;
    }
    return seen;
}

std::string copies_in_order(const Sandbox& sb) {
    std::vector<std::pair<long, std::string>> found;
    for (const auto& n : dir_names(sb, "/etc/zt/log")) {
        long order = log_file_order(n);
        if (order < 0) continue;
        std::string path = "/etc/zt/log/" + n, what = "-";
        struct stat st;
        // A directory is labelled without being read.
        if (lstat(sb.host_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            what = "dir";
        } else {
            std::string s = sb.read_file(path);
            std::smatch r;
            if (s.rfind("copy", 0) == 0)
                what = s.substr(0, s.find('\n'));
            else if (std::regex_search(s, r, record_pattern()))
                what = r[1];
        }
        found.push_back({order, what});
    }
    // Pairs sort by order first; the log's LONG_MAX places it after every copy and prints it as
    // "log".
    std::sort(found.begin(), found.end());
    std::string out;
    for (const auto& f : found)
        out += (out.empty() ? "" : " ") + (f.first == LONG_MAX ? std::string("log") : std::to_string(f.first)) + ":" +
               f.second;
    return out;
}

}  // namespace cmdlog_fixture
