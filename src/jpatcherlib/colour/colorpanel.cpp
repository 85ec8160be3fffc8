// The colour panel, the colour proxy, the colour selector box and the system
// colour panel they show.
#include "jpatcherlib/colour/colorpanel.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/app/filedialog.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/colour/ColourSupport.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/patcherview.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_legacy.h"
#include "qor/qor_obex.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// ---- the system colour panel -------------------------------------------------------------------

struct NativePanel : juce::ChangeListener
{
    // The window never owns its content: the selector belongs to NativePanel, so every path that
    // deletes the selector must first take it out of the window.
    struct Window : juce::DocumentWindow
    {
        explicit Window (NativePanel& p)
            : juce::DocumentWindow ("Colors", juce::Colours::lightgrey, juce::DocumentWindow::closeButton), panel (p)
        {
            setUsingNativeTitleBar (true);
            setAlwaysOnTop (true);
        }
        // Closing goes through NativePanel, which hides the window and keeps it for the next show,
        // so the receiver also hears of it.
        void closeButtonPressed() override { panel.closedByUser(); }
        NativePanel& panel;
    };

    // The object told of picks and of closing; not owned. With null, picks still update colour but
    // go nowhere.
    t_object* receiver = nullptr;
    t_jrgba colour { 0, 0, 0, 1 };
    // Follows the last show or close request, not the screen: it becomes true even when there is
    // no display and no window gets made.
    bool shown = false;
    bool alpha = false;
    std::unique_ptr<juce::ColourSelector> sel;
    std::unique_ptr<Window> window;

    // The section flags of a juce::ColourSelector are fixed when it is built, so changing the
    // alpha setting means building a new one. With the same setting the existing selector stays.
    void makeSelector (bool withAlpha)
    {
        if (sel != nullptr && alpha == withAlpha)
            return;
        // The window holds a bare pointer to the old selector, which the assignment below deletes,
        // so it has to let go of it first.
        if (window != nullptr)
            window->clearContentComponent();
        if (sel != nullptr)
            sel->removeChangeListener (this);
        alpha = withAlpha;
        int flags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                    | juce::ColourSelector::showColourspace | juce::ColourSelector::editableColour;
        if (withAlpha)
            flags |= juce::ColourSelector::showAlphaChannel;
        sel = std::make_unique<juce::ColourSelector> (flags);
        sel->setSize (300, 400);
        // The colour goes in before the listener is added, so a rebuilt selector starts at the
        // current colour without reporting a pick.
        sel->setCurrentColour (juce_color_from_jrgba (&colour), juce::dontSendNotification);
        sel->addChangeListener (this);
        if (window != nullptr)
            window->setContentNonOwned (sel.get(), true);
    }

    // Updates the selector and the recorded state first and touches the window last, so without a
    // display the colour, the alpha setting and shown are still right.
    void show (const t_jrgba& c, bool withAlpha)
    {
        colour = c;
        makeSelector (withAlpha);
        sel->setCurrentColour (juce_color_from_jrgba (&c), juce::dontSendNotification);
        shown = true;
        if (! qor::xdisplay::available())
            return;
        // On the first show makeSelector found no window to fill, so the content is put in here;
        // later rebuilds replace it themselves. The window is centred only this once and
        // afterwards reopens where the user left it.
        if (window == nullptr)
        {
            window = std::make_unique<Window> (*this);
            window->setContentNonOwned (sel.get(), true);
            window->centreWithSize (window->getWidth(), window->getHeight());
        }
        window->setVisible (true);
        window->toFront (false);
    }

    // Changes the colour without showing anything. Before the first show there is no selector, and
    // the stored colour waits for it.
    void setcolor (const t_jrgba& c)
    {
        colour = c;
        if (sel != nullptr)
            sel->setCurrentColour (juce_color_from_jrgba (&c), juce::dontSendNotification);
    }

    // Only the user's picks come here: colours set above send nothing.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (sel == nullptr)
            return;
        colour = jrgba_from_juce_color (sel->getCurrentColour());
        // The receiver gets a pointer to a local copy, because its handler may come back through
        // setcolor and overwrite the member while the message is still being handled.
        t_jrgba c = colour;
        if (receiver != nullptr)
            object_method (receiver, gensym ("colorchanged"), &c);
    }

    // The state is already closed when the receiver hears panelclosing. The panel answers by
    // calling init with null, so this member may be null once the message returns.
    void closedByUser()
    {
        shown = false;
        if (window != nullptr)
            window->setVisible (false);
        if (receiver != nullptr)
            object_method (receiver, gensym ("panelclosing"));
    }

    // Takes things apart from the outside in: the window drops its content, then goes, and the
    // selector goes last. The other order would leave the window pointing at a deleted component.
    // A later show can build both again.
    void shutdown()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        if (sel != nullptr)
            sel->removeChangeListener (this);
        sel.reset();
        shown = false;
        receiver = nullptr;
    }
};

