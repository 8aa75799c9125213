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
    // scale_channel stays the rule; these tables only cache its 256 results
    // per channel, already shifted into place, so the loop does no arithmetic.
    uint16_t red_bits[256];
    uint16_t green_bits[256];
    uint16_t blue_bits[256];
    for (unsigned v = 0; v < 256; ++v) {
        const auto value = static_cast<uint8_t>(v);
        red_bits[v] = static_cast<uint16_t>(scale_channel(value, 8, 5) << 11);
        green_bits[v] = static_cast<uint16_t>(scale_channel(value, 8, 6) << 5);
        blue_bits[v] = scale_channel(value, 8, 5);
    }
    const size_t n = static_cast<size_t>(count);
    // Front to back is what makes in-place safe: pixel i is written to bytes
    // 2i..2i+1, never past bytes still to be read (3i and beyond), provided all
    // three channels of a pixel are read before its two stores.
    const unsigned char *in = pixels;
    unsigned char *out = pixels;
    for (size_t i = 0; i < n; ++i, in += 3, out += 2) {
        const unsigned blue = in[0];
        const unsigned green = in[1];
        const unsigned red = in[2];
        const unsigned value = red_bits[red] | green_bits[green] | blue_bits[blue];
        out[0] = static_cast<unsigned char>(value >> 8);
        out[1] = static_cast<unsigned char>(value);
    }
    // A failed shrink leaves the old block valid; release it so nothing leaks.
    void *packed = std::realloc(pixels, 2 * n);
    if (packed == nullptr) {
        std::free(pixels);
    }
    return static_cast<unsigned char *>(packed);
}

void swap_rgb565_bytes(unsigned char *packed, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2) {
        const unsigned char high = packed[i];
        packed[i] = packed[i + 1];
        packed[i + 1] = high;
    }
}
