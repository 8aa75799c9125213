// RGB565 packing: fixes the output format (raw 16-bit values, high byte first).
#pragma once

#include <cstddef>
#include <cstdint>

// Scales value from src_bits to dst_bits by truncation:
// floor(value * (2^dst - 1) / (2^src - 1)). Widths outside 1..8 give 0.
uint8_t scale_channel(uint8_t value, uint8_t src_bits, uint8_t dst_bits);

// Converts the pixel buffer in place to the packed buffer and shrinks the block
// to 2 * width * height bytes. Takes ownership of pixels. Returns the (possibly
// moved) block, or null when the image has no pixels or the shrink fails; the
// block is released in both cases.
unsigned char *pack_rgb565(int32_t width, int32_t height, unsigned char *pixels);

// Swaps the two bytes of every pixel of a packed buffer of size bytes in
// place: low byte first, so that each pixel reads as a uint16_t on a
// little-endian CPU. For the embedding step's LITTLE_ENDIAN arrays.
void swap_rgb565_bytes(unsigned char *packed, size_t size);
