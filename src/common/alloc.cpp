#include "common/buffer.h"

#include <cstdio>
#include <cstdlib>

void *alloc_or_exit(size_t size) {
    // malloc(0) may legally return null; ask for one byte so an empty image
    // still gets a real block.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        std::printf("Failed to allocate memory; aborting.\n");
        std::exit(2);
    }
    return block;
}
