// jpatcherlib/view/patcherview_adornments.cpp: the view messages that put
// short-lived marks on its surface: "tinge" (highlight boxes), "fadetinge",
// "showtarget" and "disableui". Main thread only.
#include "jpatcherlib/view/patcherview_adornments.h"

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/TingeComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

#include <vector>

namespace {

// Asks a box's object whether it highlights itself ("tingeaction" with its
// data atom and an out flag).
QOR_CALLS_PLUGIN bool handlesTingeItself (t_object* object, t_atom* data)
{
    method f = object != nullptr ? zgetfn (object, gensym ("tingeaction")) : nullptr;
    if (f == nullptr)
        return false;
    long done = 0;
    f (object, data, &done);
    return done != 0;
}

// "tinge" (n, atoms naming boxes, data atoms or null, scroll, animate, keep):
// highlights the span of the boxes; answers the tinge when kept, else null.
void* tinge (t_patcherview* x, long n, t_atom* av, t_atom* data, long scroll, long animate, long keep)
{
    QOR_ASSERT_MAIN_THREAD();
    if (x == nullptr || x->component == nullptr || n <= 0 || av == nullptr)
        return nullptr;
    std::vector<t_atom> boxes;
    for (long i = 0; i < n; ++i)
    {
        t_jbox* b = jpatcher_boxfromatom (x->patcher, av + i);
        if (b == nullptr)
            continue;
        if (handlesTingeItself (jbox_get_object (&b->b_ob), data != nullptr ? data + i : nullptr))
            continue;
        t_atom a;
        atom_setobj (&a, b);
        boxes.push_back (a);
    }
    if (boxes.empty())
        return nullptr;
    t_rect span {};
    if (jpatcher_boxspan (x->patcher, &x->pv_ob, (long) boxes.size(), boxes.data(), &span) != 0
        || span.width <= 0 || span.height <= 0)
        return nullptr;
    TingeComponent* t = x->component->tinge (span, scroll != 0, animate != 0, keep != 0);
    return keep != 0 ? t : nullptr;
}

void fadetinge (t_patcherview* x, TingeComponent* t)
{
    if (x != nullptr && x->component != nullptr)
        PatcherComponent::fadeTinge (t);
}

// "showtarget" (show, x, y); without arguments (show 0) the marker goes.
void showtarget (t_patcherview* x, long show, long cx, long cy)
{
    if (x == nullptr || x->component == nullptr)
        return;
    if (show != 0)
        x->component->showTarget ((int) cx, (int) cy);
    else
        x->component->hideTarget();
}

void disableui (t_patcherview* x, long disabled, t_object*)
{
    if (x != nullptr && x->component != nullptr)
        x->component->setPatcherDisabled (disabled != 0);
}

}  // namespace

void patcherview_addadornmentmethods (t_class* c)
{
    qor::add_messages (c, {
        { "tinge", qor::as_method (tinge), { A_CANT } },
        { "fadetinge", qor::as_method (fadetinge), { A_CANT } },
        { "showtarget", qor::as_method (showtarget), { A_CANT } },
        { "disableui", qor::as_method (disableui), { A_CANT } },
    });
}
