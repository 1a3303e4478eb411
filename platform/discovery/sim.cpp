// Device table, enclosure map data and captured messages of the stand-in.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "sim_state.h"
#include "ztsim.h"

namespace ztsim {

// A function-local static is built on first use, so every source file reaches the same state
// whatever the order of static initialization.
State &state() {
    static State s;
    return s;
}

Device *device_of(const ddl_dev_handle *h) {
    // Matches by the address of the handle inside each device. Devices sit behind unique_ptr, so
    // these addresses stay fixed as the vector grows.
    for (auto &d : state().devices)
        if (&d->handle == h) return d.get();
    return nullptr;
}

}  // namespace ztsim

using ztsim::state;

static ztsim::Device *dev_at(int i) {
    auto &v = state().devices;
    return i >= 0 && size_t(i) < v.size() ? v[i].get() : nullptr;
}

extern "C" {

void ztsim_reset(void) {
    auto &s = state();
    // Dropping devices invalidates every ddl_device pointer and handle given out. nv_live is left
    // as it is, so objects still allocated keep counting.
    s.devices.clear();
    s.enclosures.clear();
    s.messages.clear();
    s.nv_fail_at = 0;
    s.nv_calls = 0;
}

int ztsim_add_device(const char *name) {
    // The name must fit with its terminator, so the strcpy cannot overrun.
    if (!name || strlen(name) >= sizeof(ddl_device::name)) return -1;
    auto d = std::make_unique<ztsim::Device>();
    strcpy(d->dev.name, name);
    // The record points at this device's own inquiry array and handle, so later ztsim_set_inquiry
    // and ztsim_set_devno calls show through the ddl_device.
    d->dev.inquiry = d->inquiry;
    d->dev.handle = &d->handle;
    d->handle.word[DDL_HANDLE_DEVNO_WORD] = 0xffffffffu;
    state().devices.push_back(std::move(d));
    // Devices are never removed one by one, so an index stays valid until the next reset.
    return int(state().devices.size()) - 1;
}

int ztsim_device_count(void) { return int(state().devices.size()); }

ddl_device *ztsim_device(int index) {
    auto *d = dev_at(index);
    return d ? &d->dev : nullptr;
}

int ztsim_find_device(const char *name) {
    auto &v = state().devices;
    // With duplicate names, the device added first wins.
    for (size_t i = 0; i < v.size(); i++)
        if (strcmp(v[i]->dev.name, name) == 0) return int(i);
    return -1;
}

int ztsim_set_inquiry(int index, size_t offset, const void *bytes, size_t n) {
    auto *d = dev_at(index);
    // offset is checked before the subtraction so the subtraction cannot wrap; with
    // DDL_INQUIRY_LEN as offset and n as 0, the call passes as an empty write.
    if (!d || offset > DDL_INQUIRY_LEN || n > DDL_INQUIRY_LEN - offset) return -1;
    if (n) memcpy(d->inquiry + offset, bytes, n);  // an empty run may come with no buffer
    return 0;
}

int ztsim_set_devno(int index, uint32_t devno) {
    auto *d = dev_at(index);
    if (!d) return -1;
    d->handle.word[DDL_HANDLE_DEVNO_WORD] = devno;
    return 0;
}

int ztsim_set_page(int index, int code, const void *data, size_t n) {
    auto *d = dev_at(index);
    // Capped at 255 because the served header keeps the length in one byte.
    if (!d || n > 255) return -1;
    ztsim::Page p;
    auto *b = static_cast<const unsigned char *>(data);
    p.bytes.assign(b, b + n);
    // Assigning replaces any earlier page with that code, whether built, raw or an error page.
    d->pages[code] = std::move(p);
    return 0;
}

int ztsim_set_page_raw(int index, int code, const void *bytes, size_t n) {
    auto *d = dev_at(index);
    // No size check here: the served length comes from byte 3, not from n.
    if (!d) return -1;
    ztsim::Page p;
    p.raw = true;
    auto *b = static_cast<const unsigned char *>(bytes);
    p.bytes.assign(b, b + n);
    d->pages[code] = std::move(p);
    return 0;
}

int ztsim_set_page_error(int index, int code, int err) {
    auto *d = dev_at(index);
    // err must be positive because 0 in a page means no error.
    if (!d || err <= 0) return -1;
    ztsim::Page p;
    p.err = err;
    d->pages[code] = std::move(p);
    return 0;
}

int ztsim_set_physpath(int index, const char *path) {
    auto *d = dev_at(index);
    if (!d || !path) return -1;
    d->has_physpath = true;
    d->physpath = path;
    // Setting a path clears an earlier injected error.
    d->physpath_err = 0;
    return 0;
}

int ztsim_set_physpath_error(int index, int err) {
    auto *d = dev_at(index);
    if (!d || err <= 0) return -1;
    d->has_physpath = false;
    d->physpath_err = err;
    return 0;
}

int ztsim_add_enclosure(const char *wwn) {
    // The WWN must be under 36 bytes; enclosures, like their disks, keep the order in which they
    // were added.
    if (!wwn || strlen(wwn) >= 36) return -1;
    state().enclosures.push_back({wwn, {}});
    return int(state().enclosures.size()) - 1;
}

int ztsim_add_enclosure_disk(int e, const char *wwn, uint32_t devno) {
    auto &v = state().enclosures;
    if (e < 0 || size_t(e) >= v.size() || !wwn || strlen(wwn) >= 36) return -1;
    v[e].disks.push_back({wwn, devno});
    return 0;
}

int ztsim_enclosure_count(void) { return int(state().enclosures.size()); }

static const ztsim::Enclosure *encl(int e) {
    auto &v = state().enclosures;
    return e >= 0 && size_t(e) < v.size() ? &v[e] : nullptr;
}

const char *ztsim_enclosure_wwn(int e) { return encl(e) ? encl(e)->wwn.c_str() : nullptr; }

int ztsim_enclosure_disk_count(int e) { return encl(e) ? int(encl(e)->disks.size()) : -1; }

static const ztsim::Disk *disk(int e, int i) {
    auto *en = encl(e);
    return en && i >= 0 && size_t(i) < en->disks.size() ? &en->disks[i] : nullptr;
}

const char *ztsim_enclosure_disk_wwn(int e, int i) { return disk(e, i) ? disk(e, i)->wwn.c_str() : nullptr; }

// An out-of-range enclosure or disk gives 0xffffffff.
uint32_t ztsim_enclosure_disk_devno(int e, int i) { return disk(e, i) ? disk(e, i)->devno : 0xffffffffu; }

int ztsim_msg_count(void) { return int(state().messages.size()); }

const char *ztsim_msg(int i, int *call, int *flag, int *num) {
    auto &v = state().messages;
    if (i < 0 || size_t(i) >= v.size()) return nullptr;
    // Each out pointer may be null to skip that field.
    if (call) *call = v[i].call;
    if (flag) *flag = v[i].flag;
    if (num) *num = v[i].num;
    return v[i].text.c_str();
}

void ztsim_msg_clear(void) { state().messages.clear(); }

}  // extern "C"

static void capture(int call, int flag, int num, const char *fmt, va_list ap) {
    va_list ap2;
    // The measuring pass consumes its va_list, so it works on a copy and ap stays fresh for the
    // real pass.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    std::string text;
    if (n > 0) {
        // One extra byte holds vsnprintf's terminator, and the string is then cut back to n.
        text.resize(size_t(n) + 1);
        vsnprintf(&text[0], text.size(), fmt, ap);
        text.resize(size_t(n));
    }
    // A message with empty or unformattable text is still recorded, with empty text.
    state().messages.push_back({call, flag, num, std::move(text)});
}

extern "C" void ddlmsg(int flag, int num, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The call kind is the only thing that separates ddlmsg from msg in the capture.
    capture(ZTSIM_CALL_DDLMSG, flag, num, fmt, ap);
    va_end(ap);
}

extern "C" void msg(int flag, int num, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    capture(ZTSIM_CALL_MSG, flag, num, fmt, ap);
    va_end(ap);
}
