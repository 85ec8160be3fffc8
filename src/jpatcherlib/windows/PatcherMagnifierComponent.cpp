// jpatcherlib/windows/PatcherMagnifierComponent.cpp: see the header. The
// floating view is a real patcher view with no window of its own, shown
// through the lens body; it is scrolled and zoomed so that half the lens's
// size of canvas fills the lens (two times). A guard keeps a copied
// attribute from being copied back. Main thread only.
#include "jpatcherlib/windows/PatcherMagnifierComponent.h"

#include <cmath>

#include "core/object/debug_check.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

bool s_synchronising = false;   // module-wide: a copy that triggers another notice does nothing

// The atoms go into a fixed array of four, so a call may pass at most four values.
void setFloats (t_object* o, const char* name, std::initializer_list<double> values)
{
    t_atom av[4];
    long n = 0;
    for (double v : values)
        atom_setfloat (av + n++, v);
    object_attr_setvalueof (o, gensym (name), n, av);
}

}  // namespace

// ---------------------------------------------------------------------------
// The settings button

void SettingsButtonComponent::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const float w = r.getWidth(), h = r.getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0, 0, juce::Colours::lightgrey, 0, h, false));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colour (0, 0, 0));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    juce::Path triangle;
    // The corners are fractions of the button's size, so the triangle, pointing down, scales with
    // it. On a 10 by 10 button they are (2, 3), (8, 3) and (5, 7).
    triangle.addTriangle (0.2f * w, 0.3f * h, 0.8f * w, 0.3f * h, 0.5f * w, 0.7f * h);
    g.fillPath (triangle);
}

// ---------------------------------------------------------------------------
// The lens

PatcherMagnifierComponent::PatcherMagnifierComponent (t_object* o)
    : owner (o), settingsButton (*this)
{
    QOR_ASSERT_MAIN_THREAD();
    // These names are the whole set that synchronizeAttr will copy, and updateWithSurface copies
    // each of them into a newly made floating view.
    for (const char* name : { "presentation", "locked", "selectedboxes", "selectedlines" })
        synchronised.add (gensym (name));
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (lensBody);
    setAlwaysOnTop (true);
    // Setting the size runs resized(), which builds both paths and places the two children, so it
    // comes after they are added.
    setBounds (100, 100, 200, 200);
}

// A lens still on the desktop is toggled off first, which also removes it from the global mouse
// listeners; otherwise the desktop would keep calling a deleted object.
PatcherMagnifierComponent::~PatcherMagnifierComponent()
{
    QOR_ASSERT_MAIN_THREAD();
    if (isOnDesktop())
        toggle();
    freePatcherview();
}

bool PatcherMagnifierComponent::isSynchronised (t_symbol* name) const
{
    return synchronised.contains (name);
}

// With a 200 by 200 lens and a work area ending at 1440, a pointer at (1000, 500) gives (1200,
// 400). A pointer at x 1300 would give 1500, which is beyond 1465, so x becomes 1440 - 600 = 840.
// In mode 3 the first pointer gives (900, 400). The height is not limited.
juce::Point<int> PatcherMagnifierComponent::lensPosition (int m, juce::Point<int> p, juce::Point<int> size,
                                                          int workAreaRight)
{
    const int w = size.x, h = size.y;
    int x = p.x + w;
    if (m == underLens)
        x = p.x - w / 2;
    else if (x > workAreaRight + 25)
        x = workAreaRight - 3 * w;
    return { x, p.y - h / 2 };
}

void PatcherMagnifierComponent::positionMagnifier()
{
    const auto pointer = juce::Desktop::getMousePosition();
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const int right = main != nullptr ? main->userArea.getRight() : 0;
    setTopLeftPosition (lensPosition (mode, pointer, { getWidth(), getHeight() }, right));
}

void PatcherMagnifierComponent::toggle()
{
    QOR_ASSERT_MAIN_THREAD();
    if (! isOnDesktop())
    {
        setVisible (true);
        positionMagnifier();
        addToDesktop (0x4400);
        // As a global listener the lens also gets the mouse events of the program's other
        // components; mouseMove and mouseDrag need these to follow the pointer outside the lens.
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        updateFromCurrentPosition();
        return;
    }
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    removeFromDesktop();
    setVisible (false);
    freePatcherview();
    // updateWithSurface builds a floating view only for a surface that differs from the target, so
    // a target kept here would leave the lens without a view when it is next opened over the same
    // patcher.
    targetSurface = nullptr;
}