NativePanel& native()
{
    static NativePanel* p = new NativePanel();   // lives until quit (shutdown frees its parts)
    return *p;
}

// ---- records ------------------------------------------------------------------------------------

class ColorPanelMouseTrackTimer;

// The one panel object, which stands between the system colour panel or a selector box and whoever
// wants the colour. The t_object must stay first, since cp and the class system cast between the
// two.
struct t_colorpanel
{
    t_object ob;
    // The patcher from colorpanel_makepatcher and the box inside it; panel_notify clears these
    // pointers when their objects are freed.
    t_object* window;
    t_object* selectorbox;
    // Whoever receives the picks by notification. Null means the picks go to the selection of the
    // active patcher window instead.
    t_object* client;
    // The colour last given by a client or read from the selection, and the one colorpanel_open
    // shows.
    t_jrgba color;
    char open;
    char timerrunning;
    // Made by the first start, then reused and freed with the panel.
    ColorPanelMouseTrackTimer* timer;
};

// Turns the panel's notifications into callback codes: 1 for the first colour of a drag, 2 for
// those after it, 3 for the release and 4 for detaching. Codes 3 and 4 come with a null colour.
struct t_colorproxy
{
    t_object ob;
    t_colorproxy_callback callback;
    void* user;
    // 1 when the next colour begins a drag, 2 while one is going on, 3 after the release. It
    // doubles as the code sent with a colour.
    long state;
};

class ColorSelectorListener;

// A view's selector; the safe pointer clears when the view deletes it.
struct ShownSelector
{
    // Serves as the key of the entry and is only compared, never used to reach the view.
    t_object* view;
    juce::Component::SafePointer<ColourSelectorWithSwatches> sel;
};

// A box with one selector component per view, all showing the same colour. The t_jbox must stay
// first for the casts in cs and in the class system.
struct t_colorselector
{
    t_jbox b;
    std::vector<ShownSelector>* shown;   // one per view, oldest first
    // One listener shared by the selectors of all views, made when the first view takes a
    // selector.
    ColorSelectorListener* listener;
    t_jrgba color;
    // Told of colour changes when set; not owned.
    t_object* panel;
};

t_class* s_panelclass = nullptr;
t_class* s_proxyclass = nullptr;
t_class* s_selectorclass = nullptr;
// Made at the end of colorpanel_initclass. Until then the panel calls find null here and do
// nothing.
t_colorpanel* s_panel = nullptr;

t_colorpanel* cp (t_object* x) { return reinterpret_cast<t_colorpanel*> (x); }

// Finds the end of a drag by polling the mouse button, since the colour changes themselves do not
// say when the button was released.
class ColorPanelMouseTrackTimer : public juce::Timer
{
public:
    void timerCallback() override
    {
        colorpanel_mousetracktick (&panel->ob, juce::ModifierKeys::currentModifiers.isLeftButtonDown() ? 1 : 0);
    }
    t_colorpanel* panel = nullptr;
    // True from a start until the release has been reported, so one start gives at most one
    // colormouseup although the timer keeps ticking.
    bool armed = false;
};

// Compares addresses before anything is cast, so null or another object makes the calls below do
// nothing.
bool isPanel (t_object* x) { return x != nullptr && s_panel != nullptr && x == &s_panel->ob; }

// ---- the panel ----------------------------------------------------------------------------------

void panel_colorchanged (t_colorpanel* x, t_jrgba* c);

