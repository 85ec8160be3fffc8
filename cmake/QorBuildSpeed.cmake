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
