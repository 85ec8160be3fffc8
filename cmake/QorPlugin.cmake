# Plug-in bundles: builds NAME.qzo from sources, as a third party would.
#
#   include(QorPlugin)
#   qor_add_plugin_bundle(NAME mything SOURCES mything.c)
#
# makes the folder NAME.qzo/Contents with Info.plist, PkgInfo ("iLaX????") and
# Linux-x86_64/NAME.so. The shared object links only against libQorAPI.so.1
# (by its SONAME; the application has loaded it before any plug-in), exports
# only "main" and "ext_main", and must leave no name undefined.
#
# Options:
#   TARGET <t>              CMake target name (default: NAME with characters CMake
#                           refuses in target names, such as "~", made "_")
#   OUTPUT_DIRECTORY <dir>  where NAME.qzo goes (default: the current binary folder)
#   STAGE                   inside the Qor tree: into the staged application
#                           tree's support folder, Yutbek/externals/
#   VERSION <x.y.z>         CFBundleVersion (default 1.0.0)
#   IDENTIFIER <id>         CFBundleIdentifier (default org.qor.NAME)
#   PROPERTIES k v ...      class properties (the "YBKObjectProperties" dictionary)
#   LINK_LIBRARIES ...      further libraries (for example QorAudioAPI)
#
# Outside the Qor source tree, set QOR_SDK_DIR to a folder holding include/qor/
# and lib/libQorAPI.so.1 (or set QOR_SDK_INCLUDE_DIR and QOR_API_LIBRARY).
include_guard(GLOBAL)

