// ztconfigd-sim: a simulated configuration daemon for tests and the demo.
// Usage: ztconfigd-sim [-R root] [-s path]... [-c description] [-l log]
//                      [-H hostid] [-i injection]...
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "recmodel.h"
#include "simd.h"

#ifndef ZTSIM_SAMPLE_CFG
#define ZTSIM_SAMPLE_CFG "sample.cfg"
#endif

static const char* const fixed_paths[] = {"/etc/zt/vold_request", "/etc/zt/vold_diag",
                                          "/etc/zt/vold_inquiry"};

static const char kSharedCfg[] = "/etc/zt/simconfig.cfg";

static void usage() {
    fprintf(stderr,
            "usage: ztconfigd-sim [-R root] [-s path]... [-c description] [-l request-log]\n"
            "                     [-H hostid] [-i CODE[@N]:ACTION[,ACTION...]]...\n");
    exit(2);
}

int main(int argc, char** argv) {
    const char* root = nullptr;
    const char* cfg = nullptr;
    std::vector<std::string> paths;
    int c;
    while ((c = getopt(argc, argv, "+R:s:c:l:H:i:")) != -1) {
        std::string err;
        ztsim::Injection in;
        switch (c) {
        case 'R': root = optarg; break;
        case 's': paths.push_back(optarg); break;
        case 'c': cfg = optarg; break;
        case 'l': ztsim::reqlog_open(optarg); break;
        case 'H': ztsim::rec::volboot_hostid() = optarg; break;
        case 'i':
            if (!ztsim::parse_injection(optarg, &in, &err)) {
                fprintf(stderr, "ztconfigd-sim: %s\n", err.c_str());
                return 2;
            }
            ztsim::add_injection(in);
            break;
        default: usage();
        }
    }
    if (optind != argc) usage();
    if (paths.empty()) {
        // The same join as the client: root, a slash, the fixed path.
        for (const char* p : fixed_paths)
            paths.push_back(root ? std::string(root) + "/" + p : std::string(p));
    }
    // The description the simulated services share; the bundled sample when
    // the sandbox holds none.
    if (!cfg) cfg = access(kSharedCfg, F_OK) == 0 ? kSharedCfg : ZTSIM_SAMPLE_CFG;
    std::string err;
    if (!ztsim::config_load(cfg, &err)) {
        fprintf(stderr, "ztconfigd-sim: %s\n", err.c_str());
        return 1;
    }
    return ztsim::serve(paths);
}
