# Which library each source folder builds into, lowest layer first. A file's
# library follows from its folder alone (only the files directly in a folder
# count; a subfolder is listed on its own). scripts/check-layers.sh reads this
# file too: a folder may include headers of its own and lower layers only.
#   qorobjects  object model, values and containers, documents (JSON, compressed
#               and signed text, dates), scheduler, threads, time
#   qorfiles    files, search path, file kinds, the loader
#   qorappcore  application core: tick, preferences, the qor object, start-up
#   qorpatch    built-in objects, MIDI, patcher model, parameters, bitmap
#               resampling, and runtime_connect, which hands the layers'
#               hooks to the kernel
#   qorui       drawing, code colouring, views, windows, data views, browsers;
#               its folders stand on floors (below)
set(QOR_LAYER_qorobjects core/object core/values core/documents core/sched
    system timing itmlib patcherdomain qorpcre)
set(QOR_LAYER_qorfiles core/files system/files sf-support navserv)
set(QOR_LAYER_qorappcore core/app)
set(QOR_LAYER_qorpatch internals midisystem parameter jpatcherlib/patcher qorremote bitwrap)
set(QOR_LAYER_qorui jpatcherlib/drawing jpatcherlib/audio jpatcherlib/code jpatcherlib/view jpatcherlib/windows
    jpatcherlib/dataview jpatcherlib/browser jpatcherlib/reference jpatcherlib/commands jpatcherlib/console juceext
    jpatcherlib/frame jpatcherlib/editor jpatcherlib/colour jpatcherlib/inspector
    jpatcherlib/opengl jpatcherlib/web jpatcherlib/testboxes)
# Floors inside the interface library, lowest first: a folder includes its own
# headers, those of lower floors and those of lower layers only; two folders
# of one floor never include each other. Every qorui folder stands on one
# floor (scripts/check_layer_includes.py checks both). A lower floor reaches a
# higher one's service through a hook the higher folder registers from its
# start-up table (the tables are listed in qorapp/viewclasses.cpp).
#   0 our JUCE extensions and code colouring: no other interface folder
#   1 drawing on JUCE (jgraphics, cord and text-field layout); the sound-file
#     object on the toolkit's audio formats
#   2 commands, menus and the menu bar
#   3 patcher views, boxes' components, mouse handling
#   4 data views (tables, cells, hierarchical lists)
#   5 windows: window objects, the top-level window, dialogs, clues, bubbles,
#     the font panel, holders and the magnifier
#   6 text editors, colour panels
#   7 window frames (toolbars, status bar, tabs)
#   8 the console, the inspector, the browsers
#   9 the reference pages and their drawer
#  10 web pages, OpenGL, the test boxes
set(QOR_FLOOR_qorui_0 juceext jpatcherlib/code)
set(QOR_FLOOR_qorui_1 jpatcherlib/drawing jpatcherlib/audio)
set(QOR_FLOOR_qorui_2 jpatcherlib/commands)
set(QOR_FLOOR_qorui_3 jpatcherlib/view)
set(QOR_FLOOR_qorui_4 jpatcherlib/dataview)
set(QOR_FLOOR_qorui_5 jpatcherlib/windows)
set(QOR_FLOOR_qorui_6 jpatcherlib/editor jpatcherlib/colour)
set(QOR_FLOOR_qorui_7 jpatcherlib/frame)
set(QOR_FLOOR_qorui_8 jpatcherlib/console jpatcherlib/inspector jpatcherlib/browser)
set(QOR_FLOOR_qorui_9 jpatcherlib/reference)
set(QOR_FLOOR_qorui_10 jpatcherlib/web jpatcherlib/opengl jpatcherlib/testboxes)
# Built on their own: the application layer, the API hand-over and tirp~.
set(QOR_LAYER_qorapp qorapp)
set(QOR_LAYERS qorobjects qorfiles qorappcore qorpatch qorui qorapp)
