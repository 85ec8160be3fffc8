// Box stacking order and the layer flags (jbox_zorder.cpp).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// 0, or -1 when the box is not in its patcher's list.
// "grabfocus" to the box's patcher with the box; "replace" with the new box (or
// box dictionary) and this box.
QOR_API void jbox_swapme(t_jbox* b, t_object* replacement);
QOR_API t_errorcode jbox_bringtofront(t_jbox* b);
QOR_API t_errorcode jbox_sendtoback(t_jbox* b);
QOR_API t_errorcode jbox_bringforward(t_jbox* b);
QOR_API t_errorcode jbox_sendbackward(t_jbox* b);
QOR_API long jbox_canmoveforward(t_jbox* b);
QOR_API long jbox_canmovebackward(t_jbox* b);
QOR_API t_errorcode jbox_orderbefore(t_jbox* b, t_jbox* other);
QOR_API t_errorcode jbox_orderafter(t_jbox* b, t_jbox* other);
QOR_API t_errorcode jbox_orderdecrement(t_jbox* b);
QOR_API t_errorcode jbox_orderincrement(t_jbox* b);
QOR_API void jbox_setbackground(t_jbox* b, long value);
QOR_API void jbox_setignoreclick(t_jbox* b, long value);

QOR_END_C
