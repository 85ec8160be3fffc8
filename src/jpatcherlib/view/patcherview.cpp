// jpatcherlib/view/patcherview.cpp: the "patcherview" class: creation, showing,
// hiding and freeing with its patcher, its attributes, the model's notices
// turned into surface calls, geometry and scrolling, and the window side (the
// messages passed to its window object, the close protocol, activation).
// Main thread only. The window object is made by class name and reached only
// by message: without a window class (no display, tests) the view lives
// headless.
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/view/patcherview_adornments.h"
#include "jpatcherlib/view/patcherview_export.h"
#include "jpatcherlib/view/patcherview_drawer.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/view/view_hooks.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/drawing/textfield_layout.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/patcherview_editbox.h"
#include "jpatcherlib/view/boxlayer.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/PatcherviewMouseListener.h"
#include "jpatcherlib/view/viewtoolkit.h"
#include "juceext/XDisplay.h"
#include "core/object/symbol.h"
#include "qor/qor.h"
#include "qor/qor_fileformat.h"

namespace {

// Set as the last step of patcherview_initclass. While it is null, patcherview_cast answers null
// for whatever it is given, and a second call of patcherview_initclass is told from the first by
// it.
t_class* s_patcherview_class = nullptr;
// Raised at the end of patcherview_new and lowered in patcherview_free. A creation that gives up
// early has not been counted.
long s_instances = 0;

using view = t_patcherview;
using getfn = t_errorcode (*) (view*, t_object*, long*, t_atom**);
using setfn = t_errorcode (*) (view*, t_object*, long, t_atom*);

t_object* self (view* x)
{
    return &x->pv_ob;
}

t_errorcode fail()
{
    return QOR_ERR_GENERIC;
}

// Getters size their reply here. atom_alloc_array provides the array, then *ac is set to n so that
// the caller sees how many atoms hold values. The atoms themselves are filled in by the getter
// afterwards.
t_errorcode answer (long* ac, t_atom** av, long n)
{
    char alloc = 0;
    if (atom_alloc_array (n, ac, av, &alloc) != QOR_ERR_NONE)
        return fail();
    *ac = n;
    return QOR_ERR_NONE;
}

t_errorcode answerDoubles (long* ac, t_atom** av, const double* v, long n)
{
    if (answer (ac, av, n) != QOR_ERR_NONE)
        return fail();
    for (long i = 0; i < n; ++i)
        atom_setfloat (*av + i, v[i]);
    return QOR_ERR_NONE;
}

t_errorcode answerObject (long* ac, t_atom** av, void* o)
{
    if (answer (ac, av, 1) != QOR_ERR_NONE)
        return fail();
    atom_setobj (*av, o);
    return QOR_ERR_NONE;
}

t_errorcode answerLong (long* ac, t_atom** av, t_atom_long n)
{
    if (answer (ac, av, 1) != QOR_ERR_NONE)
        return fail();
    atom_setlong (*av, n);
    return QOR_ERR_NONE;
}

bool readRect (long ac, t_atom* av, t_rect& r)
{
    // On failure r keeps what it held. Atoms after the fourth are ignored.
    if (ac < 4 || av == nullptr)
        return false;
    r = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2), atom_getfloat (av + 3) };
    return true;
}

// Tells the view's clients that an attribute has changed when the change did not come through that
// attribute's own setter, for example "title" after a switch of presentation. An attribute that
// does not exist is passed over silently.
void notifyAttr (view* x, const char* name)
{
    if (t_object* attr = object_attr_get (x, gensym (name)))
        object_notify (x, gensym ("attr_modified"), attr);
}

t_jbox* boxOf (t_object* o)
{
    return jbox_isbox (o) ? reinterpret_cast<t_jbox*> (o) : nullptr;
}

long countWindowViews (t_jpatcher* p)
{
    return jpatcher_getnumwindowviews (p);
}

// ---------------------------------------------------------------------------
// Showing and hiding

// The keyboard focus as a view shows in front: the component its window
// names, else (when the window wants the focus given on showing) the box
// whose text is being typed, the patcher's "defaultfocusbox" (the component
// that box shows inside itself, else the box), or the surface.
void focusOnShow (view* x, juce::Component* named)
{
    PatcherComponent* c = x->component;
    if (c == nullptr)
        return;
    // A component named by the window wins at once, before the window is asked whether it wants
    // the focus given on showing.
    if (named != nullptr)
    {
        c->takeFocusOnShow (named);
        return;
    }
    // The window has to know the message "focusonvis" and also answer non-null. Otherwise the
    // focus is left where it is.
    if (! zgetfn (x->wind, gensym ("focusonvis")) || object_method (x->wind, gensym ("focusonvis")) == nullptr)
        return;
    if (BoxComponent* editing = c->getCurrentEditBox())
    {
        // Editing is begun again on the box already being edited, so the focus goes back to the
        // text and not to the surface or the default box.
        c->beginEditBox (editing->getObject(), nullptr);
        return;
    }
    juce::Component* candidate = c;
    t_symbol* name = x->patcher->p_defaultfocusbox;
    // The patcher's symbol is tried first as a box name and then as a box id. If neither finds a
    // box, or the box has no component in this view, the candidate stays the surface itself.
    if (name != nullptr && name != gensym (""))
    {
        t_jbox* b = jpatcher_getnamedbox (x->patcher, name);
        if (b == nullptr)
            b = jpatcher_getboxfromid (x->patcher, name);
        if (BoxComponent* bc = b != nullptr ? c->boxComponentFromBox (&b->b_ob) : nullptr)
            candidate = bc->getContainedComponent() != nullptr ? bc->getContainedComponent() : bc;
    }
    c->takeFocusOnShow (candidate);
}

void seteventcontextparam (view*, t_object* o);

// Whether a view among those given (a patcher's) has drawn the box: a surface
// whose component for it has painted, or a view of another kind. A box waiting
// for its component, or whose component has never painted (a view about to
// show for the first time), has nothing on screen or in a picture to redraw:
// its first paint draws it whole.
long boxDrawnInViews (void* ctx, t_object* box)
{
    for (void* v : *static_cast<const std::vector<void*>*> (ctx))
    {
        const view* other = patcherview_cast (v);
        if (other == nullptr)
            return 1;
        // findBoxComponent is used so that the question makes no component for a box still waiting
        // for one. Such a box gives null and counts as not drawn in this view.
        if (other->component != nullptr)
            if (const BoxComponent* bc = other->component->findBoxComponent (box); bc != nullptr && bc->hasPainted())
                return 1;
    }
    return 0;
}

// Shows the view. There is no early return for a view that is already visible, so "makefrontmost"
// can share this path with "vis". With front false, as "makevisible" sends it, the window is still
// shown but no focus is given.
void dovisible (view* x, bool front)
{
    QOR_ASSERT_MAIN_THREAD();
    // Set before the window and the boxes are told, so that code they run which asks
    // patcherview_isvisible already gets 1.
    x->visible = 1;
    // showing a window asks the window manager's state of it again and again
    const qor::xdisplay::KeptWindowStates keptStates;
    // showing sizes, scrolls and bounds the surface several times: it culls
    // once, from the area finally shown, before any box or focus looks at it
    PatcherComponent::CullingBatch batch (*x->component);
    // the boxes' pending redraws, told only to views that have drawn the box
    std::vector<void*> views = jpatcher_list_items (x->patcher->p_views);
    jpatcher_redrawpendingnow_drawn (x->patcher, boxDrawnInViews, &views);
    juce::Component* named = nullptr;
    if (x->wind != nullptr)
    {
        // object_method passes pointer-sized arguments, hence the cast of the flag through
        // t_ptr_int.
        object_method (x->wind, gensym ("vis"), (void*) (t_ptr_int) (front ? 1 : 0));
        // a window's native window is made when it first shows: events in it
        // name the window from then on
        seteventcontextparam (x, x->wind);
        if (front && zgetfn (x->wind, gensym ("getdefaultfocuscomponent")))
        {
            // the holders store the component through the pointer they are
            // given; a window may answer it instead
            juce::Component* stored = nullptr;
            void* answered = object_method (x->wind, gensym ("getdefaultfocuscomponent"), &stored);
            named = stored != nullptr ? stored : static_cast<juce::Component*> (answered);
        }
    }
    // the name is looked up once, not once per box
    for (void* b : jpatcher_list_items (x->patcher->p_boxes))
        if (zgetfn (b, QOR_SYM_ONCE ("patcherview_vis")))
        {
            // The culling asked for so far is carried out before the box hears that the view
            // shows, so a box that looks at the surface finds it up to date. Boxes without the
            // message cost no flush.
            batch.flush();
            object_method (b, QOR_SYM_ONCE ("patcherview_vis"), x);
        }
    // The span is worked out after the boxes were told, because their handlers may have moved or
    // resized them. The flush that follows carries out the culling this asks for, and the focus
    // comes after that.
    x->component->patcherviewnotify_viewspan();
    batch.flush();
    if (x->wind != nullptr && front)
        focusOnShow (x, named);
    notifyAttr (x, "visible");
}

t_errorcode get_rect (view* x, t_object*, long* ac, t_atom** av);

// Hides the view. patcherview_free and close both come through here, and the visible test makes
// the second pass of a closing view do nothing. The rectangle is read while the view still counts
// as visible, and its clients hear of the change after the window and the boxes.
void doinvisible (view* x)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! x->visible)
        return;
    // The view's "rect" (its window's rectangle on screen, as a new view of
    // the patcher takes it), not the surface's bounds inside the frame.
    if (countWindowViews (x->patcher) == 1 && x->component != nullptr)
    {
        long ac = 0;
        t_atom* av = nullptr;
        // A rectangle without width or height is not kept, so p_defrect holds its earlier value.
        // av starts null, so the array is obtained in get_rect and released just below, whether
        // the rectangle was used or not.
        if (get_rect (x, nullptr, &ac, &av) == QOR_ERR_NONE && ac >= 4 && atom_getfloat (av + 2) > 0
            && atom_getfloat (av + 3) > 0)
            x->patcher->p_defrect = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2), atom_getfloat (av + 3) };
        if (av != nullptr)
            sysmem_freeptr (av);
    }
    if (x->owner != nullptr && zgetfn (x->owner, gensym ("patcherview_invis")))
        object_method (x->owner, gensym ("patcherview_invis"), x);
    // "closebang" is held back in three cases: while window() is passing on an "exec", when the
    // patcher is already marked freed, and when the window is of class "livewind". A view without
    // a window does send it.
    if (! x->windowexec && ! x->patcher->p_freed
        && (x->wind == nullptr || object_classname (x->wind) != gensym ("livewind")))
        object_method (x->patcher, gensym ("closebang"));
    // Cleared before the window is hidden, so a hide request that comes back from the window stops
    // at the test at the top.
    x->visible = 0;
    // A window that was handed in from outside is left showing. The freeing flag tells an owned
    // window whether the view is being hidden or is about to go.
    if (x->ownswind && x->wind != nullptr)
        object_method (x->wind, gensym ("invis"), (void*) (t_ptr_int) x->freeing);
    for (void* b : jpatcher_list_items (x->patcher->p_boxes))
        if (zgetfn (b, QOR_SYM_ONCE ("patcherview_invis")))
            object_method (b, QOR_SYM_ONCE ("patcherview_invis"), x);
    notifyAttr (x, "visible");
    // The temporary windows are forgotten with each hiding. addtempwindow makes a new list when
    // one is needed again.
    if (x->tempwindows != nullptr)
        object_free (x->tempwindows);
    x->tempwindows = nullptr;
}

