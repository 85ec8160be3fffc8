// jpatcherlib/view/jbpatcher_module.cpp: a bpatcher box in module mode. The
// box is drawn as a module (a grey frame round its contents, squares for its
// outlets and, while a connection is dragged, for the inlets it may reach, a
// delete button and, when its patcher has a box named "editorpanel", an
// expand button) and handled as one: dragged by its title band, connected to
// another module by dragging from an outlet square to an inlet square (only
// inlets whose tags share a symbol with the outlet's tags are offered),
// deleted with its delete button, and its editor panel opened in a popup view.
// A temporary "module_helper" box draws the connection line during a drag.
//
// Main thread only. The state of each module lives here, keyed by its box,
// and goes when the box does (the model's "boxfree" hook).
#include "jpatcherlib/view/jbpatcher_view.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/module_ports.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/view/BPatcherComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_jgraphics.h"

namespace
{
using qor::as_method;

// Keeps the state of each module in one map keyed by box and runs drawing, dragging and connecting
// from it. A mouse press decides what follows: in the title band it starts a move, on an outlet
// square it creates the line box of a connection. Each drag then stores the nearest connectable
// inlet in s_currentdest and s_currentindex, and the release removes the line and connects to that
// inlet. Highlights are plain state numbers that drawing turns into colours. Functions hold
// references into the map while others add entries; entries are erased in jbpatcher_module_boxfree
// alone.
constexpr long kMaxPorts = 16;

// What a module remembers between mouse events. A fresh one has idle outlets, hidden inlets, no
// drag and no open panel.
struct ModuleState
{
    t_object* lineBox = nullptr;   // the "module_helper" box of a connection drag
    double startx = 0, starty = 0; // the dragged connection's start (parent canvas)
    // 1 is idle, 2 is the outlet a connection is dragged from, 3 is the one under the mouse.
    std::array<std::uint8_t, kMaxPorts> outlets {};
    // 0 is hidden, 1 may take the dragged connection, 2 is the inlet a release would connect to.
    std::array<std::uint8_t, kMaxPorts> inlets {};
    long current = -1;             // the outlet under the mouse or dragged
    bool overDelete = false, overExpand = false;
    bool panelOpen = false;
    bool moving = false;
    // Where the box and the mouse were when a move began, both in the parent canvas.
    double originx = 0, originy = 0, mousex = 0, mousey = 0;
    t_object* panelView = nullptr;

    // Outlet squares are always drawn, so they start as idle; the inlets keep their 0 and stay
    // hidden until a drag reaches them.
    ModuleState() { outlets.fill (1); }
};

// Adding an entry to an unordered_map can invalidate iterators but leaves references to other
// entries valid. The code relies on this wherever it keeps a ModuleState reference while other
// modules' states are made.
std::unordered_map<t_jbox*, ModuleState> s_modules;
// Shared by all modules, so there is one connection drag at a time. The index is -1 whenever the
// destination is null.
t_jbox* s_currentdest = nullptr;
long s_currentindex = -1;
t_class* s_helper_class = nullptr;

struct t_module_helper
{
    // Has to stay the first member, since helperOf turns a pointer to the box object into a
    // pointer to the whole struct.
    t_jbox b;
    // The module the line starts from. While it is null the line draws nothing, and freeing it
    // touches no module.
    t_jbox* source;
    t_object* view;
    // The free end of the line in the parent canvas: the mouse, or the centre of the inlet it has
    // snapped to.
    double endx, endy;
};

// Makes a fresh state for a box that has none. Code that only asks about a box uses find instead,
// so that asking leaves no entry behind.
ModuleState& stateOf (t_jbox* box) { return s_modules[box]; }

bool isModule (t_jbox* b)
{
    return b != nullptr && object_classname (b) == gensym ("bpatcher") && object_attr_getlong (b, gensym ("modulemode")) != 0;
}

// Without a view the patching rectangle is used. With one, the view decides which rectangle
// applies, so moving and hit testing agree with what it shows.
t_rect rectOf (t_jbox* box, t_object* view)
{
    t_rect r {};
    if (view != nullptr)
        jbox_get_rect_for_view (&box->b_ob, view, &r);
    else
        r = box->b_patching_rect;
    return r;
}

// The state arrays hold kMaxPorts entries, so counts are capped there: a module with 20 inlets
// shows and offers its first 16.
long inletCount (t_jbox* b) { return juce::jmin (kMaxPorts, jbox_numinlets (b)); }
long outletCount (t_jbox* b) { return juce::jmin (kMaxPorts, jbox_numoutlets (b)); }

// Looked up afresh at each call, so a box that gains or loses the name "editorpanel" counts from
// the next draw or mouse event.
t_jbox* panelBox (t_jbox* box)
{
    auto* held = reinterpret_cast<t_jpatcher*> (jbpatcher_getpatcher (box));
    return held != nullptr ? jpatcher_getnamedbox (held, gensym ("editorpanel")) : nullptr;
}

// In the box's own coordinates, measured from the right edge: at a width of 200 the delete button
// spans 184 to 196 and the expand button 170 to 182. jbpatcher_module_draw places its circles by
// the same offsets, so both must change together.
juce::Rectangle<double> deleteRect (double w) { return { w - 16, 3, 12, 12 }; }
juce::Rectangle<double> expandRect (double w) { return { w - 30, 3, 12, 12 }; }
juce::Rectangle<double> outletRect (double w, double h, long n, long i)
{
    return { jbpatcher_module_squarex (w, n, i), h - 14, 10, 10 };
}

// A box may be shown in several views, so each of its components is repainted.
void redraw (t_jbox* box)
{
    if (t_linklist* views = jbpatcher_getviews (box))
        for (void* c : jpatcher_list_items (views))
            static_cast<BPatcherComponent*> (c)->repaint();
}

// --- tags -----------------------------------------------------------------------

void addTags (t_object* o, std::vector<t_symbol*>& out)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof (o, gensym ("tags"), &ac, &av) != QOR_ERR_NONE)
        return;
    // Atoms that are not symbols are passed over and take no part in matching.
    for (long i = 0; i < ac; ++i)
        if (atom_gettype (av + i) == A_SYM)
            out.push_back (atom_getsym (av + i));
    sysmem_freeptr (av);
}

