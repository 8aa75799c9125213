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

namespace {

// The ids of user and group nobody on Debian and most other systems.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

std::string slurp(const std::string &path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool drop_privileges() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobodyGid) == 0 && ::setuid(kNobodyUid) == 0;
}

bool set_limit(int resource, uint64_t value) {
    const rlimit limit{value, value};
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

Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    const RunOptions &options) {
    const std::string out_path = options.stdout_path.empty() ? scratch_dir + "/.stdout" : options.stdout_path;
    const std::string err_path = scratch_dir + "/.stderr";
    std::string program = options.unprivileged ? reachable_binary(scratch_dir) : PIXFOLD_BIN;
    std::vector<std::string> copies(args);
    std::vector<char *> argv{program.data()};
    for (auto &arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // A child that stops reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int feed_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (options.feed != nullptr && options.feed_fifo.empty() && ::pipe2(feed_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.feed != nullptr && !options.feed_fifo.empty() && ::mkfifo(options.feed_fifo.c_str(), 0666) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    if (options.stdout_to_pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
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
    r.peak_rss_kib = usage.ru_maxrss;
    if (!options.stdout_to_pipe && options.stdout_path.empty()) {
        r.out = slurp(out_path);
    }
    if (!options.merge_streams) {
        r.err = slurp(err_path);
    }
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