// ---------------------------------------------------------------------------
// Creation and freeing

char gridFlag (char onopen, const char* pref)
{
    // Zero leaves the choice to the preference, 1 means off and other values mean on, so an onopen
    // of 2 gives 1. The result is 0 or 1 in each case.
    if (onopen == 0)
        return preferences_getchar (pref) ? 1 : 0;
    return onopen == 1 ? 0 : 1;
}

void init (view* x)
{
    // boxes that take their loaded text geometry now change their rectangles:
    // their cords are brought up to date once, after all of them (each box
    // looked its cords up among all of the patcher's)
    const bool bulk = ! x->patcher->p_bulkupdate;
    // When a bulk update is already under way, whoever began it also finishes it, so this function
    // neither begins nor ends one.
    if (bulk)
        jpatcher_beginbulkupdate (x->patcher);
    x->component->setReplaying (true);
    // Replays the boxes the patcher already has through the same call that a "newobject" notice
    // makes. The component is told the number first and is marked as replaying for as long as the
    // loop lasts.
    const std::vector<void*> boxes = jpatcher_list_items (x->patcher->p_boxes);
    x->component->expectBoxes (boxes.size());
    for (void* b : boxes)
        x->component->boxnotify_newobject (static_cast<t_object*> (b));
    x->component->setReplaying (false);
    if (bulk)
        jpatcher_finishbulkupdate (x->patcher);
    // The cords come after the boxes and after the bulk update, so both ends of a cord are known
    // to the surface and its geometry is current when it is added.
    for (void* l : jpatcher_list_items (x->patcher->p_lines))
        x->component->linenotify_newobject (static_cast<t_object*> (l));
    // The span and the background lock are applied last, when the surface knows its boxes and
    // cords.
    x->component->patcherviewnotify_viewspan();
    x->component->patchernotify_bglocked();
}

void makeWindow (view* x, t_symbol* ownerclass, long ac, t_atom* av)
{
    // A window object given as the first atom is borrowed: ownswind stays 0, so the view neither
    // hides nor frees it. A window made further down by class name gets ownswind 1 and lives and
    // dies with the view.
    if (ownerclass == gensym ("jwind") && ac > 0 && atom_gettype (av) == A_OBJ)
    {
        x->wind = static_cast<t_object*> (atom_getobj (av));
        x->ownswind = 0;
        return;
    }
    // A null or empty class name asks for a view without a window, which is not an error. wind
    // then stays null, and the window messages below test for that.
    if (ownerclass == nullptr || ownerclass == QOR_CSYM (empty))
        return;
    // a missing window class (no display, no window layer) leaves the view headless
    if (class_getifloaded (gensym ("nobox"), ownerclass) == nullptr)
        return;
    // The window receives the view as its first argument, followed by the caller's atoms: two
    // extra atoms make three arguments.
    std::vector<t_atom> args (1 + (size_t) ac);
    atom_setobj (args.data(), x);
    for (long i = 0; i < ac; ++i)
        args[1 + (size_t) i] = av[i];
    x->wind = static_cast<t_object*> (object_new_typed (gensym ("nobox"), ownerclass, (long) args.size(), args.data()));
    if (x->wind == nullptr)
        return;
    x->ownswind = 1;
    // The window of a patcher that has a parent is sent "retain" when it knows the message.
    // refcountoverride is where the view later says whether closing should free the patcher all
    // the same.
    if (jpatcher_getparentpatcher (x->patcher) != nullptr && zgetfn (x->wind, gensym ("retain")))
        object_method (x->wind, gensym ("retain"));
    // The window can find its patcher under "#P". The entry is stored as a reference, so the
    // window does not own the patcher.
    object_obex_storeflags (x->wind, gensym ("#P"), &x->patcher->p_ob, OBJ_FLAG_REF);
    object_method (self (x), gensym ("seteventcontextparam"), x->wind);
}

// Takes the patcher, then either an owner object or a window class name with the atoms meant for
// that window. The atoms (patcher, "jwind", window object) therefore lead makeWindow to borrow
// that window. Returns null for a missing or wrong patcher, or when no object can be allocated.
void* patcherview_new (t_symbol*, long ac, t_atom* av)
{
    QOR_ASSERT_MAIN_THREAD();
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_OBJ || atom_getobj (av) == nullptr)
        return nullptr;
    auto* p = static_cast<t_jpatcher*> (atom_getobj (av));
    if (! jpatcher_is_patcher (p))
        return nullptr;
    t_symbol* ownerclass = gensym ("jwind");
    t_object* owner = nullptr;
    long rest = 0;
    t_atom* restv = nullptr;
    if (ac >= 2)
    {
        if (atom_gettype (av + 1) == A_OBJ)
            owner = static_cast<t_object*> (atom_getobj (av + 1));
        else if (atom_gettype (av + 1) == A_SYM)
        {
            ownerclass = atom_getsym (av + 1);
            rest = ac - 2;
            restv = av + 2;
        }
    }
    auto* x = static_cast<view*> (object_alloc (s_patcherview_class));
    if (x == nullptr)
        return nullptr;
    object_register (gensym ("nobox"), symbol_unique(), x);
    // The two attachments made here are undone in patcherview_free, in the same order.
    object_attach_byptr (p, x);
    object_attach_byptr (x, x);
    object_obex_storeflags (x, gensym ("#P"), &p->p_ob, OBJ_FLAG_REF);
    x->patcher = p;
    x->owner = owner;
    x->locked = 1;   // views never unlock
    // The view starts from the patcher's settings. Later changes to the toolbar and the scroll
    // bars reach it as notices through patchernotify.
    x->presentation = p->p_presentation ? 1 : 0;
    x->enablehscroll = p->p_enablehscroll ? 1 : 0;
    x->enablevscroll = p->p_enablevscroll ? 1 : 0;
    x->toolbarvisible = p->p_toolbarvisible ? 1 : 0;
    x->toolbarid = p->p_toolbarid ? p->p_toolbarid : QOR_CSYM (empty);
    // A value of 2 makes the status bar follow the toolbar: without a toolbar id it is off,
    // otherwise it takes toolbarvisible. This is why both toolbar fields are set first. Other
    // values count as plain off or on.
    x->statusbarvisible = p->p_statusbarvisible == 2 ? (x->toolbarid == QOR_CSYM (empty) ? 0 : x->toolbarvisible)
                                                     : (p->p_statusbarvisible ? 1 : 0);
    x->grid = gridFlag (p->p_gridonopen, "gridshowdefault");
    x->gridsnap = gridFlag (p->p_gridsnaponopen, "gridsnapdefault");
    x->snaptoobjects = preferences_getchar ("snaptoobjectsdefault") ? 1 : 0;
    x->listwindow = 1;
    // The surface exists before makeWindow runs, because the window is handed this view and can
    // ask it for its component.
    x->component = new PatcherComponent (p, self (x));
    x->component->setScrollBarsEnabled (x->enablehscroll, x->enablevscroll);
    const t_rect r = p->p_defrect;
    auto px = [] (double v) { return ZoomController::nearestSaturated (v + 1.5e-8 - 0.0); };
    // A help file opens at (100, 100) whatever position is stored, and keeps its stored size. In
    // both branches a negative width or height becomes 0.
    if (p->p_ishelpfile)
        x->component->setBounds (100, 100, juce::jmax (0, px (r.width)), juce::jmax (0, px (r.height)));
    else
        x->component->setBounds (px (r.x), px (r.y), juce::jmax (0, px (r.width)), juce::jmax (0, px (r.height)));
    makeWindow (x, owner != nullptr ? gensym ("jwind") : ownerclass, rest, restv);
    // a top-level window shows the frame around the surface; a holder inside
    // a box (an embedded subpatcher) shows the bare surface
    if (x->ownswind && x->wind != nullptr && object_classname (x->wind) == gensym ("jwind"))
    {
        viewhook_framemake (self (x));
        patcherview_makedrawercontroller (self (x));
    }
    // From here on the patcher's list of views contains this one. The boxes are replayed after it,
    // so a box that walks the views while its component is made finds the new view.
    jpatcher_linkview (p, self (x));
    {
        // laying out the new surface asks for culling at each step: once will do
        PatcherComponent::CullingBatch batch (*x->component);
        init (x);
        x->component->initBoundsAndVisibility();
    }
    ++s_instances;
    return x;
}

// Takes the view apart from the outside in: hidden first while surface and window still exist,
// then the command target, drawers, mouse listeners and frame, then the surface, and after it the
// links to the patcher and the window.
void patcherview_free (view* x)
{
    QOR_ASSERT_MAIN_THREAD();
    // Set before the view is hidden, so the window hears in "invis" that the view is going, and
    // activate sends nothing to the boxes.
    x->freeing = 1;
    doinvisible (x);
    // The window must not keep pointing at a view that is about to be freed, so the target is
    // cleared when it is this one.
    if (x->active && x->wind != nullptr && object_attr_getobj (x->wind, gensym ("commandtarget")) == self (x))
        object_attr_setobj (x->wind, gensym ("commandtarget"), nullptr);
    patcherview_freedrawercontroller (self (x));
    patcherview_freemouselisteners (self (x));
    // The frame goes before the surface it surrounds is deleted.
    viewhook_framefree (self (x));
    delete x->component;
    // Nulled at once because the steps below can still cause notices: boxnotify, linenotify and
    // patchernotify return when there is no surface.
    x->component = nullptr;
    jpatcher_unlinkview (x->patcher, self (x));
    object_detach_byptr (x->patcher, x);
    object_detach_byptr (x, x);
    // A borrowed window is left to whoever made it. The pointer is dropped in both cases.
    if (x->ownswind && x->wind != nullptr)
        object_free (x->wind);
    x->wind = nullptr;
    if (x->mouselisteners != nullptr)
        object_free (x->mouselisteners);
    x->mouselisteners = nullptr;
    --s_instances;
    // doinvisible frees this list too, but returns early for a view that is not visible. A list
    // filled while the view was hidden is released here.
    if (x->tempwindows != nullptr)
        object_free (x->tempwindows);
    x->tempwindows = nullptr;
    object_unregister (x);
}

