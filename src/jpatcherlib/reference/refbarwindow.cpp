// jpatcherlib/reference/refbarwindow.cpp: see the header. The window's boxes
// are made by name from box text; the class-information lookups answer null
// in this runtime, so showing a class records its name and leaves the view as
// it was, while the operators view (categories from a dictionary bound to the
// namespace symbol) works fully.
#include "jpatcherlib/reference/refbarwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/app/qorobject.h"
#include "core/object/cpp_members.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/refpage.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

t_class* s_refbarwindow_class = nullptr;

// Asks whether an object has a method before it is called, since windows, owner views and comment
// boxes may not all answer the same messages.
bool refbarwindow_answers(t_object* o, const char* message)
{
    return o && zgetfn(o, gensym(message)) != nullptr;
}

// The font name for box text, quoted.
std::string refbarwindow_font()
{
    t_symbol* f = preferences_getsym("system_fontname");
    // The quotes keep a font name with spaces, such as "Times New Roman", together as one value in
    // the box text. An unset or empty preference gives Arial.
    return std::string("\"") + (f && f->s_name[0] ? f->s_name : "Arial") + "\"";
}

// Never gives null: without an owner, a patcher or a namespace the answer is "box", so callers can
// compare the result directly.
t_symbol* refbarwindow_namespaceof(t_object* owner)
{
    t_object* p = owner ? object_attr_getobj(owner, gensym("patcher")) : nullptr;
    t_symbol* ns = p ? object_attr_getsym(p, gensym("classnamespace")) : nullptr;
    return ns && ns->s_name[0] ? ns : gensym("box");
}

void refbarwindow_setmarkup(t_object* box, const char* text)
{
    if (!box)
        return;
    // `prepend2` adds to what is there, so the old text is cleared first; otherwise each page
    // would pile up on the one before.
    object_attr_setsym(box, gensym("text"), gensym(""));
    object_method(box, gensym("prepend2"), text);
}

// Teaches a markup box a tag such as `<o>`. The first word of the format, as in "object %s", is
// the word that the link handlers test in their first atom, so the two must change together.
void refbarwindow_defineelement(t_object* box, const char* name, const char* format, long a, long b, long c, long d)
{
    t_atom av[6];
    atom_setsym(av, gensym(name));
    atom_setsym(av + 1, gensym(format));
    atom_setlong(av + 2, a);
    atom_setlong(av + 3, b);
    atom_setlong(av + 4, c);
    atom_setlong(av + 5, d);
    typedmess(box, gensym("define_element"), 6, av);
}

// Makes this window the receiver of the box's links. The message has to be one of the method names
// registered in `refbarwindow_initclass`.
void refbarwindow_listen(t_refbarwindow* x, t_object* box, const char* message)
{
    object_attr_setobj(box, gensym("listener"), &x->ob);
    object_attr_setsym(box, gensym("listenermessage"), gensym(message));
}

void refbarwindow_setrect(t_object* box, double l, double t, double w, double h)
{
    if (!box)
        return;
    // A narrow window can give negative sizes, which become 0: at width 3 the name box would be 2
    // * 3 / 3 - 3 = -1 wide.
    t_rect r {l, t, std::max(0.0, w), std::max(0.0, h)};
    jbox_set_patching_rect(box, &r);
}

// Takes the window's field by reference and clears it before deleting, so anything that runs
// during the deletion already finds the window without that box.
void refbarwindow_deletebox(t_refbarwindow* x, t_object*& box)
{
    if (!box)
        return;
    t_object* b = box;
    box = nullptr;
    jpatcher_deleteobj(reinterpret_cast<t_jpatcher*>(x->patcher), reinterpret_cast<t_jbox*>(b));
}

// --- boxes ---------------------------------------------------------------------------------

void refbarwindow_makenamebox(t_refbarwindow* x)
{
    // Makes the box once and keeps it for later pages; only its text changes then. At the default
    // width of 250 it is 2 * 250 / 3 - 3 = 163.67 wide, leaving the right third to the search box.
    if (x->namebox || !x->patcher)
        return;
    const double w = x->viewrect[2];
    x->namebox = newobject_sprintf(x->patcher,
                                   "@qorclass markup @fontsize 20 @fontname %s @patching_rect %.2f %.2f %.2f %.2f "
                                   "@border 2 @noviewport 1 @linkcolor 0 0 0 1",
                                   refbarwindow_font().c_str(), 3.0, 0.0, 2 * w / 3 - 3, 24.0);
    if (!x->namebox)
        return;
    refbarwindow_defineelement(x->namebox, "o", "object %s", 1, 0, 0, 0);
    refbarwindow_listen(x, x->namebox, "linkshowdescription");
}

