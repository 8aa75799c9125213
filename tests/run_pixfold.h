// Runs the built pixfold binary as a child process and collects what a user
// would see: the exit status, both streams, and the peak memory it used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Outcome {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
    long peak_rss_kib = 0;
};

// Runs pixfold with args (argv[0] excluded). The streams are captured through
// files in scratch_dir. address_space_limit, when non-zero, caps the child's
// address space (RLIMIT_AS) in bytes.
Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    uint64_t address_space_limit = 0);

// A fresh temporary folder, and its removal.
std::string make_temp_dir();
void remove_tree(const std::string &dir);
