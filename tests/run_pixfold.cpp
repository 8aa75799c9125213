#include "run_pixfold.h"

#include "fixtures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#ifndef PIXFOLD_BIN
#error "PIXFOLD_BIN must name the binary under test"
#endif

namespace {

std::string slurp(const std::string &path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    uint64_t address_space_limit) {
    const std::string out_path = scratch_dir + "/.stdout";
    const std::string err_path = scratch_dir + "/.stderr";
    std::string program = PIXFOLD_BIN;
    std::vector<std::string> copies(args);
    std::vector<char *> argv{program.data()};
    for (auto &arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        if (address_space_limit != 0) {
            const rlimit limit{address_space_limit, address_space_limit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(127);
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    Outcome r;
    int wait_status = 0;
    rusage usage{};
    if (::wait4(pid, &wait_status, 0, &usage) == pid && WIFEXITED(wait_status)) {
        r.status = WEXITSTATUS(wait_status);
    }
    r.peak_rss_kib = usage.ru_maxrss;
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}

std::string make_temp_dir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/pixfold-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return tmpl;
}

void remove_tree(const std::string &dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
        throw std::runtime_error("cannot remove " + dir);
    }
}
