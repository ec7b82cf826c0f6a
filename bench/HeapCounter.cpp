// Counts heap bytes by standing in for malloc, calloc, realloc and free of this binary and
// handing each call to glibc's own implementation. operator new and Qt's containers both end up
// here, so every parser is measured the same way. Allocations through other entry points
// (posix_memalign, aligned_alloc) are not counted; none of the measured code uses them.
#include "HeapCounter.h"

#include <atomic>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};

void added(void *p) {
    if (!p)
        return;
    const std::size_t now =
        gInUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void removed(void *p) {
    if (!p)
        return;
    const std::size_t size = malloc_usable_size(p);
    std::size_t cur = gInUse.load(std::memory_order_relaxed);
    // Blocks from uncounted entry points must not wrap the counter around.
    while (!gInUse.compare_exchange_weak(cur, cur >= size ? cur - size : 0,
                                         std::memory_order_relaxed)) {
    }
}

} // namespace

extern "C" {

void *malloc(size_t size) {
    void *p = __libc_malloc(size);
    added(p);
    return p;
}

void *calloc(size_t n, size_t size) {
    void *p = __libc_calloc(n, size);
    added(p);
    return p;
}

void *realloc(void *old, size_t size) {
    removed(old);
    void *p = __libc_realloc(old, size);
    // A failed realloc leaves the old block in place.
    added(p ? p : (size ? old : nullptr));
    return p;
}

void free(void *p) {
    removed(p);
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
