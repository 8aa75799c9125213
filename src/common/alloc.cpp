#include "common/buffer.h"
#include "common/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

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
