/* Prints each embedded image's name, size in pixels and bytes, and the POSIX
 * cksum of its array (the number `cksum` prints for pixfold's output file).
 * `embed_example --dump NAME` writes one array to stdout instead. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "images.h"

struct image {
    const char *name;
    const uint8_t *data;
    long width;
    long height;
    unsigned long size;
};

#define IMAGE_ENTRY(name, width, height, size) {#name, name, width, height, size},
static const struct image images[] = {IMAGES_FOREACH(IMAGE_ENTRY)};

/* CRC-32 of POSIX cksum: polynomial 0x04C11DB7, most significant bit first,
 * the length appended low byte first, the result inverted. */
static uint32_t crc_byte(uint32_t crc, unsigned byte) {
    crc ^= (uint32_t)byte << 24;
    for (int bit = 0; bit < 8; bit++) {
        crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

static uint32_t cksum(const uint8_t *data, unsigned long size) {
    uint32_t crc = 0;
    for (unsigned long i = 0; i < size; i++) {
        crc = crc_byte(crc, data[i]);
    }
    for (unsigned long n = size; n != 0; n >>= 8) {
        crc = crc_byte(crc, (unsigned)(n & 0xFF));
    }
    return ~crc;
}

int main(int argc, char **argv) {
    const size_t count = sizeof images / sizeof images[0];
    for (size_t i = 0; i < count; i++) {
        const struct image *image = &images[i];
        if (argc == 3 && strcmp(argv[1], "--dump") == 0) {
            if (strcmp(argv[2], image->name) == 0) {
                return fwrite(image->data, 1, image->size, stdout) == image->size ? 0 : 1;
            }
            continue;
        }
        /* DMA engines want word-aligned sources. */
        if ((uintptr_t)image->data % 4 != 0) {
            fprintf(stderr, "%s is not 4-byte aligned\n", image->name);
            return 1;
        }
        printf("%s %ld x %ld, %lu bytes, cksum %lu\n", image->name, image->width, image->height,
               image->size, (unsigned long)cksum(image->data, image->size));
    }
    return argc == 3 ? 1 : 0;
}
