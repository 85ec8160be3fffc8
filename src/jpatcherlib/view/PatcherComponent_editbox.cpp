// jpatcherlib/view/PatcherComponent_editbox.cpp: the surface's edit box, the
// one box of a window whose text is open for typing, and the requests that
// open, close and steer it. The top-level surface of a window remembers which
// of its surfaces holds the edit box, so opening a box in one surface closes
// the one of another. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "qor/qor.h"

void PatcherComponent::setCurrentEditBox (BoxComponent* b)
{
    QOR_ASSERT_MAIN_THREAD();
    PatcherComponent* top = getTopLevelPatcherComponent();
    if (PatcherComponent* holder = top->editBoxHolder.getComponent(); holder != nullptr && holder != this)
        holder->setCurrentEditBox (nullptr);
    if (currentEditBox != nullptr && currentEditBox != b)
    {
        currentEditBox->invalidateFrame();
        currentEditBox->repaint();
    }
    currentEditBox = b;
    top->editBoxHolder = this;
    if (view != nullptr)
        if (t_object* attr = static_cast<t_object*> (object_attr_get (view, gensym ("editbox"))))
            object_notify (view, gensym ("attr_modified"), attr);
}

void PatcherComponent::beginEditBox (t_object* box, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    BoxComponent* bc = box != nullptr ? boxComponentFromBox (box) : nullptr;
    if (bc == nullptr)
        return;
    deselectAll();
    juce::Component::SafePointer<BoxComponent> safe (bc);
    bc->beginEdit (nullptr);
    if (text != nullptr && safe != nullptr)
        bc->insertText (text);
}

BoxComponent* PatcherComponent::endEditBox()
{
    QOR_ASSERT_MAIN_THREAD();
    if (currentEditBox == nullptr)
        return nullptr;
    t_dictionary* moniker = jpatcher_monikerforobject (patcher, currentEditBox->getObject());
    currentEditBox->endEdit();   // may replace the box by a new one made from its text
    if (moniker == nullptr)
        return nullptr;
    t_object* now = jpatcher_objectformoniker (patcher, reinterpret_cast<t_object*> (moniker));
    object_free (moniker);
    return now != nullptr ? boxComponentFromBox (now) : nullptr;
}

void PatcherComponent::setEditBoxCaretPosition (int position)
{
    if (currentEditBox != nullptr)
        currentEditBox->setTextCaretPosition (position);
}

void PatcherComponent::setEditBoxHighlightedRegion (int start, int end)
{
    if (currentEditBox != nullptr)
        currentEditBox->setTextHighlightedRegion (start, end);
}
