// The harness on Windows (and under Wine): CreateProcessW with the standard
// handles redirected, a job object for memory caps, the peak working set for
// peak memory. Strings are UTF-8, as the manifest makes them in the tests and
// in pixfold alike.
#include "run_pixfold.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// psapi.h after windows.h; version 2 maps to kernel32's K32 functions.
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>

#include <stdexcept>
#include <thread>

#ifndef PIXFOLD_BIN
#error "PIXFOLD_BIN must name the binary under test"
#endif

namespace {

std::wstring widen(const std::string &text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// Quotes one argument so that the C library's command-line parser gives it
// back unchanged: backslashes are literal except before a quote.
void append_quoted(std::wstring *line, const std::wstring &arg) {
    if (!line->empty()) {
        line->push_back(L' ');
    }
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(arg);
        return;
    }
    line->push_back(L'"');
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(2 * backslashes, L'\\');
    line->push_back(L'"');
}

// The C library writes "\r\n" for "\n" on the standard streams, which is the
// platform's convention; a bare "\n" would be a fault, and is made visible.
std::string normalise_lines(const std::string &text) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            lines += "<LF without CR>";
        }
        lines.push_back(text[i]);
    }
    return lines;
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HANDLE open_for_child(const std::string &path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + path);
    }
    return file;
}

// A pipe whose child end is inheritable and whose parent end is not.
void make_pipe(HANDLE *read_end, HANDLE *write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (CreatePipe(read_end, write_end, &inherit, 0) == 0 ||
        SetHandleInformation(child_reads ? *write_end : *read_end, HANDLE_FLAG_INHERIT, 0) == 0) {
        throw std::runtime_error("cannot create a pipe");
    }
}

void drain_all(HANDLE pipe, std::string *into) {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        into->append(chunk, got);
    }
    CloseHandle(pipe);
}

std::string slurp(const std::string &path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

const char *const kFolderAsInputLine = "Unable to open image file: Permission denied\n";

std::vector<std::string> standard_output_names() {
    return {};
}

const char *const kNullDevice = "NUL";

std::string why_unsupported(const RunOptions &options) {
    if (options.address_space_limit != 0 && under_wine()) {
        return "Wine does not enforce a job object's memory limit: memory caps not checked";
    }
    if (options.feed != nullptr) {
        return "standard input has no file name on Windows, and a FIFO is a POSIX thing";
    }
    if (options.file_size_limit != 0) {
        return "Windows has no per-process file size limit";
    }
    if (options.open_files_limit != 0) {
        return "Windows has no per-process limit on open files";
    }
    if (options.unprivileged) {
        return "the harness does not run programs as another user on Windows";
    }
    return "";
}

bool can_run_unprivileged() {
    return false;
}

std::string peak_memory_unavailable() {
    if (under_wine()) {
        return "Wine does not report the peak working set of a finished process";
    }
    return "";
}

std::string prepare_permission_check(RunOptions *) {
    return "read permission on Windows is a matter of access control lists, which the harness does not set";
}

Outcome run_pixfold(const std::vector<std::string> &args, const std::string &scratch_dir,
                    const RunOptions &options) {
    const CapturePaths capture = capture_paths(options, scratch_dir);
    const std::string &out_path = capture.out;
    const std::string &err_path = capture.err;
    const std::wstring program = widen(PIXFOLD_BIN);
    std::wstring command_line;
    append_quoted(&command_line, program);
    for (const auto &arg : args) {
        append_quoted(&command_line, widen(arg));
    }

    HANDLE out_read = nullptr;
    HANDLE out = nullptr;
    if (options.stdout_to_pipe) {
        make_pipe(&out_read, &out, false);
    } else {
        out = open_for_child(out_path);
    }
    HANDLE err = options.merge_streams ? out : open_for_child(err_path);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    std::wstring mutable_line = command_line;
    const BOOL started = CreateProcessW(program.c_str(), &mutable_line[0], nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    const DWORD start_error = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    if (err != out) {
        CloseHandle(err);
    }
    if (started == 0) {
        if (out_read != nullptr) {
            CloseHandle(out_read);
        }
        throw std::runtime_error("cannot start " + std::string(PIXFOLD_BIN) + ": error " + std::to_string(start_error));
    }

    // A job caps the memory the process may commit, the nearest thing to an
    // address-space limit.
    HANDLE job = nullptr;
    if (options.address_space_limit != 0) {
        job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limit.ProcessMemoryLimit = static_cast<SIZE_T>(options.address_space_limit);
        if (job == nullptr ||
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit) == 0 ||
            AssignProcessToJobObject(job, child.hProcess) == 0) {
            TerminateProcess(child.hProcess, 127);
        }
    }
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);

    Outcome r;
    std::thread drainer;
    if (out_read != nullptr) {
        drainer = std::thread(drain_all, out_read, &r.out);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    // Exit codes from 0xC0000000 up are exceptions (a crash), not statuses.
    if (GetExitCodeProcess(child.hProcess, &code) != 0 && code < 0xC0000000u) {
        r.status = static_cast<int>(code);
    }
    PROCESS_MEMORY_COUNTERS memory{};
    // Wine answers with zeros once the process has ended.
    if (GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory) != 0 && memory.PeakWorkingSetSize > 0) {
        r.peak_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    CloseHandle(child.hProcess);
    if (job != nullptr) {
        CloseHandle(job);
    }
    if (drainer.joinable()) {
        drainer.join();
    }
    if (!options.stdout_to_pipe && options.stdout_path.empty()) {
        r.out = slurp(out_path);
    }
    r.out = normalise_lines(r.out);
    if (!options.merge_streams) {
        r.err = normalise_lines(slurp(err_path));
    }
    return r;
}