void PatcherMagnifierComponent::resized()
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    lensBody.setBounds (getLocalBounds());
    lensPath.clear();
    lensPath.addEllipse (5.0f, 5.0f, w - 10.0f, h - 10.0f);
    lensBody.setClippingPath (lensPath);
    tabPath.clear();
    // Angles run clockwise from the top, so this arc goes from the rightmost point of the lens to
    // its lowest. The line to the corner and the closing line make it the tab that holds the
    // settings button.
    tabPath.addCentredArc (w / 2, h / 2, (w - 10.0f) / 2, (h - 10.0f) / 2, 0.0f, juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::pi, true);
    tabPath.lineTo (w - 5.0f, h - 5.0f);
    tabPath.closeSubPath();
    // d is the distance along the diagonal from a circle of radius w / 2 to the corner, and o is
    // the side of the square that has this diagonal. At 200 by 200, d is about 41.4 and o is 29,
    // so the button is 14 by 14 at (171, 171).
    const double d = std::sqrt ((w / 2.0) * (w / 2.0) + (h / 2.0) * (h / 2.0)) - w / 2.0;
    const int o = static_cast<int> (std::lround (d / std::sqrt (2.0)));
    settingsButton.setBounds (getWidth() - o, getHeight() - o, o / 2, o / 2);
}

void PatcherMagnifierComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::grey);
    g.strokePath (lensPath, juce::PathStrokeType (outlineWidth));
    g.fillPath (tabPath);
    g.strokePath (tabPath, juce::PathStrokeType (outlineWidth));
    // The target also reads null once its surface has been deleted, so the lens turns white then
    // as well as before its first target.
    if (targetSurface == nullptr)
    {
        g.setColour (juce::Colours::white);
        g.fillPath (lensPath);
    }
}

void PatcherMagnifierComponent::setMode (int m)
{
    // Values outside the three modes and the current mode are ignored. A hidden lens only stores
    // the mode, and toggle() does the update when it opens.
    if (m < underCursor || m > underLens || m == mode)
        return;
    mode = m;
    if (isOnDesktop())
        updateFromCurrentPosition();
}

void PatcherMagnifierComponent::settingsButtonClicked()
{
    juce::PopupMenu menu;
    // The item numbers equal the Mode values, so the chosen number goes straight to setMode. Zero
    // means the menu was dismissed.
    menu.addItem (1, "Magnify under cursor", true, mode == underCursor);
    menu.addItem (2, "Magnify under cursor when Option key is pressed", true, mode == underCursorWithOption);
    menu.addItem (3, "Magnify under magnifier", true, mode == underLens);
    // The menu answers later, when the lens may already be deleted, so the callback holds a
    // pointer that turns null with it.
    juce::Component::SafePointer<PatcherMagnifierComponent> safe (this);
    qor::menus::showMenuAsync (menu, juce::PopupMenu::Options().withTargetComponent (&settingsButton), [safe] (int chosen) {
        if (safe != nullptr && chosen > 0)
            safe->setMode (chosen);
    });
}

// --- mouse ----------------------------------------------------------------------

void PatcherMagnifierComponent::mouseDown (const juce::MouseEvent& e)
{
    // Presses on other components arrive here too through the global listener; only one on the
    // lens itself may start a move.
    if (e.eventComponent != this)
        return;
    const auto p = e.position;
    // hitTest accepts the whole rectangle, so presses in the corners outside the lens and its tab
    // are sorted out here.
    if (! lensPath.contains (p) && ! tabPath.contains (p))
    {
        ignoreDrag = true;
        return;
    }
    ignoreDrag = false;
    dragStart = getPosition();
}

void PatcherMagnifierComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (ignoreDrag)
        return;
    if (e.eventComponent == this)
    {
        // The offset is counted from the press, so it is added to the position saved in mouseDown;
        // adding it to the current position would count earlier movement again.
        setTopLeftPosition (dragStart + e.getOffsetFromDragStart());
        if (mode == underLens)
            updateFromCurrentPosition();
        return;
    }
    if (mode == underCursor || (mode == underCursorWithOption && e.mods.isAltDown()))
        updateWithScreenPosition (e.getScreenPosition());
}