// The tags of the module's inlet n (input true) or outlet n: those of the
// tag objects joined to the held patcher's inlet (outlet) box number n + 1.
std::vector<t_symbol*> portTags (t_jbox* module, long n, bool input)
{
    std::vector<t_symbol*> out;
    auto* held = reinterpret_cast<t_jpatcher*> (jbpatcher_getpatcher (module));
    if (held == nullptr)
        return out;
    long number = n;
    t_object* found = nullptr;
    jpatcher_iterate (held, input ? jpatcher_findnthinlet : jpatcher_findnthoutlet, &number, 4, &found);
    auto* port = reinterpret_cast<t_jbox*> (found);
    // A port number the held patcher does not have gives no tags, and tagsMatch then refuses the
    // port.
    if (port == nullptr)
        return out;
    // the tag objects the inlet's cords go to, or whose cords come into the outlet
    t_linklist* joined = jpatcher_getconnectedobjects (held, port, -1, input ? 1 : 0);
    const char* want = input ? "tagin" : "tagout";
    for (void* item : jpatcher_list_items (joined))
    {
        auto* other = static_cast<t_jbox*> (item);
        // Compares the class of the object inside the box, and accepts both the plain name and the
        // one ending in "~".
        t_symbol* cls = object_classname (jbox_get_object (&other->b_ob));
        if (cls == gensym (want) || cls == gensym ((std::string (want) + "~").c_str()))
            addTags (jbox_get_object (&other->b_ob), out);
    }
    object_free (joined);
    return out;
}

// One shared symbol is enough. An empty list on either side never matches, so a port without tags
// cannot be connected by dragging.
bool tagsMatch (const std::vector<t_symbol*>& a, const std::vector<t_symbol*>& b)
{
    for (t_symbol* s : a)
        for (t_symbol* t : b)
            if (s == t)
                return true;
    return false;
}

bool connectable (t_jbox* dest, t_jbox* source, long outlet, long inlet)
{
    // Negative numbers do arrive here, since -1 stands for no current outlet.
    if (dest == nullptr || source == nullptr || outlet < 0 || inlet < 0)
        return false;
    // The box's own connection rule is asked before the tags, which need a search through both
    // held patchers.
    if (! jbox_outletcanconnecttoinlet (dest, source, outlet, inlet))
        return false;
    return tagsMatch (portTags (dest, inlet, true), portTags (source, outlet, false));
}

