// Internal state of the discovery stand-in, shared by its source files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ztscsi.h"

namespace ztsim {

struct Page {
    int err = 0;                       // > 0: the inquiry fails with it
    bool raw = false;                  // bytes include the header
    std::vector<unsigned char> bytes;
};

struct Device {
    // Kept first so that a handle leads back to its device.
    ddl_dev_handle handle{};
    ddl_device dev{};
    unsigned char inquiry[DDL_INQUIRY_LEN]{};
    std::map<int, Page> pages;
    bool has_physpath = false;
    std::string physpath;
    int physpath_err = 0;
};

struct Disk {
    std::string wwn;
    uint32_t devno = 0;
};

struct Enclosure {
    std::string wwn;
    std::vector<Disk> disks;
};

struct Message {
    int call, flag, num;
    std::string text;
};

struct State {
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Enclosure> enclosures;
    std::vector<Message> messages;
    int nv_fail_at = 0;
    int nv_calls = 0;
    long nv_live = 0;
};

State &state();
Device *device_of(const ddl_dev_handle *h);

}  // namespace ztsim
