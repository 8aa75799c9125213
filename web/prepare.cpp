// pixfold-prepare: the web page's "8-bit RGB copy" of a picture that pixfold
// refuses for its kind. It writes the 24-bit PNG that ImageMagick's
//
//   convert IN -background '#RRGGBB' -alpha remove -alpha off PNG24:OUT
//   convert IN -alpha off PNG24:OUT                        (--drop-alpha)
//
// writes, pixel for pixel, so that a copy made here equals the one the
// README's commands make, and the command line gives the same bytes from it.
//
//   pixfold-prepare [--background RRGGBB | --drop-alpha] IN OUT
//       IN is a PNG of any kind, read with libpng's own transformations:
//       palette expanded, grey copied to red, green and blue, a tRNS chunk
//       made alpha, every sample widened to 16 bits.
//   pixfold-prepare [--background RRGGBB | --drop-alpha] --rgba WIDTH HEIGHT IN OUT
//       IN is WIDTH x HEIGHT pixels of 8-bit red, green, blue and alpha, rows
//       top to bottom: a picture the browser decoded (a JPEG, GIF, WebP or
//       BMP of another kind).
//
// The background defaults to white (FFFFFF). Then every sample is reduced
// to 8 bits as ImageMagick (Q16) does, which is neither of libpng's 16-to-8
// transformations, and alpha composited with ImageMagick's rounding, which
// is not png_set_background's: see composite() and docs/web.md.
//
// Status 0 with OUT written; 1 when IN is refused or damaged (libpng's line,
// or ours, on standard error) or OUT cannot be written; 2 when memory runs
// out (the converter's line).
#include "common/buffer.h"
#include "common/platform.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ImageMagick's 16-bit sample of an 8-bit one.
constexpr uint32_t widen(uint32_t v) { return v * 257; }

// ImageMagick's 8-bit sample of a 16-bit one: its depth reduction truncates
// v * 255 / 65535. (png_set_scale_16 rounds it and png_set_strip_16 keeps
// the high byte; each differs from this on half the values.)
constexpr uint8_t reduce(uint32_t v) { return static_cast<uint8_t>(v / 257); }

// Colour c over background b, both 16-bit, with 16-bit alpha a: ImageMagick
// computes (c * a + b * (65535 - a)) / 65535 in floating point and rounds it
// to 16 bits, half up. The quotient of integers is never exactly halfway
// (65535 is odd), so this integer form rounds every case the same way. Then
// the result is reduced to 8 bits. png_set_background rounds once, to 8 bits,
// and differs on about half of the 8-bit cases.
inline uint8_t composite(uint32_t c, uint32_t a, uint32_t b) {
    const uint64_t sum = static_cast<uint64_t>(c) * a + static_cast<uint64_t>(b) * (65535 - a);
    return reduce(static_cast<uint32_t>((2 * sum + 65535) / (2 * 65535)));
}

// One output row of 8-bit red, green, blue from width input pixels of
// channels samples (3 or 4), each 16-bit big-endian (sixteen) or 8-bit.
// background: three 16-bit samples, or null to drop alpha.
void make_row(const unsigned char *in, bool sixteen, int channels, size_t width,
              const uint32_t *background, unsigned char *out) {
    const size_t step = sixteen ? 2 : 1;
    for (size_t x = 0; x < width; ++x) {
        uint32_t sample[4] = {0, 0, 0, 65535};
        for (int c = 0; c < channels; ++c) {
            const unsigned char *s = in + (x * static_cast<size_t>(channels) + static_cast<size_t>(c)) * step;
            sample[c] = sixteen ? (static_cast<uint32_t>(s[0]) << 8 | s[1]) : widen(s[0]);
        }
        for (int c = 0; c < 3; ++c) {
            out[x * 3 + static_cast<size_t>(c)] =
                background != nullptr && channels == 4 ? composite(sample[c], sample[3], background[c])
                                                       : reduce(sample[c]);
        }
    }
}

// libpng's structures could not be had: the converter's line and status
// for memory running out.
[[noreturn]] void out_of_memory() {
    std::printf("Failed to allocate memory; aborting.\n");
    std::exit(2);
}

