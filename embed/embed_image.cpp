// pixfold-embed-image: the build step of pixfold_add_images() and
// pixfold_convert() (embed/pixfoldEmbed.cmake), and of the web page's .c/.h
// links. It converts with pixfold's own code, in this process, and writes
// every line of the generated sources (embed.h). The mode is the first
// argument:
//
//   pixfold-embed-image [SRC-OPTIONS] IMAGE OUTDIR [NAME]
//       OUTDIR/NAME.c, the array NAME, and OUTDIR/NAME.h, its size macros and
//       declaration, each only when its contents change. Without NAME, the
//       identifier is PREFIX (--prefix) followed by the image's file name
//       made into C (derive_identifier; the CMake functions apply the same rule).
//   pixfold-embed-image --into OUTDIR [SRC-OPTIONS] IMAGE NAME [IMAGE NAME]...
//       the same for several images in one run, as the CMake functions ask
//       for a large set: every image is converted, even after a refused one.
//       With --stamp it names the images written since the stamp.
//   pixfold-embed-image --raw [--byte-order ORDER] IMAGE OUTPUT
//       pixfold's output itself, in the byte order asked for.
//   pixfold-embed-image --identifier [--prefix PREFIX] IMAGE...
//       prints the identifier each IMAGE gets, one a line, and writes nothing.
//   pixfold-embed-image --check [SRC-OPTIONS] [--umbrella HEADER] IMAGE...
//       checks the names of a batch without reading an image: one line per
//       IMAGE, "IMAGE<TAB>IDENTIFIER<TAB>ok" or "...<TAB>REASON" (the
//       refusal the CMake functions give at configure, one line), then with
//       --umbrella "HEADER<TAB>-<TAB>ok|REASON". Status 1 when any is refused.
//       Without --prefix the prefix is HEADER's identifier and '_', as in
//       pixfold_add_images(), or none without --umbrella.
//   pixfold-embed-image --umbrella HEADER [UMB-OPTIONS] IMAGE NAME [IMAGE NAME]...
//       HEADER, which includes each NAME.h and defines <STEM>_FOREACH(X),
//       only when its contents change. It reads no image: the IMAGEs are
//       named in a comment.
//   pixfold-embed-image --version
//
// SRC-OPTIONS:
//   --prefix PREFIX          prepended to a derived identifier (default none);
//                            only where NAME is derived
//   --byte-order ORDER       BIG_ENDIAN (pixfold's bytes; the default without
//                            --lvgl) or LITTLE_ENDIAN (the two bytes of each
//                            pixel swapped; the default with --lvgl)
//   --align N                the array's alignment, a power of two from 4 to
//                            4096 (default 4)
//   --section NAME           the linker section of the array (GCC and Clang)
//   --lvgl 8|9               an LVGL image descriptor NAME_dsc too
//   --stamp FILE             written after the last output, for build
//                            systems; removed when an image is refused
// UMB-OPTIONS: --byte-order, --lvgl and --stamp as above (for the comment),
//   --include-dir DIR        the folder of the NAME.h files as #include
//                            writes it, relative to HEADER's (default: the same)
//
// A usage error (an unknown option, one the mode does not use, a missing
// value or operand) prints the usage and exits with status 2; so does an
// invalid option value or NAME, with one line naming it. A refused image
// prints exactly pixfold's lines for it and exits with status 1.
#include "common/platform.h"
#include "embed.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

enum Mode : unsigned {
    kSources = 1,
    kInto = 2,
    kRaw = 4,
    kIdentifier = 8,
    kUmbrella = 16,
    kVersion = 32,
    kCheck = 64,
};

struct OptionRule {
    const char *name;
    unsigned modes;  // the modes that take it
};

const OptionRule kOptions[] = {
    {"--prefix", kSources | kIdentifier | kCheck},
    {"--byte-order", kSources | kInto | kRaw | kUmbrella | kCheck},
    {"--align", kSources | kInto | kCheck},
    {"--section", kSources | kInto | kCheck},
    {"--lvgl", kSources | kInto | kUmbrella | kCheck},
    {"--stamp", kSources | kInto | kUmbrella},
    {"--include-dir", kUmbrella},
    {"--umbrella", kCheck},
};

