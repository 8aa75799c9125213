/* LVGL's own colour words against the step program's COLOR_RULE SHIFT.

     color_words WORDS

   WORDS is pixfold-embed-image --raw --color-rule SHIFT of the picture
   make_fixture colors writes for the N values of COLOR_VALUES (pixel (x, y):
   red V[y], green V[x / N], blue V[x % N]), high byte first, both given by
   tests/lvgl/CMakeLists.txt. Each word must be what
   LVGL returns for that colour, lv_color_to_u16(lv_color_make(r, g, b)).
   Prints one line; exits 1 if any word differs. */
#include "lvgl.h"

#include <stdint.h>
#include <stdio.h>

static const uint8_t values[] = {COLOR_VALUES};

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s WORDS\n", argv[0]);
        return 2;
    }
    const size_t n = sizeof values;
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL) {
        printf("cannot read %s\n", argv[1]);
        return 1;
    }
    size_t differ = 0;
    size_t count = 0;
    for (size_t y = 0; y < n; y++) {
        for (size_t x = 0; x < n * n; x++) {
            const int high = fgetc(in);
            const int low = fgetc(in);
            if (high == EOF || low == EOF) {
                printf("%s ends after %zu words, expected %zu\n", argv[1], count, n * n * n);
                fclose(in);
                return 1;
            }
            const uint8_t red = values[y], green = values[x / n], blue = values[x % n];
            const unsigned word = (unsigned)high << 8 | (unsigned)low;
            const unsigned lvgl = lv_color_to_u16(lv_color_make(red, green, blue));
            if (word != lvgl && differ++ < 5) {
                printf("#%02x%02x%02x: the step program wrote 0x%04x, LVGL gives 0x%04x\n", red, green, blue, word,
                       lvgl);
            }
            count++;
        }
    }
    fclose(in);
    printf("LVGL %d.%d.%d: %zu of %zu colours differ from lv_color_to_u16(lv_color_make(r, g, b)) under "
           "COLOR_RULE SHIFT\n",
           LVGL_VERSION_MAJOR, LVGL_VERSION_MINOR, LVGL_VERSION_PATCH, differ, count);
    return differ == 0 ? 0 : 1;
}
