// Test helper: the environment entries that run a command against the /dev/zt
// device stand-in, for zt_test::RunOptions::env.
//
//   zt_test::RunOptions o;
//   o.env = zt_devzt::preload_env("/etc/zt/devsim");  // a path seen in the sandbox
//
// In the sanitizer build the sanitizer runtime is preloaded first, as it must
// come first in the initial library list; ASAN_OPTIONS also gets
// verify_asan_link_order=0 so a plain program (a shell) still runs.
// Link ztdevsim_testenv and add_dependencies(<test> ztdevsim); the library is
// named through zt_test::preloadable, so a tree whose path holds a blank works.
#pragma once

#include "sandbox.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace zt_devzt {

inline std::string preload_list() {
    std::string pre;
#ifdef ZTDEVSIM_ASAN_RT
    pre = std::string(ZTDEVSIM_ASAN_RT) + ":";
#endif
    return pre + zt_test::preloadable(ZTDEVSIM_LIB);
}

// state_dir: the state directory as the command sees it ("" for none: no
// log, no faults, devices with their defaults).
inline std::vector<std::string> preload_env(const std::string& state_dir) {
    std::vector<std::string> env = {"LD_PRELOAD=" + preload_list()};
    if (!state_dir.empty()) env.push_back("ZTDEVSIM_DIR=" + state_dir);
#ifdef ZTDEVSIM_ASAN_RT
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string opts = asan && *asan ? std::string(asan) + ":" : std::string();
    env.push_back("ASAN_OPTIONS=" + opts + "verify_asan_link_order=0");
#endif
    return env;
}

}  // namespace zt_devzt
