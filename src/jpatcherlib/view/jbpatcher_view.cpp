// jpatcherlib/view/jbpatcher_view.cpp: the bpatcher box in the views of its
// parent patcher. For each parent view the box makes a BPatcherComponent and
// hands it to that view ("newpatcherview"); the component's inner patcher
// view has a "bpatcher_holder" as its window holder, which puts the inner
// view's component inside the BPatcherComponent and answers the window
// questions of the held patcher from the box. Also here: the box's hit test
// (click-through), the drag-scrolling of its contents, and module drawing.
// Main thread only. The box's views list names the components without owning
// them: each parent view's box component owns its component.
#include "jpatcherlib/view/jbpatcher_view.h"

#include <cstddef>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/view/BPatcherComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_jmouse.h"
#include "jpatcherlib/commands/commands_hooks.h"

namespace
{
using qor::as_method;

// Copies the box's view list into a vector, so a caller walks a snapshot that later changes to the
// list do not disturb. A box without a list gives an empty vector. The cast is unchecked, so
// nothing but BPatcherComponent pointers may go into that list.
std::vector<BPatcherComponent*> componentsOf (t_jbox* box)
{
    std::vector<BPatcherComponent*> out;
    if (t_linklist* views = jbpatcher_getviews (box))
        for (long i = 0, n = linklist_getsize (views); i < n; ++i)
            out.push_back (static_cast<BPatcherComponent*> (linklist_getindex (views, i)));
    return out;
}

long boxAttr (t_jbox* box, const char* name)
{
    return static_cast<long> (object_attr_getlong (box, gensym (name)));
}

// --- the holder ------------------------------------------------------------------

struct t_jbpatcher_holder
{
    // Must stay the first field, because a pointer to the holder is used as a t_object pointer.
    t_object ob;
    void* obex;
    // Borrowed, like the two views below: holder_free releases none of them.
    BPatcherComponent* component;
    t_object* view;         // the inner view
    t_object* parentview;   // may be null
};

// Null until jbpatcher_view_init has registered the class; that function also uses it to run its
// work once.
t_class* s_holder_class = nullptr;

// Takes the inner view, the BPatcherComponent and optionally the parent view, all as A_OBJ atoms.
// Fewer than two, or a wrong type in the first two, makes no holder; a missing or wrong third
// leaves parentview null. The component travels as an untyped pointer, so the caller must store
// exactly a BPatcherComponent pointer in the atom.
void* holder_new (t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || av == nullptr || atom_gettype (av) != A_OBJ || atom_gettype (av + 1) != A_OBJ)
        return nullptr;
    auto* x = static_cast<t_jbpatcher_holder*> (object_alloc (s_holder_class));
    if (x == nullptr)
        return nullptr;
    x->view = static_cast<t_object*> (atom_getobj (av));
    x->component = static_cast<BPatcherComponent*> (atom_getobj (av + 1));
    x->parentview = ac > 2 && atom_gettype (av + 2) == A_OBJ ? static_cast<t_object*> (atom_getobj (av + 2)) : nullptr;
    return x;
}

void holder_free (t_jbpatcher_holder*) {}

// The view writes its component through the pointer argument; c stays null when it writes nothing,
// and callers test for that.
juce::Component* innerComponent (t_jbpatcher_holder* x)
{
    void* c = nullptr;
    object_method (x->view, gensym ("getcomponent"), &c);
    return static_cast<juce::Component*> (c);
}

// Takes the inner view's component out of whatever parent it has and makes it a visible child of
// the box's component, filling it from its top left corner.
void holder_vis (t_jbpatcher_holder* x)
{
    juce::Component* c = innerComponent (x);
    if (c == nullptr || x->component == nullptr)
        return;
    if (auto* parent = c->getParentComponent())
        parent->removeChildComponent (c);
    x->component->addAndMakeVisible (c);
    c->setBounds (0, 0, x->component->getWidth(), x->component->getHeight());
    // Called by hand because the box component's own size has not changed, so JUCE would not call
    // it, and the newly added child still needs laying out.
    x->component->resized();
}

