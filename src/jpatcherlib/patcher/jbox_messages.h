// The methods of the box messages that every box class has (and of the text
// boxes' messages) that live in the files of their subjects: drags, the quick
// reference, text. jbox_initclass's one table of box messages names them;
// nothing else registers them. Main thread.
#pragma once

#include "core/object/class_methods.h"
#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jbox.h"

QOR_BEGIN_C

// The tables of box messages (for tests): every box class's, and text boxes'.
QOR_INTERNAL const qor::MessageRow* jbox_message_table(long* count);
QOR_INTERNAL const qor::MessageRow* jbox_textmessage_table(long* count);

QOR_INTERNAL void jbox_reline_m(t_jbox* b, t_symbol* which, long lines);
QOR_INTERNAL void jbox_settext_m(t_jbox* b, const char* text);
QOR_INTERNAL void jbox_bfont_m(t_jbox* b, long size, long number);
QOR_INTERNAL void jbox_fontchanged_m(t_jbox* b);
QOR_INTERNAL void jbox_measuretext_m(t_jbox* b, t_symbol* which, long* lines, double* ratio);
QOR_INTERNAL void jbox_fontfixwidth_m(t_jbox* b, t_symbol* which, long lines, double* ratio);
QOR_INTERNAL t_atom_long jbox_acceptsdrag(t_jbox* b, t_object* drag, t_object* view);
QOR_INTERNAL void jbox_dragenter_m(t_jbox* b, t_object*, t_object*);
QOR_INTERNAL void jbox_dragmove_m(t_jbox*, t_object*, t_object*);
QOR_INTERNAL void jbox_dragexit_m(t_jbox* b, t_object*, t_object*);
QOR_INTERNAL void jbox_dragdrop(t_jbox* b, t_object* drag, t_object* view, double* xy);
QOR_INTERNAL void jbox_drag_applycolor(t_jbox* b, t_object* drag, t_ptr_int, t_object*, t_symbol* attr);
QOR_INTERNAL void jbox_drag_jbox_message(t_jbox* b, t_object* drag, t_ptr_int, t_object*, t_symbol* selector);
QOR_INTERNAL void jbox_drag_jbox_connect(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, t_symbol* selector);
QOR_INTERNAL void jbox_drag_connectmessage(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, void*);
// "drag_applyprototype": the dragged prototype (its file name without folder
// and suffix) replaces the box by one made from it, as one undoable step.
QOR_INTERNAL void jbox_drag_applyprototype(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jbox_drag_attr_connectmessage(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jbox_quickref_attributes_m(t_jbox* b, long* count, t_symbol*** items);
QOR_INTERNAL void jbox_quickref_messages_m(t_jbox* b, long* count, t_symbol*** items);
QOR_INTERNAL t_object* jbox_quickref_action_m(t_jbox* b, t_object* view, t_symbol* item, long inletnum);

QOR_END_C
