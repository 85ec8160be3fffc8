# What a build spends processor time on, and how to spend less.
# (Precompiled headers do not pay with g++ here: loading the precompiled
# JUCE GUI module or GoogleTest costs a source about as much as parsing them.)
#
# QOR_DEBUG_INFO: "full" (the build type's own -g), "lines" (line tables
# only: a sanitizer's report still names files and lines) or "none" (-g0,
# the default: a source compiles in 15 to 21 % less time and links need not
# compress debug sections). Pass -DQOR_DEBUG_INFO=full to debug.
set(QOR_DEBUG_INFO "none" CACHE STRING "Debug information: full, lines or none")
set_property(CACHE QOR_DEBUG_INFO PROPERTY STRINGS full lines none)
if(QOR_DEBUG_INFO STREQUAL "none")
  add_compile_options(-g0)
elseif(QOR_DEBUG_INFO STREQUAL "lines")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
elseif(NOT QOR_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "QOR_DEBUG_INFO is full, lines or none, not ${QOR_DEBUG_INFO}")
endif()

# Unity builds: the sources of one target compile in batches, each batch one
# translation unit, so the headers every source includes (the GUI toolkit's,
# GoogleTest's) are parsed once per batch instead of once per file. On for the
# project's libraries and test programs (not for JUCE's modules, which are
# batched already, nor for the plug-ins, which are built as a third party's).
# Sources of a batch share a translation unit: two files' file-local names
# (anonymous namespace, static) must differ; rename one, or set
# SKIP_UNITY_BUILD_INCLUSION on a file where that is unreasonable.
# QOR_UNITY_BUILD=OFF compiles one file at a time (quicker rebuilds of a
# single edited file).
#   qor_unity_build(<target>... [GROUP_BY_NAMES])
# A source that includes X11's headers compiles on its own: their macros
# (None, Bool, Status, KeyPress) would reach the sources after it.
# GROUP_BY_NAMES: the batches are cut by cmake/unity_groups.py so that no
# two files of a batch define the same file-scope name or use each other's
# macros, and only files with the same set of file-scope using-directives
# share a batch (a directive reaches the sources after it, where another
# namespace's same-named helper would become ambiguous or, worse, a better
# overload called instead of the file's own). Two files' same-named
# file-local overloads would otherwise compile and one file could call the
# other's function. Without python3 such a target is not batched.
option(QOR_UNITY_BUILD "Compile each library's and test program's sources in batches" ON)
set(QOR_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")
# the system's python3 first: a version manager's shim takes a second to start
find_program(QOR_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QOR_PYTHON3 python3)
# the headers' names, read again at every configure
set(QOR_UNITY_NAMES_FILE ${CMAKE_BINARY_DIR}/unity_header_names.txt)
file(REMOVE ${QOR_UNITY_NAMES_FILE})
function(qor_unity_build)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GROUP_BY_NAMES" "" "")
  if(NOT QOR_UNITY_BUILD)
    return()
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT arg_GROUP_BY_NAMES)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOR_UNITY_BATCH_SIZE})
      foreach(src IN LISTS sources)
        if(NOT IS_ABSOLUTE "${src}")
          set(src "${dir}/${src}")
        endif()
        file(STRINGS "${src}" hits REGEX "^#include <X11/")
        if(hits)
          set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
      continue()
    endif()
    if(NOT QOR_PYTHON3)
      continue()
    endif()
    set(files)
    foreach(src IN LISTS sources)
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      if(src MATCHES "\\.(cpp|cc|cxx|c)$")
        list(APPEND files "${src}")
      endif()
    endforeach()
    if(NOT files)
      continue()
    endif()
    execute_process(COMMAND ${QOR_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py
                            ${QOR_UNITY_BATCH_SIZE} ${QOR_UNITY_NAMES_FILE} ${files}
                    OUTPUT_VARIABLE groups RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cmake/unity_groups.py failed for ${target}")
    endif()
    # One group per batch, named <target>_<batch>; batch -1 compiles alone.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    string(REPLACE "\n" ";" groups "${groups}")
    foreach(line IN LISTS groups)
      if(line MATCHES "^([0-9]+) (.*)$")
        set_source_files_properties("${CMAKE_MATCH_2}" PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
endfunction()