// Only takes the component out of its parent; it is not deleted, so a later "vis" can put it back.
void holder_invis (t_jbpatcher_holder* x)
{
    if (juce::Component* c = innerComponent (x))
        if (auto* parent = c->getParentComponent())
            parent->removeChildComponent (c);
}

void holder_getrect (t_jbpatcher_holder* x, t_rect* r)
{
    if (r == nullptr || x->component == nullptr)
        return;
    t_jbox* box = x->component->getBox();
    // A box has one rectangle per mode, and the mode belongs to the parent view. Without a parent
    // view the patching rectangle is used.
    const bool presentation = x->parentview != nullptr && patcherview_get_presentation (x->parentview);
    *r = presentation ? box->b_presentation_rect : box->b_patching_rect;
}

void* holder_parentpatcherview (t_jbpatcher_holder* x) { return x->parentview; }

void* holder_getwind (t_jbpatcher_holder* x)
{
    return x->parentview != nullptr ? object_method (x->parentview, gensym ("getwind")) : nullptr;
}

void* holder_focusonvis (t_jbpatcher_holder*) { return nullptr; }
void* holder_getassoc (t_jbpatcher_holder* x) { return x->view; }

void holder_selectwindow (t_jbpatcher_holder* x)
{
    if (x->parentview != nullptr)
        object_method (x->parentview, gensym ("selectwindow"));
}

// Sends the answer to a window query out of an outlet as "window", a name and four integers: left,
// top, right, bottom. A message other than the three below sends nothing.
void holder_window (t_jbpatcher_holder* x, t_symbol* what)
{
    // The symbol's s_thing holds the address of an outlet pointer, not the outlet itself, hence
    // the two steps. If either is null there is nowhere to answer.
    void** slot = static_cast<void**> (gensym ("g_thispatcher_out")->s_thing);
    void* out = slot != nullptr ? *slot : nullptr;
    if (out == nullptr || x->view == nullptr)
        return;
    const char* answer = nullptr;
    t_rect r {};
    if (what == gensym ("getsize"))
    {
        answer = "size";
        if (PatcherComponent* c = patcherview_get_component (x->view))
            r = { (double) c->getX(), (double) c->getY(), (double) c->getWidth(), (double) c->getHeight() };
    }
    else if (what == gensym ("getwindowrect") || what == gensym ("getvisiblecanvasrect"))
    {
        const bool window = what == gensym ("getwindowrect");
        answer = window ? "windowrect" : "visiblecanvasrect";
        // Filled in the order x, y, width, height; the zeros stand if the attribute gives no
        // values.
        double v[4] {};
        object_attr_getdouble_array (x->view, gensym (window ? "windowrect" : "visiblecanvasrect"), 4, v);
        r = { v[0], v[1], v[2], v[3] };
    }
    if (answer == nullptr)
        return;
    t_atom av[5];
    atom_setsym (av, gensym (answer));
    atom_setlong (av + 1, (t_atom_long) r.x);
    atom_setlong (av + 2, (t_atom_long) r.y);
    // Right and bottom are summed first and truncated afterwards: x 10.6 with width 20.6 gives
    // left 10 and right 31.
    atom_setlong (av + 3, (t_atom_long) (r.x + r.width));
    atom_setlong (av + 4, (t_atom_long) (r.y + r.height));
    outlet_anything (out, gensym ("window"), 5, av);
}

// --- the box's view messages ----------------------------------------------------

void bp_newpatcherview (t_jbox* box, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* c = new BPatcherComponent (box, view);
    // From here the parent view's side owns the component; the list below merely names it.
    object_method (view, gensym ("setcontainedcomponent"), box, c);
    if (t_linklist* views = jbpatcher_getviews (box))
        linklist_append (views, c);
    // A box may have no patcher yet; hook_attach then connects the component when one arrives.
    if (t_object* held = jbpatcher_getpatcher (box))
        c->attachToPatcher (held);
    // Makes the box a client of the view, so that it gets the view's notifications.
    // bp_freepatcherview undoes this.
    object_attach_byptr (box, view);
    c->resized();
}

