// The operating-system seam of src/common/platform.h on POSIX systems:
// Linux, macOS, the BSDs, and emscripten's for the web page. CMake compiles
// this file or platform_windows.cpp, never both.

// A 64-bit off_t on 32-bit systems too, so that skip_forward can move by
// more than 2 GiB. It must come before the first system header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "common/platform.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

FILE *open_file(const char *path, const char *mode) {
    return std::fopen(path, mode);
}

FILE *open_spool_file() {
    return std::tmpfile();
}

bool names_standard_output(const char *path) {
    struct stat out {};
    struct stat target {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path, &target) != 0) {
        return false;
    }
    const bool damageable = S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode);
    return damageable && out.st_dev == target.st_dev && out.st_ino == target.st_ino;
}

bool file_write_time(const char *path, int64_t *time) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return false;
    }
#if defined(__APPLE__)
    const struct timespec &written = status.st_mtimespec;
#else
    const struct timespec &written = status.st_mtim;
#endif
    *time = static_cast<int64_t>(written.tv_sec) * 1000000000 + static_cast<int64_t>(written.tv_nsec);
    return true;
}

void order_standard_streams() {
    // Unbuffered rather than line-buffered: the console lines are few and
    // short, and _IOLBF means full buffering on some C libraries.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

int skip_forward(FILE *stream, uint64_t count) {
    if (count > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EOVERFLOW;
        return -1;
    }
    return ::fseeko(stream, static_cast<off_t>(count), SEEK_CUR);
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void *alloc_large(size_t size) {
    // Blocks this large are image buffers, filled once front to back. Backing
    // them with 2 MiB pages instead of 4 KiB ones saves tens of thousands of
    // page faults, which dominate the time to fill a fresh buffer.
    void *block = nullptr;
    if (posix_memalign(&block, kHugePage, size) != 0) {
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    // Only whole huge pages inside the block: a huge page over the tail would
    // commit up to 2 MiB the image never uses. Where huge pages are not
    // available the advice fails and the block simply keeps small pages.
    (void)madvise(block, size / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return block;
}
