#pragma once

#include <cstddef>
#include <cstdint>

// Writes the bytes to a scratch file and loads it as a run of pixfold would.
void run_load_path(const uint8_t *data, size_t size);