void bp_freepatcherview (t_jbox* box, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    object_detach_byptr (box, view);
    if (BPatcherComponent* c = jbpatcher_componentforview (box, view))
    {
        // Taken off the list before it is disconnected, so jbpatcher_componentforview no longer
        // finds a component that is being taken down. Chucking removes the entry without freeing
        // it.
        if (t_linklist* views = jbpatcher_getviews (box))
            linklist_chuckobject (views, c);
        c->attachToPatcher (nullptr);   // the view's box component frees the component itself
    }
}

void bp_paint (t_jbox*, t_object*) {}

// Click-through: empty places of the held patcher let a click reach the parent.
t_atom_long bp_hittest (t_jbox* box, t_object* view, double x, double y)
{
    // a module's frame is always its own: it is moved, connected and deleted there
    if (boxAttr (box, "modulemode"))
    {
        // Only the width and height are used: x and y are measured from the box's own top left
        // corner.
        t_rect r {};
        jbox_get_rect_for_view (&box->b_ob, view, &r);
        if (y < jbpatcher_module_band || y >= r.height - jbpatcher_module_band || x < jbpatcher_module_side
            || x >= r.width - jbpatcher_module_side)
            return 1;
    }
    t_object* held = jbpatcher_getpatcher (box);
    const bool clickthrough = boxAttr (box, "clickthrough") != 0;
    // With no patcher held the whole box counts as empty, so the attribute alone decides.
    if (held == nullptr)
        return clickthrough ? 0 : 1;
    const auto mods = juce::ModifierKeys::currentModifiers;
    // Without click-through the whole box takes the click. With it, a held command or shift key
    // claims the click for drag-scrolling when "lockeddragscroll" is on, even over an empty place.
    if (! clickthrough || (boxAttr (box, "lockeddragscroll") && (mods.isCommandDown() || mods.isShiftDown())))
        return 1;
    BPatcherComponent* c = jbpatcher_componentforview (box, view);
    if (c == nullptr || c->getInnerView() == nullptr)
        return 1;
    double ox = 0, oy = 0;
    jbpatcher_getoffset (box, &ox, &oy);
    long code = 0;
    t_object* hit = nullptr;
    long index = 0;
    // Subtracting the offset turns box coordinates into those of the held patcher: with an offset
    // of -20, a click at x 50 tests x 70. A code of 0 means nothing was hit there, and the click
    // goes on to the parent.
    jpatcher_hittest (reinterpret_cast<t_jpatcher*> (held), c->getInnerView(), &code, &hit, &index, x - ox, y - oy);
    return code != 0 ? 1 : 0;
}

struct DragState
{
    // The box being drag-scrolled, null when there is none. One state serves all boxes, so each
    // handler compares it with its own box first.
    t_jbox* box = nullptr;
    // Mouse position at the last step, not at the start of the drag.
    t_pt last {};
};
DragState s_drag;

bool moduleMode (t_jbox* box) { return boxAttr (box, "modulemode") != 0; }

void bp_mousedown (t_jbox* box, t_object* view, t_pt pt, long modifiers)
{
    if (moduleMode (box))
        jbpatcher_module_mousedown (box, view, pt, modifiers);
    // Drops any drag that never got its mouse-up, so this press starts from a clean state.
    s_drag.box = nullptr;
    // Both bits are needed: modifiers 3 passes, 1 or 2 alone does not. An unlocked view then
    // always scrolls, a locked one only with "lockeddragscroll" on.
    const bool cmdshift = (modifiers & 1) && (modifiers & 2);
    if (cmdshift && (! patcherview_get_locked (view) || boxAttr (box, "lockeddragscroll")))
    {
        s_drag.box = box;
        s_drag.last = pt;
        jmouse_setcursor (view, &box->b_ob, JMOUSE_CURSOR_DRAGGINGHAND);
    }
}

