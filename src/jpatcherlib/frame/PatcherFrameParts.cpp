// jpatcherlib/frame/PatcherFrameParts.cpp: the smaller parts of a patcher frame:
// its focus container, the bookmarks bar, the find bar, and the side drawer
// with its bar of tab buttons and its divider. Main thread only.
#include "jpatcherlib/frame/PatcherFrameComponent.h"

#include "jpatcherlib/frame/FrameLook.h"
#include "jpatcherlib/frame/PatcherTabbedComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "qor/qor.h"

// ---------------------------------------------------------------------------
// Focus container

PatcherFrameComponentFocusContainer::PatcherFrameComponentFocusContainer (PatcherFrameComponent& f) : frame (f)
{
    // Focus that lands on the container itself is passed on in focusGained, so it must accept
    // focus to be able to hand it back.
    setWantsKeyboardFocus (true);
    // Clicks on the container's own empty area fall through to what lies behind it; its children
    // still receive theirs.
    setInterceptsMouseClicks (false, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PatcherFrameComponentFocusContainer::~PatcherFrameComponentFocusContainer()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

// Called for focus changes across the whole desktop. Only descendants are remembered, so focus
// going to another window, to nothing or to the container itself leaves the last useful target in
// place.
void PatcherFrameComponentFocusContainer::globalFocusChanged (juce::Component* c)
{
    if (c != nullptr && c != this && isParentOf (c))
        lastFocused = c;
}

void PatcherFrameComponentFocusContainer::focusGained (FocusChangeType)
{
    // The safe pointer reads null once the remembered component is deleted; the patcher component
    // then takes focus, but only while showing, since JUCE can't focus a hidden component.
    if (auto* c = lastFocused.getComponent())
        c->grabKeyboardFocus();
    else if (auto* pc = frame.getPatcherComponent(); pc != nullptr && pc->isShowing())
        pc->grabKeyboardFocus();
}

void PatcherFrameComponentFocusContainer::focusOfChildComponentChanged (FocusChangeType)
{
    // This callback also runs when a child loses focus, so what holds focus now decides whether to
    // go on.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || ! isParentOf (focused))
        return;
    // With tabs, the view to activate is the one in the current tab; the window's own view serves
    // when there are no tabs or the tab has no view.
    t_object* v = frame.getView();
    if (auto* tabs = frame.getTabComponent())
        if (t_object* tabView = tabs->getCurrentTabPatcherview())
            v = tabView;
    // Asking first keeps focus moves between children of an already active view from activating it
    // again.
    if (v != nullptr && object_attr_getlong (v, gensym ("active")) == 0)
        object_method (v, gensym ("activate"), (void*) (t_ptr_int) 1);
}

// ---------------------------------------------------------------------------
// Bookmarks bar

void BookmarksBarComponent::paint (juce::Graphics& g)
{
    paintBarBackground (g, getWidth(), getHeight(), false, frameWindowIsActive (this));
}

// ---------------------------------------------------------------------------
// Drawer

DrawerBarComponent::DrawerBarComponent (t_object* c) : controller (c)
{
    setWantsKeyboardFocus (false);
    setSize (100, barHeight);
    if (controller == nullptr)
        return;
    // The attribute call allocates the atom array, which is released at the end of the constructor
    // once the names are copied into buttons.
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof (controller, gensym ("tabs"), &ac, &av) != QOR_ERR_NONE || av == nullptr)
        return;
    for (long i = 0; i < ac; ++i)
    {
        t_symbol* s = atom_getsym (av + i);
        // Empty names get no button, so a button's index can differ from its place in the
        // attribute; clicks and state updates therefore match by name.
        if (s == nullptr || s->s_name[0] == 0)
            continue;
        auto* b = buttons.add (new juce::TextButton (juce::String::fromUTF8 (s->s_name)));
        b->setName (juce::String::fromUTF8 (s->s_name));
        b->setWantsKeyboardFocus (false);
        // One shared radio group with toggling on click keeps at most one button of the bar lit.
        b->setRadioGroupId (1);
        b->setClickingTogglesState (true);
        b->addListener (this);
        addAndMakeVisible (b);
    }
    // Done after the loop because the last button must be known. Of three buttons the first joins
    // on the right, the middle on both sides and the last on the left; a lone button joins
    // nowhere.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0)
                                       | (i + 1 < buttons.size() ? juce::Button::ConnectedOnRight : 0));
    sysmem_freeptr (av);
}

void DrawerBarComponent::paint (juce::Graphics& g)
{
    paintBarBackground (g, getWidth(), getHeight(), false, frameWindowIsActive (this));
}

