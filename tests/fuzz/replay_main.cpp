// Replays inputs through the fuzz target's load path without libFuzzer (and
// without its size filter): every regular file named on the command line, or
// found directly inside a named folder.
#include "fuzz_load.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int replay_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 0;
    }
    run_load_path(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat info {};
        if (::stat(argv[i], &info) != 0) {
            std::fprintf(stderr, "missing: %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(info.st_mode)) {
            replayed += replay_file(argv[i]);
            continue;
        }
        DIR *dir = ::opendir(argv[i]);
        while (dirent *entry = dir != nullptr ? ::readdir(dir) : nullptr) {
            const std::string path = std::string(argv[i]) + "/" + entry->d_name;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && entry->d_name[0] != '.') {
                replayed += replay_file(path);
            }
        }
        if (dir != nullptr) {
            ::closedir(dir);
        }
    }
    // The loader prints on stdout; keep the summary on stderr apart from it.
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
