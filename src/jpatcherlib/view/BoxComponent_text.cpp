// jpatcherlib/view/BoxComponent_text.cpp: the box component's text: the
// text-field component it hosts and the box's text notices. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "qor/qor.h"

void BoxComponent::makeTextfieldComponent()
{
    t_object* tf = jbox_get_textfield (box);
    if (tf == nullptr || textfieldComponent != nullptr)
        return;
    const bool throughController = reinterpret_cast<t_textfield*> (tf)->editwhenunlocked != 0;
    textfieldComponent = new TextfieldComponent (this, tf, throughController);
    addAndMakeVisible (textfieldComponent);
    textfieldComponent->updateTextBounds();
}

void BoxComponent::notify_textmargins()
{
    if (textfieldComponent != nullptr)
        textfieldComponent->updateTextBounds();
}

void BoxComponent::notify_textlocked (bool)
{
    if (textfieldComponent != nullptr)
        textfieldComponent->updateMouseInterception();
}

bool BoxComponent::isTextNotice (t_symbol* n)
{
    static t_symbol* const names[] = { gensym ("textchanged"), gensym ("textcolor"), gensym ("readonly"),
                                       gensym ("wordwrap"), gensym ("useellipsis"), gensym ("autoscroll"),
                                       gensym ("wantsreturn"), gensym ("wantstab"), gensym ("editonclick"),
                                       gensym ("justification"), gensym ("underline") };
    for (t_symbol* s : names)
        if (n == s)
            return true;
    return false;
}

void BoxComponent::notify_text (t_symbol* n)
{
    QOR_ASSERT_MAIN_THREAD();
    if (textfieldComponent == nullptr)
        return;
    if (n == gensym ("editonclick"))
        textfieldComponent->updateMouseInterception();
    // the text shows through the text-field component: repaint just that area
    if (! textfieldComponent->isEditing() && isShown())
    {
        if (surface != nullptr)
            surface->noteDirty (textfieldComponent, textfieldComponent->getLocalBounds());
        textfieldComponent->repaint();
    }
}
