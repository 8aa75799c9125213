// Replays inputs through the fuzz target's load path without libFuzzer (and
// without its size filter): every regular file named on the command line, or
// found directly inside a named folder.

// stat() in 64 bits on 32-bit systems too, where a large inode number (or
// file) would otherwise fail with EOVERFLOW. It must come before the first
// system header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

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
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    // A 32-bit build cannot reserve the buffer of a header declaring 2 GiB or
    // more (of pixels it accepts) and exits as a run would (status 2, which
    // the end-to-end tests check); the rest of the set still runs.
    const uint64_t pixels = declared_pixels(data, bytes.size());
    if (sizeof(void *) < 8 && pixels <= INT32_MAX && pixels * 3 >= (uint64_t{1} << 31)) {
        std::fprintf(stderr, "not replayed by a 32-bit build: %s\n", path.c_str());
        return 1;
    }
    run_load_path(data, bytes.size());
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
