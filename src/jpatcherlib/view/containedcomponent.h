// A box's component handed to a patcher view ("setcontainedcomponent"). The
// view owns a component it takes (it gives it a parent); one it refuses is
// deleted here, and the answer is then null.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor.h"

template <typename C>
C* patcherview_handover (t_object* view, t_object* box, C* c)
{
    c->setVisible (true);
    object_method (view, gensym ("setcontainedcomponent"), box, c);
    if (c->getParentComponent() != nullptr)
        return c;
    delete c;
    return nullptr;
}