// ---------------------------------------------------------------------------
// Notices

void boxnotify (view* x, t_symbol*, long ac, t_atom* av)
{
    QOR_ASSERT_MAIN_THREAD();
    // The first atom names the notice and the second holds the box. A malformed message, or one
    // that arrives after the surface is gone, is dropped.
    if (ac < 2 || av == nullptr || atom_gettype (av) != A_SYM || x->component == nullptr)
        return;
    t_symbol* n = atom_getsym (av);
    t_object* box = static_cast<t_object*> (atom_getobj (av + 1));
    if (box == nullptr)
        return;
    PatcherComponent* c = x->component;
    // The notices "newobject", "free" and "zorder" come before the test for a known box, since a
    // new box is not known to the surface yet. They are also passed on to the view's own clients,
    // each under a "boxnotify_" name.
    if (n == QOR_SYM_ONCE ("newobject"))
    {
        c->boxnotify_newobject (box);
        object_notify (x, QOR_SYM_ONCE ("boxnotify_newobject"), box);
        return;
    }
    if (n == QOR_SYM_ONCE ("free"))
    {
        c->boxnotify_free (box);
        object_notify (x, QOR_SYM_ONCE ("boxnotify_freeobject"), box);
        return;
    }
    if (n == QOR_SYM_ONCE ("zorder"))
    {
        c->boxnotify_zorder (box);
        object_notify (x, QOR_SYM_ONCE ("boxnotify_zorder"), box);
        return;
    }
    // every other notice only touches a box the surface shows (a box waiting
    // for its component takes what it needs from the box when it is made)
    BoxComponent* const bc = c->findBoxComponent (box);
    if (bc == nullptr && ! c->isBoxComponentPending (box))
        return;
    // A notice that needs just one call on the surface is a row in this table. The count is
    // derived from the table, so adding a row needs no other change.
    struct Entry { const char* name; void (PatcherComponent::*fn) (t_object*); };
    static const Entry table[] = {
        { "patching_rect", &PatcherComponent::boxnotify_rect },
        { "presentation_rect", &PatcherComponent::boxnotify_presentation_rect },
        { "hidden", &PatcherComponent::boxnotify_hidden },
        { "canhilite", &PatcherComponent::boxnotify_canhilite },
        { "background", &PatcherComponent::boxnotify_background },
        { "ignoreclick", &PatcherComponent::boxnotify_ignoreclick },
        { "redraw", &PatcherComponent::boxnotify_redraw },
        { "redrawcontents", &PatcherComponent::boxnotify_redrawcontents },
        { "color", &PatcherComponent::boxnotify_color },
        { "grabfocus", &PatcherComponent::boxnotify_grabfocus },
        { "inletoutlet", &PatcherComponent::boxnotify_inletoutlet },
        { "presentation", &PatcherComponent::boxnotify_presentation },
        { "opaque", &PatcherComponent::boxnotify_opaque },
        { "useimagebuffer", &PatcherComponent::boxnotify_useimagebuffer },
        { "annotation", &PatcherComponent::boxnotify_annotation },
        { "showcaption", &PatcherComponent::boxnotify_showcaption },
        { "hidecaption", &PatcherComponent::boxnotify_hidecaption },
    };
    constexpr size_t count = sizeof (table) / sizeof (table[0]);
    // The names are made into symbols once, at the first notice that gets this far. After that a
    // notice is matched by comparing pointers, which keeps frequent ones such as "redraw" cheap.
    static const auto names = []
    {
        std::array<t_symbol*, count> made {};
        for (size_t i = 0; i < count; ++i)
            made[i] = gensym (table[i].name);
        return made;
    }();
    for (size_t i = 0; i < count; ++i)
        if (n == names[i])
        {
            (c->*table[i].fn) (box);
            return;
        }
    // "outline" is accepted for a box still waiting for its component. The null test after it sits
    // in the middle of the chain on purpose: the branches below it need a real component.
    if (n == QOR_SYM_ONCE ("outline"))
        c->boxnotify_outline (box);
    else if (bc == nullptr)
        return;
    else if (n == QOR_SYM_ONCE ("textmargins"))
        c->boxnotify_textmargins (box);
    else if (BoxComponent::isTextNotice (n))
        bc->notify_text (n);
}

void linenotify (view* x, t_symbol*, long ac, t_atom* av)
{
    QOR_ASSERT_MAIN_THREAD();
    if (ac < 2 || av == nullptr || atom_gettype (av) != A_SYM || x->component == nullptr)
        return;
    t_symbol* n = atom_getsym (av);
    t_object* cord = static_cast<t_object*> (atom_getobj (av + 1));
    if (cord == nullptr)
        return;
    PatcherComponent* c = x->component;
    // "newobject" and "free" are handled before the holdsCord test, since a new cord is not held
    // yet. The remaining notices are ignored for cords this surface does not hold.
    if (n == QOR_SYM_ONCE ("newobject"))
        c->linenotify_newobject (cord);
    else if (n == QOR_SYM_ONCE ("free"))
        c->linenotify_free (cord);
    else if (! c->holdsCord (cord))
        return;
    else if (n == QOR_SYM_ONCE ("linechanged"))
    {
        c->linenotify_linechanged (cord);
        c->linenotify_cordshape (cord);
    }
    else if (n == QOR_SYM_ONCE ("pulsate"))
        c->linenotify_pulsate (cord);
    else if (n == QOR_SYM_ONCE ("addwiretap") || n == QOR_SYM_ONCE ("removewiretap"))
        c->linenotify_wiretap (cord);
    else if (n == QOR_SYM_ONCE ("watchpoint_gotmessage"))
        c->linenotify_watchpoint_gotmessage (cord);
    else if (n == QOR_SYM_ONCE ("hidden"))
        c->linenotify_hidden (cord);
    else if (n == QOR_SYM_ONCE ("color"))
        c->linenotify_color (cord);
}

t_errorcode set_toolbarvisible (view* x, t_object*, long ac, t_atom* av);
t_errorcode set_scroll (view* x, t_object* attr, long ac, t_atom* av);
t_errorcode set_toolbarid (view* x, t_object*, long ac, t_atom* av);

void patchernotify (view* x, t_symbol*, long ac, t_atom* av)
{
    QOR_ASSERT_MAIN_THREAD();
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_SYM || x->component == nullptr)
        return;
    t_symbol* n = atom_getsym (av);
    PatcherComponent* c = x->component;
    // The branches exclude each other. That matters for "free", which destroys x: nothing after it
    // in this function may touch the view.
    if (n == gensym ("redraw"))
        c->patchernotify_redraw();
    else if (n == gensym ("bgcolor") || n == gensym ("snaptogrid"))
        c->repaintAll();
    else if (n == gensym ("title"))
        notifyAttr (x, "title");
    else if (n == gensym ("free"))
        object_free (x);
    else if (n == gensym ("vis"))
        dovisible (x, true);
    else if (n == gensym ("invis"))
        doinvisible (x);
    else if (n == gensym ("bglocked"))
        c->patchernotify_bglocked();
    else if (n == gensym ("obtrusiveerror") || n == gensym ("tabschanged"))
        viewhook_framepatchernotify (x->frame, n);
    else if (n == gensym ("imbed"))
    {
        if (x->wind != nullptr)
            object_method (x->wind, gensym ("imbed"));
        notifyAttr (x, "title");
    }
    else if (n == gensym ("toolbarvisible") || n == gensym ("enablehscroll") || n == gensym ("enablevscroll"))
    {
        // The patcher's value is copied through the view's attribute and not into the field, so
        // set_scroll or set_toolbarvisible runs and the surface or the frame follows. set_scroll
        // accepts a long atom only, which atom_setlong provides.
        t_atom a;
        atom_setlong (&a, object_attr_getlong (x->patcher, n));
        object_attr_setvalueof (x, n, 1, &a);
    }
    else if (n == gensym ("toolbarid"))
    {
        t_atom a;
        // A patcher without a toolbar id is passed on as the empty symbol, because set_toolbarid
        // expects a symbol it can store and compare.
        atom_setsym (&a, x->patcher->p_toolbarid ? x->patcher->p_toolbarid : QOR_CSYM (empty));
        object_attr_setvalueof (x, n, 1, &a);
    }
}

t_errorcode notify (view* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    // The target is forgotten when its "free" notice arrives. The sender's pointer is compared and
    // not read, and other notices leave the view as it is.
    if (msg == gensym ("free") && sender != nullptr && sender == x->explorertarget)
        x->explorertarget = nullptr;
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Attributes

t_errorcode set_visible (view* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return fail();
    // Showing through the attribute also brings the view to the front and gives it the focus, as
    // "vis" does.
    if (atom_getlong (av))
        dovisible (x, true);
    else
        doinvisible (x);
    return QOR_ERR_NONE;
}

t_errorcode set_locked (view*, t_object*, long, t_atom*)
{
    return QOR_ERR_NONE;   // views stay locked
}

// The explorer's target: the box it targeted before is redrawn (its mark goes)
// when it is still a live object.
t_errorcode set_explorertarget (view* x, t_object*, long ac, t_atom* av)
{
    t_object* previous = x->explorertarget;
    // An atom that holds no object, or no atom at all, clears the target.
    x->explorertarget = ac > 0 && av != nullptr && atom_gettype (av) == A_OBJ
                            ? static_cast<t_object*> (atom_getobj (av))
                            : nullptr;
    if (previous != nullptr && previous != x->explorertarget && qor::is_object (previous) && jbox_isbox (previous))
        jbox_redraw (reinterpret_cast<t_jbox*> (previous));
    return QOR_ERR_NONE;
}

t_errorcode set_presentation (view* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return fail();
    if (x->patcher == nullptr)
        return QOR_ERR_NONE;
    const char on = atom_getlong (av) ? 1 : 0;
    x->presentation = on;
    if (x->component != nullptr)
        x->component->patcherviewnotify_presentation();
    // The title depends on the mode: get_title can answer "sub patch" for a nameless patcher in
    // presentation. Clients are therefore told that it may have changed.
    notifyAttr (x, "title");
    return QOR_ERR_NONE;
}

t_errorcode get_zoomfactor (view* x, t_object*, long* ac, t_atom** av)
{
    const double z = x->component != nullptr ? x->component->getZoomFactor() : 1.0;
    return answerDoubles (ac, av, &z, 1);
}

t_errorcode set_zoomfactor (view* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || x->component == nullptr)
        return fail();
    if (! x->component->ZoomTo (atom_getfloat (av)))
        return fail();
    return QOR_ERR_NONE;
}