void refbarwindow_setdigest(t_refbarwindow* x, const char* text)
{
    // The digest line is made when first needed and reused afterwards. If it cannot be made, the
    // text is dropped.
    if (!x->digestbox && x->patcher)
        x->digestbox = newobject_sprintf(x->patcher,
                                         "@qorclass comment @fontsize 11 @fontname %s @patching_rect %.2f %.2f %.2f %.2f",
                                         refbarwindow_font().c_str(), 0.0, 26.0, x->viewrect[2], 24.0);
    if (!x->digestbox)
        return;
    if (refbarwindow_answers(x->digestbox, "set")) {
        t_atom a;
        atom_setsym(&a, gensym(text));
        typedmess(x->digestbox, gensym("set"), 1, &a);
    } else {
        // the comment box of this runtime takes its text through its text field
        jbox_settext(reinterpret_cast<t_jbox*>(x->digestbox), text);
    }
}

void refbarwindow_makerefbar(t_refbarwindow* x, t_symbol* name, t_symbol* ns)
{
    // Each page gets a fresh list box. The window detaches from the old one first, so its deletion
    // sends no notice back here.
    if (x->refbar) {
        object_detach_byptr(x, x->refbar);
        refbarwindow_deletebox(x, x->refbar);
    }
    if (!x->patcher)
        return;
    std::string quoted = std::string("\"") + (name ? name->s_name : "") + "\"";
    // The list starts below the 52 units of name and digest and leaves 120 for the details. In the
    // default 250 by 600 view it is 600 - 52 - 120 = 428 high, until `refbarwindow_layout` sets
    // the real size.
    x->refbar = newobject_sprintf(x->patcher,
                                  "@qorclass refbar @objectname %s @classnamespace %s @patching_rect %.2f %.2f %.2f %.2f",
                                  quoted.c_str(), ns && ns->s_name[0] ? ns->s_name : "box", 0.0, 52.0,
                                  x->viewrect[2], std::max(0.0, x->viewrect[3] - 52.0 - 120.0));
    // Attaching is what brings the box's `selecteditem` changes to `refbarwindow_notify`; without
    // it a selected row would not reach the details pane.
    if (x->refbar)
        object_attach_byptr_register(x, x->refbar, gensym("box"));
}

void refbarwindow_makesearch(t_refbarwindow* x)
{
    // The search box survives a change of page, unlike the list box. Its text arrives as a
    // "searchtext" notice and is passed on to whichever list box is current.
    if (x->searchbox || !x->patcher)
        return;
    const double w = x->viewrect[2];
    x->searchbox = newobject_sprintf(x->patcher,
                                     "@qorclass searchentry @emptytext \"filter\" @patching_rect %.6f %.6f %.6f %.6f "
                                     "@fontname %s @fontsize 11.6 @output_on_keypress 1 @repetitious 1 @deboss 1 "
                                     "@indent 3",
                                     2 * w / 3, 1.0, w / 3, 22.0, refbarwindow_font().c_str());
    if (x->searchbox)
        object_attach_byptr_register(x, x->searchbox, gensym("box"));
}

void refbarwindow_makeoperatorslink(t_refbarwindow* x)
{
    // The operators view deletes this link, so it may have to be made again when a class page
    // follows.
    if (x->operatorslink || !x->patcher)
        return;
    const double w = x->viewrect[2];
    x->operatorslink = newobject_sprintf(x->patcher,
                                         "@qorclass markup @fontsize 12.5 @fontname %s @patching_rect %.2f %.2f %.2f "
                                         "%.2f @border 2 @noviewport 1 @linkcolor 0 0 0 1",
                                         refbarwindow_font().c_str(), 2 * w / 3, 25.0, w / 3, 22.0);
    if (!x->operatorslink)
        return;
    refbarwindow_defineelement(x->operatorslink, "m", "operators", 1, 0, 1, 0);
    refbarwindow_listen(x, x->operatorslink, "linkshowoperators");
    refbarwindow_setmarkup(x->operatorslink, "<m>operators</m> ");
}

void refbarwindow_makedetails(t_refbarwindow* x)
{
    if (x->detailsbox || !x->patcher)
        return;
    x->detailsbox = newobject_sprintf(x->patcher,
                                      "@qorclass markup @fontsize 12.5 @border 8 @fontname %s @patching_rect %.2f %.2f "
                                      "%.2f %.2f @bgcolor 0.87 0.894 0.917 1.",
                                      refbarwindow_font().c_str(), 0.0, x->viewrect[3] - 117, x->viewrect[2], 119.0);
    if (!x->detailsbox)
        return;
    refbarwindow_listen(x, x->detailsbox, "linkaction");
    // The tags used by the details text are defined once, when the box is made. `<o>` makes the
    // item heading a link, and its "object" action arrives in `refbarwindow_linkaction`.
    refbarwindow_defineelement(x->detailsbox, "o", "object %s", 1, 0, 0, 1);
    refbarwindow_defineelement(x->detailsbox, "m", "message %s", 0, 0, 1, 0);
}

// --- layout ---------------------------------------------------------------------------------

