// pixfold-embed-image: the build step of pixfold_add_images() and
// pixfold_convert() (embed/pixfoldEmbed.cmake), and of the web page's .c/.h
// links. It converts with pixfold's own code, in this process, and writes:
//
//   pixfold-embed-image [OPTIONS] IMAGE OUTDIR [NAME]
//       OUTDIR/NAME.c, the array NAME, and OUTDIR/NAME.h, its size macros and
//       declaration, each only when its contents change. Without NAME, the
//       identifier is PREFIX followed by the image's file name made into C
//       (see derive_identifier; the CMake functions apply the same rule).
//   pixfold-embed-image [OPTIONS] --into OUTDIR IMAGE NAME [IMAGE NAME]...
//       the same for several images in one run, as the CMake functions ask
//       for a large set: every image is converted, even after a refused one.
//   pixfold-embed-image --raw [--byte-order ORDER] IMAGE OUTPUT
//       pixfold's output itself, in the byte order asked for.
//   pixfold-embed-image --identifier [--prefix PREFIX] IMAGE
//       prints the identifier IMAGE gets, and writes nothing.
//
// OPTIONS:
//   --prefix PREFIX          prepended to a derived identifier (default none)
//   --byte-order ORDER       BIG_ENDIAN (default: pixfold's bytes) or
//                            LITTLE_ENDIAN (the two bytes of each pixel swapped)
//   --align N                the array's alignment, a power of two from 4 to
//                            4096 (default 4)
//   --section NAME           the linker section of the array (GCC and Clang)
//   --stamp FILE             written after the sources of every image, for
//                            build systems; removed when an image is refused
//
// Folders in paths are separated by '/'. A refused image prints exactly
// pixfold's lines for it and exits with status 1, leaving none of the
// outputs, so no stale array is ever compiled. Only standard C++ file I/O is
// used, so that it runs on an in-memory file system (WebAssembly) as well.
#include "cli/load.h"
#include "common/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool read_file(const std::string &path, std::string *content) {
    FILE *in = open_file(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    content->clear();
    char chunk[1 << 14];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        content->append(chunk, got);
    }
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

bool write_file(const std::string &path, const char *data, size_t size) {
    FILE *out = open_file(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, out) == size;
    // A full device often shows only at close.
    return std::fclose(out) == 0 && written;
}

// Leaves a file that already holds exactly this alone, so that what depends
// on it is not rebuilt for nothing.
bool write_if_different(const std::string &path, const std::string &content) {
    std::string old;
    if (read_file(path, &old) && old == content) {
        return true;
    }
    return write_file(path, content.data(), content.size());
}

void remove_files(const std::vector<std::string> &paths) {
    for (const std::string &path : paths) {
        std::remove(path.c_str());
    }
}

std::string file_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_identifier_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Empty, or something a C identifier can begin with.
bool valid_prefix(const std::string &prefix) {
    for (const char c : prefix) {
        if (!is_identifier_char(c)) {
            return false;
        }
    }
    return prefix.empty() || !is_digit(prefix[0]);
}

// The identifier of an image: prefix, then its file name without the last
// extension (the whole name if that leaves nothing, as for ".png"), each
// character outside [A-Za-z0-9_] made '_' (one '_' for a multi-byte UTF-8
// character), and a '_' in front only if the whole would begin with a digit.
// pixfoldEmbed.cmake's _pixfold_identifier() is the same rule, needed at
// configure time; tests/embed_test.sh checks that they agree.
std::string derive_identifier(const std::string &prefix, const std::string &path) {
    const std::string name = file_name(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string id = prefix;
    bool in_sequence = false;
    for (const char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            id += is_identifier_char(c) ? c : '_';
            in_sequence = false;
        } else if (byte >= 0xC0 || !in_sequence) {
            // A lead byte (or a stray continuation byte) starts a character.
            id += '_';
            in_sequence = true;
        }
    }
    if (!id.empty() && is_digit(id[0])) {
        id.insert(0, "_");
    }
    return id;
}

// The bytes as C string literals, 32 bytes a line: a string literal compiles
// many times faster than a list of numbers.
std::string string_lines(const unsigned char *bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    // Filled in place: appending four characters at a time costs more than
    // the rest of the step for an icon.
    const size_t lines = (size + 31) / 32;
    std::string text(size * 4 + lines * 5, '\0');
    char *out = &text[0];
    for (size_t i = 0; i < size; i++) {
        if (i % 32 == 0) {
            *out++ = ' ';
            *out++ = ' ';
            *out++ = '"';
        }
        out[0] = '\\';
        out[1] = 'x';
        out[2] = digits[bytes[i] >> 4];
        out[3] = digits[bytes[i] & 15];
        out += 4;
        if (i % 32 == 31 || i + 1 == size) {
            *out++ = '"';
            *out++ = '\n';
        }
    }
    return text;
}

