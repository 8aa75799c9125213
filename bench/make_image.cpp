// Writes one of the benchmark's test pictures as an 8-bit RGB PNG
// (non-interlaced) and as a 24-bit bottom-up BMP, both of the same pixels.
//
// The picture is meant to cost what a photograph costs: smooth structure
// (sky, horizon, soft shapes, a vignette) gives zlib something to find, and
// per-pixel noise keeps it from finding too much, so the PNG compresses about
// as poorly as a camera image. A synthetic gradient would compress to almost
// nothing and make decoding look cheaper than it is. The output is the same
// for the same size and seed on every machine: noise comes from a fixed
// integer generator, not from the C library. The PNG has libpng's default
// compression.
//
// --ui: a flat user interface instead, what a small display is mostly shown:
// large flat areas, stripes, one-pixel rules and sharp edges, which deflate
// codes as long matches; libpng's default compression too.
//
// --noisy: the noisy picture of the web page's tests (web/test/cases.mjs):
// every row filter in turn, little to compress, deflated at level 1, what a
// photo asks of the inflater. Its rows are written as given, unfiltered by
// libpng, so the same filter bytes are stored.
//
// Usage: make_image [--ui|--noisy] WIDTH HEIGHT OUT.png OUT.bmp [SEED]

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: tiny, fast and identical everywhere.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

struct Blob {
    double x, y, radius, r, g, b;
};

unsigned char clamp_byte(double v) {
    if (v <= 0.0) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    return static_cast<unsigned char>(v);
}

// Fills rgb (width * height * 3, rows top to bottom, red first).
void render(std::vector<unsigned char> &rgb, uint32_t width, uint32_t height, uint64_t seed) {
    Random random{seed};
    std::vector<Blob> blobs(12);
    for (Blob &blob : blobs) {
        blob.x = random.unit();
        blob.y = 0.3 + 0.7 * random.unit();
        blob.radius = 0.04 + 0.18 * random.unit();
        blob.r = 255.0 * random.unit() - 100.0;
        blob.g = 255.0 * random.unit() - 100.0;
        blob.b = 255.0 * random.unit() - 100.0;
    }
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    const double horizon = 0.55;
    for (uint32_t row = 0; row < height; ++row) {
        const double y = (static_cast<double>(row) + 0.5) / static_cast<double>(height);
        unsigned char *out = rgb.data() + static_cast<size_t>(row) * width * 3;
        for (uint32_t col = 0; col < width; ++col) {
            const double x = (static_cast<double>(col) + 0.5) / static_cast<double>(width);
            double r;
            double g;
            double b;
            if (y < horizon) {
                // Sky: deep blue at the top, pale towards the horizon.
                const double t = y / horizon;
                r = 60.0 + 150.0 * t;
                g = 110.0 + 110.0 * t;
                b = 200.0 + 40.0 * t;
                // A few soft clouds.
                const double cloud = std::sin(9.0 * x * aspect + 3.0 * std::sin(7.0 * y)) *
                                     std::sin(23.0 * y + 2.0 * x);
                if (cloud > 0.3) {
                    const double w = (cloud - 0.3) * 60.0;
                    r += w;
                    g += w;
                    b += w * 0.5;
                }
            } else {
                // Ground: greens and browns with rolling texture.
                const double t = (y - horizon) / (1.0 - horizon);
                const double roll = std::sin(14.0 * x * aspect + 5.0 * t) * std::cos(31.0 * t + 4.0 * x);
                r = 90.0 + 40.0 * roll - 30.0 * t;
                g = 120.0 + 35.0 * roll - 50.0 * t;
                b = 50.0 + 20.0 * roll - 20.0 * t;
            }
            for (const Blob &blob : blobs) {
                const double dx = (x - blob.x) * aspect;
                const double dy = y - blob.y;
                const double d2 = (dx * dx + dy * dy) / (blob.radius * blob.radius);
                if (d2 < 4.0) {
                    const double w = std::exp(-d2);
                    r += blob.r * w;
                    g += blob.g * w;
                    b += blob.b * w;
                }
            }
            // Lens vignette.
            const double cx = x - 0.5;
            const double cy = y - 0.5;
            const double shade = 1.0 - 0.6 * (cx * cx + cy * cy);
            // Sensor noise: roughly Gaussian (sum of two uniforms), sigma about 3 levels.
            const uint64_t bits = random.next();
            const double n_r = static_cast<double>((bits & 0xFF) + ((bits >> 8) & 0xFF)) / 32.0 - 7.97;
            const double n_g = static_cast<double>(((bits >> 16) & 0xFF) + ((bits >> 24) & 0xFF)) / 32.0 - 7.97;
            const double n_b = static_cast<double>(((bits >> 32) & 0xFF) + ((bits >> 40) & 0xFF)) / 32.0 - 7.97;
            out[3 * col] = clamp_byte(r * shade + n_r);
            out[3 * col + 1] = clamp_byte(g * shade + n_g);
            out[3 * col + 2] = clamp_byte(b * shade + n_b);
        }
    }
}

