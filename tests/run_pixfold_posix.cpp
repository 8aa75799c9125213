// The harness on POSIX systems: fork, exec, rlimits, wait4.
#include "run_pixfold.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <functional>
#include <thread>

#ifndef PIXFOLD_BIN
#error "PIXFOLD_BIN must name the binary under test"
#endif
// A binary for another processor (an ARM build tested on x86-64) runs through
// its emulator, qemu-user: the kernel cannot start it unaided without a
// binfmt_misc entry, which a container rarely has. The words of the command
// are separated by spaces.
#ifndef PIXFOLD_EMULATOR
#define PIXFOLD_EMULATOR ""
#endif

namespace {

bool emulated() {
    return PIXFOLD_EMULATOR[0] != '\0';
}

std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    std::string word;
    for (const char *c = PIXFOLD_EMULATOR;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += *c;
        }
        if (*c == '\0') {
            return words;
        }
    }
}

// The ids of user and group nobody on Debian and most other systems.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

std::string slurp(const std::string &path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// pipe2 is Linux's; this works on every POSIX system.
bool make_pipe(int ends[2]) {
    return ::pipe(ends) == 0 && ::fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 &&
           ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

// Whether the system accepts an address-space limit at all; macOS refuses
// RLIMIT_AS. Asked once, in a child, so the test process keeps its own.
bool address_space_limit_accepted() {
    static const bool accepted = [] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
            ::_exit(::setrlimit(RLIMIT_AS, &limit) == 0 ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return accepted;
}

bool drop_privileges() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobodyGid) == 0 && ::setuid(kNobodyUid) == 0;
}

bool set_limit(int resource, uint64_t value) {
    // rlim_t is 32 bits wide on 32-bit ARM: a larger limit is no limit there.
    const rlim_t capped = value >= static_cast<uint64_t>(RLIM_INFINITY) ? RLIM_INFINITY : static_cast<rlim_t>(value);
    const rlimit limit{capped, capped};
    return value == 0 || ::setrlimit(resource, &limit) == 0;
}

// Writes all of bytes to fd, then closes it. A reader that goes away early
// (EPIPE) ends the feed; the test sees that in the child's outcome.
void feed_all(int fd, const Bytes &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void drain_all(int fd, std::string *into) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        into->append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
}

// A copy of the binary that user nobody can run, wherever the build lives.
std::string reachable_binary(const std::string &scratch_dir) {
    const std::string copy = scratch_dir + "/.pixfold";
    write_file(copy, read_file(PIXFOLD_BIN));
    if (::chmod(copy.c_str(), 0755) != 0 || ::chmod(scratch_dir.c_str(), 0777) != 0) {
        throw std::runtime_error("cannot prepare " + copy);
    }
    return copy;
}

}  // namespace

bool can_run_unprivileged() {
    if (::geteuid() != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(drop_privileges() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char *const kFolderAsInputLine = "Error loading image: Strange BMP header\n";

std::vector<std::string> standard_output_names() {
    return {"/dev/stdout", "/dev/fd/1"};
}

const char *const kNullDevice = "/dev/null";

std::string why_unsupported(const RunOptions &options) {
    if (emulated() && (options.address_space_limit != 0 || options.open_files_limit != 0)) {
        return "under an emulator the address-space and descriptor limits bind the emulator, which "
               "needs more of both than the program it runs: limits not checked";
    }
    if (options.address_space_limit != 0 && !address_space_limit_accepted()) {
        return "this system refuses an address-space limit (RLIMIT_AS): memory caps not checked";
    }
    if (options.unprivileged && !can_run_unprivileged()) {
        return "cannot run as user nobody (that takes root)";
    }
    return "";
}

std::string peak_memory_unavailable() {
    if (emulated()) {
        return "under an emulator the peak memory is the emulator's";
    }
    return "";
}

std::string prepare_permission_check(RunOptions *options) {
    // Root reads any file, so as root the child runs as user nobody.
    if (::geteuid() != 0) {
        return "";
    }
    if (!can_run_unprivileged()) {
        return "running as root and cannot switch to user nobody: permissions not checked";
    }
    options->unprivileged = true;
    return "";
}

Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    const RunOptions &options) {
    const CapturePaths capture = capture_paths(options, scratch_dir);
    const std::string &out_path = capture.out;
    const std::string &err_path = capture.err;
    std::vector<std::string> copies = emulator_words();
    copies.push_back(options.unprivileged ? reachable_binary(scratch_dir) : PIXFOLD_BIN);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // A child that stops reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int feed_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (options.feed != nullptr && options.feed_fifo.empty() && !make_pipe(feed_pipe)) {
        throw std::runtime_error("pipe failed");
    }
    if (options.feed != nullptr && !options.feed_fifo.empty() && ::mkfifo(options.feed_fifo.c_str(), 0666) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    if (options.stdout_to_pipe && !make_pipe(out_pipe)) {
        throw std::runtime_error("pipe failed");
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = options.stdout_to_pipe
                            ? out_pipe[1]
                            : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = options.merge_streams ? out : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        if (feed_pipe[0] >= 0 && ::dup2(feed_pipe[0], 0) < 0) {
            ::_exit(127);
        }
        // Only the three standard streams reach the program, whatever the
        // test runner left open: descriptor limits then count exactly.
        const long open_max = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (open_max > 0 && open_max < 65536 ? open_max : 65536); ++fd) {
            ::close(fd);
        }
        // Writes past RLIMIT_FSIZE then fail with EFBIG instead of killing.
        std::signal(SIGXFSZ, SIG_IGN);
        std::signal(SIGPIPE, SIG_DFL);
        if (!set_limit(RLIMIT_AS, options.address_space_limit) ||
            !set_limit(RLIMIT_FSIZE, options.file_size_limit) ||
            !set_limit(RLIMIT_NOFILE, options.open_files_limit) ||
            (options.unprivileged && !drop_privileges())) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    Outcome r;
    std::atomic<bool> child_done{false};
    std::thread feeder;
    std::thread drainer;
    if (feed_pipe[1] >= 0) {
        ::close(feed_pipe[0]);
        feeder = std::thread(feed_all, feed_pipe[1], std::cref(*options.feed));
    } else if (options.feed != nullptr) {
        // Opening a FIFO for writing fails (ENXIO) until its reader has it
        // open; keep trying until then, or until the child is gone.
        feeder = std::thread([&options, &child_done] {
            int fd = -1;
            while (fd < 0 && !child_done) {
                fd = ::open(options.feed_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (fd >= 0 && ::fcntl(fd, F_SETFL, 0) == 0) {
                feed_all(fd, *options.feed);
            } else if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    if (options.stdout_to_pipe) {
        ::close(out_pipe[1]);
        drainer = std::thread(drain_all, out_pipe[0], &r.out);
    }
    int wait_status = 0;
    rusage usage{};
    if (::wait4(pid, &wait_status, 0, &usage) == pid && WIFEXITED(wait_status)) {
        r.status = WEXITSTATUS(wait_status);
    }
    child_done = true;
    if (feeder.joinable()) {
        feeder.join();
    }
    if (drainer.joinable()) {
        drainer.join();
    }
#ifdef __APPLE__
    r.peak_rss_kib = usage.ru_maxrss / 1024;  // bytes on macOS, KiB elsewhere
#else
    r.peak_rss_kib = usage.ru_maxrss;
#endif
    if (emulated()) {
        r.peak_rss_kib = -1;
    }
    if (!options.stdout_to_pipe && options.stdout_path.empty()) {
        r.out = slurp(out_path);
    }
    if (!options.merge_streams) {
        r.err = slurp(err_path);
    }
    return r;
}

