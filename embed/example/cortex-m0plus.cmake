# Toolchain file for a Cortex-M0+ with Debian's gcc-arm-none-eabi and
# libnewlib-arm-none-eabi. pixfold itself runs on the build host: CMake finds
# it on the path or under CMAKE_PREFIX_PATH, or takes -DPIXFOLD_EXECUTABLE=.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# Nothing to link a test program against without a board's startup code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m0plus -mthumb -ffreestanding")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-m0plus -mthumb -ffreestanding")
# Programs from the build host; libraries and headers from the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
