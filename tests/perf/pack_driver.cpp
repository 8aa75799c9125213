// Packs a fixed picture of 1 Mi pixels once, for the instruction-count check:
// run under callgrind, collecting only inside pack_rgb565.
#include "common/buffer.h"
#include "pack/pack.h"

#include <cstdlib>

int main() {
    constexpr int32_t kWidth = 1024;
    constexpr int32_t kHeight = 1024;
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    auto *pixels = static_cast<unsigned char *>(alloc_or_exit(bytes));
    uint32_t state = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        state = state * 1103515245u + 12345u;  // every channel value, no pattern
        pixels[i] = static_cast<unsigned char>(state >> 24);
    }
    unsigned char *packed = pack_rgb565(kWidth, kHeight, pixels);
    const int status = packed != nullptr ? 0 : 1;
    std::free(packed);
    return status;
}
