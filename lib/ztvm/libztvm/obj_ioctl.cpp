// Kernel requests on the I/O daemon device: the object request and the
// number of kernel I/O daemons.
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "voldctl.h"

namespace {
const char kIodPath[] = "/dev/zt/iod";
// Opened on first use and kept for the life of the process.
int iod_fd = -1;
}  // namespace

int vol_object_ioctl(const void *id1, const void *id2, uint32_t subcmd, int *result) {
    if (iod_fd < 0) {
        iod_fd = open(kIodPath, O_RDWR);
        if (iod_fd < 0) return -1;
    }
    vol_objreq rq;
    memset(&rq, 0, sizeof rq);
    memcpy(rq.or_id1, id1, sizeof rq.or_id1);
    memcpy(rq.or_id2, id2, sizeof rq.or_id2);
    rq.or_subcmd = subcmd;
    rq.or_result = result;
    return ioctl(iod_fd, VOL_IOCTL_VOLW, &rq);
}

int rlink_get_conn_state(const void *id1, const void *id2) {
    int result = -1;
    if (vol_object_ioctl(id1, id2, VOL_OBJ_RLINK_CONNECTED, &result) == -1) return 0;
    return result == 1;
}

int setiodaemoncount(int n) {
    int fd = open(kIodPath, O_RDWR);
    if (fd < 0) return -1;
    int cur = 0;
    if (ioctl(fd, VOL_IOCTL_VOLR, &cur) < 0) {
        close(fd);
        return -1;
    }
    int rc = 0;
    if (cur < n && ioctl(fd, VOL_IOCTL_VOLQ, n) < 0) rc = -1;
    close(fd);
    return rc;
}