t_errorcode get_nextview (view* x, t_object*, long* ac, t_atom** av)
{
    return answerObject (ac, av, patcherview_get_nextview (self (x)));
}

t_errorcode get_rect (view* x, t_object*, long* ac, t_atom** av)
{
    // A showing view with a window answers the rectangle of its top-level window, another visible
    // view that of its surface, and a hidden one the patcher's p_defrect. doinvisible relies on
    // this order when it saves the rectangle.
    double v[4] = {};
    if (x->visible && x->component != nullptr && x->wind != nullptr && x->component->isShowing())
    {
        // In a window: the window's own rectangle, menu bar included, the one
        // "setrect" places, so a saved rectangle reopens the window where it was.
        const auto* top = x->component->getTopLevelComponent();
        const auto pos = top->getScreenPosition();
        v[0] = pos.x; v[1] = pos.y; v[2] = top->getWidth(); v[3] = top->getHeight();
    }
    else if (x->visible && x->component != nullptr)
    {
        // A surface that is not on screen has no screen position, so its position inside its
        // parent is given.
        const auto pos = x->component->isShowing() ? x->component->getScreenPosition() : x->component->getPosition();
        v[0] = pos.x; v[1] = pos.y; v[2] = x->component->getWidth(); v[3] = x->component->getHeight();
    }
    else
    {
        const t_rect& r = x->patcher->p_defrect;
        v[0] = r.x; v[1] = r.y; v[2] = r.width; v[3] = r.height;
    }
    return answerDoubles (ac, av, v, 4);
}

t_errorcode set_rect (view* x, t_object*, long ac, t_atom* av)
{
    t_rect r {};
    if (! readRect (ac, av, r))
        return fail();
    // The owner is asked first, and a non-null answer means that it has placed itself. Otherwise
    // the rectangle goes to the window.
    if (x->owner != nullptr && zgetfn (x->owner, gensym ("setrect")) && object_method (x->owner, gensym ("setrect"), &r))
        return QOR_ERR_NONE;
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("setrect"), &r);
    else if (x->component != nullptr && ! x->component->isOnDesktop())
        x->component->setSize (juce::jmax (0, ZoomController::nearestSaturated (r.width)),
                               juce::jmax (0, ZoomController::nearestSaturated (r.height)));
    return QOR_ERR_NONE;
}

t_errorcode get_viewspan (view* x, t_object*, long* ac, t_atom** av)
{
    t_rect r {};
    if (x->component != nullptr)
        x->component->getViewSpan (r);
    const double v[4] = { r.x, r.y, r.width, r.height };
    return answerDoubles (ac, av, v, 4);
}

t_errorcode get_visiblecanvasrect (view* x, t_object*, long* ac, t_atom** av)
{
    t_rect r {};
    if (x->component != nullptr)
        x->component->getVisibleCanvasRect (r);
    const double v[4] = { r.x, r.y, r.width, r.height };
    return answerDoubles (ac, av, v, 4);
}

t_errorcode set_visiblecanvasrect (view* x, t_object*, long ac, t_atom* av)
{
    // The tests are written as ! (width > 0) so that a NaN fails them as well. isfinite then turns
    // away infinite values before they reach the zoom.
    t_rect r {};
    // a rectangle without area would ask for an infinite zoom
    if (! readRect (ac, av, r) || x->component == nullptr || ! (r.width > 0) || ! (r.height > 0)
        || ! std::isfinite (r.x) || ! std::isfinite (r.y) || ! std::isfinite (r.width) || ! std::isfinite (r.height))
        return fail();
    PatcherComponent* c = x->component;
    auto* vp = c->getViewport();
    t_rect s {};
    c->getViewSpan (s);
    const int t = vp->getScrollBarThickness();
    double W = vp->getWidth(), H = vp->getHeight();
    if (W <= 0 || H <= 0)
        return fail();
    // This is the zoom that would fit without scroll bars. It is kept to compare with the one
    // found after the bars have taken their room.
    const double z0 = juce::jmin (W / r.width, H / r.height);
    // Contents that reach past the wanted rectangle sideways bring up the horizontal bar, which
    // costs height. The vertical bar costs width in the same way.
    if (x->enablehscroll && (r.x > s.x || s.x + s.width > r.x + r.width))
        H -= t;
    if (x->enablevscroll && (r.y > s.y || s.y + s.height > r.y + r.height))
        W -= t;
    double z = juce::jmin (W / r.width, H / r.height);
    // Keeps the scroll bars alone from pushing the zoom below 1. A viewport of 405 by 405 with
    // bars 10 thick and a rectangle of 400 by 400 gives z0 = 1.0125 and z = 0.9875, so 1 is used.
    if (z < 1 && z0 > 1)
        z = 1;
    // A viewport thinner than its bars leaves zero or less, and the present zoom is then kept.
    if (z > 0)
        c->ZoomTo (z);
    // Scrolling comes after the zoom, so the rectangle's corner is placed at the new scale.
    c->scrollViewportTo (r.x, r.y, false);
    return QOR_ERR_NONE;
}

t_errorcode get_topview (view* x, t_object*, long* ac, t_atom** av)
{
    // The view itself is the answer when its surface has no patcher component above it with a
    // view.
    t_object* top = self (x);
    if (x->component != nullptr)
        if (auto* pc = x->component->getTopLevelPatcherComponent())
            if (pc->getView() != nullptr)
                top = pc->getView();
    return answerObject (ac, av, top);
}

t_errorcode get_viewownswindow (view* x, t_object*, long* ac, t_atom** av)
{
    // A borrowed window, or one of another class such as a holder inside a box, answers 0.
    return answerLong (ac, av, x->ownswind && x->wind != nullptr && object_classname (x->wind) == gensym ("jwind") ? 1 : 0);
}

t_errorcode set_scroll (view* x, t_object* attr, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_LONG)
        return fail();
    t_symbol* name = static_cast<t_symbol*> (object_method (attr, gensym ("getname")));
    const char on = atom_getlong (av) ? 1 : 0;
    // One setter serves four attribute names, and the attribute's own name tells which field is
    // meant. "hashorizscroll" and "hasvertscroll" are second names for the same two fields.
    if (name == gensym ("enablehscroll") || name == gensym ("hashorizscroll"))
        x->enablehscroll = on;
    else
        x->enablevscroll = on;
    if (x->component != nullptr)
        x->component->setScrollBarsEnabled (x->enablehscroll, x->enablevscroll);
    return QOR_ERR_NONE;
}

t_errorcode get_selected (view* x, t_object* attr, long* ac, t_atom** av)
{
    if (x->component == nullptr)
        return fail();
    t_symbol* name = static_cast<t_symbol*> (object_method (attr, gensym ("getname")));
    long n = 0;
    t_atom* list = nullptr;
    // "selectedlines" asks for the cords. "selectedboxes" and "fonttarget" both ask for the boxes.
    const long err = name == gensym ("selectedlines") ? x->component->getSelectedLines (&n, &list)
                                                    : x->component->getSelectedBoxes (&n, &list);
    if (err != 0)
        return fail();
    // With no box selected the font target is the patcher itself, so font changes still have an
    // object to go to.
    if (n == 0 && name == gensym ("fonttarget"))
    {
        if (list != nullptr)
            sysmem_freeptr (list);
        return answerObject (ac, av, x->patcher);
    }
    const t_errorcode e = answer (ac, av, n);
    if (e == QOR_ERR_NONE)
        for (long i = 0; i < n; ++i)
            (*av)[i] = list[i];
    // The surface's list was copied into the reply and is released here, also when the reply could
    // not be allocated.
    if (list != nullptr)
        sysmem_freeptr (list);
    return e;
}

// The attribute layer tells the view's clients of the change once, after the setter.
t_errorcode set_selectedboxes (view* x, t_object*, long ac, t_atom* av)
{
    if (x->component != nullptr)
        x->component->setSelectedBoxes (ac, av, false);
    return QOR_ERR_NONE;
}

t_errorcode set_selectedlines (view* x, t_object*, long ac, t_atom* av)
{
    if (x->component != nullptr)
        x->component->setSelectedLines (ac, av, false);
    return QOR_ERR_NONE;
}

// The owner's title, when it has a title value.
t_symbol* ownerTitle (view* x)
{
    // An owner that has a method called "title" is passed over. The symbol is read as an
    // attribute, and an empty one counts as no title.
    if (x->owner != nullptr && zgetfn (x->owner, gensym ("title")) == nullptr)
        if (t_symbol* t = object_attr_getsym (x->owner, gensym ("title")); t != nullptr && t != QOR_CSYM (empty))
            return t;
    return nullptr;
}

// The first title found wins: the owner's, then the one set on the view, then the patcher's window
// title, in brackets for some patchers.
t_errorcode get_title (view* x, t_object*, long* ac, t_atom** av)
{
    if (answer (ac, av, 1) != QOR_ERR_NONE)
        return fail();
    if (t_symbol* t = ownerTitle (x))
    {
        atom_setsym (*av, t);
        return QOR_ERR_NONE;
    }
    if (x->title != nullptr)
    {
        atom_setsym (*av, x->title);
        return QOR_ERR_NONE;
    }
    long explicitTitle = 0;
    t_symbol* wt = jpatcher_get_windowtitle (x->patcher, &explicitTitle);
    // A title stays without brackets when it was given explicitly, when the patcher sits in no
    // box, or when p_allowmod is set. Otherwise a patcher titled "voice" shows as "[voice]" and a
    // nameless one as "[sub patch]".
    const bool plain = explicitTitle || x->patcher->p_box == nullptr || x->patcher->p_allowmod;
    const char* text = (wt != nullptr && wt != QOR_CSYM (empty)) ? wt->s_name : nullptr;
    if (plain)
    {
        // A plain title that is empty stays empty in a locked view outside presentation. In
        // presentation it becomes "sub patch".
        atom_setsym (*av, text != nullptr || (x->locked && ! x->presentation) ? (wt ? wt : QOR_CSYM (empty)) : gensym ("sub patch"));
        return QOR_ERR_NONE;
    }
    std::string s = "[";
    s += text != nullptr ? text : "sub patch";
    s += "]";
    atom_setsym (*av, gensym (s.c_str()));
    return QOR_ERR_NONE;
}