void refbarwindow_layout(t_refbarwindow* x)
{
    // Places all boxes for the view's present size. It does nothing without a view, and boxes not
    // yet made are skipped by `refbarwindow_setrect`, so it can be called after any change.
    if (!x->view)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    // Only a full rectangle replaces the stored one. If the view gives fewer than four values, the
    // last known size is used.
    if (object_attr_getvalueof(x->view, gensym("rect"), &ac, &av) == QOR_ERR_NONE && ac >= 4)
        for (int i = 0; i < 4; ++i)
            x->viewrect[i] = atom_getfloat(av + i);
    sysmem_freeptr(av);
    const double W = x->viewrect[2], H = x->viewrect[3];
    refbarwindow_setrect(x->namebox, 3, 0, 2 * W / 3 - 3, 24);
    double top = 26, height = 24;
    if (x->digestbox) {
        refbarwindow_setrect(x->digestbox, 0, 26, W, 24);
        t_rect r {};
        // The rectangle is read back after it is set, so the list starts below the height the
        // digest box really has, not the one asked for.
        jbox_get_patching_rect(x->digestbox, &r);
        top = r.y;
        height = r.height;
    }
    // With a digest box at 26 that is 24 high, in a 250 by 600 view, the list starts at 52 and is
    // 600 - 50 - 120 = 430 high. With the details hidden it gets 550.
    refbarwindow_setrect(x->refbar, 0, top + height + 2, W, H - (top + height) - (x->showdetails ? 120 : 0));
    refbarwindow_setrect(x->searchbox, 2 * W / 3, 1, W / 3, 22);
    // The link is moved in by half of what the right third has beyond 60 units: at width 250 the
    // third is 83.33, so the shift is 11.67 and the left edge 178.33. In a narrow view the shift
    // is 0.
    refbarwindow_setrect(x->operatorslink, 2 * W / 3 + std::max(0.0, (W / 3 - 60) / 2), 25, W / 3, 22);
    for (t_object* b : {x->detailsframe, x->detailsbox})
        if (b)
            jbox_set_hidden(b, x->showdetails ? 0 : 1);
    if (x->showdetails) {
        refbarwindow_setrect(x->detailsframe, 0, H - 118, W + 1, 120);
        refbarwindow_setrect(x->detailsbox, 0, H - 117, W, 119);
    }
}

// --- details pane ---------------------------------------------------------------------------

void refbarwindow_settext(t_refbarwindow* x, const char* text)
{
    // Clears the details with an empty "set" and then adds the new text, so an empty text leaves a
    // blank pane.
    if (!x->detailsbox)
        return;
    typedmess(x->detailsbox, gensym("set"), 0, nullptr);
    object_method(x->detailsbox, gensym("prepend2"), text);
}

// A dictionary's description, with the item name as a heading (a link or bold).
void refbarwindow_setdetails(t_refbarwindow* x, t_dictionary* d, t_symbol* item, bool link)
{
    if (!x->detailsbox) {
        object_post(&x->ob, "missing details in setdetails");
        return;
    }
    std::string text;
    t_symbol* s = nullptr;
    // Takes the first usable text in the order XML description, plain description, digest. An XML
    // description that is only an empty element, with or without a trailing space, is passed over
    // so that the next source gets its turn.
    if (d && dictionary_getsym(d, gensym("description_xml"), &s) == QOR_ERR_NONE && s &&
        std::strcmp(s->s_name, "<description></description>") != 0 &&
        std::strcmp(s->s_name, "<description></description> ") != 0)
        text = s->s_name;
    else if (d && dictionary_getsym(d, gensym("description"), &s) == QOR_ERR_NONE && s)
        text = s->s_name;
    else if (d && dictionary_getsym(d, gensym("digest"), &s) == QOR_ERR_NONE && s)
        text = s->s_name;
    if (item) {
        // The name is escaped so that characters such as "<" in it are not read as tags. If the
        // box gives no escaped text, the plain name is used.
        auto* esc = static_cast<const char*>(object_method(x->detailsbox, gensym("escapedtext"), item->s_name));
        std::string name = esc ? esc : item->s_name;
        // For the item "gain" the heading is `<o>gain</o><br />` as a link or `<b>gain</b><br />`
        // otherwise, followed by the text found above.
        text = (link ? "<o>" + name + "</o><br />" : "<b>" + name + "</b><br />") + text;
    }
    refbarwindow_settext(x, text.c_str());
}

// --- showing --------------------------------------------------------------------------------

void refbarwindow_record(t_refbarwindow* x)
{
    // Records the page being left, so it has to run before the caller changes `objectname`,
    // `classinfo` or `classnamespace`. A class counts only if its information was found; otherwise
    // the entry is "operators", or nothing at all in the namespace "box".
    t_symbol* entry = x->objectname && x->classinfo ? x->objectname : nullptr;
    if (!entry) {
        if (!x->classnamespace || x->classnamespace == gensym("box"))
            return;
        entry = gensym("operators");
    }
    // The newest entry is at the front of both lists. While going back, the page left belongs to
    // the forward list, and the back list must not grow.
    if (x->goingback) {
        x->forward->insert(x->forward->begin(), entry);
        return;
    }
    x->back->insert(x->back->begin(), entry);
    // Opening a page by any other way than a history step makes the old forward entries
    // meaningless. A forward step keeps the rest of them.
    if (!x->goingforward)
        x->forward->clear();
}