void bp_mousedrag (t_jbox* box, t_object* view, t_pt pt, long modifiers)
{
    if (moduleMode (box))
        jbpatcher_module_mousedrag (box, view, pt, modifiers);
    if (s_drag.box != box)
        return;
    double ox = 0, oy = 0;
    jbpatcher_getoffset (box, &ox, &oy);
    // Adds just the movement since the last step to the offset as it is now, so a change made
    // elsewhere during the drag is kept. Moving from 100 to 110 adds 10; last must then advance,
    // or the next step would add those 10 again.
    ox += pt.x - s_drag.last.x;
    oy += pt.y - s_drag.last.y;
    jbpatcher_setoffset (box, ox, oy);
    s_drag.last = pt;
    // Kept in a named variable because toRawUTF8 points into it during the call below. The casts
    // cut toward zero, so -3.7 shows as -3.
    const juce::String text = juce::String ("X Offset ") + juce::String ((long) ox) + ", Y Offset " + juce::String ((long) oy);
    commandshook_cluewritetext (0, "Move bpatcher Contents", text.toRawUTF8());
}

void bp_mouseup (t_jbox* box, t_object* view, t_pt pt, long modifiers)
{
    if (moduleMode (box))
        jbpatcher_module_mouseup (box, view, pt, modifiers);
    if (s_drag.box != box)
        return;
    s_drag.box = nullptr;
    jmouse_setcursor (view, &box->b_ob, JMOUSE_CURSOR_ARROW);
}

// --- hooks from the model ---------------------------------------------------------

void hook_attach (void* component, t_object* patcher)
{
    // The model hands components over as untyped pointers; they must be BPatcherComponent
    // pointers, as bp_newpatcherview put them in the list.
    static_cast<BPatcherComponent*> (component)->attachToPatcher (patcher);
    static_cast<BPatcherComponent*> (component)->resized();
}

void hook_offset (void* component)
{
    static_cast<BPatcherComponent*> (component)->updateOffset();
}

void hook_boxfree (t_jbox* box)
{
    // Forgets a drag on the dying box; otherwise a new box at the same address could be taken for
    // the one being dragged.
    if (s_drag.box == box)
        s_drag.box = nullptr;
    jbpatcher_module_boxfree (box);
}

void hook_boxnew (t_jbox* box)
{
    jbpatcher_module_init (box);
}

void hook_layout (void* component)
{
    auto* c = static_cast<BPatcherComponent*> (component);
    c->resized();
    // Laying out at an unchanged size does not by itself redraw, so the repaint is asked for.
    c->repaint();
}

} // namespace

// --- module square positions -------------------------------------------------------

double jbpatcher_module_squarex (double w, long n, long i)
{
    // Catching a single square here also keeps the division below from dividing by n - 1 = 0.
    if (n == 1 || i == 0)
        return 4;
    if (i == n - 1)
        return w - 14;
    // Spreads the squares evenly between 4 and w - 14. With w 118 and n 5 the step is 100 / 4 =
    // 25, giving 4, 29, 54, 79 and 104.
    return i * ((w - 8 - 10) / (n - 1)) + 4;
}

QOR_BEGIN_C

// The box's view messages under their own names, for plug-ins.
void jbpatcher_newpatcherview (t_jbox* box, t_object* view)
{
    if (box != nullptr && view != nullptr)
        bp_newpatcherview (box, view);
}

void jbpatcher_freepatcherview (t_jbox* box, t_object* view)
{
    if (box != nullptr && view != nullptr)
        bp_freepatcherview (box, view);
}

t_atom_long jbpatcher_hittest (t_jbox* box, t_object* view, double x, double y)
{
    // A null box reports no hit.
    return box != nullptr ? bp_hittest (box, view, x, y) : 0;
}

void jbpatcher_mousedown (t_jbox* box, t_object* view, t_pt pt, long modifiers)
{
    if (box != nullptr)
        bp_mousedown (box, view, pt, modifiers);
}

void jbpatcher_mousedrag (t_jbox* box, t_object* view, t_pt pt, long modifiers)
{
    if (box != nullptr)
        bp_mousedrag (box, view, pt, modifiers);
}

void jbpatcher_mouseup (t_jbox* box, t_object* view, t_pt pt, long modifiers)
{
    if (box != nullptr)
        bp_mouseup (box, view, pt, modifiers);
}

