# JUCE from Debian's juce-modules-source. The modules are compiled once, into
# two static libraries that re-export their include folders and definitions:
#   qor_juce_core  juce_core, juce_events, juce_data_structures, juce_cryptography
#                  (no display needed: the kernel links this one)
#   qor_juce_gui   the graphics, GUI, OpenGL and audio device modules on top of
#                  it, linking qor_juce_core for those below (one copy of them
#                  in a program). The audio utility module is not
#                  used, so not built.
#   qor_juce_audioformats  juce_audio_formats on top of qor_juce_gui, for the
#                  sound-file formats of the interface library; linked by
#                  qorui as a link-only dependency, so the interface library's
#                  other sources keep their flags.
#   qor_juce_processors  juce_audio_processors, the plug-in host, likewise
#                  (below).
find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(QOR_JUCE_DEFINES
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# -DQOR_JUCE_FROM=<folder>: link the JUCE libraries a plain build left there
# (libqor_juce_core.a, libqor_juce_gui.a) instead of compiling the modules
# again. For the address and undefined-behaviour sanitizer tree, which builds
# JUCE without sanitizers anyway: CI builds the plain tree first. The objects
# only need the same standard library (clang and g++ both use libstdc++ here).
set(QOR_JUCE_FROM "" CACHE PATH "Folder of prebuilt JUCE libraries (sanitizer trees only)")
if(QOR_JUCE_FROM AND (NOT QOR_SANITIZE OR QOR_SANITIZE MATCHES "thread"))
  message(FATAL_ERROR "QOR_JUCE_FROM serves the address and undefined-behaviour sanitizer tree only")
endif()

# Gives <target> what JUCE module targets (juce::<module>) ask of their users:
# include folders, definitions, options, features and the libraries outside
# JUCE they need; other names are linked as they are. With scope PRIVATE the
# modules' sources are compiled into <target>; with INTERFACE (a prebuilt
# library) only their usage requirements are passed on.
function(qor_juce_usage target scope)
  get_property(modules GLOBAL PROPERTY _juce_module_names)
  set(prefix "")
  if(scope STREQUAL "INTERFACE")
    set(prefix INTERFACE_)
  endif()
  foreach(lib IN LISTS ARGN)
    if(NOT lib MATCHES "^juce::")
      target_link_libraries(${target} ${scope} ${lib})
      continue()
    endif()
    get_target_property(t ${lib} ALIASED_TARGET)
    if(NOT t)
      set(t ${lib})
    endif()
    if(scope STREQUAL "PRIVATE")
      get_target_property(sources ${t} INTERFACE_SOURCES)
      target_sources(${target} PRIVATE ${sources})
    endif()
    foreach(kind INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
      get_target_property(values ${t} INTERFACE_${kind})
      if(values)
        set_property(TARGET ${target} APPEND PROPERTY ${prefix}${kind} ${values})
      endif()
    endforeach()
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links)
      string(REGEX REPLACE "^juce::" "" bare "${l}")
      if(NOT bare IN_LIST modules)
        target_link_libraries(${target} ${scope} ${l})
      endif()
    endforeach()
  endforeach()
endfunction()

function(qor_juce_library name)
  if(QOR_JUCE_FROM)
    if(NOT EXISTS "${QOR_JUCE_FROM}/lib${name}.a")
      message(FATAL_ERROR "QOR_JUCE_FROM: no ${QOR_JUCE_FROM}/lib${name}.a")
    endif()
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${QOR_JUCE_FROM}/lib${name}.a")
    target_compile_definitions(${name} INTERFACE ${QOR_JUCE_DEFINES})
    qor_juce_usage(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_definitions(${name} PUBLIC ${QOR_JUCE_DEFINES})
  target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE -w)
  # The address and undefined-behaviour sanitizers check our code: JUCE's
  # modules, the largest sources of such a build, are compiled without them,
  # at -O1. Allocations made inside JUCE still go
  # through the sanitizer's allocator (leaks, double frees, overflows of
  # JUCE-allocated blocks by our code are still reported). ThreadSanitizer
  # needs every part of a program that synchronises instrumented, so its
  # build compiles JUCE with it.
  if(QOR_SANITIZE AND NOT QOR_SANITIZE MATCHES "thread")
    target_compile_options(${name} PRIVATE -fno-sanitize=all -O1)
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

qor_juce_library(qor_juce_core
  juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_cryptography)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(qor_juce_core INTERFACE ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)

# Compiles JUCE modules into <target> with their usage requirements, leaving
# out the modules they depend on: those come from a library <target> links.
function(qor_juce_add_modules target)
  list(TRANSFORM ARGN PREPEND "juce::" OUTPUT_VARIABLE targets)
  if(QOR_JUCE_FROM)
    qor_juce_usage(${target} INTERFACE ${targets})
  else()
    qor_juce_usage(${target} PRIVATE ${targets})
  endif()
endfunction()

# The GUI library is built only when a target links it.
qor_juce_library(qor_juce_gui qor_juce_core)
target_link_libraries(qor_juce_gui INTERFACE qor_juce_core)
qor_juce_add_modules(qor_juce_gui
  juce_graphics juce_gui_basics juce_gui_extra juce_opengl
  juce_audio_basics juce_audio_devices)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QOR_GUI_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig x11 xext alsa libpng libjpeg)