void refbarwindow_operators(t_refbarwindow* x, long flag)
{
    if (!x->ownerpatcherview)
        return;
    t_symbol* ns = refbarwindow_namespaceof(x->ownerpatcherview);
    // The namespace is stored before the early returns below, so the command states and later
    // lookups use it even if no operators view can be shown.
    x->classnamespace = ns;
    if (ns == gensym("box"))
        return;
    // The categories are expected as a dictionary bound to the namespace symbol. The class is
    // checked because the symbol could be bound to some other object.
    auto* d = static_cast<t_object*>(ns->s_thing);
    if (!d || object_classname(d) != gensym("dictionary"))
        return;
    refbarwindow_makenamebox(x);
    refbarwindow_setmarkup(x->namebox, "operators");
    refbarwindow_setdigest(x, "operator list");
    refbarwindow_makerefbar(x, gensym(""), ns);
    if (x->refbar)
        object_method(x->refbar, gensym("dictionary_categories"), d);
    refbarwindow_makesearch(x);
    // The link leads to the view now being shown, so it is removed here; `refbarwindow_showclass`
    // makes it again.
    refbarwindow_deletebox(x, x->operatorslink);
    refbarwindow_makedetails(x);
    refbarwindow_settext(x, "");
    // New rows are unmarked and would not show, and the empty filter marks them all. During
    // construction the flag is 0, since no view exists yet and `refbar_newpatcherview` marks the
    // rows when one is added.
    if (flag && x->refbar)
        object_method(x->refbar, gensym("perform_filter_contains"), gensym(""));
}

// The operators view from a link, a history step or an empty selection.
void refbarwindow_showoperators(t_refbarwindow* x)
{
    // Recording comes first because it reads the two fields cleared next. Clearing `objectname`
    // also lets the same class be shown again later, which would otherwise be skipped as already
    // current.
    refbarwindow_record(x);
    x->objectname = nullptr;
    x->classinfo = nullptr;
    refbarwindow_operators(x, 1);
}

void refbarwindow_showclass(t_refbarwindow* x, t_symbol* name)
{
    // Asking for the class already named does nothing, so repeated selection notices neither
    // rebuild the boxes nor add history entries.
    if (!name || name == x->objectname)
        return;
    refbarwindow_record(x);
    t_symbol* help = object_refpage_objname2objname(name);
    x->objectname = help ? help : name;
    x->classnamespace = refbarwindow_namespaceof(x->ownerpatcherview);
    // The information is looked up under the mapped name first and then, if that gives nothing,
    // under the name as it was asked for.
    x->classinfo = object_refpage_get_class_info_fromclassname_ex(x->classnamespace, x->objectname);
    if (!x->classinfo)
        x->classinfo = object_refpage_get_class_info_fromclassname_ex(x->classnamespace, name);
    // From here on the boxes change. Stopping now keeps the old page on screen, though
    // `objectname` and `classnamespace` already hold the new values.
    if (!x->classinfo)
        return;
    refbarwindow_makenamebox(x);
    std::string title = x->objectname->s_name;
    // The title sits inside a tag, so its special characters are escaped first; the plain name
    // serves if the box returns nothing.
    if (x->namebox)
        if (auto* esc = static_cast<const char*>(object_method(x->namebox, gensym("escapedtext"), title.c_str())))
            title = esc;
    refbarwindow_setmarkup(x->namebox, ("<o>" + title + "</o> ").c_str());
    t_symbol* digest = nullptr;
    dictionary_getsym(x->classinfo, gensym("digest"), &digest);
    refbarwindow_setdigest(x, digest ? digest->s_name : "");
    refbarwindow_makerefbar(x, x->objectname, x->classnamespace);
    refbarwindow_makesearch(x);
    if (x->classnamespace != gensym("box"))
        refbarwindow_makeoperatorslink(x);
    refbarwindow_makedetails(x);
    // No item is given, so the pane shows the class description without a heading; the name is
    // already at the top.
    refbarwindow_setdetails(x, x->classinfo, nullptr, false);
}

void refbarwindow_step(t_refbarwindow* x, bool back)
{
    // Example: showing C with a back list of B, A. A step back takes B out, leaving A; showing B
    // then records C in the forward list, so a step forward returns to C.
    std::vector<t_symbol*>* from = back ? x->back : x->forward;
    if (from->empty())
        return;
    t_symbol* entry = from->front();
    // The entry is removed before the page is shown, because showing a page changes the history
    // lists through `refbarwindow_record`. The direction flag must be set by then and is cleared
    // at the end.
    from->erase(from->begin());
    (back ? x->goingback : x->goingforward) = 1;
    if (entry == gensym("operators"))
        refbarwindow_showoperators(x);
    else
        refbarwindow_showclass(x, entry);
    refbarwindow_layout(x);
    (back ? x->goingback : x->goingforward) = 0;
}

