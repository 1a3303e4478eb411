// Test program: runs client library calls as a command would, so that the
// kernel requests reach the device stand-in (LD_PRELOAD) and printed output
// is checked as a user sees it. Steps run in order; each prints its result:
//   open                     open the daemon channel (short retry)
//   injectfile PATH          add the daemon injection held in PATH
//   clearinject              drop every daemon injection
//   msgdump                  voldctl_get_msgdump
//   stop                     voldctl_vold_stop -> "stop RC ERRNO"
//   setiod N                 setiodaemoncount(N) -> "setiod RC"
//   rlink                    rlink_get_conn_state -> "rlink R"
//   objioctl                 two object requests on one descriptor -> "objioctl RC RESULT"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "clntipc.h"
#include "vol_error.h"
#include "voldctl.h"

[[noreturn]] void die(int status) { exit(status); }

int main(int argc, char **argv) {
    static const unsigned char id1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const unsigned char id2[8] = {0xa, 0xb, 0xc, 0xd, 0xe, 0xf, 0x10, 0x11};
    for (int i = 1; i < argc; i++) {
        std::string s = argv[i];
        if (s == "open") {
            vol_set_retry(2, 1);
            if (vol_open() < 0) {
                printf("open failed %d\n", vol_errno);
                return 1;
            }
        } else if (s == "injectfile" && i + 1 < argc) {
            std::ifstream f(argv[++i]);
            std::stringstream ss;
            ss << f.rdbuf();
            std::string rule = ss.str();
            struct iovec p = {&rule[0], rule.size()};
            if (_vol_send(60001, &p, 1, nullptr, 0) < 0) {
                printf("inject failed %d\n", vol_errno);
                return 1;
            }
        } else if (s == "clearinject") {
            if (_vol_send(60002, nullptr, 0, nullptr, 0) < 0) {
                printf("clear failed %d\n", vol_errno);
                return 1;
            }
        } else if (s == "msgdump") {
            voldctl_get_msgdump();
        } else if (s == "stop") {
            int rc = voldctl_vold_stop();
            printf("stop %d %d\n", rc, rc < 0 ? vol_errno : 0);
        } else if (s == "setiod" && i + 1 < argc) {
            printf("setiod %d\n", setiodaemoncount(atoi(argv[++i])));
        } else if (s == "rlink") {
            printf("rlink %d\n", rlink_get_conn_state(id1, id2));
        } else if (s == "objioctl") {
            int r1 = -7, r2 = -7;
            int a = vol_object_ioctl(id1, id2, VOL_OBJ_RLINK_CONNECTED, &r1);
            int b = vol_object_ioctl(id2, id1, VOL_OBJ_RLINK_CONNECTED, &r2);
            printf("objioctl %d %d %d %d\n", a, r1, b, r2);
        } else {
            fprintf(stderr, "rec_probe: bad step %s\n", s.c_str());
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
