// Runs the built pixfold binary as a child process and collects what a user
// would see: the exit status, both streams, and the peak memory it used.
//
// Everything the tests need that differs between operating systems is here,
// implemented once per platform: run_pixfold_posix.cpp (POSIX: Linux, macOS) and
// run_pixfold_windows.cpp (Windows, and Wine); temporary folders, portable,
// in run_pixfold_common.cpp. The tests themselves test for no platform.
#pragma once

#include "fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

// Lines end in "\n" in out and err. On Windows, where the C library ends them
// in "\r\n", that is what the harness requires and turns into "\n"; a bare
// "\n" there shows up as "<LF without CR>\n" so that no comparison passes.
struct Outcome {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;  // with merge_streams: both streams, in the order written
    std::string err;
    long peak_rss_kib = -1;  // -1 where the platform cannot tell (see peak_memory_unavailable)
};

// How the child's surroundings differ from a plain run with both streams
// captured to files.
struct RunOptions {
    uint64_t address_space_limit = 0;  // bytes (RLIMIT_AS); 0 for none
    uint64_t file_size_limit = 0;      // bytes (RLIMIT_FSIZE); writes past it fail with EFBIG
    uint64_t open_files_limit = 0;     // descriptors (RLIMIT_NOFILE); 0 for none
    const Bytes *feed = nullptr;       // bytes fed through a pipe: standard input, or
    std::string feed_fifo;             // this named pipe, made by the harness, when set
    bool merge_streams = false;        // standard error into standard output's file, as `> log 2>&1`
    bool stdout_to_pipe = false;       // standard output is a pipe the harness drains
    std::string stdout_path;           // standard output goes to this file instead (e.g. /dev/null)
    bool unprivileged = false;         // run as user nobody (only possible as root)
};

// Runs pixfold with args (argv[0] excluded). The streams are captured through
// files in scratch_dir. Throws when an option cannot be honoured here: ask
// why_unsupported first.
Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    const RunOptions &options = {});

// Why run_pixfold cannot honour options on this platform, or "" when it can.
// A test that needs them skips with this reason.
std::string why_unsupported(const RunOptions &options);

// Whether run_pixfold can honour RunOptions::unprivileged here.
bool can_run_unprivileged();

// Why Outcome::peak_rss_kib stays -1 here, or "" when it is measured.
std::string peak_memory_unavailable();

// Readies options for a run in which a file without read permission cannot
// be opened (as root, by running as user nobody). Returns why that cannot be
// arranged here, or "".
std::string prepare_permission_check(RunOptions *options);

// The names by which a program can open its own standard output
// (/dev/stdout and /dev/fd/1 on POSIX; Windows has none), and the null device.
std::vector<std::string> standard_output_names();
extern const char *const kNullDevice;

// What pixfold prints on standard output for a folder given as IN: POSIX
// opens a folder and reads nothing from it, Windows refuses to open it.
extern const char *const kFolderAsInputLine;

// For the per-platform halves of the harness: the files that capture the
// child's standard output and error. Throws when options cannot be honoured.
struct CapturePaths {
    std::string out;
    std::string err;
};
CapturePaths capture_paths(const RunOptions &options, const std::string &scratch_dir);

// A fresh temporary folder, and its removal.
std::string make_temp_dir();
void remove_tree(const std::string &dir);
