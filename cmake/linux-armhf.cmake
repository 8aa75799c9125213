# 32-bit ARM Linux with hardware floating point (Debian's armhf: ARMv7 and
# later, such as a Raspberry Pi 2 or later on a 32-bit system). Debian's
# static C and C++ libraries for armhf are ARMv7 code, so the ARMv6 boards
# (Raspberry Pi 1 and Zero) cannot run what this builds. See linux-cross.cmake.
set(PIXFOLD_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PIXFOLD_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