// Sets every object's colour attribute to the colour, as one undoable step.
void applyToSelection (const t_jrgba* c)
{
    // Walks from the qor object to the active non-floating window and on to the patcherview that
    // owns it, checking the class at each step. If a link is missing or is something else, the
    // colour is dropped.
    auto* qorobj = static_cast<t_object*> (gensym ("qor")->s_thing);
    if (qorobj == nullptr)
        return;
    t_object* window = object_attr_getobj (qorobj, gensym ("activenonfloatingwindow"));
    if (window == nullptr || object_classname (window) != gensym ("jwind"))
        return;
    auto* view = static_cast<t_object*> (object_method (window, gensym ("getowner")));
    if (view == nullptr || object_classname (view) != gensym ("patcherview"))
        return;
    long nb = 0, nl = 0;
    t_atom *boxes = nullptr, *lines = nullptr;
    object_attr_getvalueof (view, gensym ("selectedboxes"), &nb, &boxes);
    object_attr_getvalueof (view, gensym ("selectedlines"), &nl, &lines);
    // The objects are copied out, boxes before lines, so that both atom arrays can be freed before
    // the first return that follows.
    std::vector<t_object*> objs;
    for (long i = 0; i < nb; ++i)
        if (atom_gettype (boxes + i) == A_OBJ && atom_getobj (boxes + i) != nullptr)
            objs.push_back (static_cast<t_object*> (atom_getobj (boxes + i)));
    for (long i = 0; i < nl; ++i)
        if (atom_gettype (lines + i) == A_OBJ && atom_getobj (lines + i) != nullptr)
            objs.push_back (static_cast<t_object*> (atom_getobj (lines + i)));
    sysmem_freeptr (boxes);
    sysmem_freeptr (lines);
    t_jpatcher* p = patcherview_get_patcher (view);
    auto* controller = p != nullptr ? reinterpret_cast<t_jpatchercontroller*> (
                                          jpatcher_get_controller (reinterpret_cast<t_object*> (p)))
                                    : nullptr;
    // This must stay ahead of the editactive loop and the transaction: leaving later would keep
    // the objects flagged or the transaction open.
    if (objs.empty() || controller == nullptr)
        return;
    for (t_object* o : objs)
        object_attr_setlong (o, gensym ("editactive"), 1);
    jpatchercontroller_begintransaction_localized (controller, gensym ("colorchange"));
    t_atom colour[4];
    atom_setfloat (colour, c->red);
    atom_setfloat (colour + 1, c->green);
    atom_setfloat (colour + 2, c->blue);
    atom_setfloat (colour + 3, c->alpha);
    for (t_object* o : objs)
    {
        // An object can name the attribute its colour lives in; one that names none gets "color".
        // A mixed selection can therefore change different attributes within the same transaction.
        t_symbol* attr = object_attr_getsym (o, gensym ("colorattrname"));
        if (attr == nullptr || attr == gensym (""))
            attr = gensym ("color");
        t_atom who;
        atom_setobj (&who, o);
        jpatchercontroller_setattr (controller, 1, &who, attr, 4, colour);
    }
    for (t_object* o : objs)
        object_attr_setlong (o, gensym ("editactive"), 0);
    jpatchercontroller_endtransaction (controller);
}

// Reached from the system panel's picks and from the selector box. A client takes the colour for
// itself, and the selection is then left alone.
void panel_colorchanged (t_colorpanel* x, t_jrgba* c)
{
    if (c == nullptr)
        return;
    if (x->client != nullptr)
    {
        object_notify (x, gensym ("colorchanged"), c);
        return;
    }
    applyToSelection (c);
}

// The receiver is cleared first, so the system panel stops sending here before the client is let
// go. Detaching stops the timer and sends paneldetaching; without a client only the timer is
// stopped. A second call finds open at 0 and does nothing.
void panel_panelclosing (t_colorpanel* x)
{
    if (x->open == 0)
        return;
    nativecolorpanel::init (nullptr);
    colorpanel_enable (x->client, nullptr);
    x->open = 0;
}

t_errorcode panel_notify (t_colorpanel* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym ("free"))
    {
        // The box lives inside the patcher window, so when the window goes both pointers are
        // dropped together.
        if (sender != nullptr && static_cast<t_object*> (sender) == x->window)
        {
            x->window = nullptr;
            x->selectorbox = nullptr;
        }
        else if (sender != nullptr && static_cast<t_object*> (sender) == x->selectorbox)
            x->selectorbox = nullptr;
        panel_panelclosing (x);
    }
    return QOR_ERR_NONE;
}

// Starts closed, without a client, and with opaque black; the timer waits until a client asks for
// it.
void* panel_new()
{
    auto* x = static_cast<t_colorpanel*> (object_alloc (s_panelclass));
    if (x == nullptr)
        return nullptr;
    x->window = nullptr;
    x->selectorbox = nullptr;
    x->client = nullptr;
    x->color = { 0, 0, 0, 1 };
    x->open = 0;
    x->timerrunning = 0;
    x->timer = nullptr;
    return x;
}

void panel_free (t_colorpanel* x)
{
    qor::members_free(x->timer);
}

// ---- the proxy ----------------------------------------------------------------------------------

void proxy_call (t_colorproxy* x, long code, t_jrgba* c)
{
    // The callback is null until colorproxy_new fills it in, and stays null for a proxy created
    // directly through its class.
    if (x->callback != nullptr)
        x->callback (x->user, code, c);
}

