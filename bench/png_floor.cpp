// The floor for pixfold's PNG path: the least any converter built on libpng
// must spend. It decodes the whole image into one buffer the way pixfold does
// (one block of width * height * 3 bytes plus a row-pointer array, both from
// pixfold's alloc_or_exit, the same input buffering, interlace
// handling on) and then stops: no conversion, no output file. Whatever
// pixfold spends above this is its own.
//
// Usage: png_floor IN.png

#include "common/buffer.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: png_floor IN.png\n");
        return 1;
    }
    FILE *file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        std::fprintf(stderr, "libpng could not start\n");
        return 1;
    }
    // Set once the blocks exist, so an error jump can release them.
    unsigned char *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return 1;
    }
    // The same 64 KiB stdio buffer pixfold reads through.
    static char buffer[1 << 16];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The buffer holds three bytes a pixel, so only 8-bit RGB fits it.
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) {
        std::fprintf(stderr, "%s: not an 8-bit RGB PNG\n", argv[1]);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return 1;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t row_bytes = static_cast<size_t>(width) * 3;
    pixels = static_cast<unsigned char *>(alloc_or_exit(row_bytes * height));
    rows = static_cast<png_bytep *>(alloc_or_exit(height * sizeof(png_bytep)));
    for (size_t i = 0; i < height; ++i) {
        rows[i] = pixels + i * row_bytes;
    }
    png_read_image(png, rows);

    std::free(rows);
    std::free(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return 0;
}