void DrawerBarComponent::resized()
{
    if (buttons.isEmpty())
        return;
    int total = 0;
    for (auto* b : buttons)
    {
        b->changeWidthToFitText (getHeight());
        total += b->getWidth();
    }
    // Centres the row: in a 240 pixel bar, buttons of 60, 70 and 50 total 180, so they start at
    // 30, 90 and 160. A row wider than the bar gets a negative start and overhangs both ends
    // equally.
    int x = (getWidth() - total) / 2;
    for (auto* b : buttons)
    {
        b->setBounds (x, 0, b->getWidth(), getHeight());
        x += b->getWidth();
    }
}

void DrawerBarComponent::buttonClicked (juce::Button* b)
{
    if (controller != nullptr)
        object_method (controller, gensym ("clicked"), gensym (b->getName().toRawUTF8()));
}

void DrawerBarComponent::updateButtonState (t_symbol* active)
{
    // Without dontSendNotification the change would come back through buttonClicked and be
    // reported to the controller as a user's click. A null symbol switches all buttons off.
    for (auto* b : buttons)
        b->setToggleState (active != nullptr && b->getName() == juce::String::fromUTF8 (active->s_name),
                           juce::dontSendNotification);
}

DrawerComponent::DrawerComponent (PatcherFrameComponent& f, t_object* c) : frame (f), controller (c), bar (c)
{
    addAndMakeVisible (bar);
    const long width = controller != nullptr ? (long) object_attr_getlong (controller, gensym ("drawerwidth")) : 0;
    // A missing controller or a stored width of zero or less gives 240. Setting the size already
    // runs resized(), which writes the chosen width back to the controller.
    setSize (width > 0 ? (int) width : 240, getHeight());
}

void DrawerComponent::setContent (juce::Component* c)
{
    if (c == content.getComponent())
        return;
    // The old content is only detached, not deleted: the drawer holds a safe pointer and doesn't
    // own what it shows.
    if (auto* old = content.getComponent())
        removeChildComponent (old);
    content = c;
    if (c == nullptr)
        return;
    c->setTopLeftPosition (0, 0);
    addAndMakeVisible (c);
    // Called directly because the drawer's own size hasn't changed; it places the new content
    // below the bar.
    resized();
}

void DrawerComponent::resized()
{
    // Storing each new width lets a drawer made later for the same controller start at it.
    if (controller != nullptr)
        object_attr_setlong (controller, gensym ("drawerwidth"), getWidth());
    bar.setBounds (0, 0, getWidth(), DrawerBarComponent::barHeight);
    if (auto* c = content.getComponent())
        c->setBounds (0, DrawerBarComponent::barHeight, getWidth(), getHeight() - DrawerBarComponent::barHeight);
    // A divider drag changes only the drawer's size, so the frame must lay out its other parts
    // again. During construction there is no parent yet and this is skipped.
    if (getParentComponent() == &frame)
        frame.resized();
}

DividerComponent::DividerComponent (DrawerComponent& d) : drawer (d)
{
    setSize (dividerWidth, 100);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void DividerComponent::mouseEnter (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); }
void DividerComponent::mouseExit (const juce::MouseEvent&)  { setMouseCursor (juce::MouseCursor::NormalCursor); }
void DividerComponent::mouseDown (const juce::MouseEvent&)  { drawerBoundsAtMouseDown = drawer.getBounds(); }

void DividerComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The width is worked out from the size at mouse down, not from the last drag step, so
    // clamping loses nothing when the mouse comes back. From 240, dragging 30 left gives 270 and
    // 300 right gives 0; in an 800 wide parent with a 6 wide divider the limit is 794.
    int width = juce::jmax (0, drawerBoundsAtMouseDown.getWidth() - e.getDistanceFromDragStartX());
    if (auto* parent = getParentComponent())
        width = juce::jmin (width, parent->getWidth() - getWidth());
    drawer.setSize (width, drawer.getHeight());
}

void DividerComponent::paint (juce::Graphics& g)
{
    const juce::Colour base (202, 202, 202);
    g.setGradientFill (juce::ColourGradient (base, 0.0f, 0.0f, base.darker (0.3f), (float) getWidth() - 1.0f, 0.0f, false));
    g.fillAll();
    // The grip's radius follows the smaller side: a 6 pixel wide divider gets a radius of 2.4,
    // centred.
    const float cx = getWidth() * 0.5f, cy = getHeight() * 0.5f, r = juce::jmin (getWidth(), getHeight()) * 0.4f;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white, cx + 0.1f * r, cy + r, juce::Colours::black, cx, cy - 4 * r, true));
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
}