void refbarwindow_checkselection(t_refbarwindow* x)
{
    if (!x->view || !x->followed)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x->followed, gensym("selectedboxes"), &ac, &av);
    // No selection leads to the operators view, if the namespace has one; a single box leads to
    // its class. With several boxes selected the page stays as it is.
    if (ac == 0) {
        if (refbarwindow_namespaceof(x->ownerpatcherview) != gensym("box")) {
            refbarwindow_showoperators(x);
            refbarwindow_layout(x);
        }
    } else if (ac == 1 && atom_gettype(av) == A_OBJ) {
        t_object* box = static_cast<t_object*>(atom_getobj(av));
        t_object* o = box ? jbox_get_object(box) : nullptr;
        t_symbol* name = o ? object_classname(o) : nullptr;
        t_symbol* better = nullptr;
        // For a subpatcher the class name says little, so the patcher itself is asked for a help
        // name. The buffer starts empty and its last byte is set to zero, so it reads as a proper
        // string whatever was written.
        if (o && name == gensym("jpatcher")) {
            char buf[512] = "";
            object_method(o, gensym("helpname"), buf);
            buf[511] = 0;
            better = gensym(buf);
        } else if (box) {
            better = object_attr_getsym(box, gensym("description"));
        }
        // The more specific name is used only if there is one; an empty answer leaves the class
        // name in place.
        if (better && better->s_name[0] && better != name)
            name = better;
        if (name) {
            refbarwindow_showclass(x, name);
            refbarwindow_layout(x);
        }
    }
    sysmem_freeptr(av);
}

void refbarwindow_follow(t_refbarwindow* x, t_object* view)
{
    // Only one view is followed at a time, so the window lets go of the old one before attaching
    // to the new. A null view just ends the following.
    if (x->followed)
        object_detach_byptr(x, x->followed);
    x->followed = view;
    if (view) {
        object_attach_byptr_register(x, view, gensym("nobox"));
        // The view may already have a selection, and no change notice would come for it, so it is
        // read at once.
        refbarwindow_checkselection(x);
    }
}

void refbarwindow_activated(t_refbarwindow* x, t_object* window)
{
    // Only the window that holds the owner view matters; the activation of other windows is
    // ignored.
    if (!window || !x->ownerpatcherview || window != x->holder)
        return;
    auto* assoc = refbarwindow_answers(window, "getassoc")
                      ? static_cast<t_object*>(object_method(window, gensym("getassoc")))
                      : nullptr;
    // If the window's associated view is this documentation view itself, the followed patcher
    // stays as it was, so using the documentation does not change its subject.
    if (assoc && assoc == x->view)
        return;
    t_object* current = nullptr;
    // The holder can have several tabs, so the owner is asked which view is in front. A view
    // already followed is left alone.
    if (refbarwindow_answers(x->ownerpatcherview, "currenttabpatcherview"))
        object_method(x->ownerpatcherview, gensym("currenttabpatcherview"), &current);
    if (!current || current == x->followed)
        return;
    refbarwindow_follow(x, current);
}

// --- messages -------------------------------------------------------------------------------

t_object* refbarwindow_makepatcherview(t_refbarwindow* x, long flag)
{
    if (x->view) {
        // The window detaches and clears the field before freeing the old view, so no "free"
        // notice for it arrives while the new one is being made.
        object_detach_byptr(x, x->view);
        t_object* old = x->view;
        x->view = nullptr;
        object_free(old);
    }
    if (!x->patcher)
        return nullptr;
    t_atom a[2];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, gensym(""));
    // The flag decides whether the empty symbol is passed as a second argument; without it the
    // view gets only the patcher.
    x->view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), flag ? 2 : 1, a));
    if (x->view) {
        // Attached so that a change of the view's "rect" triggers `refbarwindow_layout`.
        object_attach_byptr_register(x, x->view, gensym("nobox"));
        object_attr_setobj(x->view, gensym("owner"), &x->ob);
    }
    return x->view;
}

void refbarwindow_showdoc(t_refbarwindow* x, t_atom_long ac, t_atom* av)
{
    t_symbol* type = nullptr;
    t_symbol* name = nullptr;
    // The arguments are read as key and value pairs in any order, and a last key without a value
    // is ignored. For example, "type tutorial name intro" leads to the file "intro.qortut.xml".
    for (t_atom_long i = 0; i + 1 < ac; i += 2) {
        t_symbol* key = atom_getsym(av + i);
        if (key == gensym("type"))
            type = atom_getsym(av + i + 1);
        else if (key == gensym("name"))
            name = atom_getsym(av + i + 1);
    }
    if (!type || !name || !type->s_name[0] || !name->s_name[0])
        return;
    char file[MAX_PATH_CHARS] = "";
    std::snprintf(file, 512, "%s", name->s_name);
    const char* suffix = type == gensym("tutorial") ? ".qortut.xml" : type == gensym("vignette") ? ".qorvig.xml" : "";
    // The limit is the space left in the buffer less one byte for the terminator. A type other
    // than tutorial or vignette adds no ending, so the name is then looked up as given.
    std::strncat(file, suffix, sizeof file - std::strlen(file) - 1);
    short path = 0;
    t_fourcc kind = 0;
    // Zero means found. The search also fills in `path`, which the conversion to a full path
    // needs.
    if (locatefile_extended(file, &path, &kind, nullptr, 0) != 0)
        return;
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, file, full) != 0)
        return;
    t_object* q = x && x->qorlink ? x->qorlink : qor_object();   // no window: called as the class's
    if (!q)
        return;
    t_atom a;
    atom_setsym(&a, gensym(full));
    object_method_typed(q, gensym("showdoc"), 1, &a, nullptr);
}

