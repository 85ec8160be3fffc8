// jpatcherlib/frame/PatcherToolbarComponent.cpp: see the header. Items draw
// their icon image, found by name on the search path, or, when there is none
// or it does not load, the icon's name (else the command's label, else the
// item's name) as text. A
// click sends the view "toolbarclick" with the item, then runs the item's
// command for the window (or pops up its menu). Main thread only.
#include "jpatcherlib/frame/PatcherToolbarComponent.h"

#include <cstdio>

#include "core/object/debug_check.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/frame/FrameLook.h"
#include "jpatcherlib/frame/PatcherFrameComponent.h"
#include "jpatcherlib/frame/PatcherTabbedComponent.h"
#include "jpatcherlib/frame/ToolbarCaptionComponent.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace {

// Maps the names "-", " " and "--" to JUCE's reserved ids, which are negative and so cannot
// collide with the 1-based ids of ordinary items. 0 means an ordinary item; a null name is read as
// empty and gives 0 too.
int specialId (t_symbol* name)
{
    const juce::String n (name != nullptr ? name->s_name : "");
    if (n == "-")
        return juce::ToolbarItemFactory::separatorBarId;
    if (n == " ")
        return juce::ToolbarItemFactory::spacerId;
    if (n == "--")
        return juce::ToolbarItemFactory::flexibleSpacerId;
    return 0;
}

}  // namespace

std::function<bool (juce::Component*)> PatcherToolbarComponent::windowIsActive = [] (juce::Component* c) {
    return frameWindowIsActive (c);
};

// Turns a toolbar definition into JUCE items. An ordinary item's id is its index in the list plus
// 1, so the order of the list must not change while the factory is in use. The vector copies
// pointers, not items: the factory does not own them, and they must outlive it and the components
// it creates.
class PatcherToolbarComponent::Factory final : public juce::ToolbarItemFactory
{
public:
    Factory (PatcherToolbarComponent& t, t_object* v, t_symbol* id) : toolbar (t), view (v)
    {
        // A null id, an unknown id or a definition without a list leaves the factory empty, which
        // gives a toolbar with no items.
        if (t_jtoolbar* def = id != nullptr ? jtoolbar_lookup (id) : nullptr)
            if (def->items != nullptr)
                items = *def->items;
    }
    void getAllToolbarItemIds (juce::Array<int>& ids) override
    {
        // Special ids are reported once however often they occur, after the ordinary items; only
        // the default set keeps their places.
        bool sep = false, spacer = false, flex = false;
        for (size_t i = 0; i < items.size(); ++i)
        {
            const int s = specialId (items[i]->name);
            sep |= s == separatorBarId;
            spacer |= s == spacerId;
            flex |= s == flexibleSpacerId;
            if (s == 0)
                ids.add ((int) i + 1);
        }
        if (sep) ids.add (separatorBarId);
        if (spacer) ids.add (spacerId);
        if (flex) ids.add (flexibleSpacerId);
    }
    void getDefaultItemSet (juce::Array<int>& ids) override
    {
        // Keeps the definition's order and its repeated separators. The items "a", "-", "b" give
        // 1, separatorBarId, 3: the separator still uses up index 1, so "b" is 3, not 2.
        for (size_t i = 0; i < items.size(); ++i)
        {
            const int s = specialId (items[i]->name);
            ids.add (s != 0 ? s : (int) i + 1);
        }
    }
    juce::ToolbarItemComponent* createItem (int id) override
    {
        // The toolbar makes separators and spacers itself, so the ids expected here run from 1 to
        // the item count. The toolbar owns the component returned.
        if (id < 1 || id > (int) items.size())
            return nullptr;
        return new PatcherToolbarItemComponent (id, items[(size_t) id - 1], view);
    }
    // The view the items' commands go to: the current tab's view when the frame shows tabs.
    t_object* target()
    {
        // Asked afresh on each call, since the current tab can change between two clicks. The void
        // pointer is cast unchecked, so "getframecomponent" has to store exactly a
        // PatcherFrameComponent pointer; if it stores nothing, the null falls through to the
        // window's own view.
        void* frame = nullptr;
        object_method (view, gensym ("getframecomponent"), &frame);
        if (auto* f = static_cast<PatcherFrameComponent*> (frame))
            if (auto* tabs = f->getTabComponent())
                if (t_object* v = tabs->getCurrentTabPatcherview())
                    return v;
        return view;
    }
    void updateToolbar()
    {
        t_object* t = target();
        // A window that is neither active nor under the mouse greys out its whole toolbar, even
        // items whose commands are enabled.
        const bool enable = toolbar.isWindowActive() || toolbar.mouseInside;
        for (int i = 0; i < toolbar.getNumItems(); ++i)
        {
            // Separators and spacers are other component classes, so the cast gives null and they
            // are skipped.
            auto* c = dynamic_cast<PatcherToolbarItemComponent*> (toolbar.getItemComponent (i));
            if (c == nullptr || c->getItem() == nullptr)
                continue;
            long enabled = 1;
            t_atom_long state = 0;
            jtoolbaritem_getstatus (c->getItem(), t, &state, &enabled);
            c->setEnabled (enable && enabled != 0);
            c->setItemState (state);
        }
    }
    int size() const { return (int) items.size(); }

private:
    PatcherToolbarComponent& toolbar;
    t_object* view;
    std::vector<t_jtoolbaritem*> items;
};

