// Array support plug-in for paths controlled by the ATF failover driver.
//
// A path is the driver's when its device link points at a node whose last
// component begins with "atf@". The load hook records whether the atf kernel
// module is loaded and installed; only then does the vendor information name
// the operating-system disks the driver hides. Each path is claimed once per
// process: the names handed in are remembered until unload.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ddl_util.h"
#include "ddlatf_rdac_vpd.h"
#include "ztmodinfo.h"

namespace {

#define ATF_PATH_LEN 1024
const char kRdsk[] = "/dev/rdsk/";

struct dev_node {
    char name[ATF_PATH_LEN];
    dev_node *next;
};

int atf_present;      // the atf module was loaded and installed at load time
dev_node *dev_list;   // paths already handed to claim_device, oldest first

struct info_pair {
    const char *name;
    const char *value;
};
const info_pair atf_info[] = {
    {DDL_KEY_VID, "KORVANT"},        {DDL_KEY_PID, "ATFNODES"},      {DDL_KEY_ANAME, "ATF"},
    {DDL_KEY_ATYPE, "A/A"},          {DDL_KEY_TPD_CONTROLLED, "Y"},  {DDL_KEY_TPD_SUPPRESSED, "Y"},
    {DDL_KEY_ASL_CACHE, "Y"},        {DDL_KEY_MT_SAFE, "N"},         {DDL_KEY_ASL_VERSION, "vm-4.0-rev-1"},
};
static_assert(sizeof atf_info / sizeof atf_info[0] == 9, "nine vendor pairs");

// 1 when the named module is both loaded and installed. The first module of
// that name in the list decides.
int is_module_present(const char *name) {
    zt_modinfo mi;
    for (int id = ZT_MODINFO_FIRST; zt_modinfo_next(id, &mi) == 0; id = mi.id) {
        if (strcmp(mi.name, name) == 0)
            return (mi.state & ZT_MOD_LOADED) && (mi.state & ZT_MOD_INSTALLED) ? 1 : 0;
    }
    return 0;
}

DDL_LOAD_HOOK void atf_init() {
    atf_present = is_module_present("atf");
}

DDL_UNLOAD_HOOK void atf_fini() {
    while (dev_list) {
        dev_node *next = dev_list->next;
        free(dev_list);
        dev_list = next;
    }
}

// The target of a link, terminated. A target that fills the buffer may have
// been cut, so it counts as a failure (ENAMETOOLONG). 0 or -1 with errno.
int read_link(const char *path, char *target) {
    ssize_t n = readlink(path, target, ATF_PATH_LEN);
    if (n < 0) return -1;
    if (n >= ATF_PATH_LEN) {
        errno = ENAMETOOLONG;
        return -1;
    }
    target[n] = '\0';
    return 0;
}

// 0 when the link's target ends in a component beginning with "atf@", -1
// otherwise. A path that does not exist is silently not controlled.
int is_atf_controlled(const char *path) {
    char target[ATF_PATH_LEN];
    if (read_link(path, target) != 0) {
        if (errno != ENOENT)
            msg(DDL_MSG_FLAG, 7773, "atf vendor_info: readlink fails for %s: %s", path, strerror(errno));
        return -1;
    }
    const char *slash = strrchr(target, '/');
    if (!slash) return -1;
    return strncmp(slash + 1, "atf@", 4) == 0 ? 0 : -1;
}

// 1 when a remembered name begins with this one (compared over this name's
// length); otherwise the name is remembered and the path is new (0).
int check_if_present(const ddl_device *dev) {
    size_t len = strlen(dev->name);
    dev_node **tail = &dev_list;
    for (dev_node *n = dev_list; n; n = n->next) {
        if (strncmp(n->name, dev->name, len) == 0) return 1;
        tail = &n->next;
    }
    auto *node = static_cast<dev_node *>(calloc(1, sizeof(dev_node)));
    if (!node) {
        ddlmsg(DDL_MSG_FLAG, 1002, "Could not allocate memory to store new device path name!");
        return 0;
    }
    snprintf(node->name, sizeof node->name, "%s", dev->name);
    *tail = node;
    return 0;
}

// LUN identifier made up from the device link's target: the text after the
// last ',' of the part before the last ':'.
int fake_lun_id(const ddl_device *dev, unsigned char *type, char *lun) {
    char target[ATF_PATH_LEN];
    if (read_link(dev->name, target) != 0) {
        msg(DDL_MSG_FLAG, 7767, "ATF get_lun_id: readlink() fails for \t\t\t%s with error %s", dev->name,
            strerror(errno));
        return -1;
    }
    char *colon = strrchr(target, ':');
    if (!colon) {
        msg(DDL_MSG_FLAG, 7763, "ATF get_lun_id: `:' missing in %s", target);
        return -1;
    }
    *colon = '\0';
    const char *comma = strrchr(target, ',');
    if (!comma) {
        msg(DDL_MSG_FLAG, 7762, "ATF get_lun_id: `,' missing in %s", target);
        return -1;
    }
    snprintf(lun, DDL_SERIAL_LEN, "%s", comma + 1);
    *type = 0;
    return 0;
}

// LUN identifier: page 0 looks at the supported pages and goes on with page
// 0x83 or makes the identifier up; page 0x83 chooses a descriptor. 0 on
// success; -1, or the inquiry's error number, on failure.
int get_lun_id(ddl_dev_handle *handle, int page_code, char *lun, unsigned char *type, const ddl_device *dev) {
    unsigned char *page = nullptr;
    int word = 0;
    if (page_code == 0x00) {
        int err = do_inquiry(handle, 1, 0x00, 0, &word, &page);
        if (err != 0) {
            msg(DDL_MSG_FLAG, 7765, "ATF get_lun_id: \t\t\t\tInquiry to get VPD pages failed!");
            return err;
        }
        bool has_83 = ddl_tpd::lists_page_83_or_above(page);
        free(page);
        if (has_83) {
            int rc = get_lun_id(handle, 0x83, lun, type, dev);
            if (rc == -1)
                msg(DDL_MSG_FLAG, 7992, "get_lun_id:0x00: \t\t\t\t\tget_lun_id with 0x83 failed");
            return rc;
        }
        int rc = fake_lun_id(dev, type, lun);
        if (rc != 0) msg(DDL_MSG_FLAG, 7990, "get_lun_id: \t\t\t\t\tfake_lun_id failed in 0x00 case");
        return rc;
    }
    if (page_code != 0x83) return -1;
    if (do_inquiry(handle, 1, 0x83, 0, &word, &page) != 0) {
        msg(DDL_MSG_FLAG, 7764, "ATF get_lun_id: Inquiry on VPD \t\t\t\tpage 0x83 failed");
        msg(DDL_MSG_FLAG, 7766, "ATF get_lun_id: LUN serial number \t\t\t\twill be faked");
        int rc = fake_lun_id(dev, type, lun);
        if (rc != 0) msg(DDL_MSG_FLAG, 7991, "get_lun_id: fake_lun_id \t\t\t\t\tfailed in 0x03 case");
        return rc;
    }
    ddl_tpd::lun_descriptor d;
    int rc = ddl_tpd::choose_descriptor(page, true, &d);
    if (rc == 0) {
        ddl_tpd::copy_identifier(page, d, lun);
        *type = d.type;
    }
    free(page);
    return rc;
}

// The vendor pairs as a list into *out. -1 after a failure, with the list
// made so far (or null) in *out.
int info_list(nv_list **out) {
    nv_list *list = nullptr;
    for (const info_pair &p : atf_info) {
        nv_list *entry = nullptr;
        nv_list *grown = nullptr;
        bool first = list == nullptr;
        int rc = nv_set_value(&entry, p.name, p.value);
        if (rc == 0) rc = first ? nv_create_list(&grown, entry, nullptr) : nv_append_list(&grown, list, entry, nullptr);
        nv_free(entry);
        if (rc != 0) {
            if (first)
                msg(DDL_MSG_FLAG, 7772, "atf vendor_info: \t\t\t\tnv_create_list failed for %s", p.name);
            else
                msg(DDL_MSG_FLAG, 7770, "atf vendor_info: \t\t\t\tnv_append_list failed for %s", p.name);
            *out = list;
            return -1;
        }
        nv_free(list);
        list = grown;
    }
    *out = list;
    return 0;
}

// Only names, in byte order, so the hidden disks come out the same on every
// call whatever order the directory keeps.
int by_name(const dirent **a, const dirent **b) {
    return strcmp((*a)->d_name, (*b)->d_name);
}

// The hidden disks entry: one value per ATF-controlled slice-2 node of
// /dev/rdsk/. Null when there are none or the entry could not be made (a
// half-built entry is freed).
nv_list *hidden_devs() {
    dirent **names = nullptr;
    int count = scandir(kRdsk, &names, nullptr, by_name);
    if (count < 0) {
        msg(DDL_MSG_FLAG, 7768, "atf vendor_info: %s not found. Hidden \t\t\tdevices will not be claimed!", kRdsk);
        return nullptr;
    }
    nv_list *entry = nullptr;
    bool failed = false;
    for (int i = 0; i < count && !failed; i++) {
        const char *name = names[i]->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        char path[ATF_PATH_LEN];
        snprintf(path, sizeof path, "%s%s", kRdsk, name);
        if (is_atf_controlled(path) < 0) continue;
        unsigned c = 0, t = 0, d = 0, s = 0;
        errno = 0;
        if (sscanf(name, "c%ut%ud%us%u", &c, &t, &d, &s) != 4) {
            msg(DDL_MSG_FLAG, 7769, "atf vendor_info: Could not parse \t\t\t%s: %s", name, strerror(errno));
            continue;
        }
        if (s != 2) continue;
        char disk[64];
        snprintf(disk, sizeof disk, "c%ut%ud%u", c, t, d);
        if (!entry) {
            if (nv_set_value(&entry, DDL_KEY_TPD_HIDDEN_DEVS, disk) != 0) {
                msg(DDL_MSG_FLAG, 8094, "nv_set_value failed for %s", DDL_KEY_TPD_HIDDEN_DEVS);
                failed = true;
            }
            continue;
        }
        nv_list *grown = nullptr;
        if (nv_append_value(&grown, entry, disk, nullptr) != 0) {
            msg(DDL_MSG_FLAG, 8093, "nv_append_value failed for \t\t\t\t%s", DDL_KEY_TPD_HIDDEN_DEVS);
            failed = true;
            continue;
        }
        nv_free(entry);
        entry = grown;
    }
    for (int i = 0; i < count; i++) free(names[i]);
    free(names);
    if (failed) {
        nv_free(entry);
        return nullptr;
    }
    return entry;
}

}  // namespace