struct Options {
    std::string prefix;
    bool little_endian = false;
    unsigned long align = 4;
    std::string section;
    std::string stamp;
};

struct Image {
    unsigned char *packed = nullptr;  // 2 * width * height bytes, in the byte order asked for
    int32_t width = 0;
    int32_t height = 0;
    size_t size = 0;
};

// Loads and packs the image as pixfold does. On failure the lines pixfold
// prints for it are printed, and the image holds nothing.
bool load(const char *path, bool little_endian, Image *image) {
    image->packed = load_image(path, &image->width, &image->height);
    if (image->packed == nullptr) {
        report_unreadable_input(path);
        return false;
    }
    image->size = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 2;
    if (little_endian) {
        for (size_t i = 0; i < image->size; i += 2) {
            const unsigned char high = image->packed[i];
            image->packed[i] = image->packed[i + 1];
            image->packed[i + 1] = high;
        }
    }
    return true;
}

int write_raw(const Options &options, const char *input, const std::string &output) {
    Image image;
    if (!load(input, options.little_endian, &image)) {
        std::remove(output.c_str());
        return 1;
    }
    const bool written = write_file(output, reinterpret_cast<const char *>(image.packed), image.size);
    std::free(image.packed);
    if (!written) {
        std::remove(output.c_str());
        report_unwritable_output(output.c_str());
        return 1;
    }
    return 0;
}

int write_sources(const Options &options, const char *input, const std::string &dir, const std::string &name) {
    const std::string base = dir + "/" + name;
    const std::vector<std::string> outputs = {base + ".c", base + ".h"};
    if (name.empty() || !valid_prefix(name)) {
        std::fprintf(stderr, "pixfold-embed-image: \"%s\" is not a C identifier\n", name.c_str());
        return 1;
    }
    Image image;
    if (!load(input, options.little_endian, &image)) {
        remove_files(outputs);
        return 1;
    }
    std::string macro = name;
    for (char &c : macro) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const std::string width = std::to_string(image.width);
    const std::string height = std::to_string(image.height);
    const std::string size = std::to_string(image.size);
    const std::string align = std::to_string(options.align);
    const char *order = options.little_endian ? "little-endian" : "big-endian";
    std::string gnu_attributes = "aligned(" + align + ")";
    std::string other_placement;
    if (!options.section.empty()) {
        gnu_attributes += ", section(\"" + options.section + "\")";
        other_placement = "#error \"pixfold: SECTION needs GCC or Clang\"\n";
    }
    // No path in the sources: they stay the same wherever the tree is.
    const std::string banner = "/* Generated by pixfold from " + file_name(input) + ": " + width + " x " + height +
                               " pixels, RGB565 " + order + ". Do not edit. */\n";
    const std::string guard = "PIXFOLD_" + macro + "_H";
    const std::string header = banner + "#ifndef " + guard + "\n#define " + guard + "\n\n#define " + macro +
                               "_WIDTH " + width + "\n#define " + macro + "_HEIGHT " + height + "\n#define " + macro +
                               "_SIZE " + size + "\n/* 4321: the high byte of each pixel first (big-endian); 1234: the "
                               "low byte first,\n   so that the pixels read as uint16_t on a little-endian CPU. */\n"
                               "#define " + macro + "_BYTE_ORDER " + (options.little_endian ? "1234" : "4321") +
                               "\n\n#include <stdint.h>\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
                               "extern const uint8_t " + name + "[];\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    const std::string source =
        banner + "#include <stdint.h>\n\n"
        "/* const, so the array stays in a read-only section (flash, not RAM); aligned\n"
        "   for DMA. */\n"
        "#if defined(__GNUC__)\n"
        "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
        "#define PIXFOLD_PLACEMENT __attribute__((" + gnu_attributes + "))\n"
        "#else\n" + other_placement +
        "#if defined(_MSC_VER)\n"
        "#define PIXFOLD_PLACEMENT __declspec(align(" + align + "))\n"
        "#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n"
        "#define PIXFOLD_PLACEMENT _Alignas(" + align + ")\n"
        "#else\n"
        "#define PIXFOLD_PLACEMENT\n"
        "#endif\n"
        "#endif\n\n"
        "extern const uint8_t " + name + "[];\n"
        "/* " + size + " bytes, then the string's closing NUL, which is not part of the image. */\n"
        "PIXFOLD_PLACEMENT const uint8_t " + name + "[" + size + " + 1] =\n" +
        string_lines(image.packed, image.size) + ";\n";
    std::free(image.packed);
    if (!write_if_different(outputs[1], header) || !write_if_different(outputs[0], source)) {
        report_unwritable_output(outputs[0].c_str());
        remove_files(outputs);
        return 1;
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "Usage: pixfold-embed-image [--prefix PREFIX] [--byte-order BIG_ENDIAN|LITTLE_ENDIAN]\n"
                 "                           [--align N] [--section NAME] [--stamp FILE] IMAGE OUTDIR [NAME]\n"
                 "       pixfold-embed-image [OPTIONS] --into OUTDIR IMAGE NAME [IMAGE NAME]...\n"
                 "       pixfold-embed-image --raw [--byte-order BIG_ENDIAN|LITTLE_ENDIAN] IMAGE OUTPUT\n"
                 "       pixfold-embed-image --identifier [--prefix PREFIX] IMAGE\n");
    return 1;
}

