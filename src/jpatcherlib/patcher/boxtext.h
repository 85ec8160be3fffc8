// Box text, font, colour and size: filling a box's text field from its atom
// buffer, font changes, fitting a text box's width to its text, re-wrapping
// to a number of lines, scaling the font with the box, justification and the
// box colour with its 16-colour palette.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_systhread.h"
#include "qor/qor_types.h"

#ifndef QOR_API_DATA
#define QOR_API_DATA __attribute__((visibility("default")))
#endif

QOR_BEGIN_C

// Width factor applied when a text box fits its width ("fixwidthratio", 1.0),
// and whether a font change keeps the box's lines ("fixwidthonfontchange").
// Both belong to the application's settings (core/qorobject.h), which the
// qor object's messages and the preferences write.
extern QOR_API_DATA double g_qor_fixwidthratio;
extern QOR_API_DATA char g_qor_fixwidth_onfontchange;

QOR_API void jbox_settext(t_jbox* b, const char* text);
QOR_API void jbox_updatetextfield(t_jbox* b);
QOR_API void jbox_updatetextfield_safe(t_jbox* b);
QOR_API void jbox_updatetextfield_lockmutex(t_jbox* b, t_systhread_mutex mutex);
QOR_API void jbox_updatetextfield_lock(t_jbox* b, long lock, t_systhread_mutex mutex);
QOR_API void jbox_measuretext(t_jbox* b, t_symbol* which, long* lines, double* ratio);
// "presentation_rect" or "patching_rect" for the atoms of a "bfixwidth"; the
// view when the first atom is one.
QOR_API t_symbol* jbox_whichviewrect(t_jbox* b, long argc, t_atom* argv, t_object** view);
QOR_API void jbox_bfixwidth(t_jbox* b, t_symbol* s, long argc, t_atom* argv);
QOR_API void jbox_set_to_defaultsize(t_jbox* b, t_symbol* s, long argc, t_atom* argv);
QOR_API void jbox_reline(t_jbox* b, t_symbol* which, long lines);
QOR_API void jbox_fontfixwidth(t_jbox* b, t_symbol* which, long lines, double ratio);
QOR_API void jbox_setrect_scalefontsize(t_jbox* b, t_symbol* which, t_rect* r);
QOR_API void jbox_bfont(t_jbox* b, long size, long fontnumber);
QOR_API void jbox_fontchanged(t_jbox* b);
QOR_API void jbox_updatefont(t_jbox* b, t_symbol* name, long face, double size);
QOR_API void jbox_setfontname(t_jbox* b, t_symbol* name);
QOR_API void jbox_setfontface(t_jbox* b, long face);
QOR_API void jbox_setfontsize(t_jbox* b, double size);
QOR_API void jbox_settextjustification(t_jbox* b, long value);
QOR_API void jbox_setcolor(t_jbox* b, t_jrgba* color);
// 1 for an object box whose text is missing or empty.
QOR_API long jbox_is_empty_newobj(t_jbox* b);

// Attribute setters of "color", "fontname", "fontface", "fontsize" and "textjustification".
QOR_INTERNAL t_errorcode jbox_attr_setcolor(t_jbox* b, t_object* attr, long argc, t_atom* argv);
QOR_INTERNAL t_errorcode jbox_attr_setfontname(t_jbox* b, t_object* attr, long argc, t_atom* argv);
QOR_INTERNAL t_errorcode jbox_attr_setfontface(t_jbox* b, t_object* attr, long argc, t_atom* argv);
QOR_INTERNAL t_errorcode jbox_attr_setfontsize(t_jbox* b, t_object* attr, long argc, t_atom* argv);
QOR_INTERNAL t_errorcode jbox_attr_settextjustification(t_jbox* b, t_object* attr, long argc, t_atom* argv);

// Makes the box's text field (class "textfield" in "nobox", when there is
// one) and fills it from the atom buffer or the dictionary's text. In a
// program that cannot measure or draw text (no drawing layer), a box whose
// text lives in its atom buffer gets its text field only when asked for it
// (jbox_ensuretextfield): until then it is the box it was without one.
QOR_INTERNAL void jbox_maketextfield(t_jbox* b, long flags, struct dictionary* d);
// Makes the text field a box was promised and has not made yet.
QOR_INTERNAL void jbox_ensuretextfield(t_jbox* b);
// A box being freed drops its promise.
QOR_INTERNAL void jbox_forgettextfield(t_jbox* b);


QOR_END_C
