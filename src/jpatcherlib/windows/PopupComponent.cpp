// jpatcherlib/windows/PopupComponent.cpp: popup bubbles beside boxes and
// their C handles (see PopupComponent.h). Main thread only.
#include "jpatcherlib/windows/PopupComponent.h"

#include <unordered_map>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "qor/qor.h"

PopupComponent::PopupComponent (juce::Component* boxComponent) : box (boxComponent)
{
    setInterceptsMouseClicks (true, true);
    setUseActivityIndicator (true);
    setFadeTimes (0, 250);
    setMessageDuration (1500);
}

void PopupComponent::show (const juce::String& text)
{
    if (! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    showAt (box, text);
}

Popper::~Popper()
{
    // The pointer reads null if the bubble has already deleted itself, and deleting null does
    // nothing.
    delete bubble.getComponent();
}

namespace {

t_class* s_hook_class = nullptr;
t_object* s_hook = nullptr;
// An entry is made at an object's first "show" and stays until "forget" or popup_shutdown, even
// when its bubble has gone; the handle is then filled again.
std::unordered_map<t_object*, Popper*>* s_poppers = nullptr;   // per printing object

struct t_popuphook {
    t_object ob;
};

// "show" (printing object, text): a bubble beside its box, in the first view
// of its patcher.
void hook_show (t_popuphook*, t_object* x, const char* text)
{
    if (! qor::is_object (x) || text == nullptr)
        return;
    t_object* box = nullptr;
    t_object* patcher = nullptr;
    object_obex_lookup (x, gensym ("#B"), &box);
    object_obex_lookup (x, gensym ("#P"), &patcher);
    t_object* view = patcher != nullptr ? jpatcher_get_firstview (patcher) : nullptr;
    // An object without a box, or whose patcher has no view, is turned away before an entry is
    // made for it.
    if (box == nullptr || view == nullptr)
        return;
    if (s_poppers == nullptr)
        s_poppers = new std::unordered_map<t_object*, Popper*>();
    // The lookup inserts a null handle for a new object, and the reference lets the next lines
    // fill that entry in place.
    Popper*& p = (*s_poppers)[x];
    if (p == nullptr)
        p = static_cast<Popper*> (popup_new());
    popup_show (p, box, view, text);
}

// The map's key is the bare address, so the entry has to go with the object; a later object at the
// same address would otherwise inherit its bubble.
void hook_forget (t_popuphook*, t_object* x)
{
    if (s_poppers == nullptr)
        return;
    auto it = s_poppers->find (x);
    if (it != s_poppers->end())
    {
        popup_free (it->second);
        s_poppers->erase (it);
    }
}

}  // namespace

QOR_BEGIN_C

void* popup_new (void)
{
    return new Popper();
}

void popup_show (void* handle, t_object* box, t_object* patcherview, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* p = static_cast<Popper*> (handle);
    if (p == nullptr || box == nullptr || patcherview == nullptr)
        return;
    // While the handle holds a bubble, box and patcherview are only checked for null: the text
    // appears beside the box the bubble was made for.
    if (p->bubble == nullptr)
    {
        PatcherComponent* surface = nullptr;
        if (zgetfn (patcherview, gensym ("patchercomponent")) != nullptr)
            object_method (patcherview, gensym ("patchercomponent"), &surface);
        juce::Component* bc = surface != nullptr ? (juce::Component*) surface->boxComponentFromBox (box) : nullptr;
        // A box with no component in this view leaves the handle empty, so a later call tries
        // again.
        if (bc == nullptr)
            return;
        p->bubble = new PopupComponent (bc);
    }
    if (p->bubble != nullptr)
        p->bubble->show (juce::String::fromUTF8 (text != nullptr ? text : ""));
}

void popup_free (void* handle)
{
    delete static_cast<Popper*> (handle);
}

void popup_initclass (void)
{
    // A second call would register the class again and replace the hook, so it returns early.
    if (s_hook_class != nullptr)
        return;
    t_class* c = class_new ("popuphook", nullptr, nullptr, sizeof (t_popuphook), nullptr, 0);
    class_addmethod (c, qor::as_method (hook_show), "show", A_CANT, 0);
    class_addmethod (c, qor::as_method (hook_forget), "forget", A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_hook_class = c;
    s_hook = static_cast<t_object*> (object_alloc (c));
    // The hook is found through this symbol, so a sender needs no link to this module.
    gensym ("#popup_show")->s_thing = s_hook;
}

void popup_shutdown (void)
{
    if (s_poppers != nullptr)
        for (auto& [x, p] : *s_poppers)
            popup_free (p);
    delete s_poppers;
    // With the map null again, a late "forget" does nothing and a late "show" starts a new map.
    s_poppers = nullptr;
}

QOR_END_C
