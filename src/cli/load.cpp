#include "cli/load.h"

#include "pack/pack.h"
#include "readers/readers.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void print_usage() {
    std::fprintf(stderr, "Usage: pixfold in.bmp out.bin\n");
}

unsigned char *load_image(const char *path, int32_t *width, int32_t *height) {
    FILE *stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        std::printf("Unable to open image file: %s\n", std::strerror(errno));
        return nullptr;
    }
    // stdio's default 4 KiB buffer means a read system call every 4 KiB of a
    // multi-megabyte image; 64 KiB cuts that sixteenfold. The stream is closed
    // before this frame ends, and no longjmp leaves it.
    char buffer[1 << 16];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    unsigned char signature[8];
    const size_t got = std::fread(signature, 1, sizeof signature, stream);
    std::rewind(stream);
    // Anything that is not a PNG, short files included, is read as a BMP.
    unsigned char *pixels = got == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0
                                ? read_png(stream, width, height)
                                : read_bmp(stream, width, height);
    std::fclose(stream);
    if (pixels == nullptr) {
        return nullptr;
    }
    return pack_rgb565(*width, *height, pixels);
}