void PatcherMagnifierComponent::mouseMove (const juce::MouseEvent& e)
{
    if (mode == underCursor || (mode == underCursorWithOption && e.mods.isAltDown()))
        updateWithScreenPosition (e.getScreenPosition());
}

// --- following a view -------------------------------------------------------------

void PatcherMagnifierComponent::updateFromCurrentPosition()
{
    // The Option key is not looked at here, so opening the lens or changing the mode updates it
    // once even in the Option mode.
    if (mode == underLens)
        updateWithScreenPosition (localPointToGlobal (juce::Point<int> (getWidth() / 2, getHeight() / 2)));
    else
        updateWithScreenPosition (juce::Desktop::getMousePosition());
}

juce::Component* PatcherMagnifierComponent::findComponentAt (juce::Point<int> p)
{
    auto& desktop = juce::Desktop::getInstance();
    // The desktop lists its windows from back to front, so the search runs from the end and the
    // frontmost window containing the point decides.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* top = desktop.getComponent (i);
        // The lens and the windows belonging to its body are passed over; in mode 3 they lie right
        // over the point and would hide the patcher below.
        if (top == nullptr || lensBody.isComponentContentComponentOrHolderComponent (top) || ! top->isVisible()
            || top == this || top == &lensBody)
            continue;
        const auto local = top->getLocalPoint (nullptr, p);
        if (top->getLocalBounds().contains (local))
            return top->getComponentAt (local);
    }
    return nullptr;
}

void PatcherMagnifierComponent::updateWithScreenPosition (juce::Point<int> p)
{
    juce::Component* c = findComponentAt (p);
    // With nothing of the program under the point, the lens keeps showing what it last showed.
    if (c == nullptr)
        return;
    if (c == targetSurface.getComponent())
    {
        centerMagnifierOnPosition (p);
        return;
    }
    // Each surface found on the way up replaces the one before, so a patcher shown inside another
    // resolves to the one that encloses it.
    PatcherComponent* outermost = nullptr;
    for (auto* up = c->getParentComponent(); up != nullptr; up = up->getParentComponent())
        if (auto* pc = dynamic_cast<PatcherComponent*> (up))
            outermost = pc;
    if (outermost != nullptr)
        updateWithSurface (outermost, p);
}

void PatcherMagnifierComponent::updateWithSurface (PatcherComponent* surface, juce::Point<int> p)
{
    bool justMade = false;
    if (surface != targetSurface.getComponent())
    {
        t_object* view = surface != nullptr ? surface->getView() : nullptr;
        // The floating view's own surface is refused, so the lens never takes its own content as
        // target.
        if (view == nullptr || view == floatingView)
            return;
        // A view with an owner is magnified only if the owner has the "allowmagnifier" method and
        // answers nonzero. Each refusal here returns before the target changes, so the earlier
        // view stays in the lens.
        if (t_object* viewOwner = object_attr_getobj (view, gensym ("owner")))
        {
            if (zgetfn (viewOwner, gensym ("allowmagnifier")) == nullptr)
                return;
            long allowed = 0;
            object_method (viewOwner, gensym ("allowmagnifier"), &allowed);
            if (allowed == 0)
                return;
        }
        t_symbol* toolbar = object_attr_getsym (view, gensym ("toolbarid"));
        if (toolbar == nullptr || toolbar == gensym (""))
            return;   // views without a toolbar (popups) are never magnified
        // createPatcherview reads the target from this member, so it must be set first.
        targetSurface = surface;
        createPatcherview();
        justMade = floatingView != nullptr;
    }
    if (targetSurface == nullptr)
        return;
    centerMagnifierOnPosition (p);
    // The full copy is made only for a new floating view; later changes are carried over one at a
    // time by calls to synchronizeAttr.
    if (justMade)
        for (t_symbol* name : synchronised)
            synchronizeAttr (name, true);
}

