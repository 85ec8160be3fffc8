// jpatcherlib/frame/StatusBarComponent.cpp: the status bar and its clue
// listener (see the header). A listener lives exactly as long as its bar: made
// in the bar's constructor, freed (and detached) in its destructor. Main
// thread only.
#include "jpatcherlib/frame/StatusBarComponent.h"

#include "jpatcherlib/frame/FrameLook.h"
#include "jpatcherlib/frame/MessageBarComponent.h"
#include "core/object/prelude.h"
#include "qor/qor.h"

namespace {

// The t_object must stay the first member, because pointers to the two types are cast into each
// other. The listener owns neither the clue window nor the bar.
struct t_jcluelistener
{
    t_object ob;
    t_object* cluewindow;
    StatusBarComponent* statusbar;
};

t_class* s_listener_class = nullptr;
t_object* (*s_cluesource) (void) = nullptr;

void jcluelistener_free (t_jcluelistener* x)
{
    // Detached before the memory goes, or the clue window would keep notifying a freed object.
    if (x->cluewindow != nullptr)
        object_detach_byptr (x, x->cluewindow);
}

void jcluelistener_initclass()
{
    // The class is registered once, by the first listener made.
    if (s_listener_class != nullptr)
        return;
    t_class* c = class_new ("jcluelistener", nullptr, qor::as_method (jcluelistener_free), sizeof (t_jcluelistener), nullptr, 0);
    // A_CANT marks a method with untyped C arguments, which patcher messages cannot call.
    class_addmethod (c, qor::as_method (jcluelistener_notify), "notify", A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_listener_class = c;
}

}  // namespace

std::function<bool (juce::Component*)> StatusBarComponent::isActiveWindow = [] (juce::Component* top) {
    // A top component that is not a TopLevelWindow counts as inactive.
    if (auto* w = dynamic_cast<juce::TopLevelWindow*> (top))
        return w->isActiveWindow();
    return false;
};

extern "C" void jcluelistener_setcluesource (t_object* (*getinstance) (void))
{
    // Read when a listener is created, so it has to be set before the first bar; listeners that
    // already exist keep the clue window they found.
    s_cluesource = getinstance;
}

t_object* jcluelistener_new (StatusBarComponent* bar)
{
    jcluelistener_initclass();
    auto* x = static_cast<t_jcluelistener*> (object_alloc (s_listener_class));
    if (x == nullptr)
        return nullptr;
    x->statusbar = bar;
    // Without a source, or when it returns null, the listener is still made but is attached to
    // nothing.
    x->cluewindow = s_cluesource != nullptr ? s_cluesource() : nullptr;
    if (x->cluewindow != nullptr)
        object_attach_byptr_register (x, x->cluewindow, gensym ("nobox"));
    return &x->ob;
}

StatusBarComponent* jcluelistener_getstatusbar (t_object* x)
{
    return x != nullptr ? reinterpret_cast<t_jcluelistener*> (x)->statusbar : nullptr;
}

t_errorcode jcluelistener_notify (t_object* o, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    auto* x = reinterpret_cast<t_jcluelistener*> (o);
    // Passes on changes of the "text" attribute alone. For "attr_modified", data is the attribute
    // object, which is asked for its name below.
    if (msg != gensym ("attr_modified") || data == nullptr || x->statusbar == nullptr)
        return QOR_ERR_NONE;
    auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
    if (name != gensym ("text"))
        return QOR_ERR_NONE;
    // A listener with no stored clue window reads the text from the sender.
    t_object* clue = x->cluewindow != nullptr ? x->cluewindow : static_cast<t_object*> (sender);
    if (t_symbol* text = object_attr_getsym (clue, gensym ("text")))
        x->statusbar->setMessage (juce::String::fromUTF8 (text->s_name));
    return QOR_ERR_NONE;
}

StatusBarComponent::StatusBarComponent() : font (frameSystemFont (14.0f))
{
    // This reaches resized(), which replaces the font's initial height of 14 with one taken from
    // the bar's height; the font is therefore set in the initialiser list.
    setBounds (0, 0, 1000, defaultHeight);
    clueListener = jcluelistener_new (this);
}

StatusBarComponent::~StatusBarComponent()
{
    // The listener holds a plain pointer to this bar, so it must be freed before the bar is gone.
    if (clueListener != nullptr)
        object_free (clueListener);
}

void StatusBarComponent::resized()
{
    // Keeps the font height at 1 or more when the bar is no taller than the inset.
    font.setHeight ((float) juce::jmax (1, getHeight() - verticalInset));
}

void StatusBarComponent::setMessage (const juce::String& newText)
{
    auto* top = getTopLevelComponent();
    // A bar outside any window is its own top-level component, which counts as inactive. In an
    // inactive window a new message clears the old text instead of leaving it, so clues show just
    // in the window in use.
    const bool active = top != nullptr && top != this && isActiveWindow (top);
    text = active ? newText : juce::String();
    repaint();
}

void StatusBarComponent::paint (juce::Graphics& g)
{
    auto* top = getTopLevelComponent();
    paintStatusBarBackground (g, getWidth(), getHeight(), top != nullptr && isActiveWindow (top));
    g.setColour (juce::Colours::black);
    g.setFont (font);
    // The margin is taken off both sides, and text too long for the rest ends in an ellipsis.
    g.drawText (text, horizontalMargin, 0, getWidth() - 2 * horizontalMargin, getHeight(),
                juce::Justification::centredLeft, true);
}
