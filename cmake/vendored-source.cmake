# The vendored sources in third_party/ and how they are built, for the builds
# CMakeLists.txt names beside PIXFOLD_VENDORED_PNG. Included from there.
#
# pixfold_unpack_vendored(NAME DEST_DIR OUT_VAR), NAME being libpng or
# zlib-ng, checks the tarball's SHA-256 against third_party/SHA256SUMS before
# a byte of it is used, and unpacks it. pixfold_add_vendored_png() builds
# them and defines PNG::PNG.

set(PIXFOLD_LIBPNG_VERSION 1.6.58)
set(PIXFOLD_ZLIB_NG_VERSION 2.2.2)
get_filename_component(_pixfold_third_party "${CMAKE_CURRENT_LIST_DIR}/../third_party" ABSOLUTE)

function(pixfold_unpack_vendored name dest out_var)
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(TOUPPER "${id}" upper)
  set(version "${PIXFOLD_${upper}_VERSION}")
  if(NOT version)
    message(FATAL_ERROR "No vendored source named '${name}' (libpng or zlib-ng)")
  endif()
  set(archive "${name}-${version}.tar.gz")
  set(tarball "${_pixfold_third_party}/${archive}")
  string(REPLACE "." "\\." archive_regex "${archive}")
  file(STRINGS "${_pixfold_third_party}/SHA256SUMS" sums REGEX "  ${archive_regex}$")
  string(REGEX MATCH "^[0-9a-f]+" expected "${sums}")
  file(SHA256 "${tarball}" actual)
  if(NOT expected OR NOT actual STREQUAL expected)
    message(FATAL_ERROR "${tarball}: SHA-256 ${actual} does not match third_party/SHA256SUMS (${expected})")
  endif()
  set(source "${dest}/${name}-${version}")
  # The stamp records which tarball the tree came from, so a changed tarball
  # is unpacked again rather than trusted.
  set(stamp "${source}/.pixfold-sha256")
  set(previous "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" previous)
  endif()
  if(NOT previous STREQUAL actual)
    file(REMOVE_RECURSE "${source}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${dest}")
    file(WRITE "${stamp}" "${actual}")
  endif()
  set(${out_var} "${source}" PARENT_SCOPE)
endfunction()

# pixfold_add_vendored_png(ZLIB_NG <bool> SIMD <sse|neon|neon-check|off>)
# libpng, static, as PNG::PNG; over zlib-ng built with zlib's API when ZLIB_NG
# is true, else over the zlib find_package(ZLIB) finds. SIMD chooses libpng's
# own filter code for the target's processor. Sets ZLIB_INCLUDE_DIRS in the
# caller's scope, as FindZLIB would: the Windows package takes zlib's licence
# from there.
function(pixfold_add_vendored_png)
  cmake_parse_arguments(arg "" "ZLIB_NG;SIMD" "" ${ARGN})
  set(unpacked "${PROJECT_BINARY_DIR}/third_party")
  # Variables set here reach the two projects' options (policy CMP0077) and
  # go no further than this function.
  set(BUILD_SHARED_LIBS OFF)
  set(SKIP_INSTALL_ALL ON)
  if(arg_ZLIB_NG)
    pixfold_unpack_vendored(zlib-ng "${unpacked}" zlib_source)
    set(ZLIB_COMPAT ON)
    set(ZLIB_ENABLE_TESTS OFF)
    set(ZLIBNG_ENABLE_TESTS OFF)
    set(WITH_GTEST OFF)
    # Its SIMD code is chosen at run time, by what the processor has; nothing
    # is assumed of the machine that builds.
    set(WITH_NATIVE_INSTRUCTIONS OFF)
    set(WITH_RUNTIME_CPU_DETECTION ON)
    set(zlib_binary "${PROJECT_BINARY_DIR}/zlib-ng")
    add_subdirectory("${zlib_source}" "${zlib_binary}" EXCLUDE_FROM_ALL)
    # libpng's find_package(ZLIB) takes this target rather than searching;
    # zlib.h and zconf.h are generated into the binary folder.
    add_library(ZLIB::ZLIB ALIAS zlib)
    set(ZLIB_INCLUDE_DIR "${zlib_binary}")
    set(ZLIB_LIBRARY zlib)
    set(ZLIB_INCLUDE_DIRS "${zlib_binary}" PARENT_SCOPE)
  endif()

  pixfold_unpack_vendored(libpng "${unpacked}" png_source)
  foreach(off IN ITEMS PNG_SHARED PNG_TESTS PNG_TOOLS PNG_FRAMEWORK)
    set(${off} OFF CACHE BOOL "" FORCE)
  endforeach()
  set(PNG_STATIC ON CACHE BOOL "" FORCE)
  # libpng's own defaults would leave 32-bit ARM without NEON, and would ask
  # for SSE2 in WebAssembly without the flag that builds it: its choice is
  # made here instead, per target.
  set(PNG_INTEL_SSE off CACHE STRING "" FORCE)
  set(PNG_ARM_NEON off CACHE STRING "" FORCE)
  if(arg_SIMD STREQUAL "sse")
    set(PNG_INTEL_SSE on CACHE STRING "" FORCE)
  elseif(arg_SIMD STREQUAL "neon")
    set(PNG_ARM_NEON on CACHE STRING "" FORCE)
  elseif(arg_SIMD STREQUAL "neon-check")
    # libpng's "check" adds the NEON sources and the run-time test but leaves
    # them switched off unless the whole library is built for NEON, which
    # would make the test pointless. So: the library as the target's
    # compiler builds it (ARMv6, say), ARMv7 with NEON only in the two files
    # of NEON code, which run once the test (/proc/cpuinfo) has found NEON.
    set(PNG_ARM_NEON check CACHE STRING "" FORCE)
  elseif(NOT arg_SIMD STREQUAL "off")
    message(FATAL_ERROR "PIXFOLD_PNG_SIMD is '${arg_SIMD}': sse, neon, neon-check or off")
  endif()
  add_subdirectory("${png_source}" "${PROJECT_BINARY_DIR}/libpng" EXCLUDE_FROM_ALL)
  if(arg_SIMD STREQUAL "sse" AND EMSCRIPTEN)
    # emscripten's SSE2 headers, translated to WebAssembly SIMD.
    target_compile_options(png_static PRIVATE -msse2)
  elseif(arg_SIMD STREQUAL "neon-check")
    target_compile_definitions(png_static PRIVATE PNG_ARM_NEON_OPT=2)
    set_source_files_properties("${png_source}/arm/filter_neon_intrinsics.c"
                                "${png_source}/arm/palette_neon_intrinsics.c"
      TARGET_DIRECTORY png_static PROPERTIES COMPILE_OPTIONS "-march=armv7-a;-mfpu=neon")
  endif()
  add_library(PNG::PNG ALIAS png_static)
endfunction()
