// jpatcherlib/windows/jdragui.cpp: the Option key (Alt here) and the menu of
// drop actions, shown at the drop point in the standard style; the menu lists
// each description as it is (never used as a format again); and the start of
// a toolkit drag from the components that show the dragged items, with a
// half-transparent picture of them. Main thread only.
#include "jpatcherlib/windows/jdragui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"

namespace
{
long optionHeld()
{
    return juce::ModifierKeys::currentModifiers.isAltDown() ? 1 : 0;
}

long chooseAction (long count, const char** descriptions, long x, long y)
{
    juce::PopupMenu menu;
    for (long i = 0; i < count; ++i)
        menu.addItem (static_cast<int> (i + 1), juce::String::fromUTF8 (descriptions[i]));
    const int picked = qor::menus::showMenuModal (menu, juce::PopupMenu::Options().withTargetScreenArea (
        juce::Rectangle<int> (static_cast<int> (x), static_cast<int> (y), 1, 1)));
    return picked - 1;
}

// The component showing item index: the item's own callback, else the box
// component of the item's object in the view.
QOR_CALLS_PLUGIN juce::Component* itemComponent (t_object* drag, long index, t_object* view)
{
    t_object* object = jdrag_getobject (drag, index);
    if (object == nullptr)
        return nullptr;
    if (method callback = jdrag_itemcomponent (drag, index))
        return static_cast<juce::Component*> (
            qor::fn_cast<void* (*) (t_object*, t_object*)> (callback) (object, object));
    if (view == nullptr || ! zgetfn (view, gensym ("boxcomponent")))
        return nullptr;
    void* component = nullptr;
    object_method (view, gensym ("boxcomponent"), object, &component);
    return static_cast<juce::Component*> (component);
}

void startDrag (t_object* drag, t_object* view)
{
    juce::Component* source = itemComponent (drag, 0, view);
    if (source == nullptr)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (source);
    if (container == nullptr)
        return;
    juce::Array<juce::Component*> shown;
    juce::Rectangle<int> span;
    for (long i = 0; i < jdrag_itemcount (drag); ++i)
        if (auto* c = itemComponent (drag, i, view))
        {
            shown.add (c);
            span = span.isEmpty() ? c->getScreenBounds() : span.getUnion (c->getScreenBounds());
        }
    juce::Image picture (juce::Image::ARGB, juce::jmax (1, span.getWidth()), juce::jmax (1, span.getHeight()), true);
    {
        juce::Graphics g (picture);
        for (auto* c : shown)
        {
            const auto at = c->getScreenPosition() - span.getPosition();
            g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds()), at.x, at.y);
        }
    }
    picture.multiplyAllAlphas (0.5f);
    container->startDragging (juce::String (jdrag_tostring (drag)), source, juce::ScaledImage (picture));
}

const t_jdrag_hooks k_hooks { optionHeld, chooseAction, startDrag };
} // namespace

QOR_BEGIN_C

void jdragui_install (void)
{
    jdrag_sethooks (&k_hooks);
}

QOR_END_C
