// Writes the test fixtures into a folder as seeds for the fuzz target: sound
// files of both formats plus the damaged and refused kinds the tests use,
// and PNGs carrying each ancillary chunk.
#include "fixtures.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    PngOptions interlaced;
    interlaced.interlaced = true;
    PngOptions trns;
    trns.trns = true;
    PngOptions grey;
    grey.color_type = 0;
    PngOptions palette;
    palette.color_type = 3;
    PngOptions rgb16;
    rgb16.bit_depth = 16;
    const struct {
        const char *name;
        Bytes bytes;
    } seeds[] = {
        {"bmp-1x1", make_bmp(1, 1, test_picture(1, 1))},
        {"bmp-5x3", make_bmp(5, 3, test_picture(5, 3))},
        {"bmp-4x2-top-down", make_bmp(4, 2, test_picture(4, 2), true)},
        {"bmp-3x2-v5-gap", make_bmp(3, 2, test_picture(3, 2), false, 124, 6)},
        {"bmp-0x3", make_bmp(0, 3, {})},
        {"png-5x3", make_png(5, 3, test_picture(5, 3))},
        {"png-9x7-adam7", make_png(9, 7, test_picture(9, 7), interlaced)},
        {"png-trns", make_png(3, 3, test_picture(3, 3), trns)},
        {"png-grey", make_png(4, 4, {}, grey)},
        {"png-palette", make_png(4, 4, {}, palette)},
        {"png-rgb16", make_png(4, 4, {}, rgb16)},
        {"png-short-stream", make_raw_png(6, 4, 2)},
        {"png-long-stream", make_raw_png(6, 4, 4, 30)},
    };
    for (const auto &seed : seeds) {
        write_file(dir + "/" + seed.name, seed.bytes);
    }
    // Every ancillary chunk libpng knows, well-formed and damaged.
    for (const auto &png : pngs_with_ancillary_chunks(5, 3, test_picture(5, 3))) {
        std::string name = "png-ancillary-" + png.name;
        for (char &c : name) {
            c = c == ' ' ? '-' : c;
        }
        write_file(dir + "/" + name, png.bytes);
    }
    return 0;
}
