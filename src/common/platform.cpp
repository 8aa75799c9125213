#include "common/platform.h"

#include <sys/stat.h>
#include <unistd.h>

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

void order_standard_streams() {
    // Unbuffered rather than line-buffered: the console lines are few and
    // short, and _IOLBF means full buffering on some C libraries.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
