// Runs the built pixfold binary as a child process and collects what a user
// would see: the exit status, both streams, and the peak memory it used.
#pragma once

#include "fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

struct Outcome {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;  // with merge_streams: both streams, in the order written
    std::string err;
    long peak_rss_kib = 0;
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
// files in scratch_dir.
Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    const RunOptions &options = {});

// Whether run_pixfold can honour RunOptions::unprivileged here.
bool can_run_unprivileged();

// A fresh temporary folder, and its removal.
std::string make_temp_dir();
void remove_tree(const std::string &dir);
