// jpatcherlib/view/PatcherContentComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatcherContentComponent.h"

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

// The component wants the keyboard focus for itself and is also the focus container, so a Tab
// inside its boxes is resolved by the traverser made in createKeyboardFocusTraverser.
PatcherContentComponent::PatcherContentComponent (PatcherComponent* o) : juce::Component ("content"), owner (o)
{
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

// A juce::Component does not delete its children when it dies, it only detaches them; whatever is
// still added here is therefore owned by this component and deleted now.
PatcherContentComponent::~PatcherContentComponent()
{
    deleteAllChildren();
}

void PatcherContentComponent::paint (juce::Graphics& g)
{
    if (const auto fill = getBackgroundFill())
        g.fillAll (*fill);
}

// Works from the patcher's colour outwards: an empty answer makes paint leave the pixels alone, so
// what lies behind the content stays visible.
std::optional<juce::Colour> PatcherContentComponent::getBackgroundFill() const
{
    if (owner == nullptr)
        return {};
    t_jrgba bg { 1, 1, 1, 1 };
    jpatcher_get_bgcolor (&owner->getPatcher()->p_ob, &bg);
    t_object* view = owner->getView();
    // A snapshot skips the holder and always gets the patcher's own colour.
    if (view != nullptr && ! owner->isTakingSnapshot())
    {
        // a holder that paints its own background shows through, unless it
        // is associated with an object of another background colour
        t_object* holder = nullptr;
        // The holder comes back through the pointer argument, which starts null so that an unset
        // result reads as no holder.
        object_method (view, gensym ("getholder"), &holder);
        // The method is looked up before it is called, since not every holder has to implement it.
        if (holder != nullptr && zgetfn (holder, gensym ("paintsbackground")) != nullptr
            && object_method (holder, gensym ("paintsbackground")) != nullptr)
        {
            auto* assoc = static_cast<t_object*> (object_method (holder, gensym ("getassoc")));
            if (assoc == nullptr)
                return {};
            t_jrgba other {};
            // All four channels must match exactly: white with alpha 1 against white with alpha
            // 0.5 differs, so the background is filled. A failed read of the colour also leads to
            // the fill.
            if (object_attr_getjrgba (assoc, gensym ("bgcolor"), &other) == QOR_ERR_NONE
                && other.red == bg.red && other.green == bg.green && other.blue == bg.blue && other.alpha == bg.alpha)
                return {};
        }
    }
    return juce_color_from_jrgba (&bg);
}

// Frames the visible part of the content while a drag is over the surface. The view area is used
// because the whole content's edges may be scrolled out of sight; the 6 pixel line is drawn
// inwards, leaving 88 by 88 clear in a 100 by 100 area.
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

// Always answers false, so the toolkit goes on offering the change to the parents even after the
// owner has been told.
bool PatcherContentComponent::keyStateChanged (bool isKeyDown)
{
    if (owner != nullptr)
        owner->keyStateChangedFromContentComponent (isKeyDown);
    return false;
}

// The event is not converted for the owner: its position stays relative to this component, and the
// handlers must read it that way.
void PatcherContentComponent::mouseMove (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseMove (e); }
void PatcherContentComponent::mouseEnter (const juce::MouseEvent& e)       { if (owner != nullptr) owner->mouseEnter (e); }
void PatcherContentComponent::mouseExit (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseExit (e); }
void PatcherContentComponent::mouseDown (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseDown (e); }
void PatcherContentComponent::mouseDrag (const juce::MouseEvent& e)        { if (owner != nullptr) owner->mouseDrag (e); }
void PatcherContentComponent::mouseUp (const juce::MouseEvent& e)          { if (owner != nullptr) owner->mouseUp (e); }
void PatcherContentComponent::mouseDoubleClick (const juce::MouseEvent& e) { if (owner != nullptr) owner->mouseDoubleClick (e); }

std::unique_ptr<juce::ComponentTraverser> PatcherContentComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<PatcherKeyboardFocusTraverser> (owner);
}

// The component of the box that the current box's attribute names, when it
// wants the keyboard focus; null otherwise. A component inside a box (a text
// field the box shows) counts as its box.
juce::Component* PatcherKeyboardFocusTraverser::named (juce::Component* current, const char* attribute) const
{
    if (owner == nullptr || ! owner->getLocked())
        return nullptr;
    BoxComponent* from = nullptr;
    // Climbs to the innermost enclosing box and stops at the surface.
    for (juce::Component* c = current; c != nullptr && c != owner && from == nullptr; c = c->getParentComponent())
        from = dynamic_cast<BoxComponent*> (c);
    // The climb can find a box beyond this surface when the current component lies outside it;
    // isParentOf rejects that one.
    if (from == nullptr || from->getObject() == nullptr || ! owner->isParentOf (from))
        return nullptr;
    t_symbol* name = object_attr_getsym (from->getObject(), gensym (attribute));
    if (name == nullptr || name == gensym (""))
        return nullptr;
    t_jpatcher* p = owner->getPatcher();
    t_jbox* target = jpatcher_getnamedbox (p, name);
    if (target == nullptr)
        target = jpatcher_getboxfromid (p, name);
    if (target == nullptr)
        return nullptr;
    // The box may have no component in this view, hence the null test.
    BoxComponent* to = owner->boxComponentFromBox (&target->b_ob);
    return to != nullptr && to->getWantsKeyboardFocus() ? to : nullptr;
}

juce::Component* PatcherKeyboardFocusTraverser::getNextComponent (juce::Component* current)
{
    if (juce::Component* to = named (current, "nextfocus"))
        return to;
    return owner != nullptr ? owner->getContentComponent() : nullptr;
}

juce::Component* PatcherKeyboardFocusTraverser::getPreviousComponent (juce::Component* current)
{
    if (juce::Component* to = named (current, "prevfocus"))
        return to;
    // the surface, which takes no focus itself: the toolkit would leave the
    // focus on a box inside it, so its own choice, the content, is answered
    return owner != nullptr ? owner->getContentComponent() : nullptr;
}

// With no default, the toolkit does not move the focus to a box by itself.
juce::Component* PatcherKeyboardFocusTraverser::getDefaultComponent (juce::Component*)
{
    return nullptr;
}