// 1 when the title is not the patcher's own: the owner's, the view's, or a
// window title the patcher was given explicitly.
t_errorcode get_titleoverride (view* x, t_object*, long* ac, t_atom** av)
{
    long explicitTitle = 0;
    if (ownerTitle (x) == nullptr && x->title == nullptr)
        jpatcher_get_windowtitle (x->patcher, &explicitTitle);
    else
        explicitTitle = 1;
    return answerLong (ac, av, explicitTitle ? 1 : 0);
}

t_errorcode get_bgcolor (view* x, t_object*, long* ac, t_atom** av)
{
    const t_jrgba& c = x->patcher->p_bgcolor;
    const double v[4] = { c.red, c.green, c.blue, c.alpha };
    return answerDoubles (ac, av, v, 4);
}

t_errorcode set_bgcolor (view* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return fail();
    // The colour is kept by the patcher and not by the view, so setting it here changes it for the
    // patcher's other views too. patchernotify repaints on the "bgcolor" notice.
    return object_attr_setvalueof (x->patcher, gensym ("bgcolor"), ac, av);
}

t_errorcode set_grid (view* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return fail();
    const char on = atom_getlong (av) ? 1 : 0;
    // Setting the value it already has causes no repaint.
    if (on != x->grid)
    {
        x->grid = on;
        if (x->component != nullptr)
            x->component->repaintAll();
    }
    return QOR_ERR_NONE;
}

t_errorcode set_bar (char& field, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return fail();
    field = atom_getlong (av) ? 1 : 0;
    return QOR_ERR_NONE;
}

// A changed bar attribute shows or hides the bar in the frame.
t_errorcode set_framebar (view* x, char& field, const char* name, long ac, t_atom* av)
{
    // The old value is remembered so that the frame hears of real changes only. Since field refers
    // straight into the view, it holds the new value by the time the frame is called.
    const char before = field;
    const t_errorcode e = set_bar (field, ac, av);
    if (e == QOR_ERR_NONE && field != before)
        viewhook_frameviewattrchanged (x->frame, gensym (name), field);
    return e;
}

t_errorcode set_toolbarvisible (view* x, t_object*, long ac, t_atom* av)   { return set_framebar (x, x->toolbarvisible, "toolbarvisible", ac, av); }
t_errorcode set_statusbarvisible (view* x, t_object*, long ac, t_atom* av) { return set_framebar (x, x->statusbarvisible, "statusbarvisible", ac, av); }
t_errorcode set_bookmarksbarvisible (view* x, t_object*, long ac, t_atom* av) { return set_framebar (x, x->bookmarksbarvisible, "bookmarksbarvisible", ac, av); }

t_errorcode set_toolbarid (view* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_SYM)
        return fail();
    t_symbol* before = x->toolbarid;
    x->toolbarid = atom_getsym (av);
    if (x->toolbarid != before)
        viewhook_frameviewattrchanged (x->frame, gensym ("toolbarid"), 0);
    return QOR_ERR_NONE;
}

t_errorcode get_forwarded (view* x, t_object* attr, long* ac, t_atom** av)
{
    // One getter serves several names, so the attribute is asked for its own name. An owner that
    // has an attribute of that name answers first, and the patcher answers when the owner has none
    // or its getter fails.
    t_symbol* name = static_cast<t_symbol*> (object_method (attr, gensym ("getname")));
    if (x->owner != nullptr && object_attr_get (x->owner, name) != nullptr
        && object_attr_getvalueof (x->owner, name, ac, av) == QOR_ERR_NONE)
        return QOR_ERR_NONE;
    return object_attr_getvalueof (x->patcher, name, ac, av);
}

t_errorcode set_dirty (view* x, t_object*, long ac, t_atom* av)
{
    // Goes the same way as get_forwarded, so "dirty" is written to the object it is read from. The
    // patcher takes it when the owner cannot.
    if (x->owner != nullptr && object_attr_get (x->owner, gensym ("dirty")) != nullptr
        && object_attr_setvalueof (x->owner, gensym ("dirty"), ac, av) == QOR_ERR_NONE)
        return QOR_ERR_NONE;
    return object_attr_setvalueof (x->patcher, gensym ("dirty"), ac, av);
}

// ---------------------------------------------------------------------------
// Geometry messages

void screentocanvas (view* x, long sx, long sy, double* cx, double* cy)
{
    // Without a surface the outputs keep what the caller put in them, so they should be set
    // beforehand. Either output pointer may be null.
    if (x->component == nullptr)
        return;
    double a = 0, b = 0;
    x->component->screenToCanvas ((int) sx, (int) sy, a, b);
    if (cx != nullptr) *cx = a;
    if (cy != nullptr) *cy = b;
}

void canvastoscreen (view* x, double cx, double cy, long* sx, long* sy)
{
    if (x->component == nullptr)
        return;
    int a = 0, b = 0;
    // The surface works with int while the message hands out long, so the results go through
    // locals.
    x->component->canvasToScreen (cx, cy, a, b);
    if (sx != nullptr) *sx = a;
    if (sy != nullptr) *sy = b;
}

void scrollto (view* x, t_pt* pt, long animate)
{
    // A point with a NaN or infinite coordinate is ignored, so it cannot reach the viewport's
    // scroll position.
    if (x->component != nullptr && pt != nullptr && std::isfinite (pt->x) && std::isfinite (pt->y))
        x->component->scrollViewportTo (pt->x, pt->y, animate != 0);
}

void scrollviewtoshow (view* x, t_rect* r, long animate)
{
    if (x->component != nullptr && r != nullptr)
        x->component->scrollViewportToShow (*r, animate != 0);
}

void scrollselectedobjectsintoview (view* x, long animate)
{
    if (x->component != nullptr)
        x->component->scrollSelectedObjectsIntoView (animate != 0);
}

void getvisiblecanvasrect (view* x, t_rect* r)
{
    if (r == nullptr)
        return;
    *r = {};
    if (x->component != nullptr)
        x->component->getVisibleCanvasRect (*r);
}

void resizenotify (view* x)
{
    // Carries no value: clients told of "rect" read it again through get_rect.
    notifyAttr (x, "rect");
}

void visiblecanvasrectnotify (view* x)
{
    notifyAttr (x, "visiblecanvasrect");
}

// ---------------------------------------------------------------------------
// Components and holders

void out_component (view* x, void** out)
{
    // The pointer leaves as void*, so the receiver has to cast it back to PatcherComponent* first
    // and to a base class after that.
    if (out != nullptr)
        *out = x->component;
}

void getholder (view* x, t_object** out)
{
    if (out != nullptr)
        *out = x->wind;
}

void getcomponent (view* x, void** out)
{
    if (out == nullptr)
        return;
    // Gives the outermost component that stands for the view: the owner's when it can name one,
    // else the frame, else the bare surface.
    if (x->owner != nullptr && zgetfn (x->owner, gensym ("getcomponent")))
    {
        object_method (x->owner, gensym ("getcomponent"), out);
        return;
    }
    *out = x->frame != nullptr ? x->frame : (void*) x->component;
}

void getframecomponent (view* x, void** out)
{
    if (out != nullptr)
        *out = x->frame;
}

void boxcomponent (view* x, t_object* box, void** out)
{
    if (out != nullptr)
        *out = x->component != nullptr ? x->component->boxComponentFromBox (box) : nullptr;
}

void* getassoc (view* x)
{
    return x;
}

void* subpatcher (view* x, long index, void*)
{
    // A patcher view stands for one patcher, so a caller that counts upwards gets it at index 0
    // and null from index 1 on.
    return index == 0 ? x->patcher : nullptr;
}

void dragactive (view* x, long active)
{
    if (x->component != nullptr)
        x->component->setDragAndDropActive (active != 0);
}

void select (view* x)
{
    // The focus is asked for only while the surface is on screen.
    if (x->component != nullptr && x->component->isShowing())
        x->component->grabKeyboardFocus();
}

void getdevicescalefactor (view* x, double* out)
{
    if (out == nullptr)
        return;
    *out = 1.0;
    // A surface that is not in a native window has no peer, and the scale then stays 1.
    if (x->component != nullptr)
        if (auto* peer = x->component->getPeer())
            *out = peer->getPlatformScaleFactor();
}

t_object* getboxlayer (view* x, t_object* box, t_symbol* name)
{
    // Goes through boxComponentFromBox, where the three functions after it use findBoxComponent. A
    // caller that wants a layer to draw into needs the component, while one that invalidates or
    // removes can do without.
    BoxComponent* bc = x->component != nullptr ? x->component->boxComponentFromBox (box) : nullptr;
    return bc != nullptr ? bc->getLayer (name, true) : nullptr;
}

// A box waiting for its component has no layers yet: it answers as a
// component without that layer does, and no component is made for it.
long invalidateboxlayer (view* x, t_object* box, t_symbol* name)
{
    BoxComponent* bc = x->component != nullptr ? x->component->findBoxComponent (box) : nullptr;
    return bc != nullptr ? bc->invalidateLayer (name) : -1;
}

long removeboxlayer (view* x, t_object* box, t_symbol* name)
{
    BoxComponent* bc = x->component != nullptr ? x->component->findBoxComponent (box) : nullptr;
    return bc != nullptr ? bc->removeLayer (name) : -1;
}

long invalidateallboxlayers (view* x, t_object* box)
{
    BoxComponent* bc = x->component != nullptr ? x->component->findBoxComponent (box) : nullptr;
    // A waiting box has no layers to invalidate, so it counts as done (0). A box this view does
    // not know gives -1.
    if (bc == nullptr)
        return x->component != nullptr && x->component->isBoxComponentPending (box) ? 0 : -1;
    bc->invalidateAllLayers();
    return 0;
}

// ---------------------------------------------------------------------------
// Window side: messages passed on, the close protocol, activation

