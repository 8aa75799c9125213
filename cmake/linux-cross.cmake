# Cross-compiles for Linux on another processor with Debian's cross compilers
# (packages g++-TRIPLE and gcc-TRIPLE, which bring the target's C and C++
# libraries, static ones included). Included by the per-processor toolchain
# files (linux-aarch64.cmake, linux-armhf.cmake), which set
# PIXFOLD_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR and PIXFOLD_DEB_ARCHITECTURE;
# scripts/build-linux.sh uses them.
#
# PIXFOLD_CROSS_DEPS: a prefix holding libraries built for the target (zlib,
# libpng, GoogleTest), searched before the target's system folder.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PIXFOLD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PIXFOLD_CROSS_TRIPLE}-g++)
# The .deb's Architecture field, which CPack would otherwise take from the
# build host's dpkg.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PIXFOLD_DEB_ARCHITECTURE})

# Libraries and headers only from the target's side, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PIXFOLD_CROSS_TRIPLE})
if(PIXFOLD_CROSS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${PIXFOLD_CROSS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
