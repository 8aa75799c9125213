// The parts of pixfold-embed-image (embed_image.cpp holds its command line):
// the naming rules (names.cpp), the generated text (generate.cpp) and the
// steps that convert and write files (step.cpp). Every line of the sources
// that pixfold_add_images() and the web page hand out comes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// --- Names (names.cpp) ------------------------------------------------------

// The last part of a path whose folders are separated by '/'.
std::string file_name(const std::string &path);

// text with every character outside [A-Za-z0-9_] made '_' (one '_' for a
// multi-byte UTF-8 character).
std::string c_characters(const std::string &text);

// text with a-z made A-Z.
std::string upper_case(const std::string &text);

// Empty, or something a C identifier can begin with.
bool valid_prefix(const std::string &prefix);

// The identifier of an image: prefix, then its file name without the last
// extension (the whole name if that leaves nothing, as for ".png") made
// into C characters, and a '_' in front only if the whole would begin with a
// digit. pixfoldEmbed.cmake's _pixfold_identifier() is the same rule, needed
// at configure time; tests/embed_test.sh checks that they agree.
std::string derive_identifier(const std::string &prefix, const std::string &path);

// What may stand inside a C string literal or an #include as written: no
// quote, backslash or control character.
bool writable_in_quotes(const std::string &text);

enum class NameKind {
    usable,          // a C identifier, no keyword
    not_identifier,  // empty, or a character outside [A-Za-z0-9_], or a digit first
    c_keyword,       // a keyword of C (C23 included, which newer compilers default to)
    cxx_keyword,     // reserved by C++ only: the header then works from C alone
};
NameKind classify_name(const std::string &name);

struct Layout;

// One image of a batch and the identifier its arrays get.
struct NamedImage {
    std::string image;
    std::string name;
};

// Every name the sources of the image called name define, for the
// collision check: the array, the LVGL descriptor, the macros and the
// header's include guard.
std::vector<std::string> image_names(const std::string &name, const Layout &layout);

// The macro and the include guard of the umbrella header.
std::vector<std::string> umbrella_names(const std::string &header);

// Why the batch cannot be embedded as named, image by image (empty for one
// that can): a name that is no C identifier or is reserved (names_refusal),
// or a name another image of the batch (or the umbrella header, when one is
// given) also defines, naming both. An image listed twice clashes with
// itself. umbrella_refusal gets the umbrella header's own.
std::vector<std::string> batch_refusals(const std::vector<NamedImage> &images, const Layout &layout,
                                        const std::string &umbrella, std::string *umbrella_refusal);

// Whether the header of the image's identifier is for C alone (a C++
// keyword): a warning, not a refusal.
std::string cxx_keyword_warning(const NamedImage &image);

// --- Generated text (generate.cpp) -------------------------------------------

struct Layout {
    bool little_endian = false;
    unsigned long align = 4;
    std::string section;  // empty: the compiler's read-only data
    int lvgl = 0;         // 0 (no descriptor), 8 or 9
};

// Null when the descriptor of the LVGL version (0 for none) holds an image
// of this size, else what it holds at most ("2047 pixels ..."), for the
// refusal.
const char *lvgl_size_refusal(int lvgl, int32_t width, int32_t height);

// NAME.h: the size macros and the array's declaration (with the descriptor's
// under LVGL). image is the file converted, named in the banner only.
std::string image_header(const std::string &name, const std::string &image, int32_t width, int32_t height,
                         const Layout &layout);

// NAME.c: the array of the packed bytes (2 * width * height of them).
std::string image_source(const std::string &name, const std::string &image, int32_t width, int32_t height,
                         const unsigned char *bytes, const Layout &layout);

// The header of a set of images: it includes each NAME.h (from include_dir,
// relative to its own folder; empty for the same folder) and defines
// <STEM>_FOREACH(X). pairs is IMAGE NAME ..., the images named in a comment.
std::string umbrella_header(const std::string &header, const std::string &include_dir,
                            const std::vector<std::string> &pairs, const Layout &layout);

// --- Steps (step.cpp) -----------------------------------------------------------

// Converts each IMAGE of pairs (IMAGE NAME ...) into dir/NAME.c and
// dir/NAME.h, every one even after a refused one, then writes stamp if
// given. With announce, prints "Embedding IMAGE with pixfold" for the images
// written after the stamp (all of them when none is), so that a build names
// what changed. Returns 0 or 1 (a refused image, an unwritable file).
int write_image_sources(const std::vector<std::string> &pairs, const std::string &dir, const Layout &layout,
                        const std::string &stamp, bool announce);

// pixfold's output for image in the byte order asked for, into output.
int write_raw(const std::string &image, const std::string &output, bool little_endian);

// The header of umbrella_header(), written only when it changes, then stamp.
int write_umbrella(const std::string &header, const std::string &include_dir, const std::vector<std::string> &pairs,
                   const Layout &layout, const std::string &stamp);