std::vector<t_jbox*> otherModules (t_jbox* source)
{
    std::vector<t_jbox*> out;
    if (source->b_patcher == nullptr)
        return out;
    for (void* item : jpatcher_list_items (source->b_patcher->p_boxes))
    {
        auto* b = static_cast<t_jbox*> (item);
        // Only modules of the same patcher are candidates, and the source is left out, so a module
        // is never offered its own inlets.
        if (b != source && isModule (b))
            out.push_back (b);
    }
    return out;
}

// Gives the one inlet named by dest and inlet state 2, the other connectable ones the given state,
// and the rest 0. With state 1 and inlet 1 as the nearest of three matching inlets, the module
// reads 1, 2, 1. State 0 with a null dest hides everything.
void hiliteDestinations (t_jbox* source, long outlet, t_jbox* dest, long inlet, std::uint8_t state)
{
    for (t_jbox* b : otherModules (source))
    {
        ModuleState& m = stateOf (b);
        const long n = inletCount (b);
        // Runs over the whole array and not just the present inlets, so marks left from a larger
        // inlet count are cleared too.
        for (long i = 0; i < kMaxPorts; ++i)
        {
            if (b == dest && i == inlet)
                m.inlets[(size_t) i] = 2;
            else if (state != 0 && i < n && connectable (b, source, outlet, i))
                m.inlets[(size_t) i] = state;
            else
                m.inlets[(size_t) i] = 0;
        }
        redraw (b);
    }
}

void findNearest (t_jbox* source, t_object* view, double mx, double my)
{
    ModuleState& m = stateOf (source);
    s_currentdest = nullptr;
    s_currentindex = -1;
    const t_rect r = rectOf (source, view);
    // Over the source itself there is no destination, so dragging back and releasing there makes
    // no connection.
    const bool inside = mx >= r.x && mx < r.x + r.width && my >= r.y && my < r.y + r.height;
    if (! inside)
    {
        double best = 0;
        for (t_jbox* b : otherModules (source))
        {
            const t_rect d = rectOf (b, view);
            const long n = inletCount (b);
            for (long i = 0; i < n; ++i)
            {
                if (! connectable (b, source, m.current, i))
                    continue;
                // Distance across plus distance down to the square's centre, 5 in from its corner.
                // For a box at 100, 50 with a square at x 40 the centre is 145, 59, and a mouse at
                // 150, 70 is 5 + 11 = 16 away. There is no upper limit: outside the source the
                // nearest connectable inlet is taken however far off it is.
                const double dist = std::fabs (mx - (d.x + jbpatcher_module_squarex (d.width, n, i) + 5))
                                    + std::fabs (my - (d.y + 4 + 5));
                // The null test accepts the first candidate, so the starting 0 in best is never
                // compared. On a tie the inlet found first stays.
                if (s_currentdest == nullptr || dist < best)
                {
                    best = dist;
                    s_currentdest = b;
                    s_currentindex = i;
                }
            }
        }
    }
    // Repeated on every drag step, which also puts the previously nearest inlet back to 1.
    hiliteDestinations (source, m.current, s_currentdest, s_currentindex, 1);
}

void trackBoxes (t_jbox* box, t_object* view, t_pt pt)
{
    ModuleState& m = stateOf (box);
    const double w = rectOf (box, view).width;
    const bool del = deleteRect (w).contains (pt.x, pt.y);
    const bool exp = panelBox (box) != nullptr && expandRect (w).contains (pt.x, pt.y);
    // Runs on each mouse move, so the box is redrawn only when a button's state really changes.
    if (del != m.overDelete || exp != m.overExpand)
    {
        m.overDelete = del;
        m.overExpand = exp;
        redraw (box);
    }
}

// --- the editor panel ---------------------------------------------------------------

void closePanel (ModuleState& m)
{
    if (m.panelView != nullptr)
    {
        t_object* v = m.panelView;
        // Cleared before the view is freed, so code that runs during the free finds no panel.
        m.panelView = nullptr;
        object_free (v);
    }
}