void window (view* x, t_symbol*, long ac, t_atom* av)
{
    if (x->wind == nullptr || ac < 1 || av == nullptr)
        return;
    // The earlier value is put back at the end, so a "window" message sent from inside another one
    // does not end the outer one's windowexec early.
    const char was = x->windowexec;
    if (x->visible && atom_gettype (av) == A_SYM && atom_getsym (av) == gensym ("exec"))
    {
        // Two effects of "exec" on a visible view are prepared here: windowexec keeps doinvisible
        // from sending "closebang", and skipactivenotice keeps the next change in activate from
        // reaching the "active" boxes.
        x->skipactivenotice = 1;
        x->windowexec = 1;
    }
    object_method_typed (x->wind, gensym ("window"), ac, av, nullptr);
    // The event context is tied to the window's peer. It is set again in case the message has
    // given the window a new one, and fullscreen does the same.
    if (x->windowexec)
        object_method (self (x), gensym ("seteventcontextparam"), x->wind);
    x->windowexec = was;
}

void passflag (view* x, const char* selector, t_object* o, long flag)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym (selector), o, (void*) (t_ptr_int) flag);
}

void fullscreen (view* x, t_object* o, long flag)
{
    passflag (x, "fullscreen", o, flag);
    if (x->wind != nullptr)
        object_method (self (x), gensym ("seteventcontextparam"), x->wind);
}

void topmost (view* x, t_object* o, long flag)        { passflag (x, "topmost", o, flag); }

void savewindow (view* x, void* record, t_symbol* name)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("savewindow"), record, name);
}

void moveifoffdisplay (view* x)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("moveifoffdisplay"));
}

void* getwind (view* x, t_object** out)
{
    // Falls back in steps: the object the window names, else the window object itself, else this
    // view when it has no window. The answer is both returned and stored, so callers can use
    // either.
    t_object* w = self (x);
    if (x->wind != nullptr)
    {
        t_object* got = nullptr;
        object_method (x->wind, gensym ("getwind"), &got);
        w = got != nullptr ? got : x->wind;
    }
    if (out != nullptr)
        *out = w;
    return w;
}

void* getsyswind (view* x)
{
    return x->wind != nullptr ? object_method (x->wind, gensym ("getsyswind")) : nullptr;
}

void* ownerdrawsresizer (view* x)
{
    return x->owner != nullptr ? object_method (x->owner, gensym ("drawsresizer")) : nullptr;
}

void extension (view* x, char* text, long length)
{
    object_method (x->patcher, gensym ("extension"), text, (void*) (t_ptr_int) length);
}

void seteventcontextparam (view*, t_object* o)
{
    // Does nothing for a window that cannot name its peer. The same holds while there is no peer
    // yet, which is why dovisible calls this again after the window has been shown.
    if (o == nullptr || zgetfn (o, gensym ("getcomponentpeer")) == nullptr)
        return;
    // the window answers through a pointer to its peer pointer
    juce::ComponentPeer* peer = nullptr;
    object_method (o, gensym ("getcomponentpeer"), &peer);
    if (peer != nullptr)
        viewtoolkit_set_eventcontext_object (peer, o);
}

void recreate (view* x, const char* selector)
{
    // The selector is tested box by box, and boxes without a method of that name are skipped.
    for (void* b : jpatcher_list_items (x->patcher->p_boxes))
        if (zgetfn (b, gensym (selector)))
            object_method (b, gensym (selector), x);
}

void recreate_vis (view* x)   { recreate (x, "recreate_vis"); }
void recreate_invis (view* x) { recreate (x, "recreate_invis"); }
void updatelookandfeel (view* x)
{
    if (x->owner != nullptr)
        object_method (x->owner, gensym ("updatelookandfeel"));
}

long okclose (view* x, char* text, short* answerOut)
{
    if (x->owner != nullptr && zgetfn (x->owner, gensym ("okclose")))
    {
        // A non-zero answer from the owner is final. With 0 the owner leaves the decision to the
        // count of window views below.
        short a = 0;
        object_method (x->owner, gensym ("okclose"), text, &a);
        if (a != 0)
        {
            if (answerOut != nullptr)
                *answerOut = a;
            return a;
        }
    }
    const long n = countWindowViews (x->patcher);
    // The stored answer and the returned number differ: one window view stores 0 and returns 1,
    // two store 3 and return 2.
    if (answerOut != nullptr)
        *answerOut = n < 2 ? 0 : 3;
    return n;
}

long forbidclose (view* x)
{
    // While a second view exists, closing this one does not end the patcher, so the patcher is
    // asked only about its last view.
    if (jpatcher_getnumviews (x->patcher) < 2 && zgetfn (x->patcher, gensym ("forbidclose")))
        return (long) (t_ptr_int) object_method (x->patcher, gensym ("forbidclose"));
    return 0;
}

void close (view* x)
{
    QOR_ASSERT_MAIN_THREAD();
    // Set before hiding, so the window and activate treat the view as going. doinvisible then does
    // its work here, and its later call from patcherview_free finds the view already hidden.
    x->freeing = 1;
    doinvisible (x);
    t_jpatcher* p = x->patcher;
    // Closing the last view frees the patcher when it stands alone, with neither a box nor an
    // associated object, or when p_allowmod is not set. Otherwise just the view goes and the
    // patcher lives on. x is gone after either branch.
    if (jpatcher_getnumviews (p) == 1 && ((p->p_box == nullptr && p->p_assoc == nullptr) || ! p->p_allowmod))
        object_free (p);   // frees the view through the patcher's "free" notice
    else
        object_free (x);
}

void hidewindow (view* x)
{
    if (! x->visible)
        return;
    // One of several views is freed. The last one is only hidden, so the patcher keeps a view that
    // can be shown again.
    if (jpatcher_getnumviews (x->patcher) > 1)
        object_free (x);
    else
        doinvisible (x);
}

// The view its window belongs to: the window object's "assoc" (its owner)
// when that is a view, else this view.
t_object* rootview (view* x)
{
    if (x->wind != nullptr && object_attr_get (x->wind, gensym ("assoc")) != nullptr)
        if (t_object* assoc = object_attr_getobj (x->wind, gensym ("assoc")); patcherview_cast (assoc) != nullptr)
            return assoc;
    return self (x);
}

void* wclose (view* x)
{
    // A view embedded in another view's window must not close that window, so only the view the
    // window belongs to passes "close" on.
    if (x->wind == nullptr || rootview (x) != self (x))
        return nullptr;
    return object_method (x->wind, gensym ("close"));
}

void activate (view* x, short state)
{
    QOR_ASSERT_MAIN_THREAD();
    const char want = state ? 1 : 0;
    // Returning when nothing changes also ends the exchange between two views of one window, where
    // one turns the other off.
    if (x->active == want)
        return;
    if (want && x->wind != nullptr)
    {
        t_object* target = object_attr_getobj (x->wind, gensym ("commandtarget"));
        // The view active until now is turned off before this one takes its place. The cast tests
        // the target first, because the window's command target can be an object of another kind.
        if (target != nullptr && target != self (x) && patcherview_cast (target) != nullptr)
            object_method (target, gensym ("activate"), (void*) 0);
        object_attr_setobj (x->wind, gensym ("commandtarget"), self (x));
    }
    x->active = want;
    if (x->component != nullptr)
        x->component->patcherviewnotify_activate (want);
    // Works once: the flag is cleared and only this change is kept from the boxes. The field and
    // the surface have already been updated.
    if (x->skipactivenotice)
    {
        x->skipactivenotice = 0;
        return;
    }
    if (x->freeing)
        return;
    // the class name is looked up once, not once per box
    t_symbol* const activeClass = QOR_SYM_ONCE ("active");
    for (void* b : jpatcher_list_items (x->patcher->p_boxes))
    {
        // A box can stand for another object, so the class is tested on the object it holds. Those
        // of class "active" get the int 1 or 0.
        t_object* o = jbox_get_object (static_cast<t_object*> (b));
        if (o != nullptr && object_classname (o) == activeClass)
            object_method (o, gensym ("int"), (void*) (t_ptr_int) want);
    }
}

void processactive (view* x, long flag)
{
    // A non-zero flag sends "vis" and zero sends "invis" to the temporary windows, with this view
    // as the argument.
    for (void* w : jpatcher_list_items (x->tempwindows))
        object_method (w, gensym (flag ? "vis" : "invis"), x);
}

void addtempwindow (view* x, t_object* w)
{
    if (w == nullptr)
        return;
    // The list is made when the first window is added. It holds its entries by reference, so
    // freeing the list in doinvisible or patcherview_free leaves the windows to their makers.
    if (x->tempwindows == nullptr)
    {
        x->tempwindows = linklist_new();
        if (x->tempwindows != nullptr)
            linklist_flags (x->tempwindows, OBJ_FLAG_REF);
    }
    if (x->tempwindows != nullptr)
        linklist_append (x->tempwindows, w);
}

void removetempwindow (view* x, t_object* w)
{
    if (x->tempwindows != nullptr && w != nullptr)
        linklist_chuckobject (x->tempwindows, w);
}

void currenttabpatcherview (view* x, t_object** out)
{
    if (out != nullptr)
        *out = self (x);
}

void rootpatcherview (view* x, t_object** out)
{
    if (out != nullptr)
        *out = rootview (x);
}

// ---------------------------------------------------------------------------
// Documents: a view has none of its own. Its owner saves and names the file
// types when it can; otherwise the patcher's kind answers, and "saveto"
// reports that nothing was written (a patcher is not saved from its view).

bool ownerHas (view* x, const char* selector)
{
    return x != nullptr && x->owner != nullptr && zgetfn (x->owner, gensym (selector)) != nullptr;
}

// Messages answer through a pointer-sized result, so error codes and flags travel as pointers and
// have to be read back as integers.
void* asResult (t_ptr_int v)
{
    return reinterpret_cast<void*> (v);
}

void* saveto (view* x, const char* name, t_ptr_int path, t_ptr_int type)
{
    if (ownerHas (x, "saveto"))
        return object_method (x->owner, gensym ("saveto"), name, asResult (path), asResult (type));
    return asResult (QOR_ERR_GENERIC);
}

void* rawsave (view* x, long* handled)
{
    // Without an owner that can save, handled is left untouched and an error is returned. With one
    // it is set to 1 before the call, and since the owner gets the same pointer it can still
    // change it.
    if (handled == nullptr || ! ownerHas (x, "rawsave"))
        return asResult (QOR_ERR_GENERIC);
    *handled = 1;
    return object_method (x->owner, gensym ("rawsave"), handled);
}

