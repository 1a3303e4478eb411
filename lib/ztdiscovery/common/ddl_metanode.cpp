// Metanode maps of the path-driver plug-ins (see ddl_util.h). Kept apart
// from ddl_util.cpp so that plug-ins without a map do not pull it in.
#include "ddl_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "volfile.h"
#include "ztdev_tpd.h"

namespace {

// Pushes onto the front, so the list ends up in reverse directory order; the name is truncated to
// fit e->name.
int insert(const ddl_metanode_walk *w, ddl_metanode **head, uint32_t devno, const char *name) {
    auto *e = static_cast<ddl_metanode *>(malloc(sizeof(ddl_metanode)));
    if (!e) {
        ddlmsg(DDL_MSG_FLAG, w->alloc_msgno, "%s", w->alloc_text);
        return -1;
    }
    snprintf(e->name, sizeof e->name, "%s", name);
    e->devno = devno;
    e->next = *head;
    *head = e;
    return 0;
}

}  // namespace

int ddl_metanode_build(const ddl_metanode_walk *w, ddl_metanode **head) {
    struct stat st;
    // A missing directory returns -1 without a message; any other stat failure is reported first.
    if (stat(w->dir, &st) != 0) {
        if (errno != ENOENT) ddlmsg(DDL_MSG_FLAG, w->stat_msgno, "Couldn't stat %s: errno != ENOENT", w->dir);
        return -1;
    }
    DIR *dir = opendir(w->dir);
    if (!dir) return 0;
    int rc = 0;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) continue;
        char name[1024];
        // take filters the entry and gives the name to store.
        if (!w->take(ent->d_name, name, sizeof name)) continue;
        char node[1024];
        // w->dir is joined directly to the entry name, so it must end with a separator; an
        // overlong path skips the entry.
        if (snprintf(node, sizeof node, "%s%s", w->dir, ent->d_name) >= int(sizeof node)) continue;
        uint32_t devno = 0;
        // Only character devices whose number converts to 32 bits are kept.
        if (stat(node, &st) != 0 || !S_ISCHR(st.st_mode) || zt_dev32_from_dev(st.st_rdev, &devno) != 0) continue;
        // Entries inserted before the failure stay on *head for the caller to free.
        if (insert(w, head, devno, name) != 0) {
            ddlmsg(DDL_MSG_FLAG, w->insert_msgno, "%s", w->insert_text);
            rc = -1;
            break;
        }
    }
    closedir(dir);
    return rc;
}

// Returns the first match, or null when none matches or the list is empty.
const ddl_metanode *ddl_metanode_find(const ddl_metanode *head, uint32_t devno) {
    while (head && head->devno != devno) head = head->next;
    return head;
}

// Leaves *head null, so a later build starts from an empty list.
void ddl_metanode_free(ddl_metanode **head) {
    while (*head) {
        ddl_metanode *next = (*head)->next;
        free(*head);
        *head = next;
    }
}

int ddl_open_admin(const char *path) { return vol_open_kind(path, O_RDONLY | O_CLOEXEC, S_IFCHR); }
