# The Windows download: `cpack -G ZIP` in a Windows build folder makes
# pixfold-<version>-win64.zip holding, in one folder, pixfold.exe (static: it
# needs only KERNEL32 and msvcrt), the README with the pages it links to
# (docs/, CONTRIBUTING.md, embed/example/), the licences (pixfold's, libpng's,
# zlib's), the manual page rendered as plain text, and the CMake package for
# embedding images (lib/cmake/pixfold/, with its step program in
# libexec/pixfold/).
#
# Included from the top-level CMakeLists.txt on Windows, just before CPack.
# Also run as a script at build time to render the manual page:
#   cmake -DGROFF=groff -DPAGE=man/pixfold.1 -DOUT=pixfold.txt -P cmake/windows-package.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # Plain ASCII: no escape sequences, no overstriking for bold or underline.
  execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${PAGE}"
                  OUTPUT_FILE "${OUT}.part" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff failed on ${PAGE}")
  endif()
  file(RENAME "${OUT}.part" "${OUT}")
  return()
endif()

# The manual page as text. groff runs on the build machine (package
# groff-base on Debian, groff on MSYS2).
find_program(PIXFOLD_GROFF groff)
if(NOT PIXFOLD_GROFF)
  message(FATAL_ERROR "groff is needed to render the manual page for the Windows package")
endif()
set(_pixfold_manual_text "${PROJECT_BINARY_DIR}/pixfold.txt")
add_custom_command(
  OUTPUT "${_pixfold_manual_text}"
  COMMAND "${CMAKE_COMMAND}" -DGROFF=${PIXFOLD_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/pixfold.1
          -DOUT=${_pixfold_manual_text} -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${PROJECT_SOURCE_DIR}/man/pixfold.1" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Rendering the manual page as text"
  VERBATIM)
add_custom_target(pixfold_manual_text ALL DEPENDS "${_pixfold_manual_text}")

# zlib's licence is the opening comment of the zlib.h pixfold is built with.
# The folder is a real path already, also when zlib is built from third_party/.
find_file(_pixfold_zlib_h zlib.h PATHS ${ZLIB_INCLUDE_DIRS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT _pixfold_zlib_h)
  message(FATAL_ERROR "zlib.h not found in '${ZLIB_INCLUDE_DIRS}': cannot ship zlib's licence")
endif()
file(READ "${_pixfold_zlib_h}" _pixfold_zlib_header LIMIT 4096)
string(REGEX MATCH "/\\*[^*]*(\\*[^/][^*]*)*\\*/" _pixfold_zlib_licence "${_pixfold_zlib_header}")
string(REGEX REPLACE "^/\\* *" "" _pixfold_zlib_licence "${_pixfold_zlib_licence}")
string(REGEX REPLACE "\n?\\*/$" "\n" _pixfold_zlib_licence "${_pixfold_zlib_licence}")
if(NOT _pixfold_zlib_licence MATCHES "Permission is granted")
  message(FATAL_ERROR "no licence text at the top of ${_pixfold_zlib_h}")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/LICENSE-zlib.txt" "${_pixfold_zlib_licence}")

# Everything in the top folder of the ZIP, where a user unpacking it looks.
install(TARGETS pixfold RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES third_party/libpng-LICENSE DESTINATION . RENAME LICENSE-libpng.txt)
install(FILES "${PROJECT_BINARY_DIR}/LICENSE-zlib.txt" "${_pixfold_manual_text}" DESTINATION .)
# What the README links to, at the same relative paths.
install(DIRECTORY docs DESTINATION .)
install(FILES CONTRIBUTING.md DESTINATION .)
install(DIRECTORY embed/example DESTINATION embed)
# The CMake package, found with CMAKE_PREFIX_PATH set to the unpacked folder:
# its config names pixfold.exe in the top folder.
function(_pixfold_zip_package_config)
  set(CMAKE_INSTALL_BINDIR .)
  set(CMAKE_INSTALL_LIBEXECDIR libexec)
  configure_package_config_file(embed/pixfoldConfig.cmake.in ${PROJECT_BINARY_DIR}/zip/pixfoldConfig.cmake
    INSTALL_DESTINATION lib/cmake/pixfold PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBEXECDIR)
endfunction()
_pixfold_zip_package_config()
install(TARGETS pixfold_embed_image RUNTIME DESTINATION libexec/pixfold)
install(FILES ${PROJECT_BINARY_DIR}/zip/pixfoldConfig.cmake ${PROJECT_BINARY_DIR}/pixfoldConfigVersion.cmake
              embed/pixfoldEmbed.cmake ${_pixfold_rule_data}
        DESTINATION lib/cmake/pixfold)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_PRE_BUILD_SCRIPTS "")
