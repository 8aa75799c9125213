# The toolchain file of every cross target in scripts/targets.tsv, which says
# each target's compiler, flags and processor:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake -DPIXFOLD_TARGET=armhf ...
#
# Linux targets use Debian's cross compilers (packages g++-TRIPLE and
# gcc-TRIPLE, which bring the target's C and C++ libraries, static ones
# included); scripts/build-linux.sh passes these. macOS targets use Zig's
# compiler (PIXFOLD_ZIG: the zig program), which carries macOS's headers and
# its libc++; scripts/build-macos.sh passes these.
#
# PIXFOLD_CROSS_DEPS: a prefix holding libraries built for the target
# (GoogleTest), searched before the target's system folder.

# CMake's test compilations read this file again with only these set.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIXFOLD_TARGET PIXFOLD_ZIG PIXFOLD_CROSS_DEPS)
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../scripts/targets.tsv" _pixfold_row REGEX "^${PIXFOLD_TARGET}\t")
if(NOT PIXFOLD_TARGET OR NOT _pixfold_row)
  message(FATAL_ERROR "PIXFOLD_TARGET='${PIXFOLD_TARGET}' names no row of scripts/targets.tsv")
endif()
string(REPLACE "\t" ";" _pixfold_row "${_pixfold_row}")
list(GET _pixfold_row 1 _pixfold_system)
list(GET _pixfold_row 2 PIXFOLD_CROSS_COMPILER)
list(GET _pixfold_row 3 _pixfold_flags)
list(GET _pixfold_row 4 CMAKE_SYSTEM_PROCESSOR)
list(GET _pixfold_row 7 _pixfold_deb)
if(_pixfold_flags STREQUAL "-")
  set(_pixfold_flags "")
endif()
# The target's flags are part of the compiler's command, as its first
# arguments, so that no CMAKE_CXX_FLAGS given on the command line (CI's
# -Werror) drops them, and every compile and link has them.

if(_pixfold_system STREQUAL "linux")
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_C_COMPILER ${PIXFOLD_CROSS_COMPILER}-gcc)
  set(CMAKE_C_COMPILER_ARG1 "${_pixfold_flags}")
  set(CMAKE_CXX_COMPILER ${PIXFOLD_CROSS_COMPILER}-g++)
  set(CMAKE_CXX_COMPILER_ARG1 "${_pixfold_flags}")
  # The .deb's Architecture field, which CPack would otherwise take from the
  # build host's dpkg.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_pixfold_deb})
  set(CMAKE_FIND_ROOT_PATH /usr/${PIXFOLD_CROSS_COMPILER})
elseif(_pixfold_system STREQUAL "macos")
  if(NOT PIXFOLD_ZIG)
    message(FATAL_ERROR "a macOS target needs -DPIXFOLD_ZIG=<the zig program>")
  endif()
  set(CMAKE_SYSTEM_NAME Darwin)
  # Zig's compiler, archiver and linker for the target; no Xcode, no SDK:
  # the minimum macOS version is part of the target (aarch64-macos.11.0).
  # Each is a small script, since libpng's build runs the C compiler by its
  # name alone, without CMake's first arguments.
  set(_pixfold_tools "${CMAKE_BINARY_DIR}/zig-${PIXFOLD_TARGET}")
  foreach(_pixfold_tool IN ITEMS "cc:cc -target ${PIXFOLD_CROSS_COMPILER} ${_pixfold_flags}"
                                 "c++:c++ -target ${PIXFOLD_CROSS_COMPILER} ${_pixfold_flags}" "ar:ar" "ranlib:ranlib")
    string(REGEX REPLACE ":.*" "" _pixfold_name "${_pixfold_tool}")
    string(REGEX REPLACE "^[^:]*:" "" _pixfold_command "${_pixfold_tool}")
    file(WRITE "${_pixfold_tools}/${_pixfold_name}" "#!/bin/sh\nexec '${PIXFOLD_ZIG}' ${_pixfold_command} \"$@\"\n")
    file(CHMOD "${_pixfold_tools}/${_pixfold_name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(CMAKE_C_COMPILER "${_pixfold_tools}/cc")
  set(CMAKE_CXX_COMPILER "${_pixfold_tools}/c++")
  set(CMAKE_AR "${_pixfold_tools}/ar" CACHE FILEPATH "")
  set(CMAKE_RANLIB "${_pixfold_tools}/ranlib" CACHE FILEPATH "")
  # No debug map (the objects' names and modification times, which the
  # program's UUID is computed over), so that a commit built twice gives the
  # same bytes.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-S")
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
  set(CMAKE_FIND_ROOT_PATH "")
else()
  message(FATAL_ERROR "cmake/cross.cmake builds for Linux and macOS; ${PIXFOLD_TARGET} is ${_pixfold_system}")
endif()

# Libraries and headers only from the target's side, programs from the host.
if(PIXFOLD_CROSS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${PIXFOLD_CROSS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