void start_output(png_structp out, png_infop out_info, FILE *file, png_uint_32 width, png_uint_32 height) {
    png_init_io(out, file);
    png_set_IHDR(out, out_info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out, out_info);
}

// Reads the PNG's header and sets libpng's transformations. Returns false
// when refused; else stores the samples a pixel then has (3, or 4 with
// alpha) and the number of interlace passes.
bool set_transformations(png_structp in, png_infop in_info, bool keep_alpha, int *channels, int *passes) {
    png_read_info(in, in_info);
    const png_uint_32 width = png_get_image_width(in, in_info);
    const png_uint_32 height = png_get_image_height(in, in_info);
    // pixfold counts pixels in an int32_t; a copy it would refuse is no use.
    if (static_cast<uint64_t>(width) * height > INT32_MAX) {
        std::fprintf(stderr, "Image dimensions out of range\n");
        return false;
    }
    const int colour = png_get_color_type(in, in_info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(in);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_expand_gray_1_2_4_to_8(in);
        png_set_gray_to_rgb(in);
    }
    if (keep_alpha) {
        if (png_get_valid(in, in_info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(in);
    } else {
        // The transparent pixels keep their own colours.
        png_set_strip_alpha(in);
    }
    // Every sample as ImageMagick holds it: 16 bits, 8-bit values times 257.
    png_set_expand_16(in);
    *passes = png_set_interlace_handling(in);
    png_read_update_info(in, in_info);
    *channels = png_get_channels(in, in_info);
    return true;
}

// Copies the PNG in to the 8-bit RGB PNG out. Returns the status.
int prepare_png(FILE *in_file, FILE *out_file, const char *out_name, const uint32_t *background) {
    unsigned char signature[8];
    if (std::fread(signature, 1, sizeof signature, in_file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        std::fprintf(stderr, "Not a PNG file\n");
        return 1;
    }
    png_structp in = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop in_info = in != nullptr ? png_create_info_struct(in) : nullptr;
    png_structp out = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop out_info = out != nullptr ? png_create_info_struct(out) : nullptr;
    if (in_info == nullptr || out_info == nullptr) out_of_memory();
    // As pixfold reads: a damaged image fails, and ancillary chunks are
    // skipped unread (ImageMagick too leaves the samples as stored), except
    // tRNS, which the -1 form leaves processed: here it is alpha.
    png_set_benign_errors(in, 0);
    png_set_keep_unknown_chunks(in, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_sig_bytes(in, sizeof signature);

    // Set before a jump and read after it, hence volatile.
    unsigned char *volatile pixels = nullptr;
    unsigned char *volatile output_row = nullptr;
    int volatile status = 1;
    if (setjmp(png_jmpbuf(out)) != 0) {
        // libpng has printed its line.
        std::fprintf(stderr, "Failed to write output file: %s\n", out_name);
    } else if (setjmp(png_jmpbuf(in)) != 0) {
        // libpng has printed its line: the input is damaged.
    } else {
        png_init_io(in, in_file);
        int channels = 0;
        int passes = 0;
        if (set_transformations(in, in_info, background != nullptr, &channels, &passes)) {
            const png_uint_32 width = png_get_image_width(in, in_info);
            const png_uint_32 height = png_get_image_height(in, in_info);
            const size_t row_bytes = png_get_rowbytes(in, in_info);
            // An interlaced image needs every row before any is complete;
            // otherwise one row at a time is enough.
            pixels = static_cast<unsigned char *>(alloc_array_or_exit(passes > 1 ? height : 1, row_bytes));
            output_row = static_cast<unsigned char *>(alloc_array_or_exit(width, 3));
            if (passes > 1) {
                for (int pass = 0; pass < passes; ++pass) {
                    for (png_uint_32 y = 0; y < height; ++y) png_read_row(in, pixels + y * row_bytes, nullptr);
                }
            }
            start_output(out, out_info, out_file, width, height);
            for (png_uint_32 y = 0; y < height; ++y) {
                unsigned char *row = pixels;
                if (passes > 1) {
                    row += y * row_bytes;
                } else {
                    png_read_row(in, row, nullptr);
                }
                make_row(row, true, channels, width, background, output_row);
                png_write_row(out, output_row);
            }
            png_read_end(in, nullptr);
            png_write_end(out, nullptr);
            status = 0;
        }
    }
    std::free(pixels);
    std::free(output_row);
    png_destroy_read_struct(&in, &in_info, nullptr);
    png_destroy_write_struct(&out, &out_info);
    return status;
}

// Copies width x height 8-bit RGBA pixels to the 8-bit RGB PNG out.
int prepare_rgba(FILE *in_file, uint32_t width, uint32_t height, FILE *out_file, const char *out_name,
                 const uint32_t *background) {
    png_structp out = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop out_info = out != nullptr ? png_create_info_struct(out) : nullptr;
    if (out_info == nullptr) out_of_memory();
    unsigned char *input_row = static_cast<unsigned char *>(alloc_array_or_exit(width, 4));
    unsigned char *output_row = static_cast<unsigned char *>(alloc_array_or_exit(width, 3));
    int volatile status = 1;
    if (setjmp(png_jmpbuf(out)) != 0) {
        std::fprintf(stderr, "Failed to write output file: %s\n", out_name);
    } else {
        start_output(out, out_info, out_file, width, height);
        bool complete = true;
        for (uint32_t y = 0; y < height && complete; ++y) {
            complete = std::fread(input_row, 4, width, in_file) == width;
            make_row(input_row, false, 4, width, background, output_row);
            png_write_row(out, output_row);
        }
        if (complete) {
            png_write_end(out, nullptr);
            status = 0;
        } else {
            std::fprintf(stderr, "Fewer pixels than %u x %u\n", width, height);
        }
    }
    std::free(input_row);
    std::free(output_row);
    png_destroy_write_struct(&out, &out_info);
    return status;
}

// A dimension of the raw input: 1 to 2^31 - 1.
bool parse_dimension(const char *text, uint32_t *value) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v == 0 || v > INT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "Usage: pixfold-prepare [--background RRGGBB | --drop-alpha] [--rgba WIDTH HEIGHT] IN OUT\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t background[3] = {widen(255), widen(255), widen(255)};
    bool drop_alpha = false;
    bool raw = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--background") == 0 && i + 1 < argc) {
            const char *hex = argv[++i];
            char *end = nullptr;
            const unsigned long rgb = std::strtoul(hex, &end, 16);
            if (std::strlen(hex) != 6 || end != hex + 6 || hex[0] == '-' || hex[0] == '+') return usage();
            for (int c = 0; c < 3; ++c) background[c] = widen(static_cast<uint32_t>((rgb >> (16 - 8 * c)) & 255));
        } else if (std::strcmp(argv[i], "--drop-alpha") == 0) {
            drop_alpha = true;
        } else if (std::strcmp(argv[i], "--rgba") == 0 && i + 2 < argc) {
            raw = true;
            if (!parse_dimension(argv[i + 1], &width) || !parse_dimension(argv[i + 2], &height)) return usage();
            i += 2;
        } else {
            return usage();
        }
    }
    if (argc - i != 2) return usage();
    if (raw && static_cast<uint64_t>(width) * height > INT32_MAX) {
        std::fprintf(stderr, "Image dimensions out of range\n");
        return 1;
    }
    const char *in_name = argv[i];
    const char *out_name = argv[i + 1];
    FILE *in = open_file(in_name, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "Failed to read input file: %s\n", in_name);
        return 1;
    }
    FILE *out = open_file(out_name, "wb");
    if (out == nullptr) {
        std::fclose(in);
        std::fprintf(stderr, "Failed to write output file: %s\n", out_name);
        return 1;
    }
    const uint32_t *over = drop_alpha ? nullptr : background;
    int status = raw ? prepare_rgba(in, width, height, out, out_name, over) : prepare_png(in, out, out_name, over);
    std::fclose(in);
    if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(stderr, "Failed to write output file: %s\n", out_name);
        status = 1;
    }
    if (status != 0) std::remove(out_name);
    return status;
}
