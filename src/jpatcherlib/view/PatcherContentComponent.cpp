// jpatcherlib/view/PatcherContentComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatcherContentComponent.h"

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

PatcherContentComponent::PatcherContentComponent (PatcherComponent* o) : juce::Component ("content"), owner (o)
{
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

PatcherContentComponent::~PatcherContentComponent()
{
    deleteAllChildren();
}

void PatcherContentComponent::paint (juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    t_jrgba bg { 1, 1, 1, 1 };
    jpatcher_get_bgcolor (&owner->getPatcher()->p_ob, &bg);
    t_object* view = owner->getView();
    if (view != nullptr && ! owner->isTakingSnapshot())
    {
        // a holder that paints its own background shows through, unless it
        // is associated with an object of another background colour
        t_object* holder = nullptr;
        object_method (view, gensym ("getholder"), &holder);
        if (holder != nullptr && zgetfn (holder, gensym ("paintsbackground")) != nullptr
            && object_method (holder, gensym ("paintsbackground")) != nullptr)
        {
            auto* assoc = static_cast<t_object*> (object_method (holder, gensym ("getassoc")));
            if (assoc == nullptr)
                return;
            t_jrgba other {};
            if (object_attr_getjrgba (assoc, gensym ("bgcolor"), &other) == QOR_ERR_NONE
                && other.red == bg.red && other.green == bg.green && other.blue == bg.blue && other.alpha == bg.alpha)
                return;
        }
    }
    g.fillAll (juce_color_from_jrgba (&bg));
}

void PatcherContentComponent::paintOverChildren (juce::Graphics& g)
{
    if (owner == nullptr || ! owner->getDragAndDropActive())
        return;
    auto* vp = owner->getViewport();
    const auto area = vp != nullptr ? vp->getViewArea() : getLocalBounds();
    g.setColour (juce::Colours::mediumblue.withAlpha (0.25f));
    g.drawRect (area, 6);
}

bool PatcherContentComponent::keyPressed (const juce::KeyPress& key)
{
    return owner != nullptr && owner->keyPressedFromContentComponent (key);
}

bool PatcherContentComponent::keyStateChanged (bool isKeyDown)
{
    if (owner != nullptr)
        owner->keyStateChangedFromContentComponent (isKeyDown);
    return false;
}

void PatcherContentComponent::mouseMove (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseMove (e); }
void PatcherContentComponent::mouseEnter (const juce::MouseEvent& e)       { if (owner != nullptr) owner->mouseEnter (e); }
void PatcherContentComponent::mouseExit (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseExit (e); }
void PatcherContentComponent::mouseDown (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseDown (e); }
void PatcherContentComponent::mouseDrag (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseDrag (e); }
void PatcherContentComponent::mouseUp (const juce::MouseEvent& e)          { if (owner != nullptr) owner->mouseUp (e); }
void PatcherContentComponent::mouseDoubleClick (const juce::MouseEvent& e) { if (owner != nullptr) owner->mouseDoubleClick (e); }
