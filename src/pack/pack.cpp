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

uint8_t reduce_channel(uint8_t value, uint8_t bits, ColorRule rule) {
    return rule == kColorShift ? static_cast<uint8_t>(value >> (8 - bits)) : scale_channel(value, 8, bits);
}

uint8_t expand_channel(uint8_t level, uint8_t bits, ColorRule rule) {
    if (rule == kColorShift) {
        return static_cast<uint8_t>(level << (8 - bits) | level >> (2 * bits - 8));
    }
    // The smallest value the rule takes to level, found through the rule
    // itself, so that the two cannot drift apart.
    unsigned value = 0;
    while (value < 255 && reduce_channel(static_cast<uint8_t>(value), bits, rule) < level) {
        ++value;
    }
    return static_cast<uint8_t>(value);
}

void unpack_rgb565(const unsigned char *packed, size_t count, bool little_endian, ColorRule rule, unsigned char *rgb) {
    uint8_t five[32];
    uint8_t six[64];
    for (unsigned level = 0; level < 64; ++level) {
        six[level] = expand_channel(static_cast<uint8_t>(level), 6, rule);
        if (level < 32) {
            five[level] = expand_channel(static_cast<uint8_t>(level), 5, rule);
        }
    }
    const unsigned high = little_endian ? 1 : 0;
    for (size_t i = 0; i < count; ++i, packed += 2, rgb += 3) {
        const unsigned word = static_cast<unsigned>(packed[high]) << 8 | packed[1 - high];
        rgb[0] = five[word >> 11];
        rgb[1] = six[(word >> 5) & 63];
        rgb[2] = five[word & 31];
    }
}

unsigned char *pack_rgb565(int32_t width, int32_t height, unsigned char *pixels, ColorRule rule) {
    const int64_t count = static_cast<int64_t>(width) * height;
    if (count <= 0 || count > INT32_MAX) {
        std::free(pixels);
        return nullptr;
    }
    // reduce_channel stays the rule; these tables only cache its 256 results
    // per channel, already shifted into place, so the loop does no arithmetic.
    uint16_t red_bits[256];
    uint16_t green_bits[256];
    uint16_t blue_bits[256];
    for (unsigned v = 0; v < 256; ++v) {
        const auto value = static_cast<uint8_t>(v);
        red_bits[v] = static_cast<uint16_t>(reduce_channel(value, 5, rule) << 11);
        green_bits[v] = static_cast<uint16_t>(reduce_channel(value, 6, rule) << 5);
        blue_bits[v] = reduce_channel(value, 5, rule);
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

unsigned char *pack_rgb565(int32_t width, int32_t height, unsigned char *pixels) {
    return pack_rgb565(width, height, pixels, kColorScale);
}
