# The vendored sources in third_party/, for builds that compile libpng (and
# zlib) themselves: the fuzz build, which instruments libpng, the Windows
# cross-build, and the web page, which has neither library to link against.
# The ordinary build uses the system's libraries.
#
# include() it and call pixfold_unpack_vendored(NAME DEST_DIR OUT_VAR), NAME
# being libpng or zlib, or run it as a script:
#   cmake -DNAME=libpng -DDEST=dir -P cmake/vendored-source.cmake
# which prints the unpacked folder last. Either way the tarball's SHA-256 is
# checked against third_party/SHA256SUMS before a byte of it is used.

set(PIXFOLD_LIBPNG_VERSION 1.6.58)
set(PIXFOLD_ZLIB_VERSION 1.3.1)
get_filename_component(_pixfold_third_party "${CMAKE_CURRENT_LIST_DIR}/../third_party" ABSOLUTE)

function(pixfold_unpack_vendored name dest out_var)
  string(TOUPPER "${name}" upper)
  set(version "${PIXFOLD_${upper}_VERSION}")
  if(NOT version)
    message(FATAL_ERROR "No vendored source named '${name}' (libpng or zlib)")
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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT NAME OR NOT DEST)
    message(FATAL_ERROR "usage: cmake -DNAME=libpng|zlib -DDEST=dir -P cmake/vendored-source.cmake")
  endif()
  pixfold_unpack_vendored("${NAME}" "${DEST}" source)
  message("${source}")
endif()