void refbarwindow_linkaction(t_refbarwindow* x, t_atom_long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return;
    t_symbol* first = atom_getsym(av);
    if (first == gensym("object") && ac >= 2) {
        refbarwindow_showclass(x, atom_getsym(av + 1));
        refbarwindow_layout(x);
    } else if (first == gensym("link")) {
        // The word "link" is dropped, so that the rest begins with the first key of the pairs
        // `refbarwindow_showdoc` expects.
        refbarwindow_showdoc(x, ac - 1, av + 1);
    }
}

void refbarwindow_linkshowdescription(t_refbarwindow* x, t_atom_long ac, t_atom* av)
{
    // Puts the class description back after a selected row has replaced it in the details pane.
    if (ac >= 1 && av && atom_getsym(av) == gensym("object") && x->detailsbox && x->classinfo)
        refbarwindow_setdetails(x, x->classinfo, nullptr, false);
}

void refbarwindow_linkshowoperators(t_refbarwindow* x, t_atom_long ac, t_atom* av)
{
    if (ac >= 1 && av && atom_getsym(av) == gensym("operators")) {
        refbarwindow_showoperators(x);
        refbarwindow_layout(x);
    }
}

t_atom_long refbarwindow_updatecommand(t_refbarwindow* x, t_symbol* command, t_atom_long* result)
{
    if (result)
        *result = 1;
    // The answer comes from the enabling functions registered with the commands, such as
    // `refbarwindow_en_back`.
    return object_commandenabled(x, command);
}

void refbarwindow_selecteditem(t_refbarwindow* x)
{
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x->refbar, gensym("selecteditem"), &ac, &av);
    t_symbol* section = ac >= 1 ? atom_getsym(av) : nullptr;
    t_symbol* row = ac >= 2 ? atom_getsym(av + 1) : nullptr;
    // The two symbols stay valid after the atom array is freed, because the array only refers to
    // them.
    sysmem_freeptr(av);
    // An empty row name means the selection was cleared, and the details then stay as they are.
    if (!section || !row || !row->s_name[0])
        return;
    if (x->classinfo) {
        t_dictionary* sub = nullptr;
        dictionary_getdictionary(x->classinfo, section, reinterpret_cast<t_object**>(&sub));
        // A see-also row names something else than a part of this class, so its text is looked up
        // as a class of its own. If that succeeds, the heading is a link to that class; if not,
        // the pane tells how to open the document.
        if (section == gensym("seealsos")) {
            t_symbol* ns = object_attr_getsym(x->refbar, gensym("classnamespace"));
            t_dictionary* info = sub && dictionary_hasentry(sub, row)
                                     ? object_refpage_get_class_info_fromclassname_ex(ns ? ns : gensym("box"), row)
                                     : nullptr;
            if (info) {
                refbarwindow_setdetails(x, info, row, true);
            } else {
                std::string text = "<b>" + std::string(row->s_name) + "</b><br />Double-click to view the document";
                refbarwindow_settext(x, text.c_str());
            }
        } else {
            t_dictionary* item = nullptr;
            if (sub)
                dictionary_getdictionary(sub, row, reinterpret_cast<t_object**>(&item));
            // `item` is still null if the section or the row is not in the dictionary; the pane
            // then shows just the heading.
            refbarwindow_setdetails(x, item, row, false);
        }
    } else if (x->classnamespace && x->classnamespace != gensym("box")) {
        // In the operators view there is no current class, and the row name is itself the class to
        // look up.
        if (t_dictionary* info = object_refpage_get_class_info_fromclassname_ex(x->classnamespace, row))
            refbarwindow_setdetails(x, info, row, false);
    }
}