// "recreate_vis" / "recreate_invis" (parent view): every box of the held
// patcher hears the same with the inner view shown in that parent view.
static void jbpatcher_recreate (t_jbox* box, t_object* parentView, const char* what)
{
    BPatcherComponent* c = box != nullptr ? jbpatcher_componentforview (box, parentView) : nullptr;
    // Looked up only when a component was found, so a non-null held also means a non-null c in the
    // test below.
    auto* held = c != nullptr ? reinterpret_cast<t_jpatcher*> (jbpatcher_getpatcher (box)) : nullptr;
    if (held == nullptr || c->getInnerView() == nullptr)
        return;
    // The next box is read after the call, so a handler must not remove its own box. A bpatcher
    // among these boxes answers the same message with this inner view as its parent view, which
    // carries it down through nested patchers.
    for (t_object* b = jpatcher_get_firstobject (&held->p_ob); b != nullptr; b = jbox_get_nextobject (b))
        if (zgetfn (b, gensym (what)) != nullptr)
            object_method (b, gensym (what), c->getInnerView());
}

void jbpatcher_recreate_vis (t_jbox* box, t_object* parentView)
{
    jbpatcher_recreate (box, parentView, "recreate_vis");
}

void jbpatcher_recreate_invis (t_jbox* box, t_object* parentView)
{
    jbpatcher_recreate (box, parentView, "recreate_invis");
}

// Searches the box's components for the one made for this parent view. Gives null before
// bp_newpatcherview and after bp_freepatcherview for that view; the pointer stays owned by the
// view's side.
BPatcherComponent* jbpatcher_componentforview (t_jbox* box, t_object* parentView)
{
    for (BPatcherComponent* c : componentsOf (box))
        if (c->getParentView() == parentView)
            return c;
    return nullptr;
}

void jbpatcher_view_init(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_holder_class != nullptr)
        return;
    t_class* c = class_new ("bpatcher_holder", as_method (holder_new), as_method (holder_free),
                            sizeof (t_jbpatcher_holder), nullptr, A_GIMME, 0);
    class_obexoffset_set (c, offsetof (t_jbpatcher_holder, obex));
    // A_CANT marks methods called from C with untyped arguments, which cannot be sent as patcher
    // messages. "window" takes a symbol and can be sent as an ordinary message.
    qor::add_messages (c, {
        { "vis", as_method (holder_vis), { A_CANT } },
        { "invis", as_method (holder_invis), { A_CANT } },
        { "getrect", as_method (holder_getrect), { A_CANT } },
        { "parentpatcherview", as_method (holder_parentpatcherview), { A_CANT } },
        { "getwind", as_method (holder_getwind), { A_CANT } },
        { "focusonvis", as_method (holder_focusonvis), { A_CANT } },
        { "getassoc", as_method (holder_getassoc), { A_CANT } },
        { "selectwindow", as_method (holder_selectwindow), { A_CANT } },
        { "window", as_method (holder_window), { A_SYM } },
    });
    class_register (gensym ("nobox"), c);
    s_holder_class = c;

    // The bpatcher class must already be registered when this runs. If it is not found, only the
    // holder class is set up, and a second call returns at the guard above.
    t_class* bp = class_findbyname (gensym ("box"), gensym ("bpatcher"));
    if (bp == nullptr)
        return;
    qor::add_messages (bp, {
        { "newpatcherview", as_method (bp_newpatcherview), { A_CANT } },
        { "freepatcherview", as_method (bp_freepatcherview), { A_CANT } },
        { "paint", as_method (bp_paint), { A_CANT } },
        { "hittest", as_method (bp_hittest), { A_CANT } },
        { "mousedown", as_method (bp_mousedown), { A_CANT } },
        { "mousedrag", as_method (bp_mousedrag), { A_CANT } },
        { "mouseup", as_method (bp_mouseup), { A_CANT } },
        { "recreate_vis", as_method (jbpatcher_recreate_vis), { A_CANT } },
        { "recreate_invis", as_method (jbpatcher_recreate_invis), { A_CANT } },
    });
    jbpatcher_module_initclass (bp);
    // Filled by position, so the order must match the struct. hook_offset and hook_layout share a
    // signature, as do hook_boxfree and hook_boxnew, and the compiler would not notice a swap
    // within either pair.
    t_jbpatcher_viewhooks hooks { hook_attach, hook_offset, hook_layout, hook_boxfree, hook_boxnew };
    jbpatcher_setviewhooks (&hooks);
}

QOR_END_C