// For example, attaching, three colours, a release, one more colour and then detaching give the
// codes 1, 2, 2, 3, 1, 3, 4. Each run of colours opened by a 1 is closed by a 3, so a client can
// group its changes between them.
t_errorcode proxy_notify (t_colorproxy* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (msg == gensym ("panelattaching"))
        x->state = 1;
    else if (msg == gensym ("colorchanged"))
    {
        // A colour after a release begins a new drag, so it has to go out as 1 and start the timer
        // again.
        if (x->state == 3)
            x->state = 1;
        proxy_call (x, x->state, static_cast<t_jrgba*> (data));
        if (x->state == 1)
        {
            // Asked for at the first colour only, which arms the timer for one release. A value
            // typed into a slider works too: it sends 1, and the next tick finds the button up and
            // leads to 3.
            colorpanel_clientwantsmousetracktimer (&x->ob);
            x->state = 2;
        }
    }
    else if (msg == gensym ("colormouseup"))
    {
        // Already released: a second colormouseup would end the same drag twice.
        if (x->state != 3)
        {
            proxy_call (x, 3, nullptr);
            x->state = 3;
        }
    }
    else if (msg == gensym ("paneldetaching"))
    {
        // Detached in mid-drag, where the timer may already be stopped and no release would
        // follow, so the missing 3 is sent before the 4.
        if (x->state == 2)
        {
            proxy_call (x, 3, nullptr);
            x->state = 3;
        }
        proxy_call (x, 4, nullptr);
    }
    return QOR_ERR_NONE;
}

// The message form goes through the public call and so respects dialog suppression as well.
void proxy_enable (t_colorproxy* x, t_jrgba* c) { colorproxy_enable (&x->ob, c); }

void* cproxy_new (t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_colorproxy*> (object_alloc (s_proxyclass));
    if (x == nullptr)
        return nullptr;
    x->callback = nullptr;
    x->user = nullptr;
    x->state = 1;
    return x;
}

// Lets go of the panel before the memory does, or the panel would keep a dead client. It calls
// colorpanel_enable directly because colorproxy_enable does nothing while dialogs are suppressed.
// The callback may still get 3 and 4 here, so its user data must outlive the proxy.
void cproxy_free (t_colorproxy* x) { colorpanel_enable (&x->ob, nullptr); }

// ---- the selector box ---------------------------------------------------------------------------

t_colorselector* cs (t_object* x) { return reinterpret_cast<t_colorselector*> (x); }

class ColorSelectorListener : public juce::ChangeListener
{
public:
    explicit ColorSelectorListener (t_colorselector* b) : box (b) {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        auto* sel = dynamic_cast<ColourSelectorWithSwatches*> (source);
        if (sel == nullptr)
            return;
        const t_jrgba c = jrgba_from_juce_color (sel->getCurrentColour());
        t_atom av[4];
        atom_setfloat (av, c.red);
        atom_setfloat (av + 1, c.green);
        atom_setfloat (av + 2, c.blue);
        atom_setfloat (av + 3, c.alpha);
        // Setting the attribute instead of the field runs color_set, which brings the other views
        // in line, and raises the attr_modified that selector_notify passes to the panel. The
        // views are updated silently, so the change does not come back here.
        object_attr_setvalueof (&box->b.b_ob, gensym ("color"), 4, av);
    }

private:
    t_colorselector* box;
};

// Every view's selector shows the box's colour, silently.
void showColour (t_colorselector* x)
{
    for (auto& s : *x->shown)
        if (s.sel != nullptr)
            s.sel->setCurrentColour (juce_color_from_jrgba (&x->color), true);
}

// Needs red, green, blue and alpha; a shorter list leaves the colour as it was and still reports
// no error.
t_errorcode color_set (t_colorselector* x, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || av == nullptr)
        return QOR_ERR_NONE;
    x->color = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2), atom_getfloat (av + 3) };
    showColour (x);
    return QOR_ERR_NONE;
}

t_errorcode color_get (t_colorselector* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 4;
    atom_setfloat (*av, x->color.red);
    atom_setfloat (*av + 1, x->color.green);
    atom_setfloat (*av + 2, x->color.blue);
    atom_setfloat (*av + 3, x->color.alpha);
    return QOR_ERR_NONE;
}

// Sets the field itself, not the attribute, so the views follow but this handler sends the panel
// nothing.
void selector_list (t_colorselector* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 4 || av == nullptr)
        return;
    x->color = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2), atom_getfloat (av + 3) };
    showColour (x);
}

