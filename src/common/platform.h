// The few things the converter needs from the operating system that differ
// between platforms, each behind one plain function. Nothing else in src/
// tests for a platform.
#pragma once

#include <cstdio>

// Opens a file by a path given as UTF-8 bytes (or the system's own bytes).
FILE *open_file(const char *path, const char *mode);

// An anonymous read-write file that disappears when closed, for holding an
// input that cannot seek. Null with errno set when none can be made.
FILE *open_spool_file();

// True when path is the very file, pipe or socket that standard output
// writes to. Character devices (terminals, /dev/null, framebuffers) are never
// reported, since writing pixels there does not damage a log.
bool names_standard_output(const char *path);

// Makes every line reach standard output as soon as it is printed, so that
// it keeps its place among standard error's lines when both go to one file.
void order_standard_streams();
