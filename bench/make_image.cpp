// Writes the benchmark's test picture as an 8-bit RGB PNG (non-interlaced,
// libpng's default compression) and as a 24-bit bottom-up BMP, both of the
// same pixels.
//
// The picture is meant to cost what a photograph costs: smooth structure
// (sky, horizon, soft shapes, a vignette) gives zlib something to find, and
// per-pixel noise keeps it from finding too much, so the PNG compresses about
// as poorly as a camera image. A synthetic gradient would compress to almost
// nothing and make decoding look cheaper than it is. The output is the same
// for the same size and seed on every machine: noise comes from a fixed
// integer generator, not from the C library.
//
// Usage: make_image WIDTH HEIGHT OUT.png OUT.bmp [SEED]

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    uint32_t width = 0;
    uint32_t height = 0;
    if (argc < 5 || !parse_u32(argv[1], &width) || !parse_u32(argv[2], &height)) {
        std::fprintf(stderr, "Usage: make_image WIDTH HEIGHT OUT.png OUT.bmp [SEED]\n");
        return 1;
    }
    const uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 20240601;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    render(rgb, width, height, seed);
    if (!write_png(argv[3], rgb, width, height) || !write_bmp(argv[4], rgb, width, height)) {
        return 1;
    }
    return 0;
}