t_errorcode selector_notify (t_colorselector* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // Only this box's own colour matters here; the panel gets it as if it had been picked in the
    // system panel. All other notifications go on to the box's standard handling.
    if (msg == gensym ("attr_modified") && sender == x && data != nullptr)
    {
        auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
        if (name == gensym ("color"))
        {
            if (x->panel != nullptr)
                object_method (x->panel, gensym ("colorchanged"), &x->color);
            return QOR_ERR_NONE;
        }
    }
    return jbox_notify (&x->b, s, msg, sender, data);
}

// The selector of the newest view still showing one.
ColourSelectorWithSwatches* newestSelector (t_colorselector* x)
{
    // Entries are added at the end, so the search runs backwards. A selector already deleted by
    // its view reads as null and is passed over.
    for (auto it = x->shown->rbegin(); it != x->shown->rend(); ++it)
        if (it->sel != nullptr)
            return it->sel.getComponent();
    return nullptr;
}

// Stops listening to the view's selector and forgets it.
void forgetView (t_colorselector* x, t_object* view)
{
    auto& v = *x->shown;
    // A view has at most one entry, since selector_newpatcherview forgets the old one first.
    // Returning right after the erase is also needed because the erase invalidates the iterator.
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->view == view)
        {
            if (it->sel != nullptr && x->listener != nullptr)
                it->sel->removeChangeListener (x->listener);
            v.erase (it);   // the view owns and deletes the component
            return;
        }
}

// Gives the view its own selector component. The view becomes the owner, and the box keeps only a
// pointer that clears itself.
void selector_newpatcherview (t_colorselector* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // A view announced twice must not leave two entries, as forgetView removes just one.
    forgetView (x, view);
    auto* sel = new ColourSelectorWithSwatches (31, 4, 7);
    sel->setBoxMode (true);
    sel->setVisible (true);
    // Whether the view accepted the component shows only in its having a parent afterwards.
    object_method (view, gensym ("setcontainedcomponent"), &x->b.b_ob, sel);
    if (sel->getParentComponent() == nullptr)
    {
        delete sel;   // the view did not take it: it stays ours, and nothing shows it
        return;
    }
    if (x->listener == nullptr)
        x->listener = new ColorSelectorListener (x);
    // The box's colour goes in silently and before the listener is added, so opening a view does
    // not count as a pick.
    sel->setCurrentColour (juce_color_from_jrgba (&x->color), true);
    sel->addChangeListener (x->listener);
    x->shown->push_back ({ view, sel });
}

void selector_freepatcherview (t_colorselector* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    forgetView (x, view);
}

// Hiding or showing a view needs no work: its selector stays listed from newpatcherview to
// freepatcherview.
void selector_nothing (t_colorselector*, t_object*) {}

void selector_setpanel (t_colorselector* x, t_object* panel) { x->panel = panel; }

void* selector_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_colorselector*> (object_alloc (s_selectorclass));
    if (x == nullptr)
        return nullptr;
    // The list must exist before anything can fail or set an attribute: color_set walks it while
    // the dictionary is processed, and selector_free walks it when jbox_new fails. The listener is
    // set to null early for the same reason.
    qor::members_new(x->shown);
    x->listener = nullptr;
    x->color = { 0, 0, 0, 0 };
    x->panel = nullptr;
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Saved attributes are applied after the box is set up, so a stored colour replaces the zeros
    // above.
    attr_dictionary_process (x, d);
    jbox_ready (&x->b);
    return x;
}

// The list and the listener are kept through jbox_free, so a freepatcherview that arrives during
// it still finds them.
void selector_free (t_colorselector* x)
{
    jbox_free (&x->b);
    // Each pass removes an entry, so the loop ends. Selectors still alive lose the listener here,
    // before it is deleted; otherwise their next change would call freed memory.
    while (! x->shown->empty())   // the views own and delete the selectors
        forgetView (x, x->shown->back().view);
    qor::members_free(x->shown, x->listener);
}

} // namespace

// ---- the system colour panel's calls --------------------------------------------------------------

namespace nativecolorpanel {
void init (t_object* r) { native().receiver = r; }
// A null colour shows opaque black.
void show (const t_jrgba* c, bool showAlpha) { native().show (c != nullptr ? *c : t_jrgba { 0, 0, 0, 1 }, showAlpha); }
void setcolor (const t_jrgba* c)
{
    if (c != nullptr)
        native().setcolor (*c);
}
t_object* receiver() { return native().receiver; }
bool isShown() { return native().shown; }
bool showsAlpha() { return native().alpha; }
t_jrgba colour() { return native().colour; }
juce::ColourSelector* selector() { return native().sel.get(); }
void closedByUser() { native().closedByUser(); }
void shutdown() { native().shutdown(); }
}  // namespace nativecolorpanel

namespace {
void quit_closepanel (void*) { nativecolorpanel::shutdown(); }
}  // namespace