bool parse_align(const std::string &text, unsigned long *align) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *align = std::strtoul(text.c_str(), nullptr, 10);
    return *align >= 4 && *align <= 4096 && (*align & (*align - 1)) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    order_standard_streams();
    Options options;
    std::vector<std::string> operands;
    bool raw = false;
    bool identifier = false;
    std::string into;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--raw") {
            raw = true;
        } else if (arg == "--identifier") {
            identifier = true;
        } else if (arg == "--prefix" && has_value) {
            options.prefix = argv[++i];
            if (!valid_prefix(options.prefix)) {
                std::fprintf(stderr, "pixfold-embed-image: prefix \"%s\" cannot begin a C identifier\n",
                             options.prefix.c_str());
                return 1;
            }
        } else if (arg == "--byte-order" && has_value) {
            const std::string order = argv[++i];
            if (order != "BIG_ENDIAN" && order != "LITTLE_ENDIAN") {
                std::fprintf(stderr, "pixfold-embed-image: byte order must be BIG_ENDIAN or LITTLE_ENDIAN\n");
                return 1;
            }
            options.little_endian = order == "LITTLE_ENDIAN";
        } else if (arg == "--align" && has_value) {
            if (!parse_align(argv[++i], &options.align)) {
                std::fprintf(stderr, "pixfold-embed-image: alignment must be a power of two from 4 to 4096\n");
                return 1;
            }
        } else if (arg == "--section" && has_value) {
            options.section = argv[++i];
            if (options.section.find_first_of("\"\\\n") != std::string::npos) {
                std::fprintf(stderr, "pixfold-embed-image: section \"%s\" cannot be written in C\n",
                             options.section.c_str());
                return 1;
            }
        } else if (arg == "--stamp" && has_value) {
            options.stamp = argv[++i];
        } else if (arg == "--into" && has_value) {
            into = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && operands.empty()) {
            return usage();
        } else {
            operands.push_back(arg);
        }
    }
    const bool plain = !raw && !identifier;
    if (identifier && !raw && into.empty() && operands.size() == 1) {
        std::printf("%s\n", derive_identifier(options.prefix, operands[0]).c_str());
        return 0;
    }
    if (raw && !identifier && into.empty() && operands.size() == 2) {
        return write_raw(options, operands[0].c_str(), operands[1]);
    }
    // Each image as IMAGE NAME, in OUTDIR.
    std::vector<std::string> pairs;
    std::string dir;
    if (plain && into.empty() && (operands.size() == 2 || operands.size() == 3)) {
        pairs = {operands[0], operands.size() == 3 ? operands[2] : derive_identifier(options.prefix, operands[0])};
        dir = operands[1];
    } else if (plain && !into.empty() && !operands.empty() && operands.size() % 2 == 0) {
        pairs = operands;
        dir = into;
    } else {
        return usage();
    }
    int status = 0;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        status |= write_sources(options, pairs[i].c_str(), dir, pairs[i + 1]);
    }
    // Rewritten on every successful run, unlike the sources; gone after a
    // failed one, so that the build runs the step again.
    if (!options.stamp.empty()) {
        if (status == 0 && !write_file(options.stamp, "", 0)) {
            report_unwritable_output(options.stamp.c_str());
            status = 1;
        }
        if (status != 0) {
            std::remove(options.stamp.c_str());
        }
    }
    return status;
}
