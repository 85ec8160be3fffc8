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
#   qor_unity_build(<target>... [GROUP_BY_USING])
# A source that includes X11's headers compiles on its own: their macros
# (None, Bool, Status, KeyPress) would reach the sources after it.
# GROUP_BY_USING: a file-scope `using namespace` reaches the sources after it
# in its batch, where several namespaces' same-named helpers (syms(),
# Symbols) would become ambiguous or, worse, a better-matching overload of
# another namespace (two test support headers' make()) would be called
# instead of the file's own. So a source is batched only with sources that
# have exactly the same set of file-scope using-directives (none, for most):
# a target's sources are sorted into sets by their directives, and each set's
# sources, in their order, are cut into batches of QOR_UNITY_BATCH_SIZE.
option(QOR_UNITY_BUILD "Compile each library's and test program's sources in batches" ON)
set(QOR_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
function(qor_unity_build)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GROUP_BY_USING" "" "")
  if(NOT QOR_UNITY_BUILD)
    return()
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT arg_GROUP_BY_USING)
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
    # Explicit groups, one per batch, named <target>_<set>_<batch>; a set's
    # key is its sorted directives ("-" for none).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(keys)
    foreach(src IN LISTS sources)
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      if(NOT src MATCHES "\\.(cpp|cc|cxx|c)$")
        continue()
      endif()
      file(STRINGS "${src}" hits REGEX "^#include <X11/|^using namespace ")
      set(key "")
      set(alone OFF)
      foreach(hit IN LISTS hits)
        if(hit MATCHES "^#include <X11/")
          set(alone ON)
        elseif(hit MATCHES "^using namespace ([A-Za-z0-9_:]+) *;")
          list(APPEND key "${CMAKE_MATCH_1}")
        else()
          # a directive this reading does not take apart: alone, to be safe
          set(alone ON)
        endif()
      endforeach()
      if(alone)
        # on its own: no group
        continue()
      endif()
      list(REMOVE_DUPLICATES key)
      list(SORT key)
      string(JOIN "+" key ${key})
      if(key STREQUAL "")
        set(key "-")
      endif()
      list(FIND keys "${key}" id)
      if(id EQUAL -1)
        list(LENGTH keys id)
        list(APPEND keys "${key}")
        set(files_${id})
      endif()
      list(APPEND files_${id} "${src}")
    endforeach()
    list(LENGTH keys count)
    set(ids)
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(id RANGE ${last})
        list(APPEND ids ${id})
      endforeach()
    endif()
    foreach(id IN LISTS ids)
      set(n 0)
      set(batch 0)
      foreach(src IN LISTS files_${id})
        set_source_files_properties("${src}" PROPERTIES UNITY_GROUP "${target}_${id}_${batch}")
        math(EXPR n "${n} + 1")
        if(n EQUAL QOR_UNITY_BATCH_SIZE)
          set(n 0)
          math(EXPR batch "${batch} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
