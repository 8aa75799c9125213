# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and gcc-mingw-w64-x86-64-posix). The "-posix"
# compilers, because the default "win32" threading model has no std::mutex,
# which GoogleTest needs. scripts/build-windows.sh uses this file.
#
# PIXFOLD_WINDOWS_DEPS: a prefix holding libraries built for Windows (libpng,
# GoogleTest), searched before the MinGW system folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PIXFOLD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PIXFOLD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXFOLD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXFOLD_MINGW_TRIPLE}-windres)

# Libraries and headers only from the Windows side, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PIXFOLD_MINGW_TRIPLE})
if(PIXFOLD_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${PIXFOLD_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
