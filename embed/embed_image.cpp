// The build step of pixfold_add_images() and pixfold_convert()
// (cmake/pixfoldEmbed.cmake) as a program: starting `cmake -P` for each image
// costs more than converting and compiling an icon. It runs pixfold with its
// streams captured, shows them only when something is wrong, and writes:
//
//   pixfold-embed-image raw PIXFOLD IMAGE OUTPUT
//       pixfold's output itself;
//   pixfold-embed-image array PIXFOLD IMAGE DIR NAME [SECTION]
//       DIR/NAME.c, the array NAME, and DIR/NAME.h, its size macros, each only
//       when its contents change, then DIR/NAME.stamp.
//
// On failure nothing is left of the outputs, so no stale array is compiled.
// The sources are the same, byte for byte, as the CMake script writes when
// cross compiling.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

bool read_file(const std::string &path, std::string *content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return !out.fail();
}

// Leaves a file that already holds exactly this alone, so that what depends
// on it is not rebuilt for nothing.
bool write_if_different(const std::string &path, const std::string &content) {
    std::string old;
    if (read_file(path, &old) && old == content) {
        return true;
    }
    return write_file(path, content);
}

void remove_files(const std::vector<std::string> &paths) {
    for (const std::string &path : paths) {
        std::remove(path.c_str());
    }
}

void show(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (!text.empty() && text.back() != '\n') {
        std::fputc('\n', stderr);
    }
}

struct Run {
    int status = -1;     // pixfold's exit status, -1 if it did not exit normally
    std::string out;     // its stdout
    std::string err;     // its stderr
};

// Runs `pixfold image output` with stdout and stderr in files beside output
// (a pipe could fill up with libpng warnings while we wait).
Run run_pixfold(const std::string &pixfold, const std::string &image, const std::string &output) {
    Run run;
    const std::string out_path = output + ".stdout";
    const std::string err_path = output + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv = {const_cast<char *>(pixfold.c_str()), const_cast<char *>(image.c_str()),
                                const_cast<char *>(output.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pixfold.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = "cannot run " + pixfold + ": " + std::strerror(spawned);
    } else {
        int wstatus = 0;
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(wstatus)) {
            run.status = WEXITSTATUS(wstatus);
        }
        read_file(out_path, &run.out);
        read_file(err_path, &run.err);
    }
    remove_files({out_path, err_path});
    return run;
}

// Runs pixfold and sets width and height from its size line. On failure shows
// its lines (the innermost first, on whichever stream, then the closing line
// on stderr) and removes output and every file in stale.
bool convert(const std::string &pixfold, const std::string &image, const std::string &output,
             const std::vector<std::string> &stale, long *width, long *height) {
    const Run run = run_pixfold(pixfold, image, output);
    std::string failure;
    if (run.status == 0) {
        int end = 0;
        if (std::sscanf(run.out.c_str(), "Loaded image, %ld x %ld pixels.\n%n", width, height, &end) == 2 &&
            static_cast<size_t>(end) == run.out.size()) {
            std::string bytes;
            const long size = 2 * *width * *height;
            if (read_file(output, &bytes) && static_cast<long>(bytes.size()) == size) {
                if (!run.err.empty()) {
                    show(run.err);  // libpng's warnings
                }
                return true;
            }
            failure = "pixfold wrote " + std::to_string(bytes.size()) + " bytes for " + image + ", not " +
                      std::to_string(size);
        } else {
            failure = "pixfold printed no size line for " + image;
        }
    } else {
        failure = "pixfold failed on " + image + " (exit status " + std::to_string(run.status) + ")";
    }
    show(run.out + run.err);
    show(failure);
    remove_files(stale);
    remove_files({output});
    return false;
}

// The bytes as C string literals, 32 bytes a line: a string literal compiles
// many times faster than a list of numbers.
std::string string_lines(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 4 + bytes.size() / 8 + 8);
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i % 32 == 0) {
            text += "  \"";
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += "\\x";
        text += digits[byte >> 4];
        text += digits[byte & 15];
        if (i % 32 == 31 || i + 1 == bytes.size()) {
            text += "\"\n";
        }
    }
    return text;
}

int embed_array(const std::string &pixfold, const std::string &image, const std::string &dir,
                const std::string &name, const std::string &section) {
    const std::string base = dir + "/" + name;
    const std::string bin = base + ".bin";
    const std::vector<std::string> outputs = {base + ".c", base + ".h", base + ".stamp"};
    long width = 0;
    long height = 0;
    std::string bytes;
    if (!convert(pixfold, image, bin, outputs, &width, &height) || !read_file(bin, &bytes)) {
        return 1;
    }
    std::remove(bin.c_str());

    std::string macro = name;
    for (char &c : macro) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const size_t slash = image.find_last_of("/\\");
    const std::string file_name = slash == std::string::npos ? image : image.substr(slash + 1);
    const std::string size = std::to_string(bytes.size());
    std::string gnu_attributes = "aligned(4)";
    std::string other_placement;
    if (!section.empty()) {
        gnu_attributes += ", section(\"" + section + "\")";
        other_placement = "#error \"pixfold: SECTION needs GCC or Clang\"\n";
    }
    const std::string banner = "/* Generated by pixfold from " + file_name + ": " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels. Do not edit. */\n";
    std::ostringstream header;
    header << banner << "#define " << macro << "_WIDTH " << width << "\n#define " << macro << "_HEIGHT " << height
           << "\n#define " << macro << "_SIZE " << size << "\n";
    std::ostringstream source;
    source << banner << "#include <stdint.h>\n\n"
           << "/* const, so the array stays in a read-only section (flash, not RAM); aligned\n"
           << "   for DMA. */\n"
           << "#if defined(__GNUC__)\n"
           << "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
           << "#define PIXFOLD_PLACEMENT __attribute__((" << gnu_attributes << "))\n"
           << "#else\n"
           << other_placement << "#if defined(_MSC_VER)\n"
           << "#define PIXFOLD_PLACEMENT __declspec(align(4))\n"
           << "#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L\n"
           << "#define PIXFOLD_PLACEMENT _Alignas(4)\n"
           << "#else\n"
           << "#define PIXFOLD_PLACEMENT\n"
           << "#endif\n"
           << "#endif\n\n"
           << "extern const uint8_t " << name << "[];\n"
           << "PIXFOLD_PLACEMENT const uint8_t " << name << "[" << size << "] = {\n"
           << string_lines(bytes) << "};\n";
    // The stamp records the size: it is rewritten on every run, unlike the sources.
    if (!write_if_different(outputs[1], header.str()) || !write_if_different(outputs[0], source.str()) ||
        !write_file(outputs[2], std::to_string(width) + " x " + std::to_string(height) + "\n")) {
        std::fprintf(stderr, "cannot write the sources of %s in %s\n", name.c_str(), dir.c_str());
        remove_files(outputs);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "raw") {
        long width = 0;
        long height = 0;
        return convert(args[1], args[2], args[3], {}, &width, &height) ? 0 : 1;
    }
    if ((args.size() == 5 || args.size() == 6) && args[0] == "array") {
        return embed_array(args[1], args[2], args[3], args[4], args.size() == 6 ? args[5] : "");
    }
    std::fprintf(stderr,
                 "Usage: pixfold-embed-image raw PIXFOLD IMAGE OUTPUT\n"
                 "       pixfold-embed-image array PIXFOLD IMAGE DIR NAME [SECTION]\n");
    return 1;
}