// Resolves the name in steps, from search path to absolute path to existing file to drawable.
// Failure at any step returns null, which the item's constructor takes as the signal to show text.
std::unique_ptr<juce::Drawable> PatcherToolbarItemComponent::loadIcon (t_symbol* name)
{
    if (name == nullptr || name->s_name[0] == 0)
        return {};
    // The search takes a writable name buffer, so the symbol's own characters must not be passed.
    // A name too long for the buffer is cut short.
    char file[MAX_PATH_CHARS] = { 0 };
    std::snprintf (file, sizeof file, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended (file, &path, &type, nullptr, 0) != 0)
        return {};
    char full[MAX_PATH_CHARS] = { 0 };
    if (path_toabsolutesystempath (path, file, full) != 0 || full[0] == 0)
        return {};
    const juce::File f (juce::String::fromUTF8 (full));
    if (! f.existsAsFile())
        return {};
    auto d = juce::Drawable::createFromImageFile (f);
    // an image with nothing in it cannot be fitted into the button
    if (d != nullptr && d->getDrawableBounds().isEmpty())
        d.reset();
    return d;
}

PatcherToolbarItemComponent::PatcherToolbarItemComponent (int id, t_jtoolbaritem* i, t_object* v)
    : juce::ToolbarItemComponent (id, {}, true), item (i), view (v)
{
    t_symbol* icon = nullptr;
    t_symbol* downicon = nullptr;
    // The command is looked at first, so an item with both a command and a menu takes its icons
    // and flags from the command.
    if (item->command != nullptr)
    {
        icon = item->command->icon;
        downicon = item->command->downicon;
        hideCaptionOnClick = (item->command->flags & 64) != 0;
        // Flag 128 is tested before 256: a command with both is a real dial.
        if ((item->command->flags & 128) != 0)
            kind = dial;
        else if ((item->command->flags & 256) != 0)
            kind = dialLook;
    }
    else if (item->menu != nullptr)
    {
        icon = item->menu->icon;
        downicon = item->menu->downicon;
        hideCaptionOnClick = true;
        // A menu opens on the press, without waiting for the release.
        setTriggeredOnMouseDown (true);
    }
    normalIcon = loadIcon (icon);
    downIcon = loadIcon (downicon);
    t_symbol* label = item->command != nullptr ? item->command->label : nullptr;
    t_symbol* shown = icon != nullptr && icon->s_name[0] ? icon
                      : label != nullptr && label->s_name[0] ? label
                                                               : item->name;
    text = juce::String::fromUTF8 (shown->s_name);
    // a text item is as wide as its text; an image item is square
    if (kind == button && normalIcon == nullptr)
        width = (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (text)) + 8;
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

PatcherToolbarItemComponent::~PatcherToolbarItemComponent() = default;

t_atom_long PatcherToolbarItemComponent::dialStep (t_atom_long s, int dy, t_atom_long max)
{
    // Screen y grows downwards, so moving up raises the value: state 100 with dy -5 gives 105, and
    // 125 with dy -10 is held at 127.
    return juce::jlimit<t_atom_long> (0, max, s - dy);
}

juce::String PatcherToolbarItemComponent::getCaption() const
{
    t_symbol *label = nullptr, *up = nullptr, *down = nullptr;
    if (item->command != nullptr)
        label = item->command->label, up = item->command->caption, down = item->command->downcaption;
    else if (item->menu != nullptr)
        return juce::String::fromUTF8 (item->name->s_name);
    else
        return {};
    // The caption follows the toggle state: downcaption when on, caption when off, and the label
    // when the one wanted is null. A symbol that is present but empty still wins over the label.
    t_symbol* s = getToggleState() && down != nullptr ? down : ! getToggleState() && up != nullptr ? up : label;
    return juce::String::fromUTF8 (s != nullptr ? s->s_name : "");
}

bool PatcherToolbarItemComponent::getToolbarItemSizes (int depth, bool, int& preferred, int& min, int& max)
{
    // Equal preferred, minimum and maximum sizes keep the toolbar from stretching or squeezing the
    // item.
    preferred = min = max = width != 0 ? width : depth;
    return true;
}

void PatcherToolbarItemComponent::setItemState (t_atom_long newState)
{
    // A button keeps its state in JUCE's toggle state, while both dial kinds keep the number in
    // the state field. No notification is sent, because this is a refresh and must not act like a
    // click.
    if (kind == button)
        setToggleState (newState != 0, juce::dontSendNotification);
    else if (newState != state)
    {
        state = newState;
        repaint();
    }
    // The caption can depend on the toggle state, so one already on screen is brought up to date
    // here.
    if (caption != nullptr)
        caption->setText (getCaption());
}

t_object* PatcherToolbarItemComponent::target() const
{
    // An item that is not directly inside a toolbar falls back to the view it was made with.
    if (auto* bar = dynamic_cast<PatcherToolbarComponent*> (getParentComponent()))
        return bar->getTarget();
    return view;
}

void PatcherToolbarItemComponent::paintButtonArea (juce::Graphics& g, int w, int h, bool over, bool down)
{
    // The item is drawn into a transparent layer first, so that a disabled one fades as a whole at
    // line's end with a single opacity. The layer is inset by 2 pixels on each side and kept at
    // least 1 by 1, as an image needs a real size.
    juce::Image layer (juce::Image::ARGB, juce::jmax (1, w - 4), juce::jmax (1, h - 4), true);
    {
        juce::Graphics lg (layer);
        if (kind == button)
        {
            juce::Drawable* image = getToggleState() && downIcon != nullptr ? downIcon.get() : normalIcon.get();
            // Without a down icon, the "on" state is shown by a shaded background behind the
            // normal icon or text.
            if (getToggleState() && downIcon == nullptr)
            {
                lg.setColour (juce::Colours::black.withAlpha (0.12f));
                lg.fillRoundedRectangle (layer.getBounds().toFloat(), 4.0f);
            }
            if (image != nullptr)
            {
                image->drawWithin (lg, layer.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
            }
            else
            {
                lg.setColour (juce::Colour (47, 79, 79));
                lg.setFont (juce::Font (12.0f));
                lg.drawText (text, layer.getBounds(), juce::Justification::centred, true);
            }
        }
        else
        {
            // a dial: a white disc with a dark rim and a pointer sweeping 270 degrees from lower left
            const float lw = (float) layer.getWidth(), lh = (float) layer.getHeight();
            lg.setColour (juce::Colours::white);
            lg.fillEllipse (0.0f, 0.0f, lw, lh);
            lg.setColour (juce::Colour (59, 59, 59));
            lg.drawEllipse (1.0f, 1.0f, lw - 2.0f, lh - 2.0f, 2.0f);
            juce::Path pointer;
            pointer.addEllipse (lw / 2 - 2, lh / 2 - 2, 4, 4);
            pointer.addRectangle (lw / 2 - 1, lh / 2, 2, lh / 2 - 2);
            // The pointer is built pointing straight down and turned clockwise. State 0 gives
            // 0.785 rad (45 degrees, lower left), and 127 gives 5.498 rad (315 degrees, lower
            // right).
            const float angle = (float) state / (float) maximum * 4.712389f + 0.7853982f;
            lg.fillPath (pointer, juce::AffineTransform::rotation (angle, lw / 2, lh / 2));
        }
    }
    g.setOpacity (isEnabled() ? 1.0f : 0.3f);
    g.drawImageAt (layer, 2, 2);
    g.setOpacity (1.0f);
    if (over && down && isEnabled())
    {
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 4.0f);
    }
}

void PatcherToolbarItemComponent::clicked (const juce::ModifierKeys&)
{
    if (item == nullptr)
        return;
    t_object* wind = nullptr;
    object_method (view, gensym ("getwind"), &wind);
    // The bottom left corner of the item in screen coordinates, handed to the click as its
    // position.
    const auto at = getScreenPosition().translated (0, getHeight());
    if (hideCaptionOnClick)
        caption.reset();
    // The click can run a command that deletes this component, for instance by rebuilding the
    // toolbar, so members may be touched afterwards only if this pointer is still set.
    juce::Component::SafePointer<PatcherToolbarItemComponent> self (this);
    object_method (view, gensym ("toolbarclick"), item);
    jtoolbaritem_processclick (item, wind, 1, at.x, at.y);
    if (self != nullptr)
        if (auto* bar = dynamic_cast<PatcherToolbarComponent*> (getParentComponent()))
            bar->updateToolbar();
}

void PatcherToolbarItemComponent::mouseEnter (const juce::MouseEvent& e)
{
    juce::ToolbarItemComponent::mouseEnter (e);
    const auto text = getCaption();
    caption = std::make_unique<ToolbarCaptionComponent> (text, isEnabled(),
                                                         object_attr_getchar (view, gensym ("statusbarvisible")) != 0);
    caption->showBelow (this);
    if (item->command != nullptr)
        jcommand_showclue (item->command, text.toRawUTF8());
}

void PatcherToolbarItemComponent::mouseExit (const juce::MouseEvent& e)
{
    juce::ToolbarItemComponent::mouseExit (e);
    caption.reset();
}

void PatcherToolbarItemComponent::visibilityChanged()
{
    juce::ToolbarItemComponent::visibilityChanged();
    // An item that is hidden under the mouse may get no mouseExit, so the caption is dropped here
    // as well.
    caption.reset();
}

void PatcherToolbarItemComponent::mouseDown (const juce::MouseEvent& e)
{
    // Dials bypass the base class in all three mouse handlers, so a drag does not end in
    // clicked(). A dialLook item goes through the base and acts as a button.
    if (kind != dial)
    {
        juce::ToolbarItemComponent::mouseDown (e);
        return;
    }
    // Two positions are kept: the screen point to which the hidden cursor returns on release, and
    // the local point from which the next drag step is measured.
    screenAtMouseDown = e.getScreenPosition();
    lastDrag = e.getPosition();
    setMouseCursor (juce::MouseCursor::NoCursor);
}

void PatcherToolbarItemComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (kind != dial)
    {
        juce::ToolbarItemComponent::mouseDrag (e);
        return;
    }
    if (item->command != nullptr && jcommand_getenable (item->command, target()) == 0)
        return;
    const auto now = e.getPosition();
    // Each event adds just the movement since the previous one: from y 40 to y 37, dy is -3 and
    // the state rises by 3.
    state = dialStep (state, now.y - lastDrag.y, maximum);
    lastDrag = now;
    repaint();
    dialValueChanged();
}

