#include "pack/pack.h"

#include <cstdlib>

uint8_t scale_channel(uint8_t value, uint8_t src_bits, uint8_t dst_bits) {
    if (src_bits < 1 || src_bits > 8 || dst_bits < 1 || dst_bits > 8) {
        return 0;
    }
    const double divisor = static_cast<double>((1u << src_bits) - 1u);
    const double multiplier = static_cast<double>((1u << dst_bits) - 1u);
    // The quotient is rounded to single precision on purpose: that rounding
    // makes 85 and 170 land just above 21 and 42 at 6 bits. The product is
    // exact in double, so the truncation sees the true value.
    const float quotient = static_cast<float>(value / divisor);
    const double product = static_cast<double>(quotient) * multiplier;
    return static_cast<uint8_t>(product);
}

unsigned char *pack_rgb565(int32_t width, int32_t height, unsigned char *pixels) {
    const int64_t count = static_cast<int64_t>(width) * height;
    if (count <= 0 || count > INT32_MAX) {
        std::free(pixels);
        return nullptr;
    }
    const size_t n = static_cast<size_t>(count);
    // Front to back is what makes in-place safe: pixel i is written to bytes
    // 2i..2i+1, never past bytes still to be read (3i and beyond), provided all
    // three channels of a pixel are read before its two stores.
    for (size_t i = 0; i < n; ++i) {
        const unsigned char blue = pixels[3 * i];
        const unsigned char green = pixels[3 * i + 1];
        const unsigned char red = pixels[3 * i + 2];
        const unsigned value = static_cast<unsigned>(scale_channel(red, 8, 5)) << 11 |
                               static_cast<unsigned>(scale_channel(green, 8, 6)) << 5 |
                               scale_channel(blue, 8, 5);
        pixels[2 * i] = static_cast<unsigned char>(value >> 8);
        pixels[2 * i + 1] = static_cast<unsigned char>(value & 0xFFu);
    }
    // A failed shrink leaves the old block valid; release it so nothing leaks.
    void *packed = std::realloc(pixels, 2 * n);
    if (packed == nullptr) {
        std::free(pixels);
    }
    return static_cast<unsigned char *>(packed);
}
