// Symbol lookup in the kernel's symbol file, through libelf.
#include <errno.h>
#include <gelf.h>
#include <libelf.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kvm.h"
#include "kvm_dump.h"
#include "volfile.h"

// Zeroes the result fields of each entry up to the terminator, which is a null or empty name, and
// reports how many entries come before it; an entry that is never found keeps these zeros.
static void clear_entries(struct nlist *nl, int *count) {
    int n = 0;
    for (struct nlist *p = nl; p->n_name && p->n_name[0]; p++, n++) {
        p->n_value = 0;
        p->n_scnum = 0;
        p->n_type = 0;
        p->n_sclass = 0;
        p->n_numaux = 0;
    }
    *count = n;
}

// Looks every still-missing entry up in one symbol table section; returns
// how many it found.
static int scan_symtab(Elf *elf, Elf_Scn *scn, const GElf_Shdr *sh, struct nlist *nl, int n,
                       bool *found) {
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data || sh->sh_entsize == 0) return 0;
    size_t nsyms = sh->sh_size / sh->sh_entsize;
    int hits = 0;
    // Index 0 of an ELF symbol table is the reserved null symbol, hence the start at 1; undefined
    // symbols are skipped so that a reference to a name is never taken as its definition.
    for (size_t i = 1; i < nsyms; i++) {
        GElf_Sym sym;
        if (!gelf_getsym(data, (int)i, &sym)) break;
        if (sym.st_shndx == SHN_UNDEF) continue;
        const char *name = elf_strptr(elf, sh->sh_link, sym.st_name);
        if (!name) continue;
        for (int k = 0; k < n; k++) {
            // found keeps a name matched in an earlier section from being overwritten or counted
            // twice.
            if (found[k] || strcmp(name, nl[k].n_name) != 0) continue;
            found[k] = true;
            nl[k].n_value = (long)sym.st_value;
            nl[k].n_scnum = (short)sym.st_shndx;
            nl[k].n_type = (unsigned short)GELF_ST_TYPE(sym.st_info);
            hits++;
        }
    }
    return hits;
}

extern "C" int kvm_nlist(kvm_t *kd, struct nlist *nl) {
    if (!kd || !nl) {
        errno = EINVAL;
        return -1;
    }
    int n;
    clear_entries(nl, &n);
    const char *path = ztkvm_namelist(kd);
    if (!path || elf_version(EV_CURRENT) == EV_NONE) return -1;
    int fd = vol_open_kind(path, O_RDONLY | O_CLOEXEC, S_IFREG);  // a FIFO would block
    if (fd < 0) return -1;
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf || elf_kind(elf) != ELF_K_ELF) {
        if (elf) elf_end(elf);
        close(fd);
        return -1;
    }
    bool found[64] = {};
    if (n > 64) n = 64;  // the tool asks for a handful; more stay "not found"
    int hits = 0;
    // The full table first; the dynamic one serves stripped files.
    const Elf64_Word kinds[2] = {SHT_SYMTAB, SHT_DYNSYM};
    // The dynamic table is scanned only when the full table gave no hit at all, so a file with any
    // match in its full table never consults it.
    for (int pass = 0; pass < 2 && hits == 0; pass++) {
        for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr sh;
            if (gelf_getshdr(scn, &sh) && sh.sh_type == kinds[pass])
                hits += scan_symtab(elf, scn, &sh, nl, n, found);
        }
    }
    elf_end(elf);
    close(fd);
    // Counts every entry, not only the first 64, so the result is the number left unresolved: with
    // 5 names asked and 3 found it returns 2.
    int missing = 0;
    for (struct nlist *p = nl; p->n_name && p->n_name[0]; p++) missing++;
    return missing - hits;
}