void PatcherToolbarItemComponent::mouseUp (const juce::MouseEvent& e)
{
    if (kind != dial)
    {
        juce::ToolbarItemComponent::mouseUp (e);
        return;
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // The cursor is put back only while the item is still in a window on the desktop.
    if (getPeer() != nullptr)
        juce::Desktop::setMousePosition (screenAtMouseDown);
}

void PatcherToolbarItemComponent::dialValueChanged()
{
    t_object* wind = nullptr;
    object_method (view, gensym ("getwind"), &wind);
    // Stored before the click is processed, so that whatever the click runs can already read the
    // new value from the command.
    if (item->command != nullptr)
        item->command->state = state;
    jtoolbaritem_processclick (item, wind, 0, 0, 0);
    if (caption != nullptr)
        caption->setText (getCaption());
}

PatcherToolbarComponent::PatcherToolbarComponent (t_object* v, t_symbol* id) : view (v), toolbarId (id)
{
    // Must come before setBounds: that call reaches resized(), which finds no items and calls
    // init(), and init() needs the id. The explicit init() further down then returns early.
    if (toolbarId == nullptr)
        toolbarId = object_attr_getsym (view, gensym ("toolbarid"));
    setMouseClickGrabsKeyboardFocus (true);
    setWantsKeyboardFocus (false);
    setBounds (0, 0, 1000, 26);
    setStyle (juce::Toolbar::iconsOnly);
    init();
    // The true argument includes the child components, so moving on to an item still counts as
    // being inside the toolbar.
    addMouseListener (&mouseWatcher, true);
}

PatcherToolbarComponent::~PatcherToolbarComponent()
{
    // The watcher is a member and is destroyed before the Component base, so it has to be
    // unregistered here. The items are deleted before the factory that made them.
    stopTimer();
    removeMouseListener (&mouseWatcher);
    clear();
    factory.reset();
}

void PatcherToolbarComponent::init()
{
    // An existing factory means the items are already built, which makes repeated calls harmless.
    if (factory != nullptr)
        return;
    factory = std::make_unique<Factory> (*this, view, toolbarId);
    addDefaultItems (*factory);
    for (int i = 0; i < getNumItems(); ++i)
        if (auto* c = getItemComponent (i))
        {
            // Replaces the false set in the item's constructor, and applies to separators and
            // spacers too.
            c->setMouseClickGrabsKeyboardFocus (true);
            c->setWantsKeyboardFocus (false);
        }
}

void PatcherToolbarComponent::toolbarChanged()
{
    // The factory has to go as well as the items, since init() does nothing while one exists. The
    // final resized() lays out the new items and refreshes their states.
    clear();
    factory.reset();
    toolbarId = object_attr_getsym (view, gensym ("toolbarid"));
    init();
    resized();
}

void PatcherToolbarComponent::updateToolbar()
{
    if (factory != nullptr)
        factory->updateToolbar();
}

bool PatcherToolbarComponent::isWindowActive() { return windowIsActive (this); }

t_object* PatcherToolbarComponent::getTarget() { return factory != nullptr ? factory->target() : view; }

void PatcherToolbarComponent::updateTimer()
{
    // The timer depends on visibility and the active window, not on the mouse; hovering over an
    // inactive window gives a single refresh through setIsMouseInside.
    if (isVisible() && isWindowActive())
    {
        // Restarting a running timer would begin its interval again, so frequent calls could keep
        // putting off the tick.
        if (! isTimerRunning())
            startTimer (333);
        return;
    }
    // One last refresh, because no tick will follow to grey out the items.
    stopTimer();
    updateToolbar();
}

void PatcherToolbarComponent::setIsMouseInside (bool inside)
{
    // Set first, as the refresh reads it. The explicit updateToolbar() is needed because
    // updateTimer() refreshes only when it stops the timer.
    mouseInside = inside;
    updateTimer();
    updateToolbar();
}

void PatcherToolbarComponent::visibilityChanged()
{
    juce::Toolbar::visibilityChanged();
    updateTimer();
}

void PatcherToolbarComponent::paint (juce::Graphics& g)
{
    const bool active = isWindowActive();
    // A change of the active window is noticed here, at the next repaint. The remembered value
    // keeps ordinary repaints from refreshing all the items.
    if (active != windowActive)
    {
        windowActive = active;
        updateTimer();
        updateToolbar();
    }
    paintBarBackground (g, getWidth(), getHeight(), false, active);
}

void PatcherToolbarComponent::resized()
{
    // Builds the items on the first sizing. With an empty definition the count stays 0, but init()
    // sees the factory and returns.
    if (getNumItems() == 0)
        init();
    juce::Toolbar::resized();
    updateToolbar();
}

void PatcherToolbarComponent::timerCallback()   { updateToolbar(); }