QOR_BEGIN_C

t_object* colorpanel_get(void) { return s_panel != nullptr ? &s_panel->ob : nullptr; }

// A colour makes the client current and opens the panel; a null colour releases it. A null client
// with a colour opens the panel for the selection instead.
void colorpanel_enable(t_object* client, const t_jrgba* color)
{
    t_colorpanel* x = s_panel;
    if (x == nullptr)
        return;
    if (color == nullptr)
    {
        colorpanel_stopmousetracktimer (&x->ob);
        // Only the current client can be released, so a late call from an earlier one does not cut
        // off its successor. It is notified while still attached, since afterwards the
        // notification would not reach it.
        if (x->client != nullptr && x->client == client)
        {
            object_notify (x, gensym ("paneldetaching"), nullptr);
            object_detach_byptr (client, x);
            x->client = nullptr;
        }
        return;
    }
    // Enabling the same client again only updates the colour and brings the panel up, without a
    // detach and attach in between, so a proxy keeps its state. When B replaces A, A hears
    // paneldetaching before B hears panelattaching.
    if (client != x->client)
    {
        if (x->client != nullptr)
        {
            object_notify (x, gensym ("paneldetaching"), nullptr);
            object_detach_byptr (x->client, x);
        }
        x->client = client;
        if (client != nullptr)
        {
            object_attach_byptr (client, x);
            object_notify (x, gensym ("panelattaching"), nullptr);
        }
    }
    x->color = *color;
    colorpanel_open (&x->ob);
}

// Lets the current client keep the panel in step with its own colour. Other callers are ignored, a
// closed panel stays closed, and no colorchanged comes back.
void colorpanel_client_setcolor(t_object* client, const t_jrgba* color)
{
    t_colorpanel* x = s_panel;
    if (x == nullptr || color == nullptr || client == nullptr || client != x->client)
        return;
    x->color = *color;
    nativecolorpanel::setcolor (color);
}

void colorpanel_notify_selection_changed(t_object* view)
{
    t_colorpanel* x = s_panel;
    // With a client the panel shows the client's colour, so the selection must not overwrite it.
    if (x == nullptr || x->open == 0 || x->client != nullptr || view == nullptr)
        return;
    long n = 0;
    t_atom* av = nullptr;
    t_object* first = nullptr;
    // The first selected box decides the colour; lines are looked at only when no box gave an
    // object.
    for (const char* attr : { "selectedboxes", "selectedlines" })
    {
        object_attr_getvalueof (view, gensym (attr), &n, &av);
        if (n > 0 && av != nullptr && atom_gettype (av) == A_OBJ)
            first = static_cast<t_object*> (atom_getobj (av));
        // The pointer and count are reset after the free, so that the second query starts empty
        // and the freed array is not used again.
        sysmem_freeptr (av);
        av = nullptr;
        n = 0;
        if (first != nullptr)
            break;
    }
    if (first == nullptr)
        return;
    t_symbol* attr = object_attr_getsym (first, gensym ("colorattrname"));
    if (attr == nullptr || attr == gensym (""))
        attr = gensym ("color");
    double c[4] = { 0, 0, 0, 1 };
    // Anything short of four numbers leaves the panel's colour as it is; an answer of 3, for
    // instance, is not padded with an alpha.
    if (object_attr_getdouble_array (first, attr, 4, c) < 4)
        return;
    x->color = { c[0], c[1], c[2], c[3] };
    nativecolorpanel::setcolor (&x->color);
}

void colorpanel_open(t_object* panel)
{
    if (! isPanel (panel))
        return;
    t_colorpanel* x = cp (panel);
    // The receiver is set before the panel appears, so the first pick already has somewhere to go.
    nativecolorpanel::init (panel);
    nativecolorpanel::show (&x->color, true);
    x->open = 1;
}

void colorpanel_setcolor(t_object* panel)
{
    if (isPanel (panel))
        nativecolorpanel::setcolor (&cp (panel)->color);
}

void colorpanel_mouseup(t_object* panel)
{
    if (isPanel (panel))
        object_notify (panel, gensym ("colormouseup"), nullptr);
}

// May be called while the timer runs: it arms it again for the next release. At 100 ms per tick, a
// release is noticed about a tenth of a second late at most when the message loop is free.
void colorpanel_startmousetracktimer(t_object* panel)
{
    if (! isPanel (panel))
        return;
    t_colorpanel* x = cp (panel);
    if (x->timer == nullptr)
        qor::members_new(x->timer);
    x->timer->panel = x;
    x->timer->armed = true;
    x->timer->startTimer (100);
    x->timerrunning = 1;
}

