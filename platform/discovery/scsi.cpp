// SCSI services of the stand-in: VPD pages, inquiry text copying, device
// numbers and physical paths, all served from the device table.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "sim_state.h"
#include "ztsim.h"

extern "C" {

int do_inquiry(ddl_dev_handle *handle, int evpd, int page_code, int unused, int *word,
               unsigned char **page) {
    // word is cleared before any check, so it reads 0 on every failure as well.
    if (word) *word = 0;
    ztsim::Device *d = ztsim::device_of(handle);
    // A handle that is not one of the table's devices gives ENODEV.
    if (!d) return ENODEV;
    if (evpd != 1 || !page) return EINVAL;
    auto it = d->pages.find(page_code);
    // A page the device does not have is refused like any failed command.
    if (it == d->pages.end()) return EIO;
    const ztsim::Page &p = it->second;
    // A page set by ztsim_set_page_error fails with its own error number.
    if (p.err) return p.err;
    // Exactly 4 + the page length, so a read past the page is caught.
    size_t len;
    // A raw page serves 4 plus its byte 3, whatever bytes were given. Bytes 0,1,0,2,A,B,C give 6
    // bytes with C dropped; bytes 0,1,0,10 give 14, with ten zeros after the header; fewer than
    // four bytes serve a bare zero header.
    if (p.raw)
        len = 4 + (p.bytes.size() > 3 ? p.bytes[3] : 0);
    else
        len = 4 + p.bytes.size();
    // The caller owns the returned buffer and releases it with free.
    auto *buf = static_cast<unsigned char *>(malloc(len));
    if (!buf) return ENOMEM;
    memset(buf, 0, len);
    if (p.raw) {
        if (!p.bytes.empty()) memcpy(buf, p.bytes.data(), p.bytes.size() < len ? p.bytes.size() : len);
    } else {
        // A built header holds the page code in byte 1 and the length in byte 3, with bytes 0 and
        // 2 left zero; the length fits because ztsim_set_page caps it at 255.
        buf[1] = (unsigned char)page_code;
        buf[3] = (unsigned char)p.bytes.size();
        if (!p.bytes.empty()) memcpy(buf + 4, p.bytes.data(), p.bytes.size());
    }
    *page = buf;
    return 0;
}

int bascii_copy(char *dst, const unsigned char *src, int len, int dstsize) {
    if (!dst || dstsize <= 0) return -1;
    // dst is emptied before the source is checked, so it holds an empty string after every later
    // failure.
    dst[0] = '\0';
    if (!src || len <= 0) return -1;
    int n = 0;
    while (n < len && src[n] != '\0') {
        if (src[n] < 0x20 || src[n] > 0x7e) return -1;
        n++;
    }
    // Empty text fails, and n must leave room for the terminator: "ABC" fits into 4 bytes but
    // fails for 3.
    if (n == 0 || n >= dstsize) return -1;
    memcpy(dst, src, size_t(n));
    dst[n] = '\0';
    return 0;
}

int strcpy_nb(const unsigned char *src, char *dst, int dstsize) {
    if (!dst || dstsize <= 0) return 0;
    int n = 0;
    if (src) {
        // The limit counts source bytes, not copied ones: "A B C" into 4 bytes examines A, a space
        // and B, yields "AB" and returns 2.
        for (int i = 0; i < dstsize - 1 && src[i] != '\0'; i++)
            if (src[i] != ' ') dst[n++] = char(src[i]);
    }
    dst[n] = '\0';
    return n;
}

int find_device_number(const ddl_device *dev) {
    if (!dev || !dev->handle) return -1;
    // Reads the word straight from the handle with no table lookup; the default set by
    // ztsim_add_device converts to -1.
    return int(dev->handle->word[DDL_HANDLE_DEVNO_WORD]);
}

int find_physical_path(const ddl_device *dev, char *buf) {
    ztsim::Device *d = dev ? ztsim::device_of(dev->handle) : nullptr;
    if (!d || !buf) {
        errno = ENODEV;
        return -1;
    }
    if (!d->has_physpath) {
        // With no path, an error set by ztsim_set_physpath_error is reported; otherwise the error
        // is ENOENT.
        errno = d->physpath_err ? d->physpath_err : ENOENT;
        return -1;
    }
    // Paths of 1024 bytes or more are refused, so the copy below, terminator included, never
    // writes more than 1024 bytes.
    if (d->physpath.size() >= 1024) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(buf, d->physpath.c_str(), d->physpath.size() + 1);
    return int(d->physpath.size());
}

}  // extern "C"