t_errorcode refbarwindow_notify(t_refbarwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    auto* o = static_cast<t_object*>(sender);
    // The attribute name exists only for "attr_modified"; for other messages `attr` is null and
    // the attribute tests below fail.
    t_symbol* attr = msg == gensym("attr_modified") && data
                         ? static_cast<t_symbol*>(object_method(data, gensym("getname")))
                         : nullptr;
    if (msg == gensym("free")) {
        // The patcher is going away and takes its view and boxes with it. The window drops every
        // attachment and pointer and then frees itself, since it has nothing left to show.
        if (o && o == x->patcher) {
            object_detach_byptr(x, o);
            if (x->view)
                object_detach_byptr(x, x->view);
            if (x->searchbox)
                object_detach_byptr(x, x->searchbox);
            if (x->refbar)
                object_detach_byptr(x, x->refbar);
            // The field must be null before the window frees itself, or `refbarwindow_free` would
            // free the patcher a second time.
            x->patcher = nullptr;
            x->view = nullptr;
            x->refbar = x->searchbox = x->namebox = x->digestbox = nullptr;
            x->operatorslink = x->detailsbox = x->detailsframe = nullptr;
            // If the window is already being freed, it must not be freed again from here.
            if (!x->freeing)
                object_free(x);
        } else if (o && o == x->followed) {
            object_detach_byptr(x, o);
            x->followed = nullptr;
        } else if (o && o == x->view) {
            x->view = nullptr;
        } else if (o && o == x->refbar) {
            x->refbar = nullptr;
        } else if (o && o == x->searchbox) {
            x->searchbox = nullptr;
        }
        return QOR_ERR_NONE;
    }
    if (o && o == x->qorlink && attr == gensym("activewindow")) {
        refbarwindow_activated(x, object_attr_getobj(o, gensym("activewindow")));
    } else if (o && o == x->followed && x->followed) {
        if (msg == gensym("startdrag")) {
            // During a drag the selection can change many times. Checks stop until "enddrag",
            // which makes a single one for the final selection.
            x->suspended = 1;
        } else if (msg == gensym("enddrag")) {
            x->suspended = 0;
            refbarwindow_checkselection(x);
        } else if (attr == gensym("selectedboxes") && !x->suspended) {
            refbarwindow_checkselection(x);
        }
    } else if (o && o == x->view && attr == gensym("rect")) {
        refbarwindow_layout(x);
    } else if (o && o == x->refbar && attr == gensym("selecteditem")) {
        refbarwindow_selecteditem(x);
    } else if (o && o == x->searchbox && msg == gensym("searchtext")) {
        // the search box hands its text as a symbol
        auto* text = static_cast<t_symbol*>(data);
        // The search box works through the contains filter, so digests are searched as well as
        // names. No text counts as an empty one and shows every row.
        if (x->refbar)
            object_method(x->refbar, gensym("perform_filter_contains"), text ? text : gensym(""));
    }
    return QOR_ERR_NONE;
}

// --- commands -------------------------------------------------------------------------------

long refbarwindow_en_name(t_refbarwindow* x, t_symbol*)
{
    // The help and reference commands share this test: there must be a list box, and the namespace
    // must be "box".
    return x->refbar && x->classnamespace == gensym("box");
}

long refbarwindow_en_back(t_refbarwindow* x, t_symbol*)
{
    return !x->back->empty();
}

long refbarwindow_en_fwd(t_refbarwindow* x, t_symbol*)
{
    return !x->forward->empty();
}

// Help files and reference pages are not carried by this runtime: with a name
// set, there is nothing further to open.
t_errorcode refbarwindow_cmd_name(t_refbarwindow*, t_symbol*, long, t_atom*, t_atom*)
{
    return QOR_ERR_NONE;
}

t_errorcode refbarwindow_cmd_back(t_refbarwindow* x, t_symbol*, long, t_atom*, t_atom*)
{
    refbarwindow_step(x, true);
    return QOR_ERR_NONE;
}

t_errorcode refbarwindow_cmd_fwd(t_refbarwindow* x, t_symbol*, long, t_atom*, t_atom*)
{
    refbarwindow_step(x, false);
    return QOR_ERR_NONE;
}

// --- life -----------------------------------------------------------------------------------

