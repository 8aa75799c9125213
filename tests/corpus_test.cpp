// Replays the public corpora (PngSuite and the BMP suite) through the binary and
// compares each file's outcome with the table in corpus/expected.tsv, which was
// derived from the files' headers and an independent decode, not from this
// program's output. Files that convert are also checked against a second
// decode done here: libpng's simplified API for PNGs, a direct row read for BMPs.
#include "fixtures.h"
#include "run_pixfold.h"
#include "sha256.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef PIXFOLD_CORPUS_DIR
#error "PIXFOLD_CORPUS_DIR must name the corpus folder"
#endif
#ifndef PIXFOLD_EXPECTED_TABLE
#error "PIXFOLD_EXPECTED_TABLE must name the table of expected outcomes"
#endif

namespace {

struct Expected {
    std::string path;
    std::string outcome;
    std::string detail;
    std::string libpng_words;  // libpng rows: its lines, "\n"-separated; "-" when not known
};

struct Table {
    std::string libpng_release;  // the release whose words the libpng rows hold
    std::vector<Expected> rows;
};

Table load_table() {
    std::ifstream in(PIXFOLD_EXPECTED_TABLE);
    Table table;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (line.rfind("#libpng\t", 0) == 0) {
            table.libpng_release = line.substr(8);
            continue;
        }
        Expected row;
        if (std::getline(fields, row.path, '\t') && std::getline(fields, row.outcome, '\t') &&
            std::getline(fields, row.detail, '\t')) {
            std::getline(fields, row.libpng_words);
            table.rows.push_back(row);
        }
    }
    return table;
}

// The table writes line breaks inside a field as a literal backslash-n.
std::string unescape_lines(const std::string &field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += field[i];
        }
    }
    return text;
}

uint32_t le32(const Bytes &b, size_t at) {
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
           uint32_t{b.at(at + 3)} << 24;
}

// Rows of a 24-bit BMP that the table says converts, read straight from the
// file: bottom-up or top-down, rows from the later of header end and offset.
Bytes bmp_pixels_direct(const Bytes &file) {
    const auto width = static_cast<size_t>(le32(file, 18));
    const auto height = static_cast<int32_t>(le32(file, 22));
    const size_t rows = height < 0 ? static_cast<size_t>(-static_cast<int64_t>(height)) : static_cast<size_t>(height);
    const size_t header_end = 14 + static_cast<size_t>(le32(file, 14));
    const size_t offset = le32(file, 10);
    const size_t start = offset > header_end ? offset : header_end;
    const size_t stride = (width * 3 + 3) / 4 * 4;
    Bytes bgr;
    for (size_t y = 0; y < rows; ++y) {
        const size_t stored = height < 0 ? y : rows - 1 - y;
        const auto *row = file.data() + start + stored * stride;
        bgr.insert(bgr.end(), row, row + width * 3);
    }
    return bgr;
}

// The PNG without the chunks that would make the simplified API change the
// samples (gamma and colour space conversion, transparency composition). Chunks
// carry their own CRC, so dropping whole chunks leaves a valid file.
Bytes without_colour_chunks(const Bytes &png) {
    Bytes kept(png.begin(), png.begin() + 8);
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const size_t length = size_t{png[pos]} << 24 | size_t{png[pos + 1]} << 16 | size_t{png[pos + 2]} << 8 | png[pos + 3];
        const size_t end = std::min(png.size(), pos + 12 + length);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(pos + 8));
        if (type != "gAMA" && type != "sRGB" && type != "iCCP" && type != "cHRM" && type != "tRNS") {
            kept.insert(kept.end(), png.begin() + static_cast<std::ptrdiff_t>(pos),
                        png.begin() + static_cast<std::ptrdiff_t>(end));
        }
        pos = end;
    }
    return kept;
}

// PNG pixels from libpng's simplified API, blue-green-red; empty if it fails.
Bytes png_pixels_simplified(const Bytes &file) {
    const Bytes plain = without_colour_chunks(file);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, plain.data(), plain.size()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_BGR;
    Bytes bgr(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    return bgr;
}

bool only_libpng_warnings(const std::string &err) {
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("libpng warning: ", 0) != 0) {
            return false;
        }
    }
    return true;
}