int usage() {
    std::fprintf(stderr,
                 "Usage: pixfold-embed-image [SRC-OPTIONS] [--prefix PREFIX] IMAGE OUTDIR\n"
                 "       pixfold-embed-image [SRC-OPTIONS] IMAGE OUTDIR NAME\n"
                 "       pixfold-embed-image --into OUTDIR [SRC-OPTIONS] IMAGE NAME [IMAGE NAME]...\n"
                 "       pixfold-embed-image --raw [--byte-order ORDER] IMAGE OUTPUT\n"
                 "       pixfold-embed-image --identifier [--prefix PREFIX] IMAGE...\n"
                 "       pixfold-embed-image --check [SRC-OPTIONS] [--prefix PREFIX] [--umbrella HEADER] IMAGE...\n"
                 "       pixfold-embed-image --umbrella HEADER [--byte-order ORDER] [--lvgl 8|9]\n"
                 "                           [--include-dir DIR] [--stamp FILE] IMAGE NAME [IMAGE NAME]...\n"
                 "       pixfold-embed-image --version\n"
                 "SRC-OPTIONS: [--byte-order BIG_ENDIAN|LITTLE_ENDIAN] [--align N] [--section NAME]\n"
                 "             [--lvgl 8|9] [--stamp FILE]\n");
    return 2;
}

// An option value or a name the generated C cannot take: one line, status 2.
int invalid(const std::string &what) {
    std::fprintf(stderr, "pixfold-embed-image: %s\n", what.c_str());
    return 2;
}

bool parse_align(const std::string &text, unsigned long *align) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *align = std::strtoul(text.c_str(), nullptr, 10);
    return *align >= 4 && *align <= 4096 && (*align & (*align - 1)) == 0;
}

struct Command {
    Mode mode = kSources;
    std::string target;  // OUTDIR of --into, HEADER of --umbrella
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;

    bool has(const char *option) const { return options.count(option) != 0; }
    std::string get(const char *option) const { return has(option) ? options.at(option) : std::string(); }
};

// Splits the arguments by the rules of the mode; false on a usage error.
bool parse(int argc, char **argv, Command *command) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    if (!args.empty()) {
        const std::string &first = args[0];
        if (first == "--version") {
            command->mode = kVersion;
        } else if (first == "--raw") {
            command->mode = kRaw;
        } else if (first == "--identifier") {
            command->mode = kIdentifier;
        } else if (first == "--check") {
            command->mode = kCheck;
        } else if (first == "--into" || first == "--umbrella") {
            if (args.size() < 2 || args[1].empty()) {
                return false;
            }
            command->mode = first == "--into" ? kInto : kUmbrella;
            command->target = args[1];
            i = 1;
        }
        i += command->mode == kSources ? 0 : 1;
    }
    bool operands_only = false;
    for (; i < args.size(); i++) {
        const std::string &arg = args[i];
        if (!operands_only && arg == "--") {
            operands_only = true;
        } else if (!operands_only && arg.size() > 1 && arg[0] == '-') {
            const OptionRule *rule = nullptr;
            for (const OptionRule &option : kOptions) {
                rule = arg == option.name ? &option : rule;
            }
            if (rule == nullptr || (rule->modes & command->mode) == 0 || command->has(rule->name) ||
                i + 1 >= args.size()) {
                return false;
            }
            command->options[arg] = args[++i];
        } else {
            command->operands.push_back(arg);
        }
    }
    const size_t count = command->operands.size();
    switch (command->mode) {
    case kVersion:
        return count == 0;
    case kSources:
        // --prefix only where it is used: for a derived NAME.
        return (count == 2 || (count == 3 && !command->has("--prefix"))) && !command->operands[1].empty();
    case kInto:
    case kUmbrella:
        return count >= 2 && count % 2 == 0;
    case kRaw:
        return count == 2 && !command->operands[1].empty();
    case kIdentifier:
    case kCheck:
        return count >= 1;
    }
    return false;
}

// Checks the option values and sets layout; 0 or invalid()'s status.
int read_layout(const Command &command, Layout *layout) {
    if (command.has("--lvgl")) {
        const std::string lvgl = command.get("--lvgl");
        if (lvgl != "8" && lvgl != "9") {
            return invalid("LVGL version \"" + lvgl + "\" is not 8 or 9");
        }
        layout->lvgl = lvgl[0] - '0';
        // The order both versions draw by default.
        layout->little_endian = true;
    }
    if (command.has("--byte-order")) {
        const std::string order = command.get("--byte-order");
        if (order != "BIG_ENDIAN" && order != "LITTLE_ENDIAN") {
            return invalid("byte order \"" + order + "\" is not BIG_ENDIAN or LITTLE_ENDIAN");
        }
        layout->little_endian = order == "LITTLE_ENDIAN";
    }
    if (command.has("--align") && !parse_align(command.get("--align"), &layout->align)) {
        return invalid("alignment \"" + command.get("--align") + "\" is not a power of two from 4 to 4096");
    }
    if (command.has("--section")) {
        layout->section = command.get("--section");
        if (layout->section.empty() || !writable_in_quotes(layout->section)) {
            return invalid("section \"" + layout->section +
                           "\" cannot be written in C (empty, or a quote, backslash or control character)");
        }
    }
    if (command.has("--prefix") && !valid_prefix(command.get("--prefix"))) {
        return invalid("prefix \"" + command.get("--prefix") +
                       "\" cannot begin a C identifier; use letters, digits and '_', not a digit first");
    }
    if (command.has("--include-dir") && !writable_in_quotes(command.get("--include-dir"))) {
        return invalid("include folder \"" + command.get("--include-dir") +
                       "\" cannot be written in #include (a quote, backslash or control character)");
    }
    if (command.has("--umbrella") && command.get("--umbrella").empty()) {
        return invalid("the umbrella header needs a file name");
    }
    if (command.has("--stamp") && command.get("--stamp").empty()) {
        return invalid("the stamp needs a file name");
    }
    return 0;
}