void openPanel (t_jbox* box, t_object* parentView)
{
    ModuleState& m = stateOf (box);
    t_object* held = jbpatcher_getpatcher (box);
    t_jbox* panel = panelBox (box);
    if (held == nullptr || panel == nullptr)
        return;
    t_dictionary* d = dictionary_new();
    if (d == nullptr)
        return;
    dictionary_appendlong (d, gensym ("autodismiss"), 0);
    dictionary_appendlong (d, gensym ("followownerview"), 1);
    t_atom colour[4];
    atom_setfloat (colour, 0.2);
    atom_setfloat (colour + 1, 0.2);
    atom_setfloat (colour + 2, 0.2);
    atom_setfloat (colour + 3, 0.0);
    dictionary_appendatoms (d, gensym ("bordercolor"), 4, colour);
    dictionary_appendfloat (d, gensym ("borderthickness"), 0.0);
    dictionary_appendfloat (d, gensym ("bordercornersize"), 2.0);
    if (parentView != nullptr)
        dictionary_appendobject_flags (d, gensym ("ownerview"), parentView, OBJ_FLAG_REF);   // not the dictionary's
    t_atom av[3];
    atom_setobj (av, held);
    atom_setsym (av + 1, gensym ("jpopupholder"));
    atom_setobj (av + 2, d);
    m.panelView = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 3, av));
    // The dictionary is needed only while the view is made. The owner view was added as a
    // reference, so freeing the dictionary leaves it alone.
    object_free (d);
    if (m.panelView == nullptr)
        return;
    const bool presentation = panel->b_presentation != 0;
    // The popup takes its size from the panel box in whichever layout is used, and the scrolling
    // at the end uses the same rectangle.
    const t_rect pr = presentation ? panel->b_presentation_rect : panel->b_patching_rect;
    if (presentation)
    {
        object_attr_setlong (m.panelView, gensym ("presentation"), 1);
        object_attr_setfloat (held, gensym ("boxanimatetime"), 0);
    }
    // the popup starts at the box's bottom left corner on the screen
    t_rect r { 0, 0, pr.width, pr.height };
    // Without a component in the parent view, the popup stays at the screen's origin.
    if (BPatcherComponent* c = jbpatcher_componentforview (box, parentView))
    {
        const auto corner = c->localPointToGlobal (juce::Point<int> (0, c->getHeight()));
        r.x = corner.x;
        r.y = corner.y;
    }
    object_attr_setlong (m.panelView, gensym ("enablehscroll"), 0);
    object_attr_setlong (m.panelView, gensym ("enablevscroll"), 0);
    object_attr_set_rect (m.panelView, gensym ("rect"), &r);
    object_method (m.panelView, gensym ("vis"));
    // Scrolls to the panel box's corner, so that a panel at 300, 40 fills the popup although it
    // lies elsewhere in its patcher.
    t_atom to[2];
    atom_setfloat (to, pr.x);
    atom_setfloat (to + 1, pr.y);
    object_method_typed (m.panelView, gensym ("scrollto"), 2, to, nullptr);
}

void expandToggle (t_jbox* box, t_object* view)
{
    ModuleState& m = stateOf (box);
    m.panelOpen = ! m.panelOpen;
    redraw (box);
    if (m.panelOpen)
        openPanel (box, view);
    else
        closePanel (m);
}

void freeLater (t_jbox* box, t_symbol*, short, t_atom*)
{
    // pending calls to a freed box are dropped, so the box is still there
    freeobject (&box->b_ob);
}

// --- the connection line --------------------------------------------------------

