# The vendored libpng source (third_party/), for builds that compile libpng
# themselves: the fuzz build, which instruments it, and the Windows
# cross-build. The ordinary build uses the system's libpng.
#
# include() it and call pixfold_unpack_libpng(DEST_DIR OUT_VAR), or run it as a
# script:  cmake -DDEST=dir -P cmake/libpng-source.cmake
# Either way the tarball's SHA-256 is checked against third_party/SHA256SUMS
# before a byte of it is used.

set(PIXFOLD_LIBPNG_VERSION 1.6.58)
get_filename_component(_pixfold_third_party "${CMAKE_CURRENT_LIST_DIR}/../third_party" ABSOLUTE)

function(pixfold_unpack_libpng dest out_var)
  set(tarball "${_pixfold_third_party}/libpng-${PIXFOLD_LIBPNG_VERSION}.tar.gz")
  file(STRINGS "${_pixfold_third_party}/SHA256SUMS" sums
       REGEX "  libpng-${PIXFOLD_LIBPNG_VERSION}\\.tar\\.gz$")
  string(REGEX MATCH "^[0-9a-f]+" expected "${sums}")
  file(SHA256 "${tarball}" actual)
  if(NOT expected OR NOT actual STREQUAL expected)
    message(FATAL_ERROR "${tarball}: SHA-256 ${actual} does not match third_party/SHA256SUMS (${expected})")
  endif()
  set(source "${dest}/libpng-${PIXFOLD_LIBPNG_VERSION}")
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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEST)
    message(FATAL_ERROR "usage: cmake -DDEST=dir -P cmake/libpng-source.cmake")
  endif()
  pixfold_unpack_libpng("${DEST}" source)
  message("${source}")
endif()
