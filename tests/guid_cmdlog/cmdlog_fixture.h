// What the command log tests share: the seams they replace, the control
// file's bytes, fixtures and what they read back from the log directory.
// Every case runs in a sandbox, so /etc/zt is private.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sandbox.h"

// What a test makes another process do at one of the library's seams
// (cmdlog_seam with its place, volfile_seam with minus its step); unset, the
// seams do nothing, as in the product.
extern std::function<void(int)> seam_action;
// The steps of file replacements, as the library reports them.
extern std::string volfile_trace;

namespace cmdlog_fixture {

// The header of a new log, normalised.
extern const char kHeader[];

// Replaces what changes between runs: times, the host name and id, pids.
std::string normalise(std::string s);

// The 32 bytes of a control file.
std::string cntl(int64_t maxsize, int32_t keep, int32_t next, int32_t logging = 1, int32_t warn = -1, int32_t fmt = 10,
                 int32_t word4 = 0);

// A log just over the limit of 2 KiB.
std::string big_log();

// A warning of the command log as the formatter prints it.
std::string W(const std::string& id, const std::string& text);

// cbr_cmdlog with these arguments and client id 3.
int log_args(std::vector<std::string> args);

// The names in the log directory, sorted, one blank between them.
std::string log_dir_names(const zt_test::Sandbox& sb);

// What lies under /etc/zt outside the log directory: every entry with its
// kind, mode and, for a file, its contents.
std::string outside_log(const zt_test::Sandbox& sb, const std::string& dir = "/etc/zt");

// Every record "<x>r<n>" (" /sbin/cmd Ar3 ...") in the log and its copies,
// whatever their numbers, and every copy a test wrote ("copy<n>" as its
// first line), with how often each is there.
std::map<std::string, int> logged_records(const zt_test::Sandbox& sb);

// The log directory's copies in their numbers' order, then the log, as
// "<n>:<what>" (the log as "log:<what>"), one blank between them: what is
// "copy<i>" for a copy a test wrote, the first record a log copy holds, "dir"
// for a directory, "-" for a log with no record yet.
std::string copies_in_order(const zt_test::Sandbox& sb);

}  // namespace cmdlog_fixture
