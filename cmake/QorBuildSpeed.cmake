# What a build spends processor time on, and how to spend less.
# (Precompiled headers do not pay with g++ here: loading the precompiled
# JUCE GUI module or GoogleTest costs a source about as much as parsing them.)
#
# QOR_DEBUG_INFO: "full" (the build type's own -g), "lines" (line tables
# only: a sanitizer's report still names files and lines) or "none" (-g0).
# CI passes "none" or "lines"; a developer's build keeps the build type's.
set(QOR_DEBUG_INFO "full" CACHE STRING "Debug information: full, lines or none")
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
#   qor_unity_build(<target>... [ALONE_IF_USING])
# A source that includes X11's headers compiles on its own: their macros
# (None, Bool, Status, KeyPress) would reach the sources after it.
# ALONE_IF_USING: so does a source with a file-scope `using namespace`, as the
# directive would reach the sources after it in its batch, where several
# namespaces' same-named helpers (syms(), Symbols) would become ambiguous or,
# worse, a better-matching overload of another namespace (two test support
# headers' make()) would be called instead of the file's own.
option(QOR_UNITY_BUILD "Compile each library's and test program's sources in batches" ON)
set(QOR_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
function(qor_unity_build)
  cmake_parse_arguments(PARSE_ARGV 0 arg "ALONE_IF_USING" "" "")
  if(NOT QOR_UNITY_BUILD)
    return()
  endif()
  set(alone "^#include <X11/")
  if(arg_ALONE_IF_USING)
    set(alone "${alone}|^using namespace ")
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOR_UNITY_BATCH_SIZE})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(src IN LISTS sources)
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      file(STRINGS "${src}" hits REGEX "${alone}")
      if(hits)
        set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
