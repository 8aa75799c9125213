#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "icons.h"

/* Uses what the icons are named after; SIZE_WIDTH is C23's, from <stdint.h>. */
int main(void) {
    printf("%d %d\n", ICONS_SIZE_WIDTH, ICONS_SIZE_HEIGHT);
    fflush(stdout);
    if (write(1, "write works\n", 12) != 12) {
        return 1;
    }
    exit(0);
}