TEST(Corpus, EveryFileMatchesItsDerivedOutcome) {
    const char *override_dir = std::getenv("PIXFOLD_CORPUS");
    const std::string corpus = override_dir != nullptr ? override_dir : PIXFOLD_CORPUS_DIR;
    if (!std::filesystem::is_directory(std::filesystem::u8path(corpus))) {
        GTEST_SKIP() << "corpus folder " << corpus << " is absent: corpus conformance not checked";
    }
    const Table loaded = load_table();
    const std::vector<Expected> &table = loaded.rows;
    ASSERT_GT(table.size(), 200u) << "table " << PIXFOLD_EXPECTED_TABLE << " did not load";
    // libpng's words are pinned for the release the table was derived with;
    // newer releases word some errors differently.
    const std::string libpng_release = png_get_libpng_ver(nullptr);
    const bool pin_libpng_words = libpng_release == loaded.libpng_release;
    if (!pin_libpng_words) {
        std::printf("libpng %s, not %s: libpng's own lines checked by their prefix only\n",
                    libpng_release.c_str(), loaded.libpng_release.c_str());
    }

    const std::string dir = make_temp_dir();
    const std::string out = dir + "/out.bin";
    const Bytes sentinel = {'o', 'l', 'd'};
    for (const auto &row : table) {
        SCOPED_TRACE(row.path);
        const std::string input = corpus + "/" + row.path;
        const Bytes file = read_file(input);
        ASSERT_FALSE(file.empty()) << "missing corpus file";
        write_file(out, sentinel);
        const Outcome r = run_pixfold({input, out}, dir);
        if (row.outcome == "ok") {
            const std::string size = row.detail.substr(0, row.detail.find(' '));
            const std::string digest = row.detail.substr(row.detail.find(' ') + 1);
            const std::string width = size.substr(0, size.find('x'));
            const std::string height = size.substr(size.find('x') + 1);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "Loaded image, " + width + " x " + height + " pixels.\n");
            EXPECT_TRUE(only_libpng_warnings(r.err)) << r.err;
            const Bytes output = read_file(out);
            EXPECT_EQ(sha256_hex(output), digest);
            const Bytes direct = row.path.find(".bmp") != std::string::npos ? bmp_pixels_direct(file)
                                                                           : png_pixels_simplified(file);
            EXPECT_EQ(output, expected_rgb565(direct)) << "differs from the independent decode";
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(out), sentinel) << "a failed load touched the output";
        const std::string closing = "Failed to read input file: " + input + "\n";
        if (row.outcome == "bmp-load" || row.outcome == "bmp-read") {
            const char *prefix = row.outcome == "bmp-load" ? "Error loading image: " : "Error reading image: ";
            EXPECT_EQ(r.out, prefix + row.detail + "\n");
            EXPECT_EQ(r.err, closing);
        } else if (row.outcome == "png-format") {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Unsupported PNG bit depth or color type, must be RGB-8\n" + closing);
        } else if (row.outcome == "png-range") {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Image dimensions out of range\n" + closing);
        } else if (row.outcome == "empty") {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, closing);
        } else if (row.outcome == "libpng") {
            EXPECT_EQ(r.out, "");
            ASSERT_GE(r.err.size(), closing.size());
            const std::string reader = r.err.substr(0, r.err.size() - closing.size());
            EXPECT_EQ(r.err.substr(reader.size()), closing);
            if (pin_libpng_words && row.libpng_words != "-") {
                EXPECT_EQ(reader, unescape_lines(row.libpng_words) + "\n");
                continue;
            }
            const size_t last = reader.rfind('\n', reader.size() - 2);
            EXPECT_EQ(reader.compare(last == std::string::npos ? 0 : last + 1, 14, "libpng error: "), 0)
                << r.err;
        } else {
            ADD_FAILURE() << "unknown outcome " << row.outcome;
        }
    }
    remove_tree(dir);
}

}  // namespace
