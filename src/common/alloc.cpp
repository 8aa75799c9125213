#include "common/buffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace {

#ifdef _WIN32
// Windows has no aligned block that realloc and free accept (_aligned_malloc
// needs its own pair), and its large pages need a privilege users lack; the
// plain heap it is.
void *alloc_large(size_t size) {
    return std::malloc(size);
}
#else
// Blocks this large are image buffers, filled once front to back. Backing them
// with 2 MiB pages instead of 4 KiB ones saves tens of thousands of page
// faults, which dominate the time to fill a fresh buffer.
constexpr size_t kHugePage = size_t{2} << 20;

void *alloc_large(size_t size) {
    void *block = nullptr;
    if (posix_memalign(&block, kHugePage, size) != 0) {
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    // Only whole huge pages inside the block: a huge page over the tail would
    // commit up to 2 MiB the image never uses. Where huge pages are not
    // available the advice fails and the block simply keeps small pages.
    (void)madvise(block, size / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return block;
}
#endif

constexpr size_t kLargeBlockMin = size_t{8} << 20;

[[noreturn]] void exit_out_of_memory() {
    std::printf("Failed to allocate memory; aborting.\n");
    std::exit(2);
}

}  // namespace

void *alloc_or_exit(size_t size) {
    // malloc(0) may legally return null; ask for one byte so an empty image
    // still gets a real block.
    void *block = size >= kLargeBlockMin ? alloc_large(size) : std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        exit_out_of_memory();
    }
    return block;
}

void *alloc_array_or_exit(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        exit_out_of_memory();
    }
    return alloc_or_exit(count * size);
}
