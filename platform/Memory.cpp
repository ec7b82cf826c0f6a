// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Memory.h"

#include <QFile>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void ReturnFreedHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {

bool DebuggerAttached() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return true; // cannot tell: leave the pages alone
    // Files under /proc report size 0, so the loop ends on an empty read; a blank line would still
    // hold its newline.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return true;
}

bool MatchesStem(const char *path, const QStringList &stems) {
    const char *slash = std::strrchr(path, '/');
    const QByteArray name(slash ? slash + 1 : path);
    for (const QString &stem : stems) {
        const QByteArray s = stem.toUtf8();
        // The size test comes before the index: a name equal to the stem has no character after
        // it.
        if (name.startsWith(s) && name.size() > s.size() &&
            (name[s.size()] == '.' || name[s.size()] == '-'))
            return true;
    }
    return false;
}

struct TRelease {
    const QStringList *stems; // none: the executable, which has no name here
    uintptr_t page_size;
    std::size_t bytes = 0;
};

void Drop(uintptr_t begin, uintptr_t end, TRelease &r) {
    if (begin < end && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED) == 0)
        r.bytes += end - begin;
}

int ReleaseObject(dl_phdr_info *info, size_t, void *data) {
    auto *r = static_cast<TRelease *>(data);
    if (!info->dlpi_name)
        return 0;
    if (r->stems ? !*info->dlpi_name || !MatchesStem(info->dlpi_name, *r->stems)
                 : *info->dlpi_name != '\0')
        return 0;
    const uintptr_t phdrPage = uintptr_t(info->dlpi_phdr) & ~(r->page_size - 1);
    // The part made read-only after relocation was written once: it is the process's own.
    uintptr_t relroBegin = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            relroBegin = info->dlpi_addr + ph.p_vaddr;
            relroEnd = relroBegin + ph.p_memsz;
        }
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_filesz != ph.p_memsz)
            continue;
        // Whole pages inside the segment only.
        const uintptr_t begin =
            (info->dlpi_addr + ph.p_vaddr + r->page_size - 1) & ~(r->page_size - 1);
        const uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(r->page_size - 1);
        if (end <= begin || (relroBegin < end && begin < relroEnd))
            continue;
        // The program headers stay: every walk over the loaded objects reads them (this one, the
        // unwinder's), and the fault that brought one page back would bring its neighbours too.
        if (begin <= phdrPage && phdrPage < end) {
            Drop(begin, phdrPage, *r);
            Drop(phdrPage + r->page_size, end, *r);
        } else {
            Drop(begin, end, *r);
        }
    }
    return 0;
}

std::size_t Release(const QStringList *stems) {
    if (DebuggerAttached())
        return 0;
    TRelease r{stems, uintptr_t(sysconf(_SC_PAGESIZE))};
    dl_iterate_phdr(ReleaseObject, &r);
    return r.bytes;
}

} // namespace

std::size_t ReleaseLibraryCode(const QStringList &stems) {
    return stems.isEmpty() ? 0 : Release(&stems);
}

std::size_t ReleaseProgramCode() {
    return Release(nullptr);
}

} // namespace platform