// A flat user interface: a title bar, a side bar of entries, cards with
// one-pixel borders, a striped table, hazard stripes, a row of buttons and
// blocks of "text" (short dark dashes), all in a few flat colours.
void render_ui(std::vector<unsigned char> &rgb, uint32_t width, uint32_t height, uint64_t seed) {
    Random random{seed};
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour) {
        x1 = x1 < width ? x1 : width;
        y1 = y1 < height ? y1 : height;
        for (uint32_t y = y0; y < y1; ++y) {
            unsigned char *p = rgb.data() + (static_cast<size_t>(y) * width + x0) * 3;
            for (uint32_t x = x0; x < x1; ++x, p += 3) {
                p[0] = static_cast<unsigned char>(colour >> 16);
                p[1] = static_cast<unsigned char>(colour >> 8);
                p[2] = static_cast<unsigned char>(colour);
            }
        }
    };
    auto frame = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour) {
        fill(x0, y0, x1, y0 + 1, colour);
        fill(x0, y1 - 1, x1, y1, colour);
        fill(x0, y0, x0 + 1, y1, colour);
        fill(x1 - 1, y0, x1, y1, colour);
    };
    // Lines of dashes, as text looks from afar.
    auto text = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t lines, uint32_t colour) {
        for (uint32_t line = 0; line < lines; ++line) {
            uint32_t x = x0;
            const uint32_t y = y0 + line * 22;
            while (x + 8 < x1) {
                const uint32_t word = 12 + static_cast<uint32_t>(random.next() % 60);
                fill(x, y, x + word < x1 ? x + word : x1, y + 9, colour);
                x += word + 8;
            }
        }
    };
    const uint32_t bar = height / 20;
    const uint32_t side = width / 6;
    fill(0, 0, width, height, 0xF3F4F6);
    fill(0, 0, width, bar, 0x1F2937);
    text(24, bar / 2 - 4, width / 3, 1, 0xE5E7EB);
    fill(0, bar, side, height, 0xE5E7EB);
    fill(side, bar, side + 1, height, 0x9CA3AF);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t y = bar + 20 + i * 48;
        if (i == 3) {
            fill(0, y - 10, side, y + 30, 0x2563EB);
        }
        text(32, y, side - 32, 1, i == 3 ? 0xFFFFFF : 0x374151);
    }
    // Cards along the top, each with a heading, a coloured strip and text.
    const uint32_t left = side + 32;
    const uint32_t card_w = (width - left - 32 - 3 * 24) / 4;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = left + i * (card_w + 24);
        const uint32_t y = bar + 32;
        fill(x, y, x + card_w, y + 260, 0xFFFFFF);
        frame(x, y, x + card_w, y + 260, 0xD1D5DB);
        fill(x + 1, y + 1, x + card_w - 1, y + 8, i % 2 ? 0x10B981 : 0xF59E0B);
        text(x + 20, y + 30, x + card_w - 20, 8, 0x4B5563);
    }
    // A table with striped rows and one-pixel rules.
    const uint32_t table_y = bar + 330;
    const uint32_t table_x1 = width * 3 / 4;
    for (uint32_t row = 0; row < 28; ++row) {
        const uint32_t y = table_y + row * 32;
        fill(left, y, table_x1, y + 32, row == 0 ? 0xD1D5DB : row % 2 ? 0xFFFFFF : 0xF9FAFB);
        fill(left, y + 31, table_x1, y + 32, 0xE5E7EB);
        for (uint32_t col = 0; col < 5; ++col) {
            const uint32_t x = left + col * (table_x1 - left) / 5;
            fill(x, y, x + 1, y + 32, 0xE5E7EB);
            text(x + 12, y + 11, x + (table_x1 - left) / 5 - 12, 1, row == 0 ? 0x111827 : 0x6B7280);
        }
    }
    // Diagonal hazard stripes and a row of buttons on the right.
    for (uint32_t y = table_y; y < table_y + 200 && y < height; ++y) {
        for (uint32_t x = table_x1 + 32; x < width - 32; ++x) {
            unsigned char *p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            const bool dark = ((x + y) / 24) % 2 == 0;
            p[0] = dark ? 0x11 : 0xFA;
            p[1] = dark ? 0x18 : 0xCC;
            p[2] = dark ? 0x27 : 0x15;
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t y = table_y + 240 + i * 72;
        fill(table_x1 + 32, y, width - 32, y + 48, i == 0 ? 0x2563EB : 0xFFFFFF);
        frame(table_x1 + 32, y, width - 32, y + 48, i == 0 ? 0x1D4ED8 : 0x9CA3AF);
        text(table_x1 + 64, y + 20, width - 64, 1, i == 0 ? 0xFFFFFF : 0x1F2937);
    }
    // A status bar.
    fill(0, height - bar / 2, width, height, 0x374151);
    text(24, height - bar / 4 - 4, width / 2, 1, 0xD1D5DB);
}