target_link_libraries(qor_juce_gui INTERFACE PkgConfig::QOR_GUI_DEPS ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)
if(NOT QOR_JUCE_FROM)
  set_target_properties(qor_juce_gui PROPERTIES EXCLUDE_FROM_ALL ON)
  target_link_libraries(qor_juce_gui PRIVATE PkgConfig::QOR_GUI_DEPS)
endif()

qor_juce_library(qor_juce_audioformats qor_juce_gui)
target_link_libraries(qor_juce_audioformats INTERFACE qor_juce_gui)
qor_juce_add_modules(qor_juce_audioformats juce_audio_formats)
# FLAC and Ogg Vorbis in this module only, on Debian's libraries (its JUCE
# ships no codec sources). The build-wide "off" is taken out here; nothing
# outside the module's own source sees these definitions.
if(NOT QOR_JUCE_FROM)
  get_target_property(audioformat_defs qor_juce_audioformats COMPILE_DEFINITIONS)
  list(REMOVE_ITEM audioformat_defs JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
  set_target_properties(qor_juce_audioformats PROPERTIES COMPILE_DEFINITIONS "${audioformat_defs}")
  target_compile_definitions(qor_juce_audioformats PRIVATE JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0)
endif()
pkg_check_modules(QOR_AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(qor_juce_audioformats INTERFACE PkgConfig::QOR_AUDIO_CODECS)
if(NOT QOR_JUCE_FROM)
  target_link_libraries(qor_juce_audioformats PRIVATE PkgConfig::QOR_AUDIO_CODECS)
endif()
if(NOT QOR_JUCE_FROM)
  set_target_properties(qor_juce_audioformats PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# qor_juce_processors  juce_audio_processors on top of qor_juce_gui: the
#                  plug-in host of the interface library, with the LV2 (JUCE's
#                  own lilv), VST3 (JUCE's own SDK headers) and LADSPA formats.
#                  Linked like the audio formats: only the sources that include
#                  the module's header see it, and they use the formats through
#                  the toolkit's base classes, so the host switches stay here.
qor_juce_library(qor_juce_processors qor_juce_gui)
target_link_libraries(qor_juce_processors INTERFACE qor_juce_gui)
qor_juce_add_modules(qor_juce_processors juce_audio_processors)
if(NOT QOR_JUCE_FROM)
  target_compile_definitions(qor_juce_processors PRIVATE
    JUCE_PLUGINHOST_LV2=1 JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LADSPA=1)
  set_target_properties(qor_juce_processors PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
