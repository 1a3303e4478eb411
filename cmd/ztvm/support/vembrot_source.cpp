// Where the ring comes from: the zone test, the program file's ELF class and
// the post-mortem reads through kernel memory access.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "vembrot.h"
#include "volfile.h"

int vembrt_command_supported(void) {
    struct utsname u;
    if (uname(&u) == 0 && strcmp(u.release, "5.10") < 0) return 1;
    // From that release on, only the global zone has the config device.
    int fd = vol_open_kind("/dev/zt/config", O_RDONLY | O_CLOEXEC, S_IFCHR);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

int is_objfile_64bit(const char *path) {
    if (elf_version(EV_CURRENT) == EV_NONE) return -1;
    // A bare program name is looked up in the working directory, where
    // anything may lie: only a regular file is read.
    int fd = vol_open_kind(path, O_RDONLY | O_CLOEXEC, S_IFREG);
    if (fd < 0) return -1;
    int result = -1;
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (elf) {
        int cls = gelf_getclass(elf);
        if (cls == ELFCLASS64)
            result = 1;
        else if (cls != ELFCLASSNONE)
            result = 0;
        elf_end(elf);
    }
    close(fd);
    return result;
}

void vembrt_symbols(struct nlist nl[VEMBRT_NSYMS + 1]) {
    static char trace[] = "vol_kmsg_trace";
    static char count[] = "vol_kmsg_trace_count";
    static char curr[] = "vol_kmsg_trace_curr";
    static char start[] = "vol_kmsg_trace_start";
    memset(nl, 0, sizeof(struct nlist) * (VEMBRT_NSYMS + 1));
    nl[VEMBRT_SYM_TRACE].n_name = trace;
    nl[VEMBRT_SYM_COUNT].n_name = count;
    nl[VEMBRT_SYM_CURR].n_name = curr;
    nl[VEMBRT_SYM_START].n_name = start;
}

// A 4-byte big-endian int of the kernel; false on a short read.
static bool read_int(kvm_t *kd, const struct nlist *sym, int32_t *out) {
    unsigned char b[4];
    if (kvm_read(kd, (uintptr_t)sym->n_value, b, sizeof b) < (ssize_t)sizeof b) return false;
    *out = (int32_t)((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]);
    return true;
}

vembrt_dump_status vembrt_dump_indices(kvm_t *kd, const struct nlist *nl, vembrt_ring *ring) {
    if (!read_int(kd, &nl[VEMBRT_SYM_COUNT], &ring->count)) return VEMBRT_DUMP_COUNT;
    if (!read_int(kd, &nl[VEMBRT_SYM_CURR], &ring->curr)) return VEMBRT_DUMP_CURR;
    if (!read_int(kd, &nl[VEMBRT_SYM_START], &ring->start)) return VEMBRT_DUMP_START;
    return VEMBRT_DUMP_OK;
}

size_t vembrt_dump_nrec(long count, const vembrt_ring *ring) {
    if (count <= 0 || ring->count <= 0) return 0;
    return (size_t)(count < ring->count ? count : ring->count);
}

vembrt_dump_status vembrt_dump_records(kvm_t *kd, const struct nlist *nl, unsigned char *buf,
                                       size_t nrec) {
    unsigned char p[8];
    if (kvm_read(kd, (uintptr_t)nl[VEMBRT_SYM_TRACE].n_value, p, sizeof p) < (ssize_t)sizeof p)
        return VEMBRT_DUMP_POINTER;
    uint64_t addr = 0;
    for (int i = 0; i < 8; i++) addr = addr << 8 | p[i];
    size_t want = nrec * VEMBRT_RECSIZE;
    if (want == 0) return VEMBRT_DUMP_OK;
    if (kvm_read(kd, (uintptr_t)addr, buf, want) < (ssize_t)want) return VEMBRT_DUMP_BUFFER;
    return VEMBRT_DUMP_OK;
}
