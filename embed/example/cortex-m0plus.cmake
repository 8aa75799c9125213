# Toolchain file for a Cortex-M0+ with Debian's gcc-arm-none-eabi and
# libnewlib-arm-none-eabi. The images are converted on the build host, by the
# step program of a host pixfold found under CMAKE_PREFIX_PATH (or named with
# -DPIXFOLD_EMBED_EXECUTABLE=), or built by pixfold under add_subdirectory.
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
