#include "common/buffer.h"
#include "common/platform.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kLargeBlockMin = size_t{8} << 20;

}  // namespace

void *alloc_or_exit(size_t size) {
    // malloc(0) may legally return null; ask for one byte so an empty image
    // still gets a real block.
    void *block = size >= kLargeBlockMin ? alloc_large(size) : std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        std::printf("Failed to allocate memory; aborting.\n");
        std::exit(2);
    }
    return block;
}
