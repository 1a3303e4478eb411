// The A5000 enclosure map of the discovery stand-in, copied from the
// enclosures of the fixture each time a plug-in asks for it.
#include <stdlib.h>
#include <string.h>

#include "ztdiscovery.h"
#include "ztsim.h"

// Saves each node's next link before freeing it, so no freed node is read; disks of an enclosure
// go before the enclosure itself. A null head is ignored, and *head always ends null, so a second
// call on the same pointer finds an empty map.
extern "C" void ztdiscovery_free_map(a5k_enclosure **head) {
    if (!head) return;
    a5k_enclosure *e = *head;
    while (e) {
        a5k_disk *d = e->disks;
        while (d) {
            a5k_disk *dn = d->next;
            free(d);
            d = dn;
        }
        a5k_enclosure *en = e->next;
        free(e);
        e = en;
    }
    *head = nullptr;
}

extern "C" int ztdiscovery_get_a5k_map(a5k_enclosure **head) {
    if (!head) return -1;
    *head = nullptr;
    // etail, and dtail below, point at the link still to be filled, so nodes are appended in
    // fixture order without walking the list again.
    a5k_enclosure **etail = head;
    for (int i = 0; i < ztsim_enclosure_count(); i++) {
        auto *e = static_cast<a5k_enclosure *>(calloc(1, sizeof(a5k_enclosure)));
        if (!e) {
            // The partial map is already linked from *head, so freeing through head releases
            // everything built so far and leaves *head null.
            ztdiscovery_free_map(head);
            return -1;
        }
        // calloc zeroed the record and strncpy copies at most size - 1 bytes, so the last byte
        // stays NUL even for an over-long WWN.
        strncpy(e->wwn, ztsim_enclosure_wwn(i), sizeof e->wwn - 1);
        e->num_of_devs = ztsim_enclosure_disk_count(i);
        *etail = e;
        etail = &e->next;
        a5k_disk **dtail = &e->disks;
        for (int k = 0; k < e->num_of_devs; k++) {
            auto *d = static_cast<a5k_disk *>(calloc(1, sizeof(a5k_disk)));
            if (!d) {
                ztdiscovery_free_map(head);
                return -1;
            }
            strncpy(d->wwn, ztsim_enclosure_disk_wwn(i, k), sizeof d->wwn - 1);
            d->devno = ztsim_enclosure_disk_devno(i, k);
            *dtail = d;
            dtail = &d->next;
        }
    }
    return 0;
}
