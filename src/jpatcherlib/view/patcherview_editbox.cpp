// jpatcherlib/view/patcherview_editbox.cpp: the view's edit-box messages and
// its attribute "editbox", forwarded to the surface's edit box. Main thread.
// All but "insertboxtext" are typed messages, which a patch can send too:
//   "begineditbox" box                     opens the box's text for typing (the
//                                          box object, its scripting name or id)
//   "insertboxtext" (box, UTF-8 text)      private: opens it with the text put in
//   "endeditbox"                           closes it; the typed call answers the
//                                          box now shown
//   "seteditboxcaretposition" position
//   "seteditboxhighlightedregion" first end  (a negative end: to the end)
#include "jpatcherlib/view/patcherview_editbox.h"

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

#include <algorithm>

namespace {

PatcherComponent* surfaceOf (t_patcherview* x)
{
    return x != nullptr ? x->component : nullptr;
}

// The box an atom names: a box object of the view's patcher, or the scripting
// name (else the box id) of one.
t_object* boxNamed (t_patcherview* x, const t_atom* a)
{
    if (x == nullptr || x->patcher == nullptr || a == nullptr)
        return nullptr;
    if (atom_gettype (a) == A_OBJ)
    {
        auto* o = static_cast<t_object*> (atom_getobj (a));
        return o != nullptr && jbox_isbox (o) && jbox_get_patcher (o) == &x->patcher->p_ob ? o : nullptr;
    }
    if (atom_gettype (a) != A_SYM)
        return nullptr;
    t_jbox* b = jpatcher_getnamedbox (x->patcher, atom_getsym (a));
    if (b == nullptr)
        b = jpatcher_getboxfromid (x->patcher, atom_getsym (a));
    return b != nullptr ? &b->b_ob : nullptr;
}

bool isNumber (const t_atom* a)
{
    return atom_gettype (a) == A_LONG || atom_gettype (a) == A_FLOAT;
}

t_errorcode begineditbox (t_patcherview* x, t_symbol*, long ac, t_atom* av)
{
    PatcherComponent* c = surfaceOf (x);
    t_object* box = ac >= 1 ? boxNamed (x, av) : nullptr;
    if (c == nullptr || box == nullptr)
        return QOR_ERR_GENERIC;
    c->beginEditBox (box, nullptr);
    return QOR_ERR_NONE;
}

void insertboxtext (t_patcherview* x, t_object* box, const char* text)
{
    if (PatcherComponent* c = surfaceOf (x))
        c->beginEditBox (box, text);
}

// Answers (as the typed call's result) the box now shown where the edited one
// was: ending the typing in an object box may replace the box by one made from
// its text. Typed, so a patch can end the typing too.
void* endeditbox (t_patcherview* x, t_symbol*, long, t_atom*)
{
    PatcherComponent* c = surfaceOf (x);
    BoxComponent* now = c != nullptr ? c->endEditBox() : nullptr;
    return now != nullptr ? now->getObject() : nullptr;
}

t_errorcode seteditboxcaretposition (t_patcherview* x, t_symbol*, long ac, t_atom* av)
{
    PatcherComponent* c = surfaceOf (x);
    if (c == nullptr || ac < 1 || av == nullptr || ! isNumber (av))
        return QOR_ERR_GENERIC;
    c->setEditBoxCaretPosition ((int) atom_getlong (av));
    return QOR_ERR_NONE;
}

// The characters between the two positions; a negative second position
// reaches the end of the text.
t_errorcode seteditboxhighlightedregion (t_patcherview* x, t_symbol*, long ac, t_atom* av)
{
    PatcherComponent* c = surfaceOf (x);
    if (c == nullptr || ac < 2 || av == nullptr || ! isNumber (av) || ! isNumber (av + 1))
        return QOR_ERR_GENERIC;
    const long first = std::max<long> (0, (long) atom_getlong (av));
    const long end = (long) atom_getlong (av + 1);
    c->setEditBoxHighlightedRegion ((int) first, end < 0 ? -1 : (int) std::max<long> (0, end - first));
    return QOR_ERR_NONE;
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
        { "begineditbox", qor::as_method (begineditbox), { A_GIMME } },
        { "insertboxtext", qor::as_method (insertboxtext), { A_CANT } },
        { "endeditbox", qor::as_method (endeditbox), { A_GIMME } },
        { "seteditboxcaretposition", qor::as_method (seteditboxcaretposition), { A_GIMME } },
        { "seteditboxhighlightedregion", qor::as_method (seteditboxhighlightedregion), { A_GIMME } },
    });
    class_addattr (c, attribute_new ("editbox", gensym ("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     qor::as_method (get_editbox), nullptr));
}
