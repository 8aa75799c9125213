#include "gfx.h"
#define FOREACH(X) GFX_FOREACH(X)
#define ALIGNMENT 32
#define fw_icon_ORDER FW_ICON_BYTE_ORDER
#define fw_logo_ORDER FW_LOGO_BYTE_ORDER