// The images of pairs (IMAGE NAME ...).
std::vector<NamedImage> named_images(const std::vector<std::string> &pairs) {
    std::vector<NamedImage> images;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        images.push_back({pairs[i], pairs[i + 1]});
    }
    return images;
}

// Warns of a C++ keyword for each image.
void warn_cxx_keywords(const std::vector<NamedImage> &images) {
    for (const NamedImage &image : images) {
        const std::string warning = cxx_keyword_warning(image);
        if (!warning.empty()) {
            std::fprintf(stderr, "pixfold-embed-image: warning: %s\n", warning.c_str());
        }
    }
}

// Checks every name of the images: the first refusal is invalid()'s line.
int check_names(const std::vector<NamedImage> &images, const Layout &layout) {
    std::string unused;
    for (const std::string &refusal : batch_refusals(images, layout, std::string(), &unused)) {
        if (!refusal.empty()) {
            return invalid(refusal);
        }
    }
    warn_cxx_keywords(images);
    return 0;
}

// --check: a line for each image, and for the umbrella header.
int check_batch(const Command &command, const Layout &layout) {
    const std::string umbrella = command.get("--umbrella");
    std::string prefix = command.get("--prefix");
    if (!command.has("--prefix") && !umbrella.empty()) {
        prefix = derive_identifier("", umbrella) + "_";
    }
    std::vector<NamedImage> images;
    for (const std::string &image : command.operands) {
        images.push_back({image, derive_identifier(prefix, image)});
    }
    std::string umbrella_refusal;
    const std::vector<std::string> refusals = batch_refusals(images, layout, umbrella, &umbrella_refusal);
    int status = 0;
    for (size_t i = 0; i < images.size(); i++) {
        std::printf("%s\t%s\t%s\n", images[i].image.c_str(), images[i].name.c_str(),
                    refusals[i].empty() ? "ok" : refusals[i].c_str());
        status = refusals[i].empty() ? status : 1;
    }
    if (command.has("--umbrella")) {
        std::printf("%s\t-\t%s\n", umbrella.c_str(), umbrella_refusal.empty() ? "ok" : umbrella_refusal.c_str());
        status = umbrella_refusal.empty() ? status : 1;
    }
    warn_cxx_keywords(images);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    order_standard_streams();
    Command command;
    if (!parse(argc, argv, &command)) {
        return usage();
    }
    if (command.mode == kVersion) {
        std::printf("pixfold-embed-image %s\n", PIXFOLD_VERSION);
        return 0;
    }
    Layout layout;
    if (const int status = read_layout(command, &layout); status != 0) {
        return status;
    }
    const std::vector<std::string> &operands = command.operands;
    if (command.mode == kIdentifier) {
        for (const std::string &image : operands) {
            std::printf("%s\n", derive_identifier(command.get("--prefix"), image).c_str());
        }
        return 0;
    }
    if (command.mode == kCheck) {
        return check_batch(command, layout);
    }
    if (command.mode == kRaw) {
        return write_raw(operands[0], operands[1], layout.little_endian);
    }
    // IMAGE NAME ...
    std::vector<std::string> pairs = operands;
    if (command.mode == kSources) {
        pairs = {operands[0],
                 operands.size() == 2 ? derive_identifier(command.get("--prefix"), operands[0]) : operands[2]};
    }
    if (const int status = check_names(named_images(pairs), layout); status != 0) {
        return status;
    }
    if (command.mode == kUmbrella) {
        return write_umbrella(command.target, command.get("--include-dir"), pairs, layout, command.get("--stamp"));
    }
    const std::string &dir = command.mode == kInto ? command.target : operands[1];
    const bool announce = command.mode == kInto && command.has("--stamp");
    return write_image_sources(pairs, dir, layout, command.get("--stamp"), announce);
}