void PatcherMagnifierComponent::createPatcherview()
{
    freePatcherview();
    PatcherComponent* target = targetSurface.getComponent();
    if (target == nullptr)
        return;
    t_atom av[2];
    atom_setobj (av, patcherview_get_patcher (target->getView()));
    atom_setsym (av + 1, gensym (""));
    floatingView = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 2, av));
    targetView = target->getView();
    if (floatingView != nullptr)
    {
        void* s = nullptr;
        object_method (floatingView, gensym ("patchercomponent"), &s);
        if (auto* surface = static_cast<PatcherComponent*> (s))
        {
            // Near an edge of the canvas the centred rectangle reaches past it; a constrained
            // viewport would push it back and the point would leave the middle of the lens.
            surface->getViewport()->setConstrainViewPosition (false);
            object_attr_setchar (floatingView, gensym ("enablehscroll"), 0);
            object_attr_setchar (floatingView, gensym ("enablevscroll"), 0);
            lensBody.setContentComponent (surface);
            // The magnified copy must not take the keyboard from the patcher being edited.
            if (auto* content = surface->getContentComponent())
                content->setWantsKeyboardFocus (false);
            object_attr_setchar (floatingView, gensym ("visible"), 1);
        }
    }
    object_attr_setobj (owner, gensym ("patcherview"), targetView);
    object_attr_setobj (owner, gensym ("floatingpatcherview"), floatingView);
}

void PatcherMagnifierComponent::centerMagnifierOnPosition (juce::Point<int> p)
{
    PatcherComponent* target = targetSurface.getComponent();
    if (target == nullptr || floatingView == nullptr || targetView == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    // For a surface of 800 by 600 and a 200 by 200 lens the four values are -100, -100, 1000 and
    // 800, which leaves half a lens of room on each side.
    setFloats (floatingView, "minimumviewspan",
               { -(w / 2.0), -(h / 2.0), double (target->getWidth() + w), double (target->getHeight() + h) });
    double cx = 0, cy = 0;
    object_method (targetView, gensym ("screentocanvas"), reinterpret_cast<void*> (static_cast<t_ptr_int> (p.x)),
                   reinterpret_cast<void*> (static_cast<t_ptr_int> (p.y)), &cx, &cy);
    const int hw = w / 2, hh = h / 2;
    // Half the lens's size is centred on the canvas point. For a 200 by 200 lens and the point
    // (300, 150) the rectangle is 250, 100, 100, 100, and filling 200 pixels with 100 units
    // doubles the scale.
    setFloats (floatingView, "visiblecanvasrect", { cx - 0.5 * hw, cy - 0.5 * hh, double (hw), double (hh) });
    repaint();
}

void PatcherMagnifierComponent::synchronizeAttr (t_symbol* name, bool toFloating)
{
    if (s_synchronising || ! isSynchronised (name) || targetView == nullptr || floatingView == nullptr)
        return;
    t_object* from = toFloating ? targetView : floatingView;
    t_object* to = toFloating ? floatingView : targetView;
    // With a zero count and a null pointer the getter allocates the atoms itself, so they are
    // freed below, whether or not the call succeeded.
    long n = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof (from, name, &n, &av) == QOR_ERR_NONE)
    {
        s_synchronising = true;
        object_attr_setvalueof (to, name, n, av);
        s_synchronising = false;
    }
    if (av != nullptr)
        sysmem_freeptr (av);
}

void PatcherMagnifierComponent::freePatcherview()
{
    // The owner's two attributes are cleared before the view is freed, so nobody can read a dead
    // view through them.
    object_attr_setobj (owner, gensym ("patcherview"), nullptr);
    object_attr_setobj (owner, gensym ("floatingpatcherview"), nullptr);
    if (floatingView != nullptr)
    {
        // The surface is taken out of the lens body before its view is freed, so the body does not
        // go on holding it.
        lensBody.setContentComponent (nullptr);
        t_object* v = floatingView;
        // Both members are cleared before the free, so a call to synchronizeAttr or
        // centerMagnifierOnPosition while the view goes down returns at once.
        floatingView = nullptr;
        targetView = nullptr;
        object_free (v);
    }
    targetView = nullptr;
}

void PatcherMagnifierComponent::release()
{
    freePatcherview();
    // freePatcherview leaves the target alone; clearing it lets the same surface be taken up again
    // later, and the repaint then fills the lens white.
    targetSurface = nullptr;
    repaint();
}

PatcherComponent* PatcherMagnifierComponent::getTargetSurface() const noexcept
{
    return targetSurface.getComponent();
}
