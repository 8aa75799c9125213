// The operating-system seam of src/common/platform.h on Windows. CMake
// compiles this file or platform_posix.cpp, never both.

#include "common/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>

// Paths arrive in the process code page, which the application manifest
// (src/common/windows.manifest) makes UTF-8 on Windows 10 1903 and later,
// and which the C library's narrow functions already use.
FILE *open_file(const char *path, const char *mode) {
    return std::fopen(path, mode);
}

namespace {

// Converts from the process code page; empty on failure.
std::wstring widen(const char *text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length) != length) {
        return std::wstring();
    }
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// What tells one file from another: its volume and its file number, plus
// its size and times, which the same file shows through any handle.
struct FileIdentity {
    ULONGLONG volume = 0;  // 0 where the system would not say
    FILE_ID_128 id{};
    LARGE_INTEGER size{};
    LARGE_INTEGER created{};
    LARGE_INTEGER written{};
};

bool identify(HANDLE file, FileIdentity *identity) {
    FILE_ID_INFO id_info;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id_info, sizeof id_info) != 0) {
        identity->volume = id_info.VolumeSerialNumber;
        identity->id = id_info.FileId;
    } else if (GetFileInformationByHandle(file, &info) != 0) {
        // Before Windows 8: a 64-bit file index, stored the way FileIdInfo
        // stores one on NTFS.
        identity->volume = info.dwVolumeSerialNumber;
        const ULONGLONG index = static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        for (size_t i = 0; i < 8; ++i) {
            identity->id.Identifier[i] = static_cast<BYTE>(index >> (8 * i));
        }
    } else {
        return false;
    }
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0 ||
        GetFileSizeEx(file, &identity->size) == 0) {
        return false;
    }
    identity->created = basic.CreationTime;
    identity->written = basic.LastWriteTime;
    return true;
}

// Wine gives a standard handle inherited from a Unix shell no volume, hence
// the file number must then be backed by the size and both times.
bool same_file(HANDLE a, HANDLE b) {
    FileIdentity first;
    FileIdentity second;
    if (!identify(a, &first) || !identify(b, &second)) {
        return false;
    }
    const bool volumes_agree =
        first.volume == second.volume || first.volume == 0 || second.volume == 0;
    return volumes_agree && std::memcmp(&first.id, &second.id, sizeof first.id) == 0 &&
           first.size.QuadPart == second.size.QuadPart && first.created.QuadPart == second.created.QuadPart &&
           first.written.QuadPart == second.written.QuadPart;
}

// A pipe has no file identity to compare; its name does instead. path names
// the pipe when it is \\.\pipe\NAME and NAME is the pipe's own (pipe names
// ignore case). Opening the path to compare would connect to the pipe.
bool names_pipe(HANDLE pipe, const char *path) {
    const std::wstring wide = widen(path);
    const size_t prefix = 9;  // the length of the pipe prefix below
    if (wide.size() <= prefix) {
        return false;
    }
    const wchar_t *expected = L"\\\\.\\pipe\\";
    for (size_t i = 0; i < prefix; ++i) {
        const wchar_t c = wide[i] == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(wide[i]));
        if (c != expected[i]) {
            return false;
        }
    }
    alignas(FILE_NAME_INFO) unsigned char buffer[sizeof(FILE_NAME_INFO) + 1024 * sizeof(wchar_t)];
    auto *info = reinterpret_cast<FILE_NAME_INFO *>(buffer);
    if (GetFileInformationByHandleEx(pipe, FileNameInfo, info, sizeof buffer) == 0) {
        return false;
    }
    std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    if (!name.empty() && name[0] == L'\\') {
        name.erase(0, 1);
    }
    const std::wstring given = wide.substr(prefix);
    if (given.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::towlower(given[i]) != std::towlower(name[i])) {
            return false;
        }
    }
    return true;
}

UINT console_code_page = 0;

void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page);
}

}  // namespace

FILE *open_spool_file() {
    // tmpfile() would create the file in the root of the current drive, which
    // takes administrator rights; the user's temporary folder does not. "D"
    // deletes the file when it is closed, and the system closes it if the
    // process dies first.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"pxf", 0, name) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    FILE *spool = _wfopen(name, L"w+bD");
    if (spool == nullptr) {
        const int error = errno;
        DeleteFileW(name);
        errno = error;
    }
    return spool;
}

bool names_standard_output(const char *path) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Consoles and NUL are character devices: never reported.
    const DWORD type = GetFileType(out);
    if (type == FILE_TYPE_PIPE) {
        return names_pipe(out, path);
    }
    if (type != FILE_TYPE_DISK) {
        return false;
    }
    // No access rights needed to read a file's identity; sharing everything
    // keeps this from failing on a file the shell holds open for our output.
    HANDLE target = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = GetFileType(target) == FILE_TYPE_DISK && same_file(out, target);
    CloseHandle(target);
    return same;
}

bool file_write_time(const char *path, int64_t *time) {
    const std::wstring wide = widen(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    *time = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                 data.ftLastWriteTime.dwLowDateTime);
    return true;
}

void order_standard_streams() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // File names are printed as they arrived, in UTF-8; a console shows them
    // right only while its output code page is UTF-8 too. The console is
    // shared with the shell, so its own page is put back on exit.
    const UINT page = GetConsoleOutputCP();
    if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
        console_code_page = page;
        std::atexit(restore_console_code_page);
    }
}

int skip_forward(FILE *stream, uint64_t count) {
    // long is 32-bit here, and so is MinGW's off_t unless asked otherwise.
    if (count > static_cast<uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return -1;
    }
    return _fseeki64(stream, static_cast<int64_t>(count), SEEK_CUR);
}

void *alloc_large(size_t size) {
    // Windows has no aligned block that realloc and free accept
    // (_aligned_malloc needs its own pair), and its large pages need a
    // privilege users lack; the plain heap it is.
    return std::malloc(size);
}
