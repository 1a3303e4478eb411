# Shared build settings and helpers for every component.

set(ZT_WARN_FLAGS -Wall -Wextra -Werror -Wno-unused-parameter)
add_compile_options(${ZT_WARN_FLAGS})
add_compile_definitions(_GNU_SOURCE _FILE_OFFSET_BITS=64)

if(ZT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(ZT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# zt_threads builds the tests labelled threads and what they run, so a
# sanitizer tree can build only those.
if(NOT TARGET zt_threads)
  add_custom_target(zt_threads)
endif()

if(ZT_FUZZ)
  # Instrument every library for coverage; only the fuzz targets link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(NOT TARGET zt_fuzzers)
    add_custom_target(zt_fuzzers)
  endif()
endif()

# Where test programs find built programs and fixtures.
set(ZT_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ZT_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# zt_uses_regex(src...): test sources that include <regex>. GCC 12 with the
# address sanitizer and optimisation warns "may be used uninitialized" inside
# <regex> itself (std::function members of its automaton), a false positive
# that warnings as errors turn into a failed build. It is switched off for
# these sources, in that build only. Call it in the folder that adds them.
function(zt_uses_regex)
  if(ZT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
  endif()
endfunction()

# zt_gencat(OUT MSGFILE): the message catalogue OUT, built with gencat from
# MSGFILE for tests that look texts up for real. Paths are quoted and the
# commands VERBATIM, so a build tree whose path holds blanks works too.
function(zt_gencat out msg)
  find_program(ZT_GENCAT gencat REQUIRED)
  get_filename_component(dir "${out}" DIRECTORY)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    # gencat merges into an existing file: start from nothing.
    COMMAND ${CMAKE_COMMAND} -E rm -f "${out}"
    COMMAND "${ZT_GENCAT}" "${out}" "${msg}"
    DEPENDS "${msg}"
    VERBATIM)
endfunction()

# zt_localedef(DIR SOURCE CHARMAP): the locale DIR (found through LOCPATH
# by its folder name), built with localedef from the system's locale SOURCE
# and CHARMAP; its output is DIR/LC_MESSAGES/SYS_LC_MESSAGES.
function(zt_localedef dir src charmap)
  find_program(ZT_LOCALEDEF localedef REQUIRED)
  get_filename_component(parent "${dir}" DIRECTORY)
  add_custom_command(
    OUTPUT "${dir}/LC_MESSAGES/SYS_LC_MESSAGES"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${parent}"
    # localedef exits 1 on mere warnings; the locale is then still written.
    # The paths come in as the shell's own arguments, never split.
    COMMAND sh -c [["$0" -i "$1" -f "$2" "$3" || test -f "$3/LC_MESSAGES/SYS_LC_MESSAGES"]]
            "${ZT_LOCALEDEF}" "${src}" "${charmap}" "${dir}"
    VERBATIM)
endfunction()

# zt_add_gtest(NAME SOURCES src... LIBS lib... [LABELS l...])
# One GoogleTest binary registered as one CTest test.
function(zt_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zt_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZT_BIN_DIR="${ZT_BIN_DIR}"
    ZT_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    ZT_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "unit;${A_LABELS}" TIMEOUT 600)
  if("threads" IN_LIST A_LABELS)
    add_dependencies(zt_threads ${name})
  endif()
endfunction()

# zt_add_fuzzer(NAME SOURCES src... LIBS lib... [CORPUS dir])
# A libFuzzer target, built only with ZT_FUZZ (clang); ctest runs it for
# ZT_FUZZ_SECONDS under the label "fuzz".
function(zt_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZT_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  add_dependencies(zt_fuzzers ${name})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds "")
  if(A_CORPUS)
    set(seeds ${A_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${ZT_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 900)
endfunction()