// Stops the ticks but keeps the timer object for the next start.
void colorpanel_stopmousetracktimer(t_object* panel)
{
    if (! isPanel (panel))
        return;
    t_colorpanel* x = cp (panel);
    if (x->timerrunning == 0)
        return;
    if (x->timer != nullptr)
        x->timer->stopTimer();
    x->timerrunning = 0;
}

// The argument is not used, as there is one panel with one timer whoever asks.
void colorpanel_clientwantsmousetracktimer(t_object*)
{
    if (s_panel != nullptr)
        colorpanel_startmousetracktimer (&s_panel->ob);
}

// Ticks with the button down change nothing, the first with it up sends colormouseup, and later
// ones return early until the next start. The button state comes in as an argument, so a tick can
// be run without a mouse.
void colorpanel_mousetracktick(t_object* panel, long buttondown)
{
    if (! isPanel (panel))
        return;
    t_colorpanel* x = cp (panel);
    if (x->timer == nullptr || ! x->timer->armed || buttondown != 0)
        return;
    // Disarmed before the message goes out, because a client may start the timer again from its
    // callback, and clearing the flag afterwards would lose that.
    x->timer->armed = false;
    colorpanel_mouseup (panel);
}

long colorpanel_timerrunning(t_object* panel) { return isPanel (panel) ? cp (panel)->timerrunning : 0; }
t_object* colorpanel_getwindow(t_object* panel) { return isPanel (panel) ? cp (panel)->window : nullptr; }
t_object* colorpanel_getclient(t_object* panel) { return isPanel (panel) ? cp (panel)->client : nullptr; }
long colorpanel_isopen(t_object* panel) { return isPanel (panel) ? cp (panel)->open : 0; }

// Leaves the caller's colour untouched when the object is not the panel.
void colorpanel_getcolor(t_object* panel, t_jrgba* color)
{
    if (isPanel (panel) && color != nullptr)
        *color = cp (panel)->color;
}

// Builds the patcher window with a selector box filling it. A second call does nothing while the
// window exists; once it is freed, panel_notify clears the pointer and a new one can be made.
void colorpanel_makepatcher(t_object* panel)
{
    if (! isPanel (panel) || cp (panel)->window != nullptr)
        return;
    t_colorpanel* x = cp (panel);
    t_dictionary* d = dictionary_sprintf ("@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 @toolbarid \"\"", 100.0,
                                          100.0, 300.0, 400.0, "Colors");
    if (d == nullptr)
        return;
    t_atom a;
    atom_setobj (&a, d);
    auto* p = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jpatcher"), 1, &a));
    // Freed before the null check, so the dictionary does not leak when the patcher could not be
    // made.
    object_free (d);
    if (p == nullptr)
        return;
    object_attr_setlong (p, gensym ("locked"), 1);
    object_attr_setlong (p, gensym ("enablehscroll"), 0);
    object_attr_setlong (p, gensym ("enablevscroll"), 0);
    // Attaching to the patcher is what brings its "free" message to panel_notify; without it the
    // window pointer would go stale.
    object_attach_byptr_register (x, p, gensym ("nobox"));
    t_atom w[2];
    atom_setsym (w, gensym ("flags"));
    atom_setsym (w + 1, gensym ("float"));
    typedmess (p, gensym ("window"), 2, w);
    // The first atom still holds "flags" from above, so only the flag itself changes; the later
    // exec message is a single atom.
    atom_setsym (w + 1, gensym ("nozoom"));
    typedmess (p, gensym ("window"), 2, w);
    atom_setsym (w, gensym ("exec"));
    typedmess (p, gensym ("window"), 1, w);
    object_method (p, gensym ("noedit"));
    x->window = p;
    // These values stand in as the size when the rect cannot be read; the box takes the last two
    // as its width and height.
    double r[4] = { 0, 0, 300, 400 };
    object_attr_getdouble_array (p, gensym ("rect"), 4, r);
    x->selectorbox = newobject_sprintf (p, "@qorclass colorselector @patching_rect 0 0 %.2f %.2f", r[2], r[3]);
    if (x->selectorbox != nullptr)
    {
        // From here on a pick in the box reaches panel_colorchanged through selector_notify.
        object_method (x->selectorbox, gensym ("setpanel"), x);
        object_attach_byptr_register (x, x->selectorbox, gensym ("box"));
    }
    colorpanel_setcolor (panel);
    object_obex_storeflags (p, gensym ("colorpanel"), &x->ob, 1);
}