void* refbarwindow_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_refbarwindow*>(object_alloc(s_refbarwindow_class));
    if (!x)
        return nullptr;
    t_symbol* name = ac >= 1 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
    // The owner view is the third argument; the second is not read. Anything but an object there
    // means no owner.
    t_object* owner = ac >= 3 && atom_gettype(av + 2) == A_OBJ ? static_cast<t_object*>(atom_getobj(av + 2)) : nullptr;
    t_object* q = qor_object();
    // The active window is read before this window makes its patcher and view, so the first call
    // of `refbarwindow_activated` works with the state found at the start.
    t_object* active = q ? object_attr_getobj(q, gensym("activewindow")) : nullptr;
    x->showdetails = 1;
    // The history lists are made before the first failure exit, because freeing the object runs
    // `refbarwindow_free`, which releases them.
    qor::members_new(x->back, x->forward);
    // The boxes are made before there is a view to measure, so they start from this size, the same
    // as the patcher's default rectangle. `refbarwindow_layout` corrects them afterwards.
    x->viewrect[0] = 600;
    x->viewrect[1] = 100;
    x->viewrect[2] = 250;
    x->viewrect[3] = 600;
    x->classnamespace = gensym("box");
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title Documentation @bgcolor %.6f %.6f %.6f "
                                         "%.6f @presentation 0 @toolbarid refbarwindow",
                                         600.0, 100.0, 250.0, 600.0, 0.9, 0.9, 0.9, 1.0);
    if (d) {
        t_atom a;
        atom_setobj(&a, d);
        x->patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        object_free(d);
    }
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    object_attr_setlong(x->patcher, gensym("locked"), 1);
    object_attr_setlong(x->patcher, gensym("enablehscroll"), 0);
    object_attr_setlong(x->patcher, gensym("enablevscroll"), 0);
    // Closing the patcher then reaches `refbarwindow_notify`, which frees this window along with
    // it.
    object_attach_byptr_register(x, x->patcher, gensym("nobox"));
    x->ownerpatcherview = owner;
    if (name->s_name[0])
        refbarwindow_showclass(x, name);
    else if (owner)
        refbarwindow_operators(x, 0);
    // The view is always a bare one: with an owner it goes into the owner's
    // drawer, and a framed window made only to be replaced would flash up.
    refbarwindow_makepatcherview(x, 1);
    // Without an owner the patcher is asked to show itself; with one, the finished view is handed
    // to the owner.
    if (!owner) {
        object_method(x->patcher, gensym("vis"));
    } else {
        x->classnamespace = refbarwindow_namespaceof(owner);
        // The holder is stored for `refbarwindow_activated`, which answers only to that window. If
        // the owner cannot name one, the field keeps its value and the check there decides.
        if (refbarwindow_answers(owner, "getholder"))
            object_method(owner, gensym("getholder"), &x->holder);
        if (refbarwindow_answers(owner, "setdocwindowview"))
            object_method(owner, gensym("setdocwindowview"), x->view);
    }
    refbarwindow_layout(x);
    if (q) {
        x->qorlink = q;
        object_attach_byptr_register(x, q, gensym("nobox"));
        // Attaching only reports later changes of the active window, so the one active now is
        // handled by hand. This also starts the following of the front view.
        refbarwindow_activated(x, active);
    }
    return x;
}

void refbarwindow_free(t_refbarwindow* x)
{
    // Set first, so that a "free" notice from the patcher during this function does not free the
    // window again.
    x->freeing = 1;
    if (x->qorlink)
        object_detach_byptr(x, x->qorlink);
    if (x->followed)
        object_detach_byptr(x, x->followed);
    if (x->patcher) {
        t_object* p = x->patcher;
        // The window detaches from the patcher, the view and the boxes before freeing the patcher,
        // so their destruction sends nothing back to a half-freed window.
        object_detach_byptr(x, p);
        if (x->view)
            object_detach_byptr(x, x->view);
        if (x->refbar)
            object_detach_byptr(x, x->refbar);
        if (x->searchbox)
            object_detach_byptr(x, x->searchbox);
        x->patcher = nullptr;
        x->view = nullptr;
        object_free(p);
    }
    // The history lists go last, after everything that could still lead to code using them has
    // been detached.
    qor::members_free(x->back, x->forward);
}

} // namespace

QOR_BEGIN_C

void refbarwindow_initclass(void)
{
    if (s_refbarwindow_class)
        return;
    t_class* c = class_new("refbarwindow", as_method(refbarwindow_new), as_method(refbarwindow_free),
                           sizeof(t_refbarwindow), nullptr, A_GIMME, 0);
    struct Msg {
        const char* name;
        method fn;
    };
    // The names of the three link methods have to match the strings given to
    // `refbarwindow_listen`, and "notify" is what receives the notices of all attached objects.
    for (const Msg& m : {Msg {"makepatcherview", as_method(refbarwindow_makepatcherview)},
                         Msg {"linkaction", as_method(refbarwindow_linkaction)},
                         Msg {"linkshowdescription", as_method(refbarwindow_linkshowdescription)},
                         Msg {"linkshowoperators", as_method(refbarwindow_linkshowoperators)},
                         Msg {"showdoc", as_method(refbarwindow_showdoc)},
                         Msg {"updatecommand", as_method(refbarwindow_updatecommand)},
                         Msg {"notify", as_method(refbarwindow_notify)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_addattr(c, attr_offset_new("view", gensym("object"), 0, nullptr, nullptr, offsetof(t_refbarwindow, view)));
    class_addattr(c, attr_offset_new("showdetails", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_refbarwindow, showdetails)));
    class_addattr(c, attr_offset_new("ownerpatcherview", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_refbarwindow, ownerpatcherview)));
    // The help and reference commands share one action and one enabling test; the back and forward
    // commands are enabled while their history list has entries.
    class_addcommand(c, as_method(refbarwindow_cmd_name), as_method(refbarwindow_en_name), nullptr, "refbar_help");
    class_addcommand(c, as_method(refbarwindow_cmd_name), as_method(refbarwindow_en_name), nullptr, "refbar_ref");
    class_addcommand(c, as_method(refbarwindow_cmd_back), as_method(refbarwindow_en_back), nullptr, "refbar_back");
    class_addcommand(c, as_method(refbarwindow_cmd_fwd), as_method(refbarwindow_en_fwd), nullptr, "refbar_fwd");
    class_register(gensym("nobox"), c);
    s_refbarwindow_class = c;
}

QOR_END_C