get_filename_component(_qor_plugin_sdk_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(_qor_plugin_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_qor_plugin_api_target out)
  if(TARGET QorAPI)
    set(${out} QorAPI PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET QorAPI::QorAPI)
    if(NOT QOR_SDK_DIR)
      set(QOR_SDK_DIR ${_qor_plugin_sdk_root})
    endif()
    if(NOT QOR_SDK_INCLUDE_DIR)
      set(QOR_SDK_INCLUDE_DIR ${QOR_SDK_DIR}/include)
    endif()
    if(NOT QOR_API_LIBRARY)
      find_file(QOR_API_LIBRARY libQorAPI.so.1
        HINTS ${QOR_SDK_DIR}/lib ${QOR_SDK_DIR}/Frameworks/QorAPI.framework NO_DEFAULT_PATH)
    endif()
    if(NOT QOR_API_LIBRARY OR NOT EXISTS ${QOR_SDK_INCLUDE_DIR}/qor/qor.h)
      message(FATAL_ERROR "qor_add_plugin_bundle: no QorAPI found; set QOR_SDK_DIR")
    endif()
    add_library(QorAPI::QorAPI SHARED IMPORTED GLOBAL)
    set_target_properties(QorAPI::QorAPI PROPERTIES
      IMPORTED_LOCATION ${QOR_API_LIBRARY}
      IMPORTED_SONAME libQorAPI.so.1
      INTERFACE_INCLUDE_DIRECTORIES ${QOR_SDK_INCLUDE_DIR})
  endif()
  set(${out} QorAPI::QorAPI PARENT_SCOPE)
endfunction()

# Outside the Qor tree nothing has set how undefined names are treated.
if(NOT DEFINED QOR_LINK_NO_UNDEFINED)
  set(QOR_LINK_NO_UNDEFINED -Wl,--no-undefined)
endif()

function(qor_add_plugin_bundle)
  cmake_parse_arguments(ARG "STAGE" "NAME;TARGET;OUTPUT_DIRECTORY;VERSION;IDENTIFIER"
                        "SOURCES;PROPERTIES;LINK_LIBRARIES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "qor_add_plugin_bundle: NAME and SOURCES are required")
  endif()
  set(name ${ARG_NAME})
  set(target ${ARG_TARGET})
  if(NOT target)
    string(REGEX REPLACE "[^A-Za-z0-9_.+-]" "_" target "${name}")
  endif()
  if(ARG_STAGE AND NOT ARG_OUTPUT_DIRECTORY)
    if(NOT QOR_STAGE_DIR)
      message(FATAL_ERROR "qor_add_plugin_bundle: STAGE needs the Qor tree's QOR_STAGE_DIR")
    endif()
    set(ARG_OUTPUT_DIRECTORY ${QOR_STAGE_DIR}/Yutbek/externals)
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION 1.0.0)
  endif()
  if(NOT ARG_IDENTIFIER)
    string(REGEX REPLACE "[^A-Za-z0-9.-]" "-" ident "${name}")
    set(ARG_IDENTIFIER org.qor.${ident})
  endif()
  set(bundle ${ARG_OUTPUT_DIRECTORY}/${name}.qzo)

  _qor_plugin_api_target(api)
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${api} ${ARG_LINK_LIBRARIES})
  if(api STREQUAL "QorAPI")
    target_include_directories(${target} PRIVATE ${_qor_plugin_sdk_root}/include)
  endif()

  # Only the entry points leave the plug-in; every other name stays inside it.
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
  file(GENERATE OUTPUT ${exports}
       CONTENT "{\n  global:\n    main;\n    ext_main;\n  local:\n    *;\n};\n")
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name}
    C_VISIBILITY_PRESET default CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/Linux-x86_64
    SKIP_BUILD_RPATH ON)
  # Calls into QorAPI go straight through the GOT (no PLT hop before the
  # library's own jump through its slot); bound when the plug-in loads.
  # A C entry point may be called "main": it takes the bundle, not argc/argv.
  # clang refuses a C "main" with other parameters unless the unit is freestanding.
  target_compile_options(${target} PRIVATE -fno-plt $<$<COMPILE_LANGUAGE:C>:-Wno-main>
    $<$<AND:$<COMPILE_LANGUAGE:C>,$<C_COMPILER_ID:Clang>>:-ffreestanding>)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${exports} ${QOR_LINK_EXPORTS_LAX} ${QOR_LINK_NO_UNDEFINED} -Wl,--as-needed -Wl,-z,now)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})

  set(props "")
  if(ARG_PROPERTIES)
    list(LENGTH ARG_PROPERTIES n)
    math(EXPR odd "${n} % 2")
    if(odd)
      message(FATAL_ERROR "qor_add_plugin_bundle: PROPERTIES takes key and value pairs")
    endif()
    set(props "\t<key>YBKObjectProperties</key>\n\t<dict>\n")
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET ARG_PROPERTIES ${i} k)
      list(GET ARG_PROPERTIES ${j} v)
      _qor_plugin_xml_escape(k "${k}")
      _qor_plugin_xml_escape(v "${v}")
      string(APPEND props "\t\t<key>${k}</key>\n\t\t<string>${v}</string>\n")
    endforeach()
    string(APPEND props "\t</dict>\n")
  endif()
  _qor_plugin_xml_escape(xname "${name}")
  _qor_plugin_xml_escape(xident "${ARG_IDENTIFIER}")
  _qor_plugin_xml_escape(xversion "${ARG_VERSION}")
  file(GENERATE OUTPUT ${bundle}/Contents/Info.plist CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
\t<key>CFBundleExecutable</key>
\t<string>${xname}.so</string>
\t<key>CFBundleIdentifier</key>
\t<string>${xident}</string>
\t<key>CFBundleName</key>
\t<string>${xname}</string>
\t<key>CFBundlePackageType</key>
\t<string>iLaX</string>
\t<key>CFBundleVersion</key>
\t<string>${xversion}</string>
${props}</dict>
</plist>
")
  file(GENERATE OUTPUT ${bundle}/Contents/PkgInfo CONTENT "iLaX????")
  set_property(TARGET ${target} PROPERTY QOR_BUNDLE_DIR ${bundle})
endfunction()
