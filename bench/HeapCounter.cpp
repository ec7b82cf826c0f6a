// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Counts heap bytes by standing in for malloc, calloc, realloc and free of this binary and
// handing each call to glibc's own implementation. operator new and Qt's containers both end up
// here, so every parser is measured the same way. Allocations through other entry points
// (posix_memalign, aligned_alloc) are not counted; none of the measured code uses them.
// Anonymous memory mapped directly (mmap, as TdJSON does for a large tree) counts too, with its
// whole mapped size: glibc's own mappings for large blocks do not pass here, they are counted as
// the malloc calls they serve.
#include "HeapCounter.h"

#include <atomic>
#include <malloc.h>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};

void Added(void *p) {
    if (!p)
        return;
    const std::size_t now =
        gInUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Removed(void *p) {
    if (!p)
        return;
    const std::size_t size = malloc_usable_size(p);
    std::size_t cur = gInUse.load(std::memory_order_relaxed);
    // Blocks from uncounted entry points must not wrap the counter around.
    while (!gInUse.compare_exchange_weak(cur, cur >= size ? cur - size : 0,
                                         std::memory_order_relaxed)) {
    }
}

// Anonymous mappings counted, so that unmapping them (or a part) takes back what was added.
struct TRange {
    uintptr_t start;
    uintptr_t end;
};
constexpr int Ranges = 4096;
TRange gRanges[Ranges];
std::atomic_flag gRangesLock = ATOMIC_FLAG_INIT;

void AddBytes(std::size_t n) {
    const std::size_t now = gInUse.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Mapped(void *p, size_t len) {
    while (gRangesLock.test_and_set(std::memory_order_acquire)) {
    }
    for (TRange &r : gRanges)
        if (r.start == r.end) {
            r = TRange{uintptr_t(p), uintptr_t(p) + len};
            AddBytes(len);
            break;
        }
    gRangesLock.clear(std::memory_order_release);
}

void Unmapped(void *p, size_t len) {
    const uintptr_t from = uintptr_t(p), to = uintptr_t(p) + len;
    while (gRangesLock.test_and_set(std::memory_order_acquire)) {
    }
    for (TRange &r : gRanges) {
        if (r.start == r.end || r.end <= from || to <= r.start)
            continue;
        const uintptr_t lo = r.start > from ? r.start : from;
        const uintptr_t hi = r.end < to ? r.end : to;
        gInUse.fetch_sub(hi - lo, std::memory_order_relaxed);
        if (lo == r.start)
            r.start = hi; // the head, or all of it
        else if (hi == r.end)
            r.end = lo; // the tail
        else
            r.end = lo; // a hole: what lies behind it stays counted (never done here)
    }
    gRangesLock.clear(std::memory_order_release);
}

} // namespace

extern "C" {

void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset) {
    void *p = reinterpret_cast<void *>(syscall(SYS_mmap, addr, len, prot, flags, fd, offset));
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS))
        Mapped(p, len);
    return p;
}

int munmap(void *addr, size_t len) {
    const int r = int(syscall(SYS_munmap, addr, len));
    if (r == 0)
        Unmapped(addr, len);
    return r;
}

void *malloc(size_t size) {
    void *p = __libc_malloc(size);
    Added(p);
    return p;
}

void *calloc(size_t n, size_t size) {
    void *p = __libc_calloc(n, size);
    Added(p);
    return p;
}

void *realloc(void *old, size_t size) {
    Removed(old);
    void *p = __libc_realloc(old, size);
    // A failed realloc leaves the old block in place.
    Added(p ? p : (size ? old : nullptr));
    return p;
}

void free(void *p) {
    Removed(p);
    __libc_free(p);
}

} // extern "C"

namespace heap {
std::size_t InUse() {
    return gInUse.load(std::memory_order_relaxed);
}
std::size_t Peak() {
    return gPeak.load(std::memory_order_relaxed);
}
void ResetPeak() {
    gPeak.store(InUse(), std::memory_order_relaxed);
}
} // namespace heap