void* gettypelist (view* x, long* count, t_fourcc** types)
{
    if (count == nullptr || types == nullptr)
        return asResult (QOR_ERR_GENERIC);
    // When the owner answers, its count and array are passed through as they are. Otherwise the
    // reply is an array of one type, allocated here and handed over to the caller, as the view
    // keeps no pointer to it.
    if (ownerHas (x, "gettypelist"))
        return object_method (x->owner, gensym ("gettypelist"), count, types);
    *count = 0;
    *types = reinterpret_cast<t_fourcc*> (sysmem_newptr (sizeof (t_fourcc)));
    // The count was zeroed before the allocation, so on failure the caller finds an empty list.
    if (*types == nullptr)
        return asResult (QOR_ERR_OUT_OF_MEM);
    **types = jpatcher_filetype (x->patcher);
    *count = 1;
    return asResult (QOR_ERR_NONE);
}

void* getdeftype (view* x, t_fourcc* type)
{
    if (type == nullptr)
        return asResult (QOR_ERR_GENERIC);
    if (ownerHas (x, "getdeftype"))
        return object_method (x->owner, gensym ("getdeftype"), type);
    *type = jpatcher_filetype (x->patcher);
    return asResult (QOR_ERR_NONE);
}

// The default suffix, written into the caller's buffer of MAX_FILENAME_CHARS.
void* getdefext (view* x, char* ext)
{
    if (ext == nullptr)
        return asResult (QOR_ERR_GENERIC);
    if (ownerHas (x, "getdefext"))
        return object_method (x->owner, gensym ("getdefext"), ext);
    const char* file = x->patcher->p_filename != nullptr ? x->patcher->p_filename->s_name : "";
    const size_t n = std::strlen (file);
    const char* suffix = ".qorpat";
    t_symbol* first = nullptr;
    // The length test keeps file + n - 5 inside the string: "osc.help" has 8 characters and is
    // compared from index 3. A help file is settled here, before the suffix registered for the
    // patcher's file type is looked up. ".qorpat" remains when neither applies.
    if (n >= 5 && std::strcmp (file + n - 5, ".help") == 0)
        suffix = ".qorhelp";
    else if (fileformat_typetofirstsuffix (jpatcher_filetype (x->patcher), &first); first != nullptr && first->s_name[0])
        suffix = first->s_name;
    // snprintf writes at most MAX_FILENAME_CHARS bytes including the ending zero, so the caller's
    // buffer must be at least that long.
    std::snprintf (ext, MAX_FILENAME_CHARS, "%s", suffix);
    return asResult (QOR_ERR_NONE);
}

// 1 when the patcher was opened for modification from a folder of the search
// path: closing its window then frees it even while it is retained.
void* refcountoverride (view* x)
{
    return asResult (x != nullptr && x->patcher->p_allowmod && x->patcher->p_vol < 0 ? 1 : 0);
}

void patchercontentcomponent (view* x, void** out)
{
    if (out != nullptr)
        *out = x->component != nullptr ? static_cast<void*> (x->component->getContentComponent()) : nullptr;
}

// The native window: the window object's when it answers one, else the peer's.
void nativewindow (view* x, void** out)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    // The window object is asked only when it has the message. A null answer from it leads on to
    // the peer.
    if (x->wind != nullptr && zgetfn (x->wind, gensym ("getsyswind")))
        *out = object_method (x->wind, gensym ("getsyswind"));
    if (*out == nullptr && x->component != nullptr)
        if (juce::ComponentPeer* peer = x->component->getPeer())
            *out = peer->getNativeHandle();
}

void getcontainedcomponent (view* x, t_object* box, void** out)
{
    if (out == nullptr)
        return;
    BoxComponent* bc = x->component != nullptr ? x->component->boxComponentFromBox (box) : nullptr;
    *out = bc != nullptr ? bc->getContainedComponent() : nullptr;
}

void vis (view* x)          { dovisible (x, true); }
// Differs from "vis" in the front flag alone: the window is shown without being asked for a focus
// component.
void makevisible (view* x)  { dovisible (x, false); }
void invis (view* x)        { doinvisible (x); }
// Answers messages such as "saveboxprototype" and "atbclick" in defineMessages. A sender that
// looks for the method finds one, and sending it has no effect.
void nothing (view*) {}

void getimage (view* x, juce::Image* out)
{
    // The snapshot is assigned to *out, so the caller must pass a juce::Image that is already
    // constructed. Without a surface it keeps its earlier content.
    if (out != nullptr && x->component != nullptr)
        *out = x->component->createPatcherSnapshot (nullptr);
}

// ---------------------------------------------------------------------------
// Class definition

void addAttr (t_class* c, const char* name, const char* type, long offset, getfn get = nullptr, setfn set = nullptr,
              long flags = 0)
{
    class_addattr (c, attr_offset_new (name, gensym (type), flags, qor::as_method (get), qor::as_method (set), offset));
}

void addArray (t_class* c, const char* name, long offset, getfn get, setfn set, long flags = 0)
{
    class_addattr (c, attr_offset_array_new (name, gensym ("float64"), 4, flags, qor::as_method (get), qor::as_method (set), 0, offset));
}

void defineAttributes (t_class* c)
{
    // Refuses changes from code and from the user, for values that are computed or fixed when the
    // view is made.
    constexpr long kRead = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    // Stands in for a field offset where an attribute has no field in the view. Such attributes
    // must have a getter, and either a setter or kRead; otherwise the attribute layer would read
    // or write at the start of the object.
    const long o = 0;
    addAttr (c, "visible", "char", offsetof (view, visible), nullptr, set_visible);
    addAttr (c, "locked", "char", offsetof (view, locked), nullptr, set_locked);
    addAttr (c, "unlockedinteraction", "char", offsetof (view, unlockedinteraction));
    addAttr (c, "presentation", "char", offsetof (view, presentation), nullptr, set_presentation);
    addAttr (c, "zoomfactor", "float64", o, get_zoomfactor, set_zoomfactor);
    addAttr (c, "nextview", "object", o, get_nextview, nullptr, kRead);
    addArray (c, "rect", o, get_rect, set_rect);
    addArray (c, "windowrect", o, patcherview_getwindowrect, patcherview_setwindowrect);
    addArray (c, "viewspan", o, get_viewspan, nullptr, kRead);
    // Has neither getter nor setter, so the four numbers are read and written straight in the
    // view's field.
    class_addattr (c, attr_offset_array_new ("minimumviewspan", gensym ("float64"), 4, 0, nullptr, nullptr, 0,
                                             offsetof (view, minimumviewspan)));
    addArray (c, "visiblecanvasrect", o, get_visiblecanvasrect, set_visiblecanvasrect);
    addAttr (c, "patcher", "object", offsetof (view, patcher), nullptr, nullptr, kRead);
    addAttr (c, "topview", "object", o, get_topview, nullptr, kRead);
    addAttr (c, "viewownswindow", "object", o, get_viewownswindow, nullptr, kRead);
    addAttr (c, "owner", "object", offsetof (view, owner));
    addAttr (c, "listwindow", "char", offsetof (view, listwindow));
    addAttr (c, "enablehscroll", "char", offsetof (view, enablehscroll), nullptr, set_scroll);
    addAttr (c, "enablevscroll", "char", offsetof (view, enablevscroll), nullptr, set_scroll);
    // The second name shares the field and the setter of "enablehscroll", so the two cannot
    // differ. The vertical pair is built the same way.
    addAttr (c, "hashorizscroll", "char", offsetof (view, enablehscroll), nullptr, set_scroll);
    addAttr (c, "hasvertscroll", "char", offsetof (view, enablevscroll), nullptr, set_scroll);
    addAttr (c, "selectedboxes", "object", o, get_selected, set_selectedboxes);
    addAttr (c, "fonttarget", "object", o, get_selected, nullptr, kRead);
    addAttr (c, "selectedlines", "object", o, get_selected, set_selectedlines);
    addAttr (c, "dirty", "char", o, get_forwarded, set_dirty);
    // Setting it stores the symbol in the view's title field, but reading goes through get_title,
    // where an owner's title comes first.
    addAttr (c, "title", "symbol", offsetof (view, title), get_title, nullptr);
    addAttr (c, "titleoverride", "char", o, get_titleoverride, nullptr, kRead);
    for (const char* name : { "name", "filepath", "savefilepath", "filename" })
        addAttr (c, name, "symbol", o, get_forwarded, nullptr, kRead);
    addArray (c, "bgcolor", o, get_bgcolor, set_bgcolor);
    addAttr (c, "active", "char", offsetof (view, active));
    addAttr (c, "showcpuusage", "char", offsetof (view, showcpuusage));
    addAttr (c, "grid", "char", offsetof (view, grid), nullptr, set_grid);
    addAttr (c, "gridsnap", "char", offsetof (view, gridsnap));
    addAttr (c, "snaptoobjects", "char", offsetof (view, snaptoobjects));
    addAttr (c, "toolbarid", "symbol", offsetof (view, toolbarid), nullptr, set_toolbarid);
    addAttr (c, "bookmarksbarvisible", "char", offsetof (view, bookmarksbarvisible), nullptr, set_bookmarksbarvisible);
    addAttr (c, "statusbarvisible", "char", offsetof (view, statusbarvisible), nullptr, set_statusbarvisible);
    addAttr (c, "toolbarvisible", "char", offsetof (view, toolbarvisible), nullptr, set_toolbarvisible);
    addAttr (c, "keydelegate", "object", offsetof (view, keydelegate));
    addAttr (c, "explorertarget", "object", offsetof (view, explorertarget), nullptr, set_explorertarget);
    addAttr (c, "findmaster", "object", offsetof (view, findmaster));
    addAttr (c, "drawercontroller", "object", offsetof (view, drawercontroller));
}

