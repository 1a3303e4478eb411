// vpath_threads PLUGIN FIXTURE: loads the vpath plug-in while its node
// directory is missing (so its map stays empty), then puts the directory in
// place (/dev/rdsk.later renamed to /dev/rdsk) and has eight threads ask for
// the vendor information at once, each of which builds the map on demand if
// it is still empty. Then claims every device of the fixture and prints one
// line per claim with the metanode name. Run inside the sandbox against the
// simulated driver; exit status 0, or 2 on a set-up failure.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "ztdiscovery.h"
#include "ztsim.h"

namespace {

const int kThreads = 8;
pthread_barrier_t start;
ztddl_plugin plugin;

void *ask(void *) {
    pthread_barrier_wait(&start);
    void *info = nullptr;
    plugin.vendor_info(&info);
    return info;
}

const char *meta_name(const nv_list *list) {
    for (int i = 0; i < ztsim_nv_count(list); i++) {
        const nv_list *e = ztsim_nv_at(list, i);
        if (strcmp(ztsim_nv_name(e), "TPD_META_NAME") == 0) return ztsim_nv_value(e, 0);
    }
    return "-";
}

}  // namespace

int main(int argc, char **argv) {
    char err[1200];
    if (argc != 3) {
        fputs("usage: vpath_threads PLUGIN FIXTURE\n", stderr);
        return 2;
    }
    if (ztsim_load_fixture(argv[2], err, sizeof err) != 0 || ztddl_load(argv[1], &plugin, err, sizeof err) != 0) {
        fprintf(stderr, "vpath_threads: %s\n", err);
        return 2;
    }
    if (rename("/dev/rdsk.later", "/dev/rdsk") != 0) {
        perror("vpath_threads: rename");
        return 2;
    }
    pthread_barrier_init(&start, nullptr, kThreads);
    pthread_t t[kThreads];
    for (auto &th : t) pthread_create(&th, nullptr, ask, nullptr);
    int same = 1;
    void *first = nullptr;
    for (int i = 0; i < kThreads; i++) {
        void *info = nullptr;
        pthread_join(t[i], &info);
        if (i == 0) first = info;
        same = same && info == first && info != nullptr;
    }
    printf("vendor_info %s\n", same ? "same table" : "differs");
    for (int i = 0; i < ztsim_device_count(); i++) {
        ddl_device *dev = ztsim_device(i);
        nv_list *list = nullptr;
        int rc = plugin.claim_device(dev, &list);
        printf("claim %s %d %s\n", dev->name, rc, rc == 0 ? meta_name(list) : "-");
        if (rc == 0) nv_free(list);
    }
    ztsim_msg_clear();
    printf("unload %d\n", ztddl_unload(&plugin));
    return 0;
}
