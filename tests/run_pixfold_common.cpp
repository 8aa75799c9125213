// The parts of the harness that std::filesystem makes portable.
#include "run_pixfold.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

CapturePaths capture_paths(const RunOptions &options, const std::string &scratch_dir) {
    const std::string unsupported = why_unsupported(options);
    if (!unsupported.empty()) {
        throw std::runtime_error("run_pixfold: " + unsupported);
    }
    return {options.stdout_path.empty() ? scratch_dir + "/.stdout" : options.stdout_path, scratch_dir + "/.stderr"};
}

std::string make_temp_dir() {
    // $TMPDIR on POSIX, the user's temporary folder on Windows.
    const fs::path base = fs::temp_directory_path();
    std::random_device entropy;
    std::mt19937_64 names(static_cast<uint64_t>(entropy()) << 32 | entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("pixfold-test-" + std::to_string(names() % 1000000000000ULL));
        std::error_code error;
        if (fs::create_directory(dir, error)) {
            return dir.u8string();
        }
        if (error) {
            throw std::runtime_error("cannot create " + dir.u8string() + ": " + error.message());
        }
    }
    throw std::runtime_error("no free temporary folder name in " + base.u8string());
}

void remove_tree(const std::string &dir) {
    // Windows (and Wine) may close a finished child's files a moment after
    // the process is reported gone; until then they cannot be deleted.
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        error.clear();
        fs::remove_all(fs::u8path(dir), error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("cannot remove " + dir + ": " + error.message());
}
