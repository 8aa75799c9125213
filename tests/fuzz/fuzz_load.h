#pragma once

#include <cstddef>
#include <cstdint>

// Writes the bytes to a scratch file and loads it as a run of pixfold would.
void run_load_path(const uint8_t *data, size_t size);

// The pixel count the header of a PNG or BMP declares (0 for anything else).
uint64_t declared_pixels(const uint8_t *data, size_t size);
