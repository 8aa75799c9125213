# 64-bit ARM Linux (Debian's arm64: Raspberry Pi 3 and later with a 64-bit
# system, and most ARM servers and boards). See linux-cross.cmake.
set(PIXFOLD_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PIXFOLD_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
