// jpatcherlib/windows/jsystemclip.h: the system clipboard as UTF-8 text
// (through the toolkit) and images (read from the X selection as PNG, which
// the toolkit does not offer). Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Puts the text (length in bytes) on the clipboard; 0.
QOR_INTERNAL t_errorcode systemclip_puttext(const char* text, long length);
// The clipboard text, read from the system at most once per event: the
// length in UTF-8 bytes and, with a handle, the text with its terminating
// zero. 0 when there is text, -1 (length 0) when there is none.
QOR_INTERNAL t_errorcode systemclip_gettext(long* length, t_handle h);
// Whether the clipboard holds an image, and with a place for it a new image
// surface (a t_jsurface*). 0, or -1 when there is none or it cannot be made.
QOR_INTERNAL t_errorcode systemclip_getimage(void** surface);
// Leaves the clipboard as it is; 0.
QOR_INTERNAL t_errorcode systemclip_clear(void);
// Hands these calls to the patcher model's clipboard object.
QOR_INTERNAL void jsystemclip_install(void);

QOR_END_C