extern "C" void vendor_info(void **info) {
    nv_list *list = nullptr;
    // A list the list service failed on goes out as it is, without hidden
    // devices.
    if (info_list(&list) == 0 && atf_present) {
        nv_list *entry = hidden_devs();
        if (entry) {
            nv_list *grown = nullptr;
            errno = 0;
            if (nv_append_list(&grown, list, entry, nullptr) != 0) {
                msg(DDL_MSG_FLAG, 7771, "atf vendor_info: nv_append_list failed \t\t\t\tfor ATF library %s:",
                    strerror(errno));
            } else {
                nv_free(list);
                list = grown;
            }
            nv_free(entry);
        }
    }
    *info = list;
}

extern "C" int claim_device(ddl_device *dev, nv_list **list) {
    if (is_atf_controlled(dev->name) < 0) return DDL_NOT_CLAIMED;
    if (check_if_present(dev)) {
        ddlmsg(DDL_MSG_FLAG, 1000, "%s has already been scanned, returning DDL_SKIPPED!!", dev->name);
        return DDL_SKIPPED;
    }

    char cab[DDL_SERIAL_LEN];
    int got = ddl_80_cab_serial(dev->handle, cab);
    if (got < 0) {
        msg(DDL_MSG_FLAG, 7759, "ATF claim_device: bascii_copy\t\t\t\tfailed while copying cabinet serial number");
        return DDL_NOT_CLAIMED;
    }
    if (got > 0) {
        msg(DDL_MSG_FLAG, 7760, "ATF claim_device: Cabinet serial \t\t\t\t\tnumber will be faked");
        strcpy(cab, "ATF_NODES");
    }

    char lun[DDL_SERIAL_LEN] = "";
    unsigned char type = 0;
    if (get_lun_id(dev->handle, 0x00, lun, &type, dev) != 0) {
        msg(DDL_MSG_FLAG, 7761, "ATF claim_device: Inquiry to get VPD pages \t\t\tfailed!");
        return DDL_NOT_CLAIMED;
    }

    if (ddl_serial_list(list, "KORVANT", "ATFNODES", cab, lun) != 0) {
        ddlmsg(DDL_MSG_FLAG, 4308, "ATF claim_device: nv_create_list() fails \n");
        return DDL_CLAIM_FAILED;
    }
    return DDL_CLAIMED;
}
