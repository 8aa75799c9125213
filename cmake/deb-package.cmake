# Run by CPack between staging the install tree and building the .deb (after
# gzip-man-pages.cmake), with what CMakeLists.txt passed as CPACK_PIXFOLD_*:
# what a Debian package carries besides the install tree.
#  - usr/share/doc/pixfold/changelog.gz, the package's changelog in Debian's
#    format (one entry: this version), gzip -9n, dated SOURCE_DATE_EPOCH
#    when set, so that the package is reproducible;
#  - the lintian overrides, saying why the tags lintian raises for a
#    static build are the package's design;
#  - no .comment sections (the compilers' version strings) in the programs.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/share")
  message(FATAL_ERROR "no staged tree at ${root}")
endif()

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(WRITE "${doc}/changelog" "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${doc}/changelog")
endif()

set(programs usr/bin/pixfold usr/libexec/pixfold/pixfold-embed-image)
if(CPACK_PIXFOLD_STATIC)
  set(overrides "")
  foreach(program IN LISTS programs)
    # lintian takes a static PIE (no interpreter, no NEEDED, ELF type DYN)
    # for a shared library.
    if(CPACK_PIXFOLD_STATIC_LINK STREQUAL "-static-pie")
      set(tag "shared-library-lacks-prerequisites")
    else()
      set(tag "statically-linked-binary")
    endif()
    string(APPEND overrides "
# One file that runs on every Debian, Ubuntu and Raspberry Pi OS release of
# its processor, whatever each calls its libpng package: see the project's
# docs/releasing.md, \"Why the .debs are static\". A static PIE is a program,
# loaded at a random address, not a shared library.
${CPACK_PACKAGE_NAME}: ${tag} [${program}]
# Bytes of machine code or tables that happen to read as a misspelt word.
${CPACK_PACKAGE_NAME}: spelling-error-in-binary * [${program}]
")
    if(CPACK_PIXFOLD_VENDORED_PNG)
      string(APPEND overrides "# libpng and zlib-ng are built from the pinned sources in the project's
# third_party/ and linked in, by design, for the same reason; their licences
# are in usr/share/doc/${CPACK_PACKAGE_NAME}/.
# (lintian finds libpng in some processors' code only, zlib in all.)
${CPACK_PACKAGE_NAME}: embedded-library * [${program}]
")
    endif()
  endforeach()
  string(APPEND overrides "
# The embedding package's naming rules: data that pixfoldEmbed.cmake reads
# from beside itself with file(STRINGS), not documentation.
${CPACK_PACKAGE_NAME}: package-contains-documentation-outside-usr-share-doc [usr/lib/cmake/pixfold/*.txt]
")
  file(WRITE "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" "${overrides}")
endif()

if(CPACK_PIXFOLD_OBJCOPY)
  foreach(program IN LISTS programs)
    string(REGEX REPLACE "^usr/" "" program "${program}")
    execute_process(COMMAND "${CPACK_PIXFOLD_OBJCOPY}" --remove-section=.comment "${root}/${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CPACK_PIXFOLD_OBJCOPY} failed on ${root}/${program}")
    endif()
  endforeach()
endif()
