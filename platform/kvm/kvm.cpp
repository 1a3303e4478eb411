// Kernel memory access over a saved image: the dump's segment table and the
// reads through it. Symbol lookup is in kvm_nlist.cpp.
#include "kvm.h"
#include "kvm_dump.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "volfile.h"

struct kvm {
    unsigned char *base;  // the dump image
    size_t size;
    bool mapped;          // base is a mapping (else malloc'd)
    ztkvm_seg *segs;      // decoded and checked segment table
    uint32_t nsegs;
    char *namelist;       // symbol file, or null
};

static uint32_t get_be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static uint64_t get_be64(const unsigned char *p) {
    return (uint64_t)get_be32(p) << 32 | get_be32(p + 4);
}

// Decodes and checks the header and segment table of an image; every check
// is against the image's own size, so nothing later reads outside it.
static bool parse_image(kvm_t *kd) {
    if (kd->size < ZTKVM_HDR_SIZE || memcmp(kd->base, ZTKVM_MAGIC, ZTKVM_MAGIC_LEN) != 0)
        return false;
    if (get_be32(kd->base + ZTKVM_OFF_VERSION) != ZTKVM_VERSION) return false;
    uint32_t n = get_be32(kd->base + ZTKVM_OFF_NSEGS);
    if (n > (kd->size - ZTKVM_HDR_SIZE) / ZTKVM_SEG_SIZE) return false;
    kd->segs = (ztkvm_seg *)calloc(n ? n : 1, sizeof(ztkvm_seg));
    if (!kd->segs) return false;
    for (uint32_t i = 0; i < n; i++) {
        const unsigned char *e = kd->base + ZTKVM_HDR_SIZE + (size_t)i * ZTKVM_SEG_SIZE;
        ztkvm_seg s = {get_be64(e), get_be64(e + 8), get_be64(e + 16)};
        if (s.off > kd->size || s.len > kd->size - s.off) return false;
        if (s.len != 0 && s.addr > UINT64_MAX - (s.len - 1)) return false;
        kd->segs[i] = s;
    }
    kd->nsegs = n;
    return true;
}

static void release(kvm_t *kd) {
    if (kd->mapped)
        munmap(kd->base, kd->size);
    else
        free(kd->base);
    free(kd->segs);
    free(kd->namelist);
    free(kd);
}

static kvm_t *finish_open(kvm_t *kd, const char *namelist) {
    if (namelist && !(kd->namelist = strdup(namelist))) {
        release(kd);
        errno = ENOMEM;
        return nullptr;
    }
    if (!parse_image(kd)) {
        release(kd);
        errno = EINVAL;
        return nullptr;
    }
    return kd;
}

extern "C" kvm_t *kvm_open(const char *namelist, const char *corefile, const char *swapfile,
                           int flag, const char *errstr) {
    if (!corefile || (flag & O_ACCMODE) != O_RDONLY) {
        errno = EINVAL;
        return nullptr;
    }
    // Only a regular file is mapped; anything else is refused unopened as
    // EINVAL (a FIFO would block the caller).
    int fd = vol_open_kind(corefile, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (fd < 0) {
        if (errno == EISDIR) errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < (off_t)ZTKVM_HDR_SIZE) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    void *m = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return nullptr;
    kvm_t *kd = (kvm_t *)calloc(1, sizeof(kvm_t));
    if (!kd) {
        munmap(m, (size_t)st.st_size);
        errno = ENOMEM;
        return nullptr;
    }
    kd->base = (unsigned char *)m;
    kd->size = (size_t)st.st_size;
    kd->mapped = true;
    return finish_open(kd, namelist);
}

extern "C" kvm_t *ztkvm_open_image(const void *data, size_t size, const char *namelist) {
    kvm_t *kd = (kvm_t *)calloc(1, sizeof(kvm_t));
    if (!kd) return nullptr;
    kd->base = (unsigned char *)malloc(size ? size : 1);
    if (!kd->base) {
        free(kd);
        errno = ENOMEM;
        return nullptr;
    }
    if (size) memcpy(kd->base, data, size);
    kd->size = size;
    return finish_open(kd, namelist);
}

extern "C" int kvm_close(kvm_t *kd) {
    if (!kd) return -1;
    release(kd);
    return 0;
}

// The segment holding addr, or null. The first listed wins where segments
// overlap.
static const ztkvm_seg *find_seg(const kvm_t *kd, uint64_t addr) {
    for (uint32_t i = 0; i < kd->nsegs; i++) {
        const ztkvm_seg *s = &kd->segs[i];
        if (s->len != 0 && addr >= s->addr && addr - s->addr < s->len) return s;
    }
    return nullptr;
}

extern "C" ssize_t kvm_read(kvm_t *kd, uintptr_t addr, void *buf, size_t nbytes) {
    if (!kd || (!buf && nbytes)) {
        errno = EINVAL;
        return -1;
    }
    if (nbytes > (size_t)SSIZE_MAX) nbytes = SSIZE_MAX;
    size_t done = 0;
    uint64_t at = addr;
    while (done < nbytes) {
        const ztkvm_seg *s = find_seg(kd, at);
        if (!s) break;
        uint64_t in = at - s->addr;
        uint64_t avail = s->len - in;
        size_t n = nbytes - done;
        if (avail < n) n = (size_t)avail;
        memcpy((unsigned char *)buf + done, kd->base + s->off + in, n);
        done += n;
        if (done < nbytes && n == avail && s->addr + s->len - 1 == UINT64_MAX) break;
        at += n;
    }
    if (done == 0 && nbytes != 0) {
        errno = EFAULT;
        return -1;
    }
    return (ssize_t)done;
}

extern "C" const char *ztkvm_namelist(const kvm_t *kd) { return kd ? kd->namelist : nullptr; }