// Needs a callback and the registered class, so colorpanel_initclass has to come first. The panel
// is not touched until the proxy is enabled.
t_object* colorproxy_new(t_colorproxy_callback callback, void* user)
{
    if (callback == nullptr || s_proxyclass == nullptr)
        return nullptr;
    auto* x = static_cast<t_colorproxy*> (object_new (gensym ("nobox"), gensym ("colorproxy")));
    if (x == nullptr)
        return nullptr;
    x->callback = callback;
    x->user = user;
    x->state = 1;
    return &x->ob;
}

void colorproxy_enable(t_object* proxy, const t_jrgba* color)
{
    if (proxy == nullptr)
        return;
    // While dialogs are suppressed this returns for a null colour too, so it neither opens nor
    // detaches.
    if (filedialog_suppressed() != 0)   // the qor object's "testing_dialogsuppress"
        return;
    colorpanel_enable (proxy, color);
}

void colorproxy_setcolor(t_object* proxy, const t_jrgba* color) { colorpanel_client_setcolor (proxy, color); }

// Answers 0 for null or an object of another class, which no proxy state uses.
long colorproxy_getstate(t_object* proxy)
{
    return proxy != nullptr && object_classname (proxy) == gensym ("colorproxy") ? reinterpret_cast<t_colorproxy*> (proxy)->state
                                                                               : 0;
}

// Like the list message, it updates the field and the views without telling the panel.
void colorselector_setcolor(t_object* box, double red, double green, double blue, double alpha)
{
    if (box == nullptr || object_classname (box) != gensym ("colorselector"))
        return;
    t_colorselector* x = cs (box);
    x->color = { red, green, blue, alpha };
    showColour (x);
}

// Null when the object is no colorselector or when no view currently shows one.
ColourSelectorWithSwatches* colorselector_getselector(t_object* box)
{
    return box != nullptr && object_classname (box) == gensym ("colorselector") ? newestSelector (cs (box)) : nullptr;
}

// Runs once; later calls return at the first check. The panel object comes last because panel_new
// allocates from s_panelclass.
void colorpanel_initclass(void)
{
    if (s_panelclass != nullptr)
        return;
    t_class* c = class_new ("colorpanel", as_method (panel_new), as_method (panel_free), sizeof (t_colorpanel), nullptr, 0);
    class_addmethod (c, as_method (panel_colorchanged), "colorchanged", A_CANT, 0);
    class_addmethod (c, as_method (panel_panelclosing), "panelclosing", A_CANT, 0);
    class_addmethod (c, as_method (panel_notify), "notify", A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_panelclass = c;

    t_class* p = class_new ("colorproxy", as_method (cproxy_new), as_method (cproxy_free), sizeof (t_colorproxy), nullptr,
                            A_GIMME, 0);
    class_addmethod (p, as_method (proxy_notify), "notify", A_CANT, 0);
    class_addmethod (p, as_method (proxy_enable), "enable", A_CANT, 0);
    class_register (gensym ("nobox"), p);
    s_proxyclass = p;

    t_class* b = class_new ("colorselector", as_method (selector_new), as_method (selector_free), sizeof (t_colorselector),
                            nullptr, A_GIMME, 0);
    // selector_new takes its arguments from a dictionary and gives up without one.
    b->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (b, 0);
    class_addmethod (b, as_method (selector_list), "list", A_GIMME, 0);
    class_addmethod (b, as_method (selector_notify), "notify", A_CANT, 0);
    class_addmethod (b, as_method (selector_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod (b, as_method (selector_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod (b, as_method (selector_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod (b, as_method (selector_nothing), "patcherview_invis", A_CANT, 0);
    class_addmethod (b, as_method (selector_setpanel), "setpanel", A_CANT, 0);
    // The attribute goes through color_get and color_set, so setting it also updates the views,
    // which a plain write at the offset would not do.
    class_addattr (b, attr_offset_array_new ("color", gensym ("float64"), 4, 0, as_method (color_get), as_method (color_set), 0,
                                             offsetof (t_colorselector, color)));
    class_attr_addattr_parse (b, "color", "paint", gensym ("long"), 0, "1");
    // room for the colour field above the sliders, buttons and 56 swatches
    class_attr_addattr_parse (b, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 300. 400.");
    class_register (gensym ("box"), b);
    s_selectorclass = b;

    for (const char* n : { "colorchanged", "paneldetaching", "panelattaching", "colormouseup" })
        gensym (n);
    quittask_install (as_method (quit_closepanel), nullptr);   // its window goes before the toolkit does
    s_panel = static_cast<t_colorpanel*> (object_new (gensym ("nobox"), gensym ("colorpanel")));
    // Registered under a generated name; the code here reaches the panel through s_panel.
    if (s_panel != nullptr)
        object_register (gensym ("nobox"), symbol_unique(), s_panel);
}

QOR_END_C
