// Box stacking order: where a box sits in its patcher's box list (back to
// front, the background boxes first) and how it moves there, and the
// "background" and "ignoreclick" flags that decide its layer and whether it
// takes clicks. Every change of the order tells the patcher "zorder" for the
// box (a box notice its views follow).
//
// Main thread. A change asked for while the patcher walks its box list is
// queued (defer_low) and made afterwards.
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor.h"

namespace {

t_linklist* boxes_of(t_jbox* b)
{
    return b && b->b_patcher ? b->b_patcher->p_boxes : nullptr;
}

bool iterating(t_linklist* list)
{
    return list && (list->l_flags & OBJ_FLAG_ITERATING);
}

void zorder(t_jbox* b)
{
    jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_zorder);
}

// The deferred form of a stacking call: (box, selector).
void deferred(t_jbox* b, t_symbol* s, short, t_atom*)
{
    if (s == gensym("bringtofront"))
        jbox_bringtofront(b);
    else if (s == gensym("sendtoback"))
        jbox_sendtoback(b);
    else if (s == gensym("bringforward"))
        jbox_bringforward(b);
    else if (s == gensym("sendbackward"))
        jbox_sendbackward(b);
}

bool defer_if_iterating(t_jbox* b, const char* name)
{
    if (!iterating(boxes_of(b)))
        return false;
    defer_low(b, qor::as_method(deferred), gensym(name), 0, nullptr);
    return true;
}

// Moves a box to a position of the list (counted after taking it out).
void move_to(t_linklist* list, t_jbox* b, t_atom_long index)
{
    linklist_chuckobject(list, b);
    if (index >= linklist_getsize(list))
        linklist_append(list, b);
    else
        linklist_insertindex(list, b, index);
}

}  // namespace

QOR_BEGIN_C

t_errorcode jbox_bringtofront(t_jbox* b)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    t_linklist* list = boxes_of(b);
    if (!list || linklist_objptr2index(list, b) < 0)
        return QOR_ERR_GENERIC;
    if (defer_if_iterating(b, "bringtofront"))
        return 0;
    if (b->b_background)
        move_to(list, b, jpatcher_getbgcount(b->b_patcher) - 1);
    else
        move_to(list, b, linklist_getsize(list));
    zorder(b);
    return 0;
}

t_errorcode jbox_sendtoback(t_jbox* b)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    t_linklist* list = boxes_of(b);
    if (!list || linklist_objptr2index(list, b) < 0)
        return QOR_ERR_GENERIC;
    if (defer_if_iterating(b, "sendtoback"))
        return 0;
    if (b->b_background) {
        move_to(list, b, 0);
    } else {
        // the back of the foreground layer: right after the background boxes
        const long bg = jpatcher_getbgcount(b->b_patcher);
        move_to(list, b, bg);
    }
    zorder(b);
    return 0;
}

t_errorcode jbox_bringforward(t_jbox* b)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    t_linklist* list = boxes_of(b);
    if (!list)
        return QOR_ERR_GENERIC;
    const t_atom_long index = linklist_objptr2index(list, b);
    if (index < 0)
        return QOR_ERR_GENERIC;
    if (defer_if_iterating(b, "bringforward"))
        return 0;
    if (jbox_canmoveforward(b))
        move_to(list, b, index + 1);
    zorder(b);
    return 0;
}

t_errorcode jbox_sendbackward(t_jbox* b)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    t_linklist* list = boxes_of(b);
    if (!list)
        return QOR_ERR_GENERIC;
    const t_atom_long index = linklist_objptr2index(list, b);
    if (index <= 0)
        return QOR_ERR_GENERIC;
    if (defer_if_iterating(b, "sendbackward"))
        return 0;
    if (jbox_canmovebackward(b))
        move_to(list, b, index - 1);
    zorder(b);
    return 0;
}

long jbox_canmoveforward(t_jbox* b)
{
    t_linklist* list = boxes_of(b);
    if (!list)
        return 0;
    const t_atom_long index = linklist_objptr2index(list, b);
    const t_atom_long last = b->b_background ? jpatcher_getbgcount(b->b_patcher) - 1 : linklist_getsize(list) - 1;
    return index >= 0 && index < last ? 1 : 0;
}

long jbox_canmovebackward(t_jbox* b)
{
    t_linklist* list = boxes_of(b);
    if (!list)
        return 0;
    const t_atom_long index = linklist_objptr2index(list, b);
    return index > 0 && (b->b_background || index > jpatcher_getbgcount(b->b_patcher)) ? 1 : 0;
}

t_errorcode jbox_orderbefore(t_jbox* b, t_jbox* other)
{
    if (!other)
        return jbox_bringtofront(b);
    t_linklist* list = boxes_of(b);
    if (!list || other->b_patcher != b->b_patcher || other == b)
        return QOR_ERR_GENERIC;
    if (!linklist_movebeforeobjptr(list, b, other))
        return QOR_ERR_GENERIC;
    zorder(b);
    return 0;
}

t_errorcode jbox_orderafter(t_jbox* b, t_jbox* other)
{
    if (!other)
        return jbox_sendtoback(b);
    t_linklist* list = boxes_of(b);
    if (!list || other->b_patcher != b->b_patcher || other == b)
        return QOR_ERR_GENERIC;
    if (!linklist_moveafterobjptr(list, b, other))
        return QOR_ERR_GENERIC;
    zorder(b);
    return 0;
}

t_errorcode jbox_orderdecrement(t_jbox* b)
{
    t_linklist* list = boxes_of(b);
    const t_atom_long index = list ? linklist_objptr2index(list, b) : -1;
    if (index <= 0)
        return QOR_ERR_GENERIC;
    return jbox_orderbefore(b, static_cast<t_jbox*>(linklist_getindex(list, index - 1)));
}

t_errorcode jbox_orderincrement(t_jbox* b)
{
    t_linklist* list = boxes_of(b);
    const t_atom_long index = list ? linklist_objptr2index(list, b) : -1;
    if (index < 0 || index >= linklist_getsize(list) - 1)
        return QOR_ERR_GENERIC;
    return jbox_orderafter(b, static_cast<t_jbox*>(linklist_getindex(list, index + 1)));
}

void jbox_setbackground(t_jbox* b, long value)
{
    if (!b)
        return;
    const char v = value ? 1 : 0;
    if (v == b->b_background)
        return;
    b->b_background = v;
    jbox_sendtoback(b);
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_background);
}

void jbox_setignoreclick(t_jbox* b, long value)
{
    if (!b)
        return;
    const char old = b->b_ignoreclick;
    b->b_ignoreclick = value ? 1 : 0;
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_ignoreclick);
    if (value || old)
        object_attr_setdisabled(&b->b_ob, ps_annotation, b->b_ignoreclick);
}

// The box asks its patcher to give it the keyboard focus ("grabfocus" with the box).
void jbox_grabfocus(t_jbox* b)
{
    if (!b || !b->b_patcher)
        return;
    t_atom a, rv;
    atom_setobj(&a, &b->b_ob);
    object_method_typed(b->b_patcher, gensym("grabfocus"), 1, &a, &rv);
}

// The patcher puts the new box (a box or a box dictionary) in this box's place ("replace").
void jbox_swapme(t_jbox* b, t_object* replacement)
{
    if (!b || !b->b_patcher || !replacement)
        return;
    t_atom av[2];
    atom_setobj(av, replacement);
    atom_setobj(av + 1, &b->b_ob);
    typedmess(b->b_patcher, gensym("replace"), 2, av);
}

QOR_END_C
