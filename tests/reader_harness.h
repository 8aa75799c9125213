// Runs one reader on bytes held in a temporary file, the way the loader hands
// it a stream, and keeps what it printed on both streams.
#pragma once

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct ReaderResult {
    bool ok = false;
    Bytes pixels;
    int32_t width = -7;  // a value no reader stores, to see whether it stored one
    int32_t height = -7;
    std::string out;
    std::string err;
};

using Reader = unsigned char *(*)(FILE *, int32_t *, int32_t *);

inline ReaderResult run_reader(Reader reader, const Bytes &file) {
    FILE *stream = stream_of(file);
    ReaderResult r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    unsigned char *pixels = reader(stream, &r.width, &r.height);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    std::fclose(stream);
    r.ok = pixels != nullptr;
    if (pixels != nullptr) {
        r.pixels.assign(pixels, pixels + static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 3);
        std::free(pixels);
    }
    return r;
}
