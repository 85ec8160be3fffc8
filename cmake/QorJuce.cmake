# JUCE from Debian's juce-modules-source. The modules are compiled once, into
# two static libraries that re-export their include folders and definitions:
#   qor_juce_core  juce_core, juce_events, juce_data_structures, juce_cryptography
#                  (no display needed: the kernel links this one)
#   qor_juce_gui   the graphics, GUI, OpenGL and audio modules on top of it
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

function(qor_juce_library name)
  add_library(${name} STATIC)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_definitions(${name} PUBLIC ${QOR_JUCE_DEFINES})
  target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE -w)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

qor_juce_library(qor_juce_core
  juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_cryptography)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(qor_juce_core INTERFACE ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)

# The GUI library is built only when a target links it.
qor_juce_library(qor_juce_gui
  juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_cryptography
  juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra juce::juce_opengl
  juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
  juce::juce_audio_processors juce::juce_audio_utils)
set_target_properties(qor_juce_gui PROPERTIES EXCLUDE_FROM_ALL ON)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QOR_GUI_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig x11 xext alsa libpng libjpeg)
target_link_libraries(qor_juce_gui INTERFACE PkgConfig::QOR_GUI_DEPS ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)
target_link_libraries(qor_juce_gui PRIVATE PkgConfig::QOR_GUI_DEPS)