void defineMessages (t_class* c)
{
    // Messages marked A_CANT are called through object_method with plain C arguments that are not
    // checked, so a function's parameters must match what its senders pass. The four marked
    // A_GIMME receive a symbol, a count and atoms.
    qor::add_messages (c, {
        { "okclose", qor::as_method (okclose), { A_CANT } },
        { "forbidclose", qor::as_method (forbidclose), { A_CANT } },
        { "close", qor::as_method (close), { A_CANT } },
        { "hidewindow", qor::as_method (hidewindow), { A_CANT } },
        { "wclose", qor::as_method (wclose), { A_CANT } },
        { "activate", qor::as_method (activate), { A_CANT } },
        { "vis", qor::as_method (vis), { A_CANT } },
        { "makevisible", qor::as_method (makevisible), { A_CANT } },
        { "makefrontmost", qor::as_method (vis), { A_CANT } },
        { "invis", qor::as_method (invis), { A_CANT } },
        { "moveifoffdisplay", qor::as_method (moveifoffdisplay), { A_CANT } },
        { "notify", qor::as_method (notify), { A_CANT } },
        { "screentocanvas", qor::as_method (screentocanvas), { A_CANT } },
        { "canvastoscreen", qor::as_method (canvastoscreen), { A_CANT } },
        { "scrollto", qor::as_method (scrollto), { A_CANT } },
        { "scrollviewtoshow", qor::as_method (scrollviewtoshow), { A_CANT } },
        { "scrollselectedobjectsintoview", qor::as_method (scrollselectedobjectsintoview), { A_CANT } },
        { "resizenotify", qor::as_method (resizenotify), { A_CANT } },
        { "visiblecanvasrectnotify", qor::as_method (visiblecanvasrectnotify), { A_CANT } },
        { "getvisiblecanvasrect", qor::as_method (getvisiblecanvasrect), { A_CANT } },
        { "patchercomponent", qor::as_method (out_component), { A_CANT } },
        { "getholder", qor::as_method (getholder), { A_CANT } },
        { "getcomponent", qor::as_method (getcomponent), { A_CANT } },
        { "getframecomponent", qor::as_method (getframecomponent), { A_CANT } },
        { "boxcomponent", qor::as_method (boxcomponent), { A_CANT } },
        { "getassoc", qor::as_method (getassoc), { A_CANT } },
        { "subpatcher", qor::as_method (subpatcher), { A_CANT } },
        { "dragactive", qor::as_method (dragactive), { A_CANT } },
        { "select", qor::as_method (select), { A_CANT } },
        { "getdevicescalefactor", qor::as_method (getdevicescalefactor), { A_CANT } },
        { "getboxlayer", qor::as_method (getboxlayer), { A_CANT } },
        { "invalidateboxlayer", qor::as_method (invalidateboxlayer), { A_CANT } },
        { "removeboxlayer", qor::as_method (removeboxlayer), { A_CANT } },
        { "invalidateallboxlayers", qor::as_method (invalidateallboxlayers), { A_CANT } },
        { "fullscreen", qor::as_method (fullscreen), { A_CANT } },
        { "topmost", qor::as_method (topmost), { A_CANT } },
        { "savewindow", qor::as_method (savewindow), { A_CANT } },
        { "getwind", qor::as_method (getwind), { A_CANT } },
        { "getsyswind", qor::as_method (getsyswind), { A_CANT } },
        { "ownerdrawsresizer", qor::as_method (ownerdrawsresizer), { A_CANT } },
        { "extension", qor::as_method (extension), { A_CANT } },
        { "seteventcontextparam", qor::as_method (seteventcontextparam), { A_CANT } },
        { "recreate_vis", qor::as_method (recreate_vis), { A_CANT } },
        { "recreate_invis", qor::as_method (recreate_invis), { A_CANT } },
        { "updatelookandfeel", qor::as_method (updatelookandfeel), { A_CANT } },
        { "processactive", qor::as_method (processactive), { A_CANT } },
        { "addtempwindow", qor::as_method (addtempwindow), { A_CANT } },
        { "removetempwindow", qor::as_method (removetempwindow), { A_CANT } },
        { "currenttabpatcherview", qor::as_method (currenttabpatcherview), { A_CANT } },
        { "rootpatcherview", qor::as_method (rootpatcherview), { A_CANT } },
        { "getimage", qor::as_method (getimage), { A_CANT } },
        { "saveboxprototype", qor::as_method (nothing), { A_CANT } },
        { "listprototypes", qor::as_method (nothing), { A_CANT } },
        { "listboxprototype", qor::as_method (nothing), { A_CANT } },
        { "applyboxprototype", qor::as_method (nothing), { A_CANT } },
        { "listboxcontextitems", qor::as_method (nothing), { A_CANT } },
        { "boxcontextitems", qor::as_method (nothing), { A_CANT } },
        { "saveto", qor::as_method (saveto), { A_CANT } },
        { "atbclick", qor::as_method (nothing), { A_CANT } },
        { "setcontainedcomponent", qor::as_method (patcherview_setcontainedcomponent), { A_CANT } },
        { "getcontainedcomponent", qor::as_method (getcontainedcomponent), { A_CANT } },
        { "gettypelist", qor::as_method (gettypelist), { A_CANT } },
        { "getdefext", qor::as_method (getdefext), { A_CANT } },
        { "getdeftype", qor::as_method (getdeftype), { A_CANT } },
        { "refcountoverride", qor::as_method (refcountoverride), { A_CANT } },
        { "rawsave", qor::as_method (rawsave), { A_CANT } },
        { "patchercontentcomponent", qor::as_method (patchercontentcomponent), { A_CANT } },
        { "nativewindow", qor::as_method (nativewindow), { A_CANT } },
        { "boxnotify", qor::as_method (boxnotify), { A_GIMME } },
        { "linenotify", qor::as_method (linenotify), { A_GIMME } },
        { "patchernotify", qor::as_method (patchernotify), { A_GIMME } },
        { "window", qor::as_method (window), { A_GIMME } },
    });
    patcherview_input_addmethods (c);
    patcherview_addadornmentmethods (c);
    patcherview_addexportmethods (c);   // image messages (patcherview_export.cpp)
    patcherview_adddrawermethods (c);   // the side drawer and the palette (patcherview_drawer.cpp)
}

}  // namespace

t_patcherview* patcherview_cast (void* x)
{
    // The kind is told by the class name, so x must be null or point to a live object. Before the
    // class exists the answer is null for all pointers.
    if (x == nullptr || s_patcherview_class == nullptr || object_classname (x) != QOR_SYM_ONCE ("patcherview"))
        return nullptr;
    return static_cast<t_patcherview*> (x);
}

PatcherComponent* patcherview_get_component (t_object* v)
{
    auto* x = patcherview_cast (v);
    // Null covers both an object that is not a view and a view whose surface is already deleted,
    // so callers need a single test.
    return x != nullptr ? x->component : nullptr;
}

QOR_BEGIN_C

void patcherview_addcommands (t_class* c);

void patcherview_initclass (void)
{
    QOR_ASSERT_MAIN_THREAD();
    // A second call returns here. The pointer is set after the class has been registered, so it
    // does not stand for a half-built class.
    if (s_patcherview_class != nullptr)
        return;
    patcherview_initjuce();
    boxlayer_initclass();
    // what boxes and cords paint with: cord paths and the measured text field
    jpatchline_draw_init();
    textfield_initclass();
    t_class* c = class_new ("patcherview", qor::as_method (patcherview_new), qor::as_method (patcherview_free), sizeof (view), nullptr,
                            A_GIMME, 0);
    class_obexoffset_set (c, offsetof (view, obex));
    defineAttributes (c);
    defineMessages (c);
    patcherview_editbox_addmethods (c);
    patcherview_addcommands (c);   // commands, menus and find (patcherview_commands.cpp)
    PatcherComponent::definePreferences();   // and "objectpalette_rect"
    class_register (gensym ("nobox"), c);
    s_patcherview_class = c;
}

t_jgraphics* patcherview_get_jgraphics (t_object* v)
{
    auto* x = patcherview_cast (v);
    // Holds the context set by patcherview_set_jgraphics. A box's paint method fetches it from
    // here and, like juibogus_paint, has to cope with null.
    return x != nullptr ? x->jgraphics : nullptr;
}

t_errorcode patcherview_set_jgraphics (t_object* v, t_jgraphics* g)
{
    auto* x = patcherview_cast (v);
    if (x == nullptr)
        return QOR_ERR_GENERIC;
    x->jgraphics = g;
    return QOR_ERR_NONE;
}

char patcherview_isvisible (t_object* v)
{
    auto* x = patcherview_cast (v);
    return x != nullptr ? x->visible : 0;
}

t_jpatcher* patcherview_get_patcher (t_object* v)
{
    auto* x = patcherview_cast (v);
    return x != nullptr ? x->patcher : nullptr;
}

char patcherview_get_locked (t_object* v)
{
    auto* x = patcherview_cast (v);
    // Something that is not a view counts as locked, where the similar questions about visibility
    // and presentation answer 0.
    return x != nullptr ? x->locked : 1;
}

char patcherview_get_presentation (t_object* v)
{
    auto* x = patcherview_cast (v);
    return x != nullptr ? x->presentation : 0;
}

double patcherview_get_zoomfactor (t_object* v)
{
    auto* x = patcherview_cast (v);
    return x != nullptr && x->component != nullptr ? x->component->getZoomFactor() : 1.0;
}

t_errorcode patcherview_set_zoomfactor (t_object* v, double z)
{
    auto* x = patcherview_cast (v);
    if (x == nullptr || x->component == nullptr)
        return QOR_ERR_GENERIC;
    return x->component->ZoomTo (z) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_object* patcherview_get_nextview (t_object* v)
{
    auto* x = patcherview_cast (v);
    if (x == nullptr)
        return nullptr;
    const auto views = jpatcher_list_items (x->patcher->p_views);
    // Written as i + 1 < size so that an empty list does not wrap around below zero. The last
    // view, or one that is not in the list, gives null.
    for (size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i] == v)
            return static_cast<t_object*> (views[i + 1]);
    return nullptr;
}

t_object* patcherview_findpatcherview (int x, int y)
{
    auto& desktop = juce::Desktop::getInstance();
    // Counts down because the Desktop keeps the frontmost window last, so the window on top is
    // tried first.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* top = desktop.getComponent (i);
        if (top == nullptr || ! top->isVisible())
            continue;
        const auto local = top->getLocalPoint (nullptr, juce::Point<int> (x, y));
        if (! top->getLocalBounds().contains (local))
            continue;
        // Starts at the deepest component under the point and climbs, so a view embedded in a box
        // wins over the view around it. A window without a patcher at that point does not end the
        // search, and the windows behind it are tried next.
        for (auto* c = top->getComponentAt (local); c != nullptr; c = c->getParentComponent())
            if (auto* pc = dynamic_cast<PatcherComponent*> (c))
                return pc->getView();
    }
    return nullptr;
}

long patcherview_instancecount (void)
{
    return s_instances;
}

QOR_END_C
