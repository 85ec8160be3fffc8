// jpatcherlib/view/patcherview_editbox.cpp: the view's edit-box messages and
// its attribute "editbox", forwarded to the surface's edit box. Main thread.
//   "begineditbox" (box)                   opens the box's text for typing
//   "insertboxtext" (box, UTF-8 text)      opens it with the text put in
//   "endeditbox" ()                        closes it; answers the box now shown
//   "seteditboxcaretposition" (position)
//   "seteditboxhighlightedregion" (first, count; a negative count: to the end)
#include "jpatcherlib/view/patcherview_editbox.h"

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

PatcherComponent* surfaceOf (t_patcherview* x)
{
    return x != nullptr ? x->component : nullptr;
}

void begineditbox (t_patcherview* x, t_object* box)
{
    if (PatcherComponent* c = surfaceOf (x))
        c->beginEditBox (box, nullptr);
}

void insertboxtext (t_patcherview* x, t_object* box, const char* text)
{
    if (PatcherComponent* c = surfaceOf (x))
        c->beginEditBox (box, text);
}

void* endeditbox (t_patcherview* x)
{
    PatcherComponent* c = surfaceOf (x);
    BoxComponent* now = c != nullptr ? c->endEditBox() : nullptr;
    return now != nullptr ? now->getObject() : nullptr;
}

void seteditboxcaretposition (t_patcherview* x, long position)
{
    if (PatcherComponent* c = surfaceOf (x))
        c->setEditBoxCaretPosition ((int) position);
}

void seteditboxhighlightedregion (t_patcherview* x, long first, long count)
{
    if (PatcherComponent* c = surfaceOf (x))
        c->setEditBoxHighlightedRegion ((int) first, (int) count);
}

// "editbox": the box whose text is open for typing in this view, or nothing.
t_errorcode get_editbox (t_patcherview* x, t_object*, long* ac, t_atom** av)
{
    PatcherComponent* c = surfaceOf (x);
    BoxComponent* b = c != nullptr ? c->getCurrentEditBox() : nullptr;
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setobj (*av, b != nullptr ? b->getObject() : nullptr);
    return QOR_ERR_NONE;
}

}  // namespace

void patcherview_editbox_addmethods (t_class* c)
{
    qor::add_messages (c, {
        { "begineditbox", qor::as_method (begineditbox), { A_CANT } },
        { "insertboxtext", qor::as_method (insertboxtext), { A_CANT } },
        { "endeditbox", qor::as_method (endeditbox), { A_CANT } },
        { "seteditboxcaretposition", qor::as_method (seteditboxcaretposition), { A_CANT } },
        { "seteditboxhighlightedregion", qor::as_method (seteditboxhighlightedregion), { A_CANT } },
    });
    class_addattr (c, attribute_new ("editbox", gensym ("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     qor::as_method (get_editbox), nullptr));
}
