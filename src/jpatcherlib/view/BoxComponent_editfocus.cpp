// jpatcherlib/view/BoxComponent_editfocus.cpp: when in-box typing begins and
// ends without a key or command asking for it: a box with a text field opens
// its text when it gains the keyboard focus (unless the field has
// "noactivate"), and a press on any box of the window ends the window's
// typing (a press on empty canvas ends the surface's own). Main thread only.
#include "jpatcherlib/view/BoxComponent.h"

#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"

void BoxComponent::beginEditOnFocus()
{
    if (textfieldComponent == nullptr || isEditing())
        return;
    auto* tf = reinterpret_cast<t_textfield*> (textfieldComponent->getTextfield());
    if (tf == nullptr || tf->noactivate)
        return;
    beginEdit (nullptr);
}

void PatcherComponent::endWindowEditForPress()
{
    PatcherComponent* holder = getTopLevelPatcherComponent()->editBoxHolder.getComponent();
    if (holder != nullptr && holder->getCurrentEditBox() != nullptr)
        holder->getCurrentEditBox()->endEdit();
}