void put_big_endian(std::vector<unsigned char> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void put_chunk(std::vector<unsigned char> &out, const char *type, const std::vector<unsigned char> &data) {
    put_big_endian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_big_endian(out, static_cast<uint32_t>(crc));
}

// The noisy picture, as web/test/cases.mjs makes it: the stored rows, filter
// byte first, are the generator's bytes, so filters undo what was never done
// and the pixels are whatever results. Written as a PNG file directly.
bool write_noisy_png(const char *path, uint32_t width, uint32_t height) {
    const size_t row_bytes = 1 + static_cast<size_t>(width) * 3;
    std::vector<unsigned char> stored(row_bytes * height);
    uint32_t x = 0x9e3779b9u;
    for (uint32_t y = 0; y < height; ++y) {
        unsigned char *row = stored.data() + y * row_bytes;
        row[0] = static_cast<unsigned char>(y % 5);
        for (size_t i = 1; i < row_bytes; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Mostly small steps, as in a photo: the filters then matter.
            row[i] = static_cast<unsigned char>((x & 0x0f) + ((i * 7 + y) & 0x70));
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(stored.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, stored.data(), static_cast<uLong>(stored.size()), 1) != Z_OK) {
        std::fprintf(stderr, "%s: deflate failed\n", path);
        return false;
    }
    packed.resize(packed_size);
    std::vector<unsigned char> file = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<unsigned char> header;
    put_big_endian(header, width);
    put_big_endian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    put_chunk(file, "IHDR", header);
    put_chunk(file, "IDAT", packed);
    put_chunk(file, "IEND", {});
    FILE *out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return false;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", path);
    }
    return ok;
}

// The pixels of a PNG just written, for the BMP of the same picture.
bool read_png_pixels(const char *path, std::vector<unsigned char> &rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        std::fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    return true;
}

// libpng may longjmp out of any call into it, so this part holds nothing
// with a destructor.
bool write_png_rows(FILE *file, png_bytep *rows, uint32_t width, uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const char *path, const std::vector<unsigned char> &rgb, uint32_t width, uint32_t height) {
    std::vector<png_bytep> rows(height);
    for (uint32_t i = 0; i < height; ++i) {
        // libpng's row type is non-const, but the writer only reads it.
        rows[i] = const_cast<png_bytep>(rgb.data() + static_cast<size_t>(i) * width * 3);
    }
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    bool ok = write_png_rows(file, rows.data(), width, height);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: PNG write failed\n", path);
    }
    return ok;
}

void put_u16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8 & 0xFF);
}

void put_u32(unsigned char *p, uint32_t v) {
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

bool write_bmp(const char *path, const std::vector<unsigned char> &rgb, uint32_t width, uint32_t height) {
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    const size_t stride = (row_bytes + 3) / 4 * 4;
    const uint64_t image_bytes = static_cast<uint64_t>(stride) * height;
    if (image_bytes + 54 > UINT32_MAX) {
        std::fprintf(stderr, "%s: too large for a BMP\n", path);
        return false;
    }
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put_u32(header + 2, static_cast<uint32_t>(image_bytes + 54));
    put_u32(header + 10, 54);
    put_u32(header + 14, 40);
    put_u32(header + 18, width);
    put_u32(header + 22, height);  // positive: bottom row first
    put_u16(header + 26, 1);
    put_u16(header + 28, 24);
    put_u32(header + 34, static_cast<uint32_t>(image_bytes));
    put_u32(header + 38, 2835);  // 72 dpi
    put_u32(header + 42, 2835);

    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<unsigned char> line(stride, 0);
    for (uint32_t k = 0; ok && k < height; ++k) {
        const unsigned char *src = rgb.data() + static_cast<size_t>(height - 1 - k) * row_bytes;
        for (size_t i = 0; i < row_bytes; i += 3) {
            line[i] = src[i + 2];
            line[i + 1] = src[i + 1];
            line[i + 2] = src[i];
        }
        ok = std::fwrite(line.data(), 1, stride, file) == stride;
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", path);
    }
    return ok;
}

bool parse_u32(const char *text, uint32_t *value) {
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || v > 100000) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The picture's kind, an optional first argument.
    std::string kind = "photo";
    if (argc > 1 && (std::strcmp(argv[1], "--ui") == 0 || std::strcmp(argv[1], "--noisy") == 0)) {
        kind = argv[1] + 2;
        --argc;
        ++argv;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (argc < 5 || !parse_u32(argv[1], &width) || !parse_u32(argv[2], &height)) {
        std::fprintf(stderr, "Usage: make_image [--ui|--noisy] WIDTH HEIGHT OUT.png OUT.bmp [SEED]\n");
        return 1;
    }
    const uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 20240601;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    if (kind == "noisy") {
        if (!write_noisy_png(argv[3], width, height) || !read_png_pixels(argv[3], rgb)) {
            return 1;
        }
        return write_bmp(argv[4], rgb, width, height) ? 0 : 1;
    }
    if (kind == "ui") {
        render_ui(rgb, width, height, seed);
    } else {
        render(rgb, width, height, seed);
    }
    if (!write_png(argv[3], rgb, width, height) || !write_bmp(argv[4], rgb, width, height)) {
        return 1;
    }
    return 0;
}
