# Images into C arrays at build time, without Python.
#
#   pixfold_add_images(<target> HEADER <file.h> IMAGES <image>... [SECTION <name>])
#   pixfold_convert(OUTPUT <file.bin> INPUT <image>)
#
# pixfold_add_images() gives every image its own build rule, which runs pixfold
# and writes <id>.c (the array) and <id>.h (its size macros) only when their
# contents change, so editing one image recompiles that image alone. HEADER is
# written at configure time: it declares the arrays and includes the per-image
# size headers. pixfold_convert() writes pixfold's raw output, for tools that
# embed files themselves.
#
# The converter runs on the build host: pixfold::pixfold (the installed
# package's, or the in-tree target under add_subdirectory), or when cross
# compiling the host program in PIXFOLD_EXECUTABLE, else found on the path.
#
# The build step that runs it is the program pixfold::embed_image
# (tools/embed_image.cpp) beside pixfold::pixfold. When cross compiling, or
# where that program is not built (Windows), it is this file run as a script
# (see the end), which writes the same sources, only slower to start.

cmake_minimum_required(VERSION 3.20)

# Writes content to path unless the file already holds exactly that, so that
# what depends on it is not rebuilt for nothing.
function(_pixfold_write_if_different path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if("${old}" STREQUAL "${content}")
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# Sets out_var to the C identifier of an image: its file name without the last
# extension, every character outside [A-Za-z0-9_] replaced by '_' (one '_' for
# a multi-byte UTF-8 character), and a '_' before a leading digit.
function(_pixfold_identifier path out_var)
  get_filename_component(stem "${path}" NAME_WLE)
  if(stem STREQUAL "")
    # A name such as ".png" is all extension.
    get_filename_component(stem "${path}" NAME)
  endif()
  # CMake strings are bytes; walk them as hex so that UTF-8 sequences can be
  # told from ASCII.
  string(HEX "${stem}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(id "")
  set(in_sequence FALSE)
  foreach(byte IN LISTS bytes)
    math(EXPR value "0x${byte}")
    if(value LESS 128)
      string(ASCII ${value} char)
      if(NOT char MATCHES "^[A-Za-z0-9_]$")
        set(char "_")
      endif()
      string(APPEND id "${char}")
      set(in_sequence FALSE)
    elseif(value LESS 192 AND in_sequence)
      # Continuation byte of the character already replaced.
    else()
      string(APPEND id "_")
      set(in_sequence TRUE)
    endif()
  endforeach()
  if(id MATCHES "^[0-9]")
    string(PREPEND id "_")
  endif()
  set(${out_var} "${id}" PARENT_SCOPE)
endfunction()

# Stops on an identifier that cannot name an array in C (C23 included, which
# newer compilers default to); warns about one that only C++ reserves.
function(_pixfold_check_keyword call image id header)
  set(c_keywords
    alignas alignof auto bool break case char const constexpr continue default
    do double else enum extern false float for goto if inline int long nullptr
    register restrict return short signed sizeof static static_assert struct
    switch thread_local true typedef typeof typeof_unqual union unsigned void
    volatile while _Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128
    _Decimal32 _Decimal64 _Generic _Imaginary _Noreturn _Static_assert
    _Thread_local)
  set(cxx_keywords
    and and_eq asm bitand bitor catch char8_t char16_t char32_t class compl
    concept consteval constinit const_cast co_await co_return co_yield decltype
    delete dynamic_cast explicit export friend mutable namespace new noexcept
    not not_eq operator or or_eq private protected public reinterpret_cast
    requires static_cast template this throw try typeid typename using virtual
    wchar_t xor xor_eq)
  if(id IN_LIST c_keywords)
    message(FATAL_ERROR "${call}: image \"${image}\" gives the identifier ${id}, a C keyword; rename it")
  elseif(id IN_LIST cxx_keywords)
    message(WARNING "${call}: image \"${image}\" gives the identifier ${id}, a C++ keyword: "
                    "${header} cannot be included from C++")
  endif()
endfunction()

# Sets in the caller PIXFOLD_CONVERTER, the pixfold to run (a path or generator
# expression), PIXFOLD_STEP, the program that runs it as a build step (empty
# for this file as a CMake script), and PIXFOLD_STEP_DEPENDS, which every rule
# depends on so that a rebuilt or reinstalled pixfold reconverts every image.
macro(_pixfold_find_converter)
  set(PIXFOLD_STEP "")
  set(PIXFOLD_STEP_DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  if(NOT CMAKE_CROSSCOMPILING AND TARGET pixfold::pixfold)
    set(PIXFOLD_CONVERTER "$<TARGET_FILE:pixfold::pixfold>")
    foreach(_pixfold_target IN ITEMS pixfold::pixfold pixfold::embed_image)
      if(TARGET ${_pixfold_target})
        get_target_property(_pixfold_real ${_pixfold_target} ALIASED_TARGET)
        if(_pixfold_real)
          # In-tree: a target-level dependency builds it first.
          list(APPEND PIXFOLD_STEP_DEPENDS "${_pixfold_real}")
        else()
          list(APPEND PIXFOLD_STEP_DEPENDS "$<TARGET_FILE:${_pixfold_target}>")
        endif()
      endif()
    endforeach()
    if(TARGET pixfold::embed_image)
      set(PIXFOLD_STEP "$<TARGET_FILE:pixfold::embed_image>")
    endif()
  else()
    # Cross compiling (or no pixfold target in sight): a pixfold built in this
    # tree, or found for the target, would not run here. Hint at the package's
    # own program, then search as find_program does.
    set(_pixfold_hints "")
    if(TARGET pixfold::pixfold)
      get_target_property(_pixfold_imported pixfold::pixfold IMPORTED_LOCATION)
      if(_pixfold_imported)
        get_filename_component(_pixfold_hints "${_pixfold_imported}" DIRECTORY)
      endif()
    endif()
    find_program(PIXFOLD_EXECUTABLE pixfold HINTS ${_pixfold_hints}
                 DOC "pixfold for the build host, used when cross compiling")
    if(NOT PIXFOLD_EXECUTABLE)
      message(FATAL_ERROR "pixfold: no pixfold for the build host found. Install it, "
                          "or set PIXFOLD_EXECUTABLE to its path.")
    endif()
    get_property(_pixfold_checked GLOBAL PROPERTY _PIXFOLD_CHECKED_EXECUTABLE)
    if(NOT _pixfold_checked STREQUAL PIXFOLD_EXECUTABLE)
      # Run with no arguments it prints its usage line, if it runs here at all.
      execute_process(COMMAND "${PIXFOLD_EXECUTABLE}" RESULT_VARIABLE _pixfold_status
                      OUTPUT_QUIET ERROR_VARIABLE _pixfold_usage)
      if(NOT _pixfold_usage MATCHES "^Usage: pixfold")
        message(FATAL_ERROR "pixfold: PIXFOLD_EXECUTABLE (${PIXFOLD_EXECUTABLE}) does not "
                            "run on this build host (${_pixfold_status}). Set it to a "
                            "pixfold built for the host.")
      endif()
      set_property(GLOBAL PROPERTY _PIXFOLD_CHECKED_EXECUTABLE "${PIXFOLD_EXECUTABLE}")
    endif()
    set(PIXFOLD_CONVERTER "${PIXFOLD_EXECUTABLE}")
    list(APPEND PIXFOLD_STEP_DEPENDS "${PIXFOLD_EXECUTABLE}")
  endif()
endmacro()

function(pixfold_add_images target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADER;SECTION" "IMAGES")
  set(call "pixfold_add_images(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${call}: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "${call}: no such target")
  endif()
  get_target_property(type "${target}" TYPE)
  get_target_property(aliased "${target}" ALIASED_TARGET)
  get_target_property(imported "${target}" IMPORTED)
  if(aliased OR imported OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    message(FATAL_ERROR "${call}: the target must compile sources (an executable or a "
                        "static, shared, module or object library of this project)")
  endif()
  # Compared with "", not tested for truth: an image may well be called "off".
  if("${arg_HEADER}" STREQUAL "")
    message(FATAL_ERROR "${call}: HEADER is required")
  endif()
  if("${arg_IMAGES}" STREQUAL "")
    message(FATAL_ERROR "${call}: IMAGES names no image")
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT "C" IN_LIST languages)
    message(FATAL_ERROR "${call}: the arrays are C sources; enable C, e.g. project(... LANGUAGES C CXX)")
  endif()
  if(arg_SECTION MATCHES "[\"\\\n]")
    message(FATAL_ERROR "${call}: SECTION \"${arg_SECTION}\" cannot be written in C")
  endif()

  get_filename_component(header "${arg_HEADER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_property(headers GLOBAL PROPERTY _PIXFOLD_HEADERS)
  if(header IN_LIST headers)
    message(FATAL_ERROR "${call}: another pixfold_add_images() call already writes ${header}")
  endif()
  set_property(GLOBAL APPEND PROPERTY _PIXFOLD_HEADERS "${header}")
  get_filename_component(header_dir "${header}" DIRECTORY)
  get_filename_component(header_name "${header}" NAME)
  _pixfold_identifier("${header}" header_id)
  string(TOUPPER "${header_id}" header_macro)
  string(MAKE_C_IDENTIFIER "${target}" target_id)
  string(TOUPPER "PIXFOLD_${target_id}_${header_id}_H" guard)

  _pixfold_find_converter()
  set(work_dir "${CMAKE_CURRENT_BINARY_DIR}/pixfold/${target}")
  file(RELATIVE_PATH work_from_header "${header_dir}" "${work_dir}")
  if(NOT work_from_header STREQUAL "")
    string(APPEND work_from_header "/")
  endif()

  # Identifiers already taken in this target, by earlier calls too: the arrays
  # share one link, and their macros one namespace.
  get_property(ids TARGET "${target}" PROPERTY _PIXFOLD_IDENTIFIERS)
  get_property(files TARGET "${target}" PROPERTY _PIXFOLD_IMAGES)
  set(macro_ids "")
  foreach(id IN LISTS ids)
    string(TOUPPER "${id}" macro_id)
    list(APPEND macro_ids "${macro_id}")
  endforeach()

  set(includes "")
  set(declarations "")
  set(foreach_lines "")
  set(listing "")
  set(sources "")
  foreach(image IN LISTS arg_IMAGES)
    get_filename_component(path "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_source_file_property(generated "${path}" GENERATED)
    if(NOT EXISTS "${path}" AND NOT generated)
      message(FATAL_ERROR "${call}: image \"${image}\" not found (looked for ${path})")
    endif()
    _pixfold_identifier("${path}" id)
    string(TOUPPER "${id}" macro_id)
    list(FIND macro_ids "${macro_id}" taken)
    if(NOT taken EQUAL -1)
      list(GET files ${taken} other)
      list(GET ids ${taken} other_id)
      if(other_id STREQUAL id)
        set(what "the identifier ${id}")
      else()
        set(what "the macros ${macro_id}_WIDTH, ${macro_id}_HEIGHT and ${macro_id}_SIZE")
      endif()
      message(FATAL_ERROR "${call}: images \"${other}\" and \"${image}\" both give ${what}; "
                          "rename one of them")
    endif()
    _pixfold_check_keyword("${call}" "${image}" "${id}" "${arg_HEADER}")
    list(APPEND ids "${id}")
    list(APPEND macro_ids "${macro_id}")
    list(APPEND files "${image}")

    set(c_file "${work_dir}/${id}.c")
    set(h_file "${work_dir}/${id}.h")
    # The stamp is the rule's output, touched on every run; the sources are
    # byproducts, rewritten only when they change. So a reconversion that gives
    # the same bytes rebuilds nothing, under Make as under Ninja.
    set(stamp "${work_dir}/${id}.stamp")
    get_filename_component(name "${path}" NAME)
    if(PIXFOLD_STEP)
      set(step "${PIXFOLD_STEP}" array "${PIXFOLD_CONVERTER}" "${path}" "${work_dir}" "${id}")
      if(NOT arg_SECTION STREQUAL "")
        list(APPEND step "${arg_SECTION}")
      endif()
    else()
      set(step "${CMAKE_COMMAND}" "-DPIXFOLD=${PIXFOLD_CONVERTER}" "-DIMAGE=${path}" "-DDIR=${work_dir}"
               "-DNAME=${id}" "-DSECTION=${arg_SECTION}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    add_custom_command(
      OUTPUT "${stamp}"
      BYPRODUCTS "${c_file}" "${h_file}"
      COMMAND ${step}
      DEPENDS "${path}" ${PIXFOLD_STEP_DEPENDS}
      COMMENT "Embedding ${image} with pixfold"
      VERBATIM)
    list(APPEND sources "${c_file}" "${h_file}" "${stamp}")
    # Kept out of unity builds: one image per translation unit is what keeps
    # an edit to one image from recompiling the others.
    set_source_files_properties("${c_file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

    string(APPEND includes "#include \"${work_from_header}${id}.h\"\n")
    string(APPEND declarations "extern const uint8_t ${id}[];\n")
    string(APPEND foreach_lines " \\\n  X(${id}, ${macro_id}_WIDTH, ${macro_id}_HEIGHT, ${macro_id}_SIZE)")
    # Only the file name: a folder could hold "*/", which would end the comment.
    string(APPEND listing " *   ${id}: ${name}\n")
  endforeach()
  set_property(TARGET "${target}" PROPERTY _PIXFOLD_IDENTIFIERS "${ids}")
  set_property(TARGET "${target}" PROPERTY _PIXFOLD_IMAGES "${files}")

  file(MAKE_DIRECTORY "${work_dir}" "${header_dir}")
  _pixfold_write_if_different("${header}" "\
/* ${header_name}: generated by pixfold_add_images() for ${target}. Do not edit.
 *
 * Each array holds an image as pixfold converts it: RGB565, two bytes a pixel,
 * high byte first (big-endian), top row first, no header. For an array NAME,
 * NAME_WIDTH and NAME_HEIGHT (in capitals) give the size in pixels and
 * NAME_SIZE its length in bytes, 2 x width x height.
 *
${listing} */
#ifndef ${guard}
#define ${guard}

#include <stdint.h>

${includes}
/* ${header_macro}_FOREACH(X) expands to X(name, width, height, size) for each image. */
#define ${header_macro}_FOREACH(X)${foreach_lines}

#ifdef __cplusplus
extern \"C\" {
#endif

${declarations}
#ifdef __cplusplus
}
#endif

#endif
")

  target_sources("${target}" PRIVATE "${header}" ${sources})
  if(type STREQUAL "EXECUTABLE")
    target_include_directories("${target}" PRIVATE "${header_dir}")
  else()
    # Whatever links the library includes the header too.
    target_include_directories("${target}" PUBLIC "$<BUILD_INTERFACE:${header_dir}>")
  endif()
endfunction()

function(pixfold_convert)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;INPUT" "")
  set(call "pixfold_convert()")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${call}: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if("${arg_OUTPUT}" STREQUAL "" OR "${arg_INPUT}" STREQUAL "")
    message(FATAL_ERROR "${call}: OUTPUT and INPUT are required")
  endif()
  get_filename_component(input "${arg_INPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  _pixfold_find_converter()
  if(PIXFOLD_STEP)
    set(step "${PIXFOLD_STEP}" raw "${PIXFOLD_CONVERTER}" "${input}" "${output}")
  else()
    set(step "${CMAKE_COMMAND}" "-DPIXFOLD=${PIXFOLD_CONVERTER}" "-DIMAGE=${input}" "-DRAW=${output}"
             -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${step}
    DEPENDS "${input}" ${PIXFOLD_STEP_DEPENDS}
    COMMENT "Converting ${arg_INPUT} with pixfold"
    VERBATIM)
endfunction()

# --- Build step ---------------------------------------------------------------

# Runs pixfold on IMAGE, writing out, and sets width and height in the caller
# from its size line, showing any warning it printed. On failure shows its own
# lines, removes out and every file in stale, and sets PIXFOLD_ERROR instead.
function(_pixfold_run out stale)
  execute_process(COMMAND "${PIXFOLD}" "${IMAGE}" "${out}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(status EQUAL 0 AND stdout MATCHES "Loaded image, ([0-9]+) x ([0-9]+) pixels\\.")
    set(width ${CMAKE_MATCH_1})
    set(height ${CMAKE_MATCH_2})
    math(EXPR size "2 * ${width} * ${height}")
    file(SIZE "${out}" written)
    if(written EQUAL size)
      if(NOT stderr STREQUAL "")
        string(REGEX REPLACE "\n$" "" stderr "${stderr}")
        message(NOTICE "${stderr}")
      endif()
      set(width ${width} PARENT_SCOPE)
      set(height ${height} PARENT_SCOPE)
      return()
    endif()
    set(error "pixfold wrote ${written} bytes for ${IMAGE}, not ${size}")
  else()
    # The innermost line comes first, on either stream; the closing line is on stderr.
    string(REGEX REPLACE "\n$" "" lines "${stdout}${stderr}")
    message(NOTICE "${lines}")
    set(error "pixfold failed on ${IMAGE} (exit status ${status})")
  endif()
  file(REMOVE ${stale} "${out}")
  set(PIXFOLD_ERROR "${error}" PARENT_SCOPE)
endfunction()

# Sets out_var to the bytes of file as C string literals, 32 bytes a line.
# A string literal compiles many times faster than a list of numbers, and
# eight bytes a regular-expression match convert far faster than one.
function(_pixfold_c_string_lines file out_var)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR full_lines "${digits} / 64 * 64")
  string(SUBSTRING "${hex}" ${full_lines} -1 tail)
  string(SUBSTRING "${hex}" 0 ${full_lines} hex)
  string(REGEX REPLACE "(..)(..)(..)(..)(..)(..)(..)(..)"
         "\\\\x\\1\\\\x\\2\\\\x\\3\\\\x\\4\\\\x\\5\\\\x\\6\\\\x\\7\\\\x\\8" body "${hex}")
  string(REPEAT "." 128 line)
  string(REGEX REPLACE "(${line})" "  \"\\1\"\n" body "${body}")
  if(NOT tail STREQUAL "")
    string(REGEX REPLACE "(..)" "\\\\x\\1" tail "${tail}")
    string(APPEND body "  \"${tail}\"\n")
  endif()
  set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

# Writes c_file (the array NAME holding the bytes of bin) and h_file (its size
# macros), each only if its contents change.
function(_pixfold_write_sources bin c_file h_file)
  _pixfold_c_string_lines("${bin}" data)
  get_filename_component(name "${IMAGE}" NAME)
  string(TOUPPER "${NAME}" macro)
  math(EXPR size "2 * ${width} * ${height}")
  if(SECTION STREQUAL "")
    set(gnu_attributes "aligned(4)")
    set(other_placement "")
  else()
    set(gnu_attributes "aligned(4), section(\"${SECTION}\")")
    set(other_placement "#error \"pixfold: SECTION needs GCC or Clang\"\n")
  endif()
  # No path in the sources: they stay the same wherever the tree is.
  set(banner "/* Generated by pixfold from ${name}: ${width} x ${height} pixels. Do not edit. */\n")
  _pixfold_write_if_different("${h_file}" "${banner}\
#define ${macro}_WIDTH ${width}
#define ${macro}_HEIGHT ${height}
#define ${macro}_SIZE ${size}
")
  _pixfold_write_if_different("${c_file}" "${banner}\
#include <stdint.h>

/* const, so the array stays in a read-only section (flash, not RAM); aligned
   for DMA. */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored \"-Woverlength-strings\"
#define PIXFOLD_PLACEMENT __attribute__((${gnu_attributes}))
#else
${other_placement}#if defined(_MSC_VER)
#define PIXFOLD_PLACEMENT __declspec(align(4))
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PIXFOLD_PLACEMENT _Alignas(4)
#else
#define PIXFOLD_PLACEMENT
#endif
#endif

extern const uint8_t ${NAME}[];
PIXFOLD_PLACEMENT const uint8_t ${NAME}[${size}] = {
${data}};
")
endfunction()

# As a build step: with RAW, pixfold_convert()'s rule, writing pixfold's output
# there; otherwise one image of pixfold_add_images(), converted into DIR/NAME.c
# and DIR/NAME.h, then DIR/NAME.stamp touched. A failure removes all three, so
# no stale array is ever compiled and the next build tries again.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED RAW)
    _pixfold_run("${RAW}" "")
  else()
    set(outputs "${DIR}/${NAME}.c" "${DIR}/${NAME}.h" "${DIR}/${NAME}.stamp")
    _pixfold_run("${DIR}/${NAME}.bin" "${outputs}")
    if(NOT PIXFOLD_ERROR)
      _pixfold_write_sources("${DIR}/${NAME}.bin" ${outputs})
      file(REMOVE "${DIR}/${NAME}.bin")
      file(WRITE "${DIR}/${NAME}.stamp" "${width} x ${height}\n")
    endif()
  endif()
  if(PIXFOLD_ERROR)
    message(FATAL_ERROR "${PIXFOLD_ERROR}")
  endif()
endif()
