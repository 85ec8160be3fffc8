# Compiler cache: a fresh clone in another folder reuses earlier objects
# (JUCE's modules above all). Depend mode keys a source by the headers the
# compiler lists (-MD) instead of running the preprocessor first, which cost
# every missed source (every source of a cold build) a second parse of its
# headers. pch_defines: sources built on a precompiled header are cached too.
find_program(QOR_CCACHE ccache)
if(QOR_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 ${QOR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
