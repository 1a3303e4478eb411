// zt_dmread: asks the configuration daemon for the records of every disk
// group (request 69, disk media records passed) and prints how many groups
// came. The daemon-side yardstick of bench/rules/run.sh.
#include <stdio.h>
#include <stdlib.h>

#include "clntipc.h"
#include "dgops.h"
#include "volrecs.h"

int main() {
    if (vol_check() != 0 || vol_open() < 0) {
        fprintf(stderr, "zt_dmread: no daemon\n");
        return 1;
    }
    dgcfg_all *all = dg_getconfig_all(0x418);
    if (!all) {
        fprintf(stderr, "zt_dmread: no reply\n");
        return 1;
    }
    printf("%u\n", all->ca_ndg);
    free(all);
    return 0;
}