void* module_helper_new (t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_module_helper*> (object_alloc (s_helper_class));
    if (x == nullptr)
        return nullptr;
    if (jbox_new (&x->b, BOXFLAG_NOFRAME | 8, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->source = nullptr;
    x->view = nullptr;
    x->endx = x->endy = 0;
    jbox_ready (&x->b);
    return x;
}

// A line box freed from outside (its patcher's free, a script) is forgotten by
// the module that drew with it, so the module never frees or touches it again.
void module_helper_free (t_module_helper* x)
{
    // Both tests are needed: the module's state may be gone already, or may hold a newer line that
    // has to stay.
    if (x->source != nullptr)
        if (auto it = s_modules.find (x->source); it != s_modules.end() && it->second.lineBox == &x->b.b_ob)
            it->second.lineBox = nullptr;
    x->source = nullptr;
    jbox_free (&x->b);
}

void helper_paint (t_module_helper* x, t_object* view)
{
    if (x->source == nullptr)
        return;
    // Uses find, so painting a line whose module has no state leaves without making one.
    auto it = s_modules.find (x->source);
    if (it == s_modules.end())
        return;
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    const t_rect r = rectOf (&x->b, view);
    const t_jrgba black { 0, 0, 0, 1 };
    jgraphics_set_source_jrgba (g, &black);
    jgraphics_set_line_width (g, 1);
    // Both ends are kept in canvas coordinates and moved into the line box's own: a start at 145
    // in a line box at x 20 is drawn at 125.
    jgraphics_move_to (g, it->second.startx - r.x, it->second.starty - r.y);
    jgraphics_line_to (g, x->endx - r.x, x->endy - r.y);
    jgraphics_stroke (g);
}

t_module_helper* helperOf (t_object* o)
{
    // The class test is what makes the cast valid; null or an object of another class gives null.
    return o != nullptr && object_class (o) == s_helper_class ? reinterpret_cast<t_module_helper*> (o) : nullptr;
}

void freeLine (ModuleState& m)
{
    if (m.lineBox != nullptr)
    {
        t_object* l = m.lineBox;
        // Cleared first, because module_helper_free looks at this field while the line is being
        // freed.
        m.lineBox = nullptr;
        freeobject (l);
    }
}

// --- the box's methods --------------------------------------------------------------

void module_calcpositions (t_jbox* box, t_rect* r, t_module_positions* out)
{
    if (r == nullptr || out == nullptr)
        return;
    ModuleState& m = stateOf (box);
    *out = {};
    out->topheight = (float) jbpatcher_module_band;
    out->sidewidth = (float) jbpatcher_module_side;
    out->framecolor = { 0.5, 0.5, 0.5, 1 };
    out->numinlets = (t_int32) inletCount (box);
    out->numoutlets = (t_int32) outletCount (box);
    for (long i = 0; i < out->numinlets; ++i)
    {
        // Hidden inlets still get a rectangle and a colour, so a caller has to look at visible.
        out->inlets[i].visible = m.inlets[(size_t) i] != 0;
        out->inlets[i].rect = { jbpatcher_module_squarex (r->width, out->numinlets, i), 4, 10, 10 };
        out->inlets[i].color = jbpatcher_module_colour (m.inlets[(size_t) i]);
    }
    for (long i = 0; i < out->numoutlets; ++i)
    {
        out->outlets[i].rect = { jbpatcher_module_squarex (r->width, out->numoutlets, i), r->height - 14, 10, 10 };
        out->outlets[i].color = jbpatcher_module_colour (m.outlets[(size_t) i]);
    }
}

void module_mousemove (t_jbox* box, t_object* view, t_pt pt, long)
{
    // The message is added to the whole bpatcher class, so boxes that are not in module mode come
    // here too and must not gain a state.
    if (! isModule (box))
        return;
    ModuleState& m = stateOf (box);
    const t_rect r = rectOf (box, view);
    const long n = outletCount (box);
    long over = -1;
    for (long i = 0; i < n && over < 0; ++i)
        if (outletRect (r.width, r.height, n, i).contains (pt.x, pt.y))
            over = i;
    // Acts only when the mouse enters or leaves a square: the old one goes back to 1, the new one
    // becomes 3.
    if (over != m.current)
    {
        if (m.current >= 0)
            m.outlets[(size_t) m.current] = 1;
        if (over >= 0)
            m.outlets[(size_t) over] = 3;
        m.current = over;
        redraw (box);
    }
    trackBoxes (box, view, pt);
}

void module_mouseleave (t_jbox* box, t_object*, t_pt, long)
{
    // A box without a state has nothing to undo, and find avoids giving it one.
    auto it = s_modules.find (box);
    if (it == s_modules.end())
        return;
    ModuleState& m = it->second;
    if (m.lineBox != nullptr)
        return;   // a connection drag keeps its outlet
    bool changed = m.overDelete || m.overExpand;
    if (m.current >= 0)
    {
        m.outlets[(size_t) m.current] = 1;
        m.current = -1;
        changed = true;
    }
    m.overDelete = m.overExpand = false;
    if (changed)
        redraw (box);
}

}  // namespace

// --- shared with the bpatcher's view code --------------------------------------------

t_jrgba jbpatcher_module_colour (int state)
{
    // The default covers 0, the state of a hidden inlet.
    switch (state)
    {
        case 1: return { 0.69, 0.69, 0.69, 1 };
        case 2: return { 0.76, 0.82, 0.57, 1 };
        case 3: return { 0.68, 0.82, 0.82, 1 };
        default: return { 0.75, 0.75, 0.75, 1 };
    }
}

void jbpatcher_module_draw (BPatcherComponent* c, juce::Graphics& g)
{
    t_jbox* box = c->getBox();
    const float w = (float) c->getWidth(), h = (float) c->getHeight();
    t_rect r { 0, 0, w, h };
    t_module_positions pos {};
    // Reading the positions from the same function that answers "module_calcpositions" keeps the
    // picture and the reported layout alike.
    module_calcpositions (box, &r, &pos);
    auto colour = [] (t_jrgba k) {
        return juce::Colour::fromFloatRGBA ((float) k.red, (float) k.green, (float) k.blue, (float) k.alpha);
    };
    g.setColour (colour (pos.framecolor));
    g.fillRect (0.0f, 0.0f, w, pos.topheight);
    g.fillRect (0.0f, h - pos.topheight, w, pos.topheight);
    g.fillRect (0.0f, 0.0f, pos.sidewidth, h);
    g.fillRect (w - pos.sidewidth, 0.0f, pos.sidewidth, h);
    bool inletShown = false;
    for (long i = 0; i < pos.numinlets; ++i)
        if (pos.inlets[i].visible)
        {
            const t_rect& s = pos.inlets[i].rect;
            g.setColour (colour (pos.inlets[i].color));
            g.fillRoundedRectangle ((float) s.x, (float) s.y, (float) s.width, (float) s.height, 2.0f);
            inletShown = true;
        }
    for (long i = 0; i < pos.numoutlets; ++i)
    {
        const t_rect& s = pos.outlets[i].rect;
        g.setColour (colour (pos.outlets[i].color));
        g.fillRoundedRectangle ((float) s.x, (float) s.y, (float) s.width, (float) s.height, 2.0f);
    }
    // The inlet squares lie in the same top band as the buttons, so the buttons are left out while
    // a drag from another module shows inlets here.
    if (inletShown)
        return;
    const ModuleState& m = stateOf (box);
    const juce::Colour idle = juce::Colours::grey.brighter (0.3f);
    if (panelBox (box) != nullptr)
    {
        const float x = w - 30;
        g.setColour (m.overExpand ? juce::Colours::lime : idle);
        g.fillEllipse (x, 3, 11, 11);
        g.setColour (juce::Colours::white);
        g.drawLine (x + 2, 9, x + 8, 9);
        // The upright stroke makes the sign a plus while the panel is closed; without it a minus
        // remains.
        if (! m.panelOpen)
            g.drawLine (x + 5, 6, x + 5, 12);
    }
    const float x = w - 16;
    g.setColour (m.overDelete ? juce::Colours::red : idle);
    g.fillEllipse (x, 3, 11, 11);
    g.setColour (juce::Colours::white);
    g.drawLine (x + 3, 6, x + 8, 12);
    g.drawLine (x + 8, 6, x + 3, 12);
}

void jbpatcher_module_mousedown (t_jbox* box, t_object* view, t_pt pt, long)
{
    ModuleState& m = stateOf (box);
    const t_rect r = rectOf (box, view);
    if (pt.y < jbpatcher_module_band)
    {
        const bool onButton = deleteRect (r.width).contains (pt.x, pt.y)
                              || (panelBox (box) != nullptr && expandRect (r.width).contains (pt.x, pt.y));
        // A press on a button starts no move; the button acts on the release.
        m.moving = ! onButton;
        if (m.moving)
        {
            m.originx = r.x;
            m.originy = r.y;
            // The mouse position comes relative to the box, which will itself move, so the press
            // is kept in canvas coordinates.
            m.mousex = r.x + pt.x;
            m.mousey = r.y + pt.y;
        }
        return;
    }
    m.moving = false;
    const long n = outletCount (box);
    long hit = -1;
    for (long i = 0; i < n && hit < 0; ++i)
        if (outletRect (r.width, r.height, n, i).contains (pt.x, pt.y))
            hit = i;
    // With moving false and no line box, the drags that follow only track the buttons.
    if (hit < 0 || box->b_patcher == nullptr)
        return;
    if (m.current >= 0 && m.current != hit)
        m.outlets[(size_t) m.current] = 1;
    m.current = hit;
    m.outlets[(size_t) hit] = 2;
    // The centre of the pressed square. For a box at y 50 with height 100 the line starts at 50 +
    // 100 - 14 + 5 = 141.
    m.startx = r.x + jbpatcher_module_squarex (r.width, n, hit) + 5;
    m.starty = r.y + r.height - 14 + 5;
    redraw (box);
    s_currentdest = nullptr;
    s_currentindex = -1;
    // Shows every inlet the outlet may reach at once, before the mouse has moved.
    hiliteDestinations (box, hit, nullptr, -1, 1);
    // Removes a line still held from a press whose release never came, since the pointer is about
    // to be replaced.
    freeLine (m);
    double vw = 0, vh = 0;
    if (PatcherComponent* pc = view != nullptr ? patcherview_get_component (view) : nullptr)
    {
        vw = pc->getWidth();
        vh = pc->getHeight();
    }
    // The line box is given the size of the view's component, so the line can run anywhere between
    // modules.
    t_object* line = newobject_sprintf (&box->b_patcher->p_ob, "@qorclass module_helper @patching_rect %.6f %.6f %.6f %.6f",
                                        0.0, 0.0, vw, vh);
    // Only a real module_helper is taken over; any other object that was made is freed at the end.
    if (t_module_helper* h = helperOf (line))
    {
        h->source = box;
        h->view = view;
        h->endx = m.startx;
        h->endy = m.starty;
        // The line box lies over the modules and would otherwise take their clicks.
        h->b.b_ignoreclick = 1;
        m.lineBox = line;
        object_method (line, gensym ("bringtofront"));
    }
    else if (line != nullptr)
        freeobject (line);
}

void jbpatcher_module_mousedrag (t_jbox* box, t_object* view, t_pt pt, long)
{
    ModuleState& m = stateOf (box);
    t_rect r = rectOf (box, view);
    const double mx = r.x + pt.x, my = r.y + pt.y;
    if (m.moving)
    {
        // Adds the whole travel since the press to the starting corner, so no rounding builds up:
        // a box from 100 pressed at 130 with the mouse now at 150 goes to 120.
        r.x = m.originx + (mx - m.mousex);
        r.y = m.originy + (my - m.mousey);
        jbox_set_rect_for_view (&box->b_ob, view, &r);
    }
    else if (t_module_helper* h = helperOf (m.lineBox))
    {
        findNearest (box, view, mx, my);
        if (s_currentdest != nullptr)
        {
            const t_rect d = rectOf (s_currentdest, view);
            // Snaps the line's end to the centre of the inlet a release would connect to.
            h->endx = d.x + jbpatcher_module_squarex (d.width, inletCount (s_currentdest), s_currentindex) + 5;
            h->endy = d.y + 4 + 5;
        }
        else
        {
            h->endx = mx;
            h->endy = my;
        }
        jbox_redraw (&h->b);
    }
    else
        trackBoxes (box, view, pt);
}

void jbpatcher_module_mouseup (t_jbox* box, t_object* view, t_pt pt, long mods)
{
    ModuleState& m = stateOf (box);
    if (m.moving)
    {
        // Applies the release position as a last step of the move.
        jbpatcher_module_mousedrag (box, view, pt, mods);
        m.moving = false;
        return;
    }
    if (m.lineBox != nullptr)
    {
        freeLine (m);
        // State 0 with no destination hides the inlets of all the other modules.
        hiliteDestinations (box, m.current, nullptr, -1, 0);
        m.outlets.fill (1);
        // Copied and cleared before connecting, so the drag is over by the time the patcher
        // changes.
        t_jbox* dest = s_currentdest;
        const long inlet = s_currentindex;
        s_currentdest = nullptr;
        s_currentindex = -1;
        redraw (box);
        // No destination means the mouse was over the source or no inlet matched, and the drag
        // ends without a connection.
        if (dest != nullptr && box->b_patcher != nullptr)
            jpatcher_connectobj (box->b_patcher, &box->b_ob, m.current, &dest->b_ob, inlet, 0, 0, 0);
        return;
    }
    const double w = rectOf (box, view).width;
    if (deleteRect (w).contains (pt.x, pt.y))
    {
        // Put off until later, because freeing the box here would destroy it, and the state m
        // refers to, inside its own mouse handler.
        defer_low (box, as_method (freeLater), nullptr, 0, nullptr);
        return;
    }
    if (m.overDelete)
    {
        m.overDelete = false;
        redraw (box);
    }
    if (panelBox (box) != nullptr)
    {
        if (expandRect (w).contains (pt.x, pt.y))
            expandToggle (box, view);
        else if (m.overExpand)
        {
            m.overExpand = false;
            redraw (box);
        }
    }
}

void jbpatcher_module_boxfree (t_jbox* box)
{
    // A destination freed in the middle of a drag has to be forgotten, or the release would
    // connect to a dead box.
    if (s_currentdest == box)
    {
        s_currentdest = nullptr;
        s_currentindex = -1;
    }
    auto it = s_modules.find (box);
    if (it == s_modules.end())
        return;
    // Comes before the erase, since the entry holds the pointer needed to free the panel view.
    closePanel (it->second);
    if (t_module_helper* h = helperOf (it->second.lineBox))
    {
        // A connection drag ends with its module: the line box goes now and the
        // destinations lose their highlight, unless the whole patcher is being
        // freed (it frees the line box with its other boxes).
        h->source = nullptr;
        t_object* line = it->second.lineBox;
        it->second.lineBox = nullptr;
        const t_jpatcher* p = h->b.b_patcher;
        // The highlight walks the patcher's boxes, so it is left alone while the patcher is taking
        // those boxes down.
        if (p != nullptr && ! p->p_freeing)
        {
            hiliteDestinations (box, it->second.current, nullptr, -1, 0);
            freeobject (line);
        }
        it = s_modules.find (box);   // the highlight may have made states: look again
        if (it == s_modules.end())
            return;
    }
    s_modules.erase (it);
}

void jbpatcher_module_init (t_jbox* box)
{
    if (box == nullptr)
        return;
    // whatever an earlier box at this address left (a drag's line box, an
    // open panel) ends first, so nothing of it survives the fresh state
    jbpatcher_module_boxfree (box);
    s_modules[box] = ModuleState {};
}

int jbpatcher_module_outletstate (t_jbox* box, long i)
{
    auto it = s_modules.find (box);
    if (i < 0 || i >= kMaxPorts)
        return -1;
    // Without a state the answer is 1, the same as a fresh state would give, and asking makes
    // none.
    return it == s_modules.end() ? 1 : it->second.outlets[(size_t) i];
}

int jbpatcher_module_inletstate (t_jbox* box, long i)
{
    auto it = s_modules.find (box);
    if (i < 0 || i >= kMaxPorts)
        return -1;
    return it == s_modules.end() ? 0 : it->second.inlets[(size_t) i];
}

t_object* jbpatcher_module_linebox (t_jbox* box)
{
    auto it = s_modules.find (box);
    return it == s_modules.end() ? nullptr : it->second.lineBox;
}

t_object* jbpatcher_module_panelview (t_jbox* box)
{
    auto it = s_modules.find (box);
    return it == s_modules.end() ? nullptr : it->second.panelView;
}

bool jbpatcher_module_panelopen (t_jbox* box)
{
    auto it = s_modules.find (box);
    return it != s_modules.end() && it->second.panelOpen;
}

t_jbox* jbpatcher_module_currentdest (long* index)
{
    // The index pointer may be null; the index is -1 when there is no destination.
    if (index != nullptr)
        *index = s_currentindex;
    return s_currentdest;
}

bool jbpatcher_module_connectable (t_jbox* dest, t_jbox* source, long outlet, long inlet)
{
    return connectable (dest, source, outlet, inlet);
}

// The class set-up under the name the subpatcher box's start-up calls.
void module_initclass (t_class* bpatcherClass)
{
    jbpatcher_module_initclass (bpatcherClass);
}

void jbpatcher_module_initclass (t_class* bpatcherClass)
{
    QOR_ASSERT_MAIN_THREAD();
    // Passing no class is allowed and still sets up the helper class.
    if (bpatcherClass != nullptr)
    {
        qor::add_messages (bpatcherClass, {
            { "module_calcpositions", as_method (module_calcpositions), { A_CANT } },
            { "mousemove", as_method (module_mousemove), { A_CANT } },
            { "mouseleave", as_method (module_mouseleave), { A_CANT } },
        });
    }
    // The helper class is registered once, however often the set-up runs.
    if (s_helper_class != nullptr)
        return;
    t_class* c = class_new ("module_helper", as_method (module_helper_new), as_method (module_helper_free), sizeof (t_module_helper),
                            nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    qor::add_messages (c, {
        { "paint", as_method (helper_paint), { A_CANT } },
        { "notify", as_method (jbox_notify), { A_CANT } },
    });
    // Registered among the box classes, where the "@qorclass module_helper" text of the mouse
    // press has to find it.
    class_register (gensym ("box"), c);
    s_helper_class = c;
}
