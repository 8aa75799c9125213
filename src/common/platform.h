// The few things the converter needs from the operating system that differ
// between platforms, each behind one plain function. They are defined in
// platform_posix.cpp or platform_windows.cpp, whichever CMake picks; nothing
// else in src/ tests for a platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens a file by a path given as UTF-8 bytes (or the system's own bytes).
// On Windows the program's manifest makes the process code page UTF-8, so
// command-line arguments arrive that way.
FILE *open_file(const char *path, const char *mode);

// An anonymous read-write file that disappears when closed, for holding an
// input that cannot seek. Null with errno set when none can be made.
FILE *open_spool_file();

// True when path is the very file, pipe or socket that standard output
// writes to. Character devices (terminals, /dev/null, framebuffers; the
// console and NUL on Windows) are never reported, since writing pixels there
// does not damage a log. On Windows a pipe is recognised by its name
// (\\.\pipe\NAME), a file by its volume and file index.
bool names_standard_output(const char *path);

// Sets *time to when the file was last written, in units that order such
// times (nanoseconds on POSIX, 100 ns on Windows), with the finest resolution
// the file system keeps. False when the file cannot be examined.
bool file_write_time(const char *path, int64_t *time);

// Makes every line reach standard output as soon as it is printed, so that
// it keeps its place among standard error's lines when both go to one file.
void order_standard_streams();

// Moves the read position count bytes forward, past the end of the file if
// need be, with 64-bit offsets whatever the C library's long or off_t.
// Returns 0, or -1 with errno set.
int skip_forward(FILE *stream, uint64_t count);

// Allocates a large block (an image buffer of several MiB) that
// realloc and free accept, backed by huge pages where the system offers them.
// Null when the heap is exhausted. alloc_or_exit calls it for large sizes.
void *alloc_large(size_t size);
