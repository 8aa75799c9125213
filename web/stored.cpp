// The one function the page calls besides the command line's own main: the
// picture as the reader stores it, for the page to show beside the RGB565
// preview. The browser's decoder is not used for that: it may apply colour
// management, and the page must show what pixfold itself read.
#include "cli/load.h"

#include <emscripten/emscripten.h>

#include <cstdint>

// Reads path with the command line's reader. On success returns the pixel
// buffer (blue, green, red per pixel, rows top to bottom; the caller frees
// it) and stores the width and height in size[0] and size[1]. On failure
// returns null after the reader has printed its lines.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char *pixfold_read_pixels(const char *path, int32_t *size) {
    return read_image(path, &size[0], &size[1]);
}
