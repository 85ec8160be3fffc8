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
#   qorui       drawing, code colouring, views, windows, data views, browsers
set(QOR_LAYER_qorobjects core/object core/values core/documents core/sched
    system timing itmlib patcherdomain qorpcre)
set(QOR_LAYER_qorfiles core/files system/files navserv sf-support)
set(QOR_LAYER_qorappcore core/app)
set(QOR_LAYER_qorpatch internals midisystem parameter jpatcherlib/patcher qorremote bitwrap)
set(QOR_LAYER_qorui jpatcherlib/drawing jpatcherlib/code jpatcherlib/view jpatcherlib/windows
    jpatcherlib/dataview jpatcherlib/browser jpatcherlib/reference jpatcherlib/commands jpatcherlib/console juceext
    jpatcherlib/frame jpatcherlib/editor jpatcherlib/colour jpatcherlib/inspector
    jpatcherlib/opengl jpatcherlib/web)
# Built on their own: the application layer, the API hand-over and tirp~.
set(QOR_LAYER_qorapp qorapp)
set(QOR_LAYERS qorobjects qorfiles qorappcore qorpatch qorui qorapp)
