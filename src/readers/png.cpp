#include "common/buffer.h"
#include "readers/readers.h"

#include <png.h>

#include <cstdlib>

namespace {

// libpng may longjmp out of this function at any call into it, so it holds
// nothing with a destructor, and every block it obtains is recorded at once in
// the caller's slots (block, rows) so the caller can free it after a jump.
unsigned char *read_png_pixels(png_structp png, png_infop info, int32_t *width,
                               int32_t *height, unsigned char *volatile *block,
                               unsigned char **volatile *rows) {
    png_read_info(png, info);
    // libpng refuses sizes above 2^31 - 1, so both fit an int32_t.
    const png_uint_32 png_width = png_get_image_width(png, info);
    const png_uint_32 png_height = png_get_image_height(png, info);
    *width = static_cast<int32_t>(png_width);
    *height = static_cast<int32_t>(png_height);
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) {
        std::fprintf(stderr, "Unsupported PNG bit depth or color type, must be RGB-8\n");
        return nullptr;
    }
    // Everything downstream counts pixels in an int32_t.
    if (static_cast<uint64_t>(png_width) * png_height > INT32_MAX) {
        std::fprintf(stderr, "Image dimensions out of range\n");
        return nullptr;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t row_bytes = static_cast<size_t>(png_width) * 3;
    auto *pixels = static_cast<unsigned char *>(alloc_array_or_exit(row_bytes, png_height));
    *block = pixels;
    auto **row_pointers =
        static_cast<unsigned char **>(alloc_or_exit(png_height * sizeof(unsigned char *)));
    *rows = row_pointers;
    for (size_t i = 0; i < png_height; ++i) {
        row_pointers[i] = pixels + i * row_bytes;
    }
    png_read_image(png, row_pointers);
    std::free(row_pointers);
    *rows = nullptr;
    return pixels;
}

}  // namespace

unsigned char *read_png(FILE *stream, int32_t *width, int32_t *height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::fprintf(stderr, "Failed to allocate memory for image data.");
        return nullptr;
    }
    // libpng 1.6 downgrades a bad critical CRC, a short or overlong image
    // stream and similar faults to warnings; a damaged image must fail.
    png_set_benign_errors(png, 0);
    // The samples are used as stored, so no ancillary chunk can change the
    // result; skip them all unread (only their CRC is checked, and a bad one
    // only warns) rather than refuse an image over metadata such as an ICC
    // profile of another colour space. The -1 form leaves tRNS processed.
    static const png_byte kTrns[] = {'t', 'R', 'N', 'S', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTrns, 1);
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        std::fprintf(stderr, "Failed to allocate memory for image info struct.");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }

    // Written after setjmp and read after a jump back, hence volatile.
    unsigned char *volatile pixels = nullptr;
    unsigned char **volatile rows = nullptr;
    unsigned char *result = nullptr;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, stream);
        result = read_png_pixels(png, info, width, height, &pixels, &rows);
        if (result != nullptr) {
            // libpng delivers red, green, blue; the pixel buffer holds blue,
            // green, red.
            const size_t bytes = static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3;
            for (size_t i = 0; i < bytes; i += 3) {
                const unsigned char red = result[i];
                result[i] = result[i + 2];
                result[i + 2] = red;
            }
        }
    } else {
        // libpng has printed its error; drop what the decode had obtained.
        std::free(rows);
        std::free(pixels);
        result = nullptr;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
