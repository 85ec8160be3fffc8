// The Object Explorer's controller: building its patcher and boxes, layout,
// filtering through its list, the tag, category and query menus, details
// text, and its commands. Main thread only.
//
// The icon grid is used when its box class exists; otherwise the Explorer
// shows the category list (a saved icon-grid mode then opens as the list).
#include "jpatcherlib/browser/explorer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/object/debug_check.h"
#include "core/app/qorobject.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/explorer_filter.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/browser/querykind.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "qor/qor.h"
#include "qor/qor_builtins.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_preferences.h"
#include "qor/qor_menus.h"
#include "qor/qor_refpage.h"
#include "qor/qor_sched.h"

using qor::as_method;

namespace {


// Runs the Object Explorer, in a window or a sidebar, as an object that builds a locked patcher,
// fills it with boxes and listens to them. explorer_show makes the patcher, the boxes, the view
// and the content list in that order, then filters. From there explorer_notify drives it: tag
// clicks, search text and the query menu change the filter or the query kind, and refilter passes
// both to the content box and updates the count. A new selection there fills the details box.
// Settings that outlast one Explorer sit in mod(), which the preferences read and write.
const char* const k_tagLabels[EXPLORER_NUMTAGS] = {"All", "UI Objects", "Qor", "Kux", "Zobrin", "Patchers"};
const char* const k_arrow = "\xE2\x96\xBC";   // the menu arrow

// Settings shared by all Explorers. explorer_new copies the view mode and icon sizes from here, so
// a later Explorer starts where the last change left them. rect holds x, y, width and height;
// kinds is the list of query kinds, built when the first Explorer is made.
struct Module {
    double rect[4] = {100, 100, 450, 450};
    long viewmode = 1;
    long iconwidth = 56, iconheight = 56;
    long hideaftercreate = 1, movebelowtarget = 1, listexamples = 0, createobjectbox = 0;
    t_linklist* kinds = nullptr;
};

Module& mod()
{
    // Made on first use and not deleted, so code that runs late at exit still finds it.
    static auto* m = new Module;
    return *m;
}

// The box pointers are borrowed: the patcher owns its boxes, and forgetPatcher must clear each
// pointer when the patcher goes. ob has to stay first, because the menu callbacks cast its address
// back to t_explorer.
struct t_explorer {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* categorylabel;
    t_object* countlabel;
    t_object* showlabel;
    t_object* categorybutton;
    t_object* filterfield;
    t_object* content;
    t_object* details;
    t_object* ownerview;
    t_object* filterdivider;
    t_object* tagdivider;
    t_object* detailsdivider;
    long viewmode;
    long iconwidth, iconheight;
    long contentwidth, contentheight;
    char detailsshown;
    // Set once the current details box has been told where to send its link clicks; buildBoxes
    // clears it for a new box.
    char detailsconfigured;
    t_object* tags[EXPLORER_NUMTAGS];
    t_explorerfilter filter;   // tag states, search text, list-examples
    t_object* querykind;
    t_symbol* querylabel;
    // Armed by a press on the query tag and disarmed by its release, so the delayed queryMenu can
    // tell a held button from a plain click.
    char querymenuopen, querymenuarmed;
    char categorymenuopen;
    t_object* target;      // the view a new object goes into ("settarget"), attached
    t_pt targetpoint;
    char insidebar;        // shown in a window's drawer, not in a window of its own
};

t_class* s_explorer_class = nullptr;

std::string fontName()
{
    // An unset or empty preference falls back to Arial.
    t_symbol* f = preferences_getsym ("system_fontname");
    return f != nullptr && f->s_name[0] ? f->s_name : "Arial";
}

// Boxes of a class the program lacks would be made as placeholders: only
// classes that exist are made.
bool classExists (const char* name) { return class_findbyname (gensym ("box"), gensym (name)) != nullptr; }

// Keeps a font name or label with spaces together as one value in the attribute text handed to
// newobject_sprintf. Quote marks inside the text are not escaped, so it must hold none.
std::string quoted (const std::string& s) { return "\"" + s + "\""; }

float textWidth (const char* text, bool bold)
{
    // 11.6 is the font size that buildBoxes gives the labels and tags; change both together or the
    // measured widths no longer fit.
    juce::Font f (fontName(), 11.6f, bold ? juce::Font::bold : juce::Font::plain);
    return f.getStringWidthFloat (juce::String::fromUTF8 (text));
}

void place (t_object* box, double x, double y, double w, double h)
{
    // Boxes that could not be made stay null, and skipping them here spares layout a test for each
    // one.
    if (box == nullptr)
        return;
    t_rect r { x, y, w, h };
    jbox_set_patching_rect (box, &r);
}

void setHidden (t_object* box, long hidden)
{
    if (box != nullptr)
        object_attr_setlong (box, gensym ("hidden"), hidden);
}

std::string tagText (t_explorer* x, long i)
{
    // The query tag shows the chosen kind's label followed by the arrow, or its fixed label while
    // no kind has one. layout, buildBoxes and chooseQueryKind all take the text from here, so the
    // measured text is the shown text.
    if (i != EXPLORER_QUERYTAG)
        return k_tagLabels[i];
    const char* label = x->querylabel != nullptr ? x->querylabel->s_name : k_tagLabels[i];
    return std::string (label) + " " + k_arrow;
}

// ---- layout ----------------------------------------------------------------------------------------

// A comment box keeps this much of its width for the margins around its
// text; labels get it on top of their text's width so it is never cut.
constexpr double k_labelMargins = 8;

// Places every box from the top down for the view's current size. r is the extra height of wrapped
// tag rows and moves everything below: with one wrap r is 24, so the tag divider lies at 48 and
// the content starts at 72 instead of 48.
void layout (t_explorer* x)
{
    if (x->view == nullptr)
        return;
    PatcherComponent* pc = patcherview_get_component (x->view);
    const double W = pc != nullptr ? pc->getWidth() : 0, H = pc != nullptr ? pc->getHeight() : 0;
    const double showW = textWidth ("Show", true) + 10 + k_labelMargins;
    place (x->showlabel, 5, 2, showW, 24);
    double tx = 5 + showW + 3, r = 0;
    for (long i = 0; i < EXPLORER_NUMTAGS; ++i)
    {
        const double w = textWidth (tagText (x, i).c_str(), true) + 14;
        // Wraps a tag that would pass the right edge. The test on i keeps the first tag beside the
        // "Show" label even in a view narrower than the two together.
        if (tx + w > W && i > 0)
        {
            tx = 50;
            r += 24;
        }
        place (x->tags[i], tx, r + 4, w, 16);
        tx += w + 3;
    }
    place (x->tagdivider, 0, r + 24, W, 1);
    const double catW = textWidth ("Category", true) + 10 + k_labelMargins;
    place (x->categorylabel, 5, r + 25, catW, 22);
    const double bx = 5 + catW;
    place (x->categorybutton, bx, r + 27, 20, 18);
    // Room is kept for a four-digit count, so the filter field does not move as the number
    // changes.
    const double countX = bx + 20 + 15, countW = textWidth ("9999 Items", false) + 10 + k_labelMargins;
    place (x->countlabel, countX, r + 26, countW, 22);
    const double fx = countX + countW + 15;
    place (x->filterfield, fx, r + 26, std::max (0.0, W - fx), 20);
    place (x->filterdivider, 0, r + 48, W, 1);
    const double top = r + 48;
    if (x->detailsshown && x->details != nullptr)   // without a details box the list takes its room
    {
        // The details pane takes the bottom 90 pixels. With H = 400 and top = 48 the content gets
        // 262 and ends at 310, where the details start. In a very low view the content shrinks to
        // 0, not below.
        const double ch = std::max (0.0, H - (top + 90));
        place (x->content, 0, top, W, ch);
        place (x->detailsdivider, 0, top + ch, W, 1);
        place (x->details, 0, top + ch, W, 90);
        setHidden (x->detailsdivider, 0);
        setHidden (x->details, 0);
    }
    else
    {
        place (x->content, 0, top, W, std::max (0.0, H - top));
        setHidden (x->detailsdivider, 1);
        setHidden (x->details, 1);
    }
}

// ---- filtering -------------------------------------------------------------------------------------

void updateCount (t_explorer* x)
{
    // The count comes back in object_method's pointer-sized result, hence the cast; without a
    // content box it is 0.
    long n = x->content != nullptr ? reinterpret_cast<long> (object_method (x->content, gensym ("count"))) : 0;
    char text[64];
    explorer_counttext (n, text, sizeof text);
    if (x->countlabel != nullptr)
        jbox_settext (reinterpret_cast<t_jbox*> (x->countlabel), text);
}

void refilter (t_explorer* x)
{
    // explorer_filteritem is handed only this Explorer's filter, so the shared option has to be
    // copied in before each run.
    x->filter.listexamples = mod().listexamples;
    if (x->content != nullptr)
    {
        const long flags = x->filter.tags[EXPLORER_QUERYTAG] ? 2 : 0;
        // The kind goes out as an array with its length; a length of 0 tells the receiver that
        // there is none, though the array then holds a null.
        t_object* kinds[1] = {x->querykind};
        object_method (x->content, gensym ("performfilter"), explorer_filteritem, &x->filter, flags,
                       x->querykind != nullptr ? 1L : 0L, kinds);
    }
    updateCount (x);
}

void updateTagStates (t_explorer* x)
{
    // The filter's tag states are the master copy and the buttons only mirror them, so this
    // follows each explorer_tagclick.
    for (long i = 0; i < EXPLORER_NUMTAGS; ++i)
        if (x->tags[i] != nullptr)
            object_attr_setlong (x->tags[i], gensym ("state"), x->filter.tags[i] ? 1 : 0);
}

// ---- details ------------------------------------------------------------------------------------------

void setDetails (t_explorer* x, t_symbol* name, t_symbol* role)
{
    if (x->details == nullptr)
        return;
    if (! x->detailsconfigured)
    {
        // Link clicks in the details box come back to this object as "linkaction" messages, which
        // explorer_linkaction handles.
        object_attr_setobj (x->details, gensym ("listener"), &x->ob);
        object_attr_setsym (x->details, gensym ("listenermessage"), gensym ("linkaction"));
        x->detailsconfigured = 1;
    }
    char text[2048];   // a longer text is cut
    if (name == nullptr || name == gensym (""))
        std::snprintf (text, sizeof text, "<b>object explorer</b>");
    else if (role == gensym ("object") && name == gensym ("newobj"))
    {
        // Only "newobj" gets a digest from the catalogue here; other names show alone. Both
        // pointers start null, so a failed lookup falls through to the name by itself.
        t_dictionary* e = nullptr;
        objdata_getobjectbynameincategory (gensym ("Basic"), name, &e);
        t_symbol* digest = nullptr;
        if (e != nullptr && dictionary_getsym (e, gensym ("digest"), &digest) == QOR_ERR_NONE && digest != nullptr)
            std::snprintf (text, sizeof text, "<b>%s</b><br /><br />%s", name->s_name, digest->s_name);
        else
            std::snprintf (text, sizeof text, "<b>%s</b><br /><br />", name->s_name);
    }
    else
        std::snprintf (text, sizeof text, "<b>%s</b><br /><br />", name->s_name);
    typedmess (x->details, gensym ("set"), 0, nullptr);   // "set" takes a message's atoms
    object_method (x->details, gensym ("prepend2"), text);
}

// ---- content ------------------------------------------------------------------------------------------

void setContent (t_explorer* x, long mode, double scroll)
{
    if (x->patcher == nullptr)
        return;
    // A change of mode needs another box class, so the old content box is deleted and a new one
    // made below. The new box has not been filtered yet: callers must run refilter afterwards.
    if (mode != x->viewmode && x->content != nullptr)
    {
        // Detached first, so the Explorer is not still registered with a box that is being
        // deleted.
        object_detach_byptr (x, x->content);
        object_method (x->patcher, gensym ("deleteobj"), x->content);
        x->content = nullptr;
    }
    x->viewmode = mode;
    if (x->content == nullptr && mode == 1 && classExists ("iconpalette"))
        x->content = newobject_sprintf (x->patcher, "@qorclass iconpalette @patching_rect 0 0 100 100 @xsize %ld @ysize %ld @fontname %s",
                                        x->contentwidth, x->contentheight, quoted (fontName()).c_str());
    // Reached in list mode, and also when the icon grid has no class or could not be made.
    // viewmode then becomes 2, so that the menu ticks and the zoom commands match what is shown.
    if (x->content == nullptr)
    {
        x->viewmode = 2;   // no icon grid in this build: the category list
        x->content = newobject_sprintf (x->patcher, "@qorclass obc @patching_rect 0 0 100 100 @fontname %s",
                                        quoted (fontName()).c_str());
    }
    if (x->content != nullptr)
    {
        // From here on the box's "selectedname" changes and "countchanged" notices reach
        // explorer_notify.
        object_attach_byptr (x, x->content);
        object_attr_setfloat (x->content, gensym ("scrollpos"), scroll);
    }
    layout (x);
    setDetails (x, nullptr, nullptr);
    // Stores the mode asked for, not the fallback: a request for icons that ended as the list is
    // still remembered as 1.
    mod().viewmode = mode;
}

// ---- building ---------------------------------------------------------------------------------------

t_object* makeBox (t_explorer* x, const std::string& text, bool attach)
{
    // Passed through "%s" so that a percent sign in a font name or label is not read as a format.
    t_object* b = newobject_sprintf (x->patcher, "%s", text.c_str());
    if (b != nullptr && attach)
        object_attach_byptr (x, b);
    return b;
}

// Makes the boxes at -100, -100 with a size of 1, out of sight until layout places them. The
// category button, the filter field and the tags are attached because explorer_notify acts on
// their events; the labels, dividers and details box are not.
void buildBoxes (t_explorer* x)
{
    const std::string F = quoted (fontName());
    x->categorylabel = makeBox (x, "@qorclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname " + F +
                                       " @fontface bold @text Category", false);
    x->countlabel = makeBox (x, "@qorclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname " + F +
                                    " @text items", false);
    x->categorybutton = makeBox (x, std::string ("@qorclass textbutton @patching_rect -100 -100 1 1 @text ") + k_arrow +
                                        " @border 0 @fontname Arial @annotation \"Click to show a menu of object categories\"",
                                 true);
    x->filterfield = makeBox (x, "@qorclass searchentry @patching_rect -100 -100 1 1 @deboss 1 @indent 3 @fontname " + F +
                                     " @fontsize 11.6 @emptytext Filter", true);
    x->showlabel = makeBox (x, "@qorclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname " + F +
                                   " @fontface bold @text Show", false);
    for (long i = 0; i < EXPLORER_NUMTAGS; ++i)
    {
        const std::string t = quoted (tagText (x, i));
        // text and texton are the same, so the toggle keeps its caption in both states.
        x->tags[i] = makeBox (x, "@qorclass textbutton @mode 1 @patching_rect -100 -100 1 1 @border 0 @fontsize 11.6 @fontname " +
                                     F + " @fontface bold @text " + t + " @texton " + t +
                                     " @textcolor 0.35 0.35 0.35 1. @annotation \"Show objects matching description\"",
                              true);
    }
    x->filterdivider = makeBox (x, "@qorclass host.line @patching_rect -100 -100 1 1", false);
    x->tagdivider = makeBox (x, "@qorclass host.line @patching_rect -100 -100 1 1", false);
    x->detailsdivider = makeBox (x, "@qorclass host.line @patching_rect -100 -100 1 1", false);
    if (classExists ("markup"))
        x->details = makeBox (x, "@qorclass markup @fontsize 11.6 @border 8 @fontname " + F +
                                 " @patching_rect -100 -100 1 1 @bgcolor 0.87 0.894 0.917 1.", false);
    x->detailsconfigured = 0;
}

t_object* makePatcher (t_explorer* x)
{
    Module& m = mod();
    double r[4] = {m.rect[0], m.rect[1], m.rect[2], m.rect[3]};
    // A width of 0 counts as no saved rectangle. The preference setter can store one, although
    // saveRect does not.
    if (r[2] == 0)
        r[0] = 200, r[1] = 200, r[2] = 600, r[3] = 400;
    t_dictionary* d = dictionary_sprintf ("@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f "
                                          "@presentation 0 @toolbarid explorerwindow",
                                          r[0], r[1], r[2], r[3], "\"Object Explorer\"", 0.909804, 0.909804, 0.909804, 1.0);
    if (d == nullptr)
        return nullptr;
    t_atom a;
    atom_setobj (&a, d);
    auto* p = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jpatcher"), 1, &a));
    // The dictionary was only lent to the new patcher, so it is freed here whether or not the
    // patcher was made.
    object_free (d);
    if (p == nullptr)
        return nullptr;
    // The patcher is locked so that clicks work its boxes instead of editing them, and scrolling
    // is off because layout fits the boxes to the view.
    object_attr_setlong (p, gensym ("locked"), 1);
    object_attr_setlong (p, gensym ("enablehscroll"), 0);
    object_attr_setlong (p, gensym ("enablevscroll"), 0);
    // Attaching brings the patcher's "free" notice to explorer_notify, which then drops all
    // pointers into it.
    object_attach_byptr_register (x, p, gensym ("nobox"));
    return p;
}

// Sends a "window" message made of symbols. The array holds four atoms and there is no check, so
// pass at most four words.
void windowMessage (t_object* p, std::initializer_list<const char*> words)
{
    t_atom a[4];
    short n = 0;
    for (const char* w : words)
        atom_setsym (a + n++, gensym (w));
    typedmess (p, gensym ("window"), n, a);
}

// With a container it makes a view for the caller to place; without one it opens a window. Once a
// patcher exists, another call builds nothing: it shows the window again, or for a container just
// answers the view it has. Null means that the patcher could not be made.
t_object* explorer_show (t_explorer* x, void* container)
{
    QOR_ASSERT_MAIN_THREAD();
    if (x->patcher != nullptr)
    {
        if (container == nullptr)
            object_method (x->patcher, gensym ("vis"));
        return x->view;
    }
    x->patcher = makePatcher (x);
    if (x->patcher == nullptr)
        return nullptr;
    x->insidebar = container != nullptr ? 1 : 0;
    buildBoxes (x);
    windowMessage (x->patcher, {"flags", "float"});
    windowMessage (x->patcher, {"exec"});
    if (container != nullptr)
    {
        t_atom av[2];
        atom_setobj (av, x->patcher);
        atom_setsym (av + 1, gensym (""));
        x->view = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 2, av));
    }
    else
    {
        t_atom c[5];
        atom_setsym (c, gensym ("constraincontent"));
        atom_setlong (c + 1, 300);
        atom_setlong (c + 2, 280);
        atom_setlong (c + 3, 3000);
        atom_setlong (c + 4, 3000);
        typedmess (x->patcher, gensym ("window"), 5, c);
        object_method (x->patcher, gensym ("vis"));
        // Asked for only after "vis", since the view comes with the opened window.
        x->view = jpatcher_get_firstview (x->patcher);
    }
    if (x->view != nullptr)
    {
        // The view's "rect" changes then run layout, and its "free" notice clears the pointer.
        object_attach_byptr (x, x->view);
        object_attr_setobj (x->view, gensym ("owner"), &x->ob);
    }
    // The content box must exist before refilter runs, because refilter sends the filter to it and
    // asks it for the count.
    setContent (x, x->viewmode, 0);
    layout (x);
    updateTagStates (x);
    refilter (x);
    return x->view;
}

// ---- notices ----------------------------------------------------------------------------------------

long tagIndex (t_explorer* x, void* sender)
{
    // Missing buttons are skipped, so a null sender does not match one; a sender that is not a tag
    // gives -1.
    for (long i = 0; i < EXPLORER_NUMTAGS; ++i)
        if (x->tags[i] != nullptr && x->tags[i] == sender)
            return i;
    return -1;
}

// Handles the release of a tag button. A release before the menu's delay has passed disarms the
// menu, so a short press on the query tag is an ordinary click.
void tagClicked (t_explorer* x, long index, bool shift)
{
    x->querymenuarmed = 0;
    explorer_tagclick (&x->filter, index, shift ? 1 : 0);
    updateTagStates (x);
    refilter (x);
}

// Makes the kind at this index in the shared list the current one, renames the query tag after it
// and filters again. An index without a kind changes nothing. It serves both the popup menu and
// explorer_choosequery.
void chooseQueryKind (t_explorer* x, long index)
{
    t_linklist* kinds = mod().kinds;
    auto* k = kinds != nullptr ? static_cast<t_object*> (linklist_getindex (kinds, index)) : nullptr;
    if (k == nullptr)
        return;
    x->querykind = k;
    t_symbol* label = nullptr;
    object_method (k, gensym ("getlabel"), &label);
    x->querylabel = label;
    if (t_object* b = x->tags[EXPLORER_QUERYTAG])
    {
        t_symbol* text = gensym (tagText (x, EXPLORER_QUERYTAG).c_str());
        object_attr_setsym (b, gensym ("text"), text);
        object_attr_setsym (b, gensym ("texton"), text);
        t_rect r {};
        jbox_get_patching_rect (b, &r);
        // The same width rule as in layout, text plus 14, so the next layout gives the button the
        // same width.
        r.width = textWidth (text->s_name, true) + 14;
        jbox_set_patching_rect (b, &r);
    }
    // Acts as a click on the query tag without shift, so that choosing a kind also brings that tag
    // into play.
    explorer_tagclick (&x->filter, EXPLORER_QUERYTAG, 0);
    updateTagStates (x);
    refilter (x);
}

// Gives a box's place on the screen for a menu to open at, or an empty rectangle when there is no
// view. It takes patching coordinates as the component's own, just as layout does.
juce::Rectangle<int> screenRectOf (t_explorer* x, t_object* box)
{
    PatcherComponent* pc = x->view != nullptr ? patcherview_get_component (x->view) : nullptr;
    t_rect r {};
    jbox_get_patching_rect (box, &r);
    if (pc == nullptr)
        return {};
    return pc->localAreaToGlobal (juce::Rectangle<double> (r.x, r.y, r.width, r.height).toNearestInt());
}

// Runs 400 ms after a press on the query tag. If the button was released meanwhile, tagClicked has
// cleared the armed flag and no menu opens.
void queryMenu (t_explorer* x, t_symbol*, short, t_atom*)
{
    if (! x->querymenuarmed)
        return;
    x->querymenuarmed = 0;
    t_linklist* kinds = mod().kinds;
    if (kinds == nullptr || linklist_getsize (kinds) == 0 || x->tags[EXPLORER_QUERYTAG] == nullptr)
        return;
    juce::PopupMenu menu;
    for (t_atom_long i = 0; i < linklist_getsize (kinds); ++i)
    {
        auto* k = static_cast<t_object*> (linklist_getindex (kinds, i));
        t_symbol* label = nullptr;
        object_method (k, gensym ("getlabel"), &label);
        // Item numbers start at 1 because the menu reports 0 when it is dismissed: kind 0 is item
        // 1, and the callback subtracts 1 again.
        menu.addItem (static_cast<int> (i + 1), juce::String::fromUTF8 (label ? label->s_name : ""), true, k == x->querykind);
    }
    // While this is set, explorer_notify ignores the release that ends the long press; otherwise
    // it would count as a tag click as well.
    x->querymenuopen = 1;
    t_object* self = &x->ob;
    qor::menus::showMenuAsync (menu, juce::PopupMenu::Options().withTargetScreenArea (screenRectOf (x, x->tags[EXPLORER_QUERYTAG])),
                        [self] (int chosen) {
                            auto* e = reinterpret_cast<t_explorer*> (self);
                            e->querymenuopen = 0;
                            if (chosen > 0)
                                chooseQueryKind (e, chosen - 1);
                        });
}

void categoryMenu (t_explorer* x)
{
    if (x->categorymenuopen || x->content == nullptr)
        return;
    long n = 0;
    t_symbol** names = nullptr;
    // The content box hands over an array that this function has to free.
    object_method (x->content, gensym ("getcategories"), &n, &names);
    if (n == 0 || names == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Show All");
    menu.addSeparator();
    for (long i = 0; i < n; ++i)
        menu.addItem (static_cast<int> (i + 2), juce::String::fromUTF8 (names[i]->s_name));
    // The callback runs after this function has returned and the array is freed, so it carries its
    // own copy of the symbol pointers.
    std::vector<t_symbol*> cats (names, names + n);
    sysmem_freeptr (names);
    x->categorymenuopen = 1;
    t_object* self = &x->ob;
    qor::menus::showMenuAsync (menu, juce::PopupMenu::Options().withTargetScreenArea (screenRectOf (x, x->categorybutton)),
                        [self, cats] (int chosen) {
                            auto* e = reinterpret_cast<t_explorer*> (self);
                            e->categorymenuopen = 0;
                            // The content box can go away while the menu is open, so it is tested
                            // again here.
                            if (chosen <= 0 || e->content == nullptr)
                                return;
                            // Item 1 sends the empty symbol for all categories. The categories
                            // start at item 2, so a choice of 4 means cats[2].
                            object_method (e->content, gensym ("disclosecategory"),
                                           chosen == 1 ? gensym ("") : cats[static_cast<size_t> (chosen - 2)]);
                        });
}

// Keeps the view's rectangle for the next Explorer window. A width of 0 or less is ignored, so an
// unusable size does not replace a good one.
void saveRect (t_explorer* x)
{
    if (x->view == nullptr)
        return;
    t_rect r {};
    object_attr_get_rect (x->view, gensym ("rect"), &r);
    if (r.width > 0)
        mod().rect[0] = r.x, mod().rect[1] = r.y, mod().rect[2] = r.width, mod().rect[3] = r.height;
}

// Clears every pointer into a patcher that is going away, so the next explorer_show builds a new
// one. saveRect must come first, since it reads the view. The search text goes with its field,
// while the view mode and the tag states stay.
void forgetPatcher (t_explorer* x)
{
    saveRect (x);
    object_detach_byptr (x, x->patcher);
    x->patcher = x->view = nullptr;
    x->categorylabel = x->countlabel = x->showlabel = x->categorybutton = x->filterfield = nullptr;
    x->content = x->details = x->filterdivider = x->tagdivider = x->detailsdivider = nullptr;
    for (t_object*& t : x->tags)
        t = nullptr;
    x->filter.search = gensym ("");
}

// Receives the notices of everything the Explorer is attached to. The "free" branches come first
// and compare the sender with each pointer held, so a dying object is forgotten before anything
// uses it again.
t_errorcode explorer_notify (t_explorer* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (msg == gensym ("free") && sender == x->target && x->target != nullptr)
        x->target = nullptr;
    else if (msg == gensym ("free") && sender == x->patcher && x->patcher != nullptr)
        forgetPatcher (x);
    else if (msg == gensym ("free") && sender == x->view && x->view != nullptr)
    {
        saveRect (x);   // a sidebar's view goes before its patcher
        x->view = nullptr;
    }
    else if (msg == gensym ("attr_modified") && sender != nullptr && data != nullptr)
    {
        // For "attr_modified" the data is the attribute object, which is asked for its name.
        auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
        if (sender == x->view && name == gensym ("rect"))
            layout (x);
        else if (sender == x->content && name == gensym ("selectedname"))
            setDetails (x, object_attr_getsym (x->content, gensym ("selectedname")),
                        object_attr_getsym (x->content, gensym ("dragrole")));
    }
    else if (msg == gensym ("searchtext") && sender == x->filterfield)
    {
        // Here the data is the field's text as a symbol, which the filter keeps as it comes.
        x->filter.search = static_cast<t_symbol*> (data);
        refilter (x);
    }
    else if (msg == gensym ("mouseup"))
    {
        const long i = tagIndex (x, sender);
        if (i >= 0 && ! x->querymenuopen)
            tagClicked (x, i, juce::ModifierKeys::currentModifiers.isShiftDown());
    }
    else if (msg == gensym ("mousedown"))
    {
        if (sender == x->categorybutton && sender != nullptr)
            categoryMenu (x);
        else if (tagIndex (x, sender) == EXPLORER_QUERYTAG)
        {
            x->querymenuarmed = 1;
            // The delay separates a click from a long press: queryMenu checks the armed flag when
            // it runs and does nothing after an early release.
            schedule_defer (x, as_method (queryMenu), 400, nullptr, 0, nullptr);
        }
    }
    else if (msg == gensym ("countchanged"))
        updateCount (x);
    return QOR_ERR_NONE;
}

// ---- commands ---------------------------------------------------------------------------------------

void explorer_showdetails (t_explorer* x)
{
    x->detailsshown = x->detailsshown ? 0 : 1;
    layout (x);
}

// Switches to the list only when it is not already shown, as setContent would also reset the
// details and the scroll position. The refilter is needed because the list is a new box.
void explorer_viewbyname (t_explorer* x)
{
    if (x->viewmode != 2)
    {
        setContent (x, 2, 0);
        refilter (x);
    }
}

void explorer_viewbyicon (t_explorer* x)
{
    if (x->viewmode != 1)
    {
        setContent (x, 1, 0);
        refilter (x);
    }
}

void explorer_listexamples (t_explorer* x)
{
    // The option is shared, but only this Explorer filters at once; another one picks it up at its
    // next refilter.
    mod().listexamples = mod().listexamples ? 0 : 1;
    refilter (x);
}

// "settarget" (view, point): where "makeone" puts a new object.
void explorer_settarget (t_explorer* x, t_object* view, const t_pt* where)
{
    // Detaches and attaches only when the view changes, so naming the same view again does not
    // attach it twice. A null view clears the target, and a null point becomes 0, 0.
    if (x->target != nullptr && x->target != view)
        object_detach_byptr (x, x->target);
    if (view != nullptr && view != x->target)
        object_attach_byptr (x, view);
    x->target = view;
    x->targetpoint = where != nullptr ? *where : t_pt { 0, 0 };
}

// Gives the empty symbol instead of null when there is no content box or no selection, so callers
// can read s_name directly.
t_symbol* selectedName (t_explorer* x)
{
    t_symbol* s = x->content != nullptr ? object_attr_getsym (x->content, gensym ("selectedname")) : nullptr;
    return s != nullptr ? s : gensym ("");
}

bool hasSelection (t_explorer* x)
{
    return selectedName (x)->s_name[0] != 0;
}

// True when the view was made for a container or when an owner view was set through the
// "ownerpatcherview" attribute. Such an Explorer is not closed after it creates an object.
bool inSidebar (t_explorer* x)
{
    return x->insidebar != 0 || x->ownerview != nullptr;
}

// The view "makeone" inserts into: the frontmost document window's view, or
// the owner window's current tab when the Explorer is that window's sidebar;
// only an unlocked patcher view counts.
t_object* creationTarget (t_explorer* x)
{
    t_object* v = nullptr;
    if (t_object* w = object_attr_getobj (qor_object(), gensym ("activenonfloatingwindow")))
        if (zgetfn (w, gensym ("getassoc")))
            object_method (w, gensym ("getassoc"), &v);
    // The front view is the Explorer itself, as it lies inside the owner's window, so the owner is
    // asked for the tab it is showing.
    if (v != nullptr && v == x->view && x->ownerview != nullptr)
    {
        v = nullptr;
        object_method (x->ownerview, gensym ("currenttabpatcherview"), &v);
    }
    if (v == nullptr || object_classname (v) != gensym ("patcherview") || object_attr_getlong (v, gensym ("locked")) != 0)
        return nullptr;
    return v;
}

// The view can disappear between the request and this call, so it is tested again.
void closeLater (t_explorer* x, t_symbol*, short, t_atom*)
{
    if (x->view != nullptr)
        object_method (x->view, gensym ("close"));
}

t_errorcode cmd_makeone (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)
{
    t_object* v = hasSelection (x) ? creationTarget (x) : nullptr;
    if (v == nullptr)
        return QOR_ERR_NONE;
    // The stored point belongs to the view named by "settarget"; for another view the message goes
    // out without a point.
    if (v == x->target)
        object_method (v, gensym ("insertincenter"), selectedName (x), (void*) 1, &x->targetpoint);
    else
        object_method (v, gensym ("insertincenter"), selectedName (x), (void*) 1);
    // Deferred so that the view is not closed while the command sent from it is still running.
    if (mod().hideaftercreate && ! inSidebar (x))
        defer_low (x, as_method (closeLater), nullptr, 0, nullptr);
    return QOR_ERR_NONE;
}

t_errorcode cmd_help (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)
{
    // The function takes a plain char pointer, so const is cast away; the text belongs to the
    // symbol and must not be changed.
    if (hasSelection (x))
        classname_openhelp (const_cast<char*> (selectedName (x)->s_name));
    return QOR_ERR_NONE;
}

t_errorcode cmd_reference (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (hasSelection (x))
        classname_openrefpage (const_cast<char*> (selectedName (x)->s_name));
    return QOR_ERR_NONE;
}

// Changes both icon sizes by the same step, stores them for later Explorers and passes them to the
// content box. It checks no limits: the commands do that, by the width alone.
void zoomIcons (t_explorer* x, long by)
{
    x->iconwidth += by;
    x->iconheight += by;
    mod().iconwidth = x->iconwidth;
    mod().iconheight = x->iconheight;
    if (x->content != nullptr)
    {
        object_attr_setlong (x->content, gensym ("xsize"), x->iconwidth);
        object_attr_setlong (x->content, gensym ("ysize"), x->iconheight);
    }
    layout (x);
}

t_errorcode cmd_iconzoomin (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (x->viewmode == 1 && x->iconwidth < 100)
        zoomIcons (x, 1);
    return QOR_ERR_NONE;
}

t_errorcode cmd_iconzoomout (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (x->viewmode == 1 && x->iconwidth > 25)
        zoomIcons (x, -1);
    return QOR_ERR_NONE;
}

// Any nonzero value counts as on, so a stored 5 goes to 0 and then to 1.
t_errorcode toggle (long& flag)
{
    flag = flag ? 0 : 1;
    return QOR_ERR_NONE;
}

t_errorcode cmd_showdetails (t_explorer* x, t_symbol*, long, t_atom*, t_atom*) { explorer_showdetails (x); return QOR_ERR_NONE; }
t_errorcode cmd_viewbyicon (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)  { explorer_viewbyicon (x); return QOR_ERR_NONE; }
t_errorcode cmd_viewbyname (t_explorer* x, t_symbol*, long, t_atom*, t_atom*)  { explorer_viewbyname (x); return QOR_ERR_NONE; }
t_errorcode cmd_listexamples (t_explorer* x, t_symbol*, long, t_atom*, t_atom*) { explorer_listexamples (x); return QOR_ERR_NONE; }
t_errorcode cmd_createobjectbox (t_explorer*, t_symbol*, long, t_atom*, t_atom*) { return toggle (mod().createobjectbox); }
t_errorcode cmd_hideaftercreate (t_explorer*, t_symbol*, long, t_atom*, t_atom*) { return toggle (mod().hideaftercreate); }
t_errorcode cmd_movebelowtarget (t_explorer*, t_symbol*, long, t_atom*, t_atom*) { return toggle (mod().movebelowtarget); }

// Enablers: each also ticks its menu item.
long ticked (const char* name, bool enabled, bool on)
{
    jmenu_command_setstate (gensym (name), on ? 1 : 0);
    return enabled ? 1 : 0;
}
long en_showdetails (t_explorer* x, t_symbol*)   { return ticked ("showdetails", true, x->detailsshown != 0); }
// The same two conditions that cmd_makeone tests, so the item is enabled just when the command
// would insert something.
long en_makeone (t_explorer* x, t_symbol*)       { return hasSelection (x) && creationTarget (x) != nullptr ? 1 : 0; }
long en_selected (t_explorer* x, t_symbol*)      { return hasSelection (x) ? 1 : 0; }
long en_viewbyicon (t_explorer* x, t_symbol*)    { return ticked ("viewbyicon", true, x->viewmode == 1); }
long en_viewbyname (t_explorer* x, t_symbol*)    { return ticked ("viewbyname", true, x->viewmode == 2); }
// The same bounds as the zoom commands: at a width of 100 zooming in is disabled, and at 25
// zooming out.
long en_iconzoomin (t_explorer* x, t_symbol*)    { return x->viewmode == 1 && x->iconwidth < 100 ? 1 : 0; }
long en_iconzoomout (t_explorer* x, t_symbol*)   { return x->viewmode == 1 && x->iconwidth > 25 ? 1 : 0; }
long en_createobjectbox (t_explorer*, t_symbol*) { return ticked ("explorer_option_createobjectbox", true, mod().createobjectbox != 0); }
// Disabled in a sidebar, where cmd_makeone does not close the view; the tick still shows the
// stored setting.
long en_hideaftercreate (t_explorer* x, t_symbol*) { return ticked ("explorer_option_hideaftercreate", ! inSidebar (x), mod().hideaftercreate != 0); }
long en_movebelowtarget (t_explorer* x, t_symbol*) { return ticked ("explorer_option_movebelowtarget", ! inSidebar (x), mod().movebelowtarget != 0); }
long en_listexamples (t_explorer*, t_symbol*)    { return ticked ("explorer_option_listexamples", true, mod().listexamples != 0); }

t_errorcode explorer_command (t_explorer* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    return object_handlecommand (x, s, ac, av, rv);
}

// "updatecommand" (command, out handled): the Explorer answers for its own commands.
t_atom_long explorer_updatecommand (t_explorer* x, t_symbol* s, t_atom_long* handled)
{
    if (handled != nullptr)
        *handled = 1;
    return object_commandenabled (x, s);
}

// The details box's links: "link" with a page's type and name shows that
// page; "object" with a class name asks for its reference page.
void explorer_linkaction (t_explorer*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_SYM)
        return;
    t_symbol* kind = atom_getsym (av);
    if (kind == gensym ("link"))
    {
        t_class* c = class_findbyname (gensym ("nobox"), gensym ("refbarwindow"));
        // Calls the method with no object, passing the atoms that follow the word "link". With no
        // further atoms the count is 0 and the pointer must not be read. A program without the
        // class or the method does nothing.
        if (method m = c != nullptr ? class_method (c, gensym ("showdoc")) : nullptr)
            qor::fn_cast<void (*) (void*, t_atom_long, t_atom*)> (m) (nullptr, ac - 1, av + 1);
    }
    else if (kind == gensym ("object") && ac > 1 && atom_gettype (av + 1) == A_SYM)
        classname_openrefpage (const_cast<char*> (atom_getsym (av + 1)->s_name));
}

// The saved rectangle: read as four numbers, written as four integers.
t_errorcode pref_rect_get (t_object*, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 4;
    // Rounds to the nearest integer: 99.6 is written as 100, where a plain cast would give 99.
    for (int i = 0; i < 4; ++i)
        atom_setlong (*av + i, (t_atom_long) std::lround (mod().rect[i]));
    return QOR_ERR_NONE;
}

t_errorcode pref_rect_set (t_object*, void*, long ac, t_atom* av)
{
    // A shorter list is refused as a whole, so the rectangle is not left half changed.
    if (ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        mod().rect[i] = atom_getfloat (av + i);
    return QOR_ERR_NONE;
}

// One getter for every long setting: the member pointer is a template argument, so each use
// becomes a plain function that the preferences can call. Flag has no effect here.
template <long Module::*Field, bool Flag = false>
t_errorcode pref_long_get (t_object*, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 1;
    atom_setlong (*av, mod().*Field);
    return QOR_ERR_NONE;
}

// The matching setter. With Flag set, any nonzero value is stored as 1; without it a 5 stays 5.
// Open Explorers keep their own icon sizes and view mode, which explorer_new copied.
template <long Module::*Field, bool Flag = false>
t_errorcode pref_long_set (t_object*, void*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    const t_atom_long v = atom_getlong (av);
    mod().*Field = Flag ? (v != 0 ? 1 : 0) : (long) v;
    return QOR_ERR_NONE;
}

char s_explorer_startup = 0;
bool s_explorer_prefsdefined = false;

// Defined once the qor object exists (its class holds the preferences).
void definePreferences()
{
    if (s_explorer_prefsdefined)
        return;
    if (preferences_define ("explorer_rect", "atom", "Explorer Window Location", "rect", "Explorer", 0,
                        as_method (pref_rect_get), as_method (pref_rect_set), 1) == nullptr)
        return;
    // Set only after the first definition has succeeded, so a call that came too early can be
    // repeated later.
    s_explorer_prefsdefined = true;
    preferences_defineoption ("explorer_startup", "Explorer Window at Startup", "Explorer", &s_explorer_startup, nullptr,
                              1);
    struct Long { const char* name; const char* label; method get; method set; };
    const Long longs[] = {
        {"explorer_iconwidth", "Explorer Icon Width", as_method (pref_long_get<&Module::iconwidth>), as_method (pref_long_set<&Module::iconwidth>)},
        {"explorer_iconheight", "Explorer Icon Height", as_method (pref_long_get<&Module::iconheight>), as_method (pref_long_set<&Module::iconheight>)},
        {"explorer_tab", "Explorer Tab", as_method (pref_long_get<&Module::viewmode>), as_method (pref_long_set<&Module::viewmode>)},
        {"explorer_createobjectbox", "Explorer Create Object Box", as_method (pref_long_get<&Module::createobjectbox>),
         as_method (pref_long_set<&Module::createobjectbox, true>)},
        {"explorer_hideaftercreate", "Explorer Hide After Create Object", as_method (pref_long_get<&Module::hideaftercreate>),
         as_method (pref_long_set<&Module::hideaftercreate>)},
        {"explorer_movebelowtarget", "Explorer Show Below Target", as_method (pref_long_get<&Module::movebelowtarget>),
         as_method (pref_long_set<&Module::movebelowtarget>)},
        {"explorer_listexamples", "Explorer List Patchers in Examples Folder", as_method (pref_long_get<&Module::listexamples>),
         as_method (pref_long_set<&Module::listexamples>)},
    };
    for (const Long& l : longs)
        preferences_define (l.name, "long", l.label, "", "Explorer", 0, l.get, l.set, 1);
}

// Sets up the state from the shared settings and picks the first query kind. It makes no patcher
// or boxes; those wait for "show".
void* explorer_new (t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_explorer*> (object_alloc (s_explorer_class));
    if (x == nullptr)
        return nullptr;
    explorerfilter_init (&x->filter);
    Module& m = mod();
    // A stored mode of 0 is read as 1, the icon grid.
    x->viewmode = m.viewmode != 0 ? m.viewmode : 1;
    x->iconwidth = x->contentwidth = m.iconwidth;
    x->iconheight = x->contentheight = m.iconheight;
    x->detailsshown = 1;
    // an Explorer made before the file database opened finds its kinds later
    if (m.kinds != nullptr && linklist_getsize (m.kinds) == 0)
    {
        // An empty list holds no kind that another Explorer could be pointing at, so it can be
        // replaced.
        object_free (m.kinds);
        m.kinds = nullptr;
    }
    if (m.kinds == nullptr)
        querykind_init (&m.kinds);
    x->querykind = m.kinds != nullptr ? static_cast<t_object*> (linklist_getindex (m.kinds, 0)) : nullptr;
    x->querylabel = nullptr;
    if (x->querykind != nullptr)
        object_method (x->querykind, gensym ("getlabel"), &x->querylabel);
    return x;
}

// Stops listening to its patcher, view and boxes, so none of them tells a
// freed Explorer anything; the patcher itself belongs to its window.
void explorer_free (t_explorer* x)
{
    if (x->target != nullptr)
        object_detach_byptr (x, x->target);
    x->target = nullptr;
    // This list and the tags below cover everything that was attached: the boxes made with attach
    // set, the content, the view and the patcher. Anything newly attached has to be added here.
    for (t_object* o : {x->categorybutton, x->filterfield, x->content, x->view, x->patcher})
        if (o != nullptr)
            object_detach_byptr (x, o);
    for (t_object* t : x->tags)
        if (t != nullptr)
            object_detach_byptr (x, t);
}

} // namespace

// Chooses a kind without the menu. The class name is checked before the cast, so null or another
// object is ignored.
void explorer_choosequery (t_object* e, long index)
{
    if (e != nullptr && object_classname (e) == gensym ("explorer"))
        chooseQueryKind (reinterpret_cast<t_explorer*> (e), index);
}

// Finds a box by a short name; tag matters only for "tag". The answer is null for an unknown name,
// a tag out of range, or a box that does not exist, as before "show". The patcher owns the box, so
// the pointer is good only as long as the patcher is.
t_object* explorer_getbox (t_object* e, const char* which, long tag)
{
    if (e == nullptr || object_classname (e) != gensym ("explorer") || which == nullptr)
        return nullptr;
    auto* x = reinterpret_cast<t_explorer*> (e);
    const std::string w = which;
    if (w == "tag")
        return tag >= 0 && tag < EXPLORER_NUMTAGS ? x->tags[tag] : nullptr;
    if (w == "count") return x->countlabel;
    if (w == "filter") return x->filterfield;
    if (w == "content") return x->content;
    if (w == "details") return x->details;
    if (w == "category") return x->categorylabel;
    if (w == "show") return x->showlabel;
    if (w == "categorybutton") return x->categorybutton;
    if (w == "tagdivider") return x->tagdivider;
    if (w == "filterdivider") return x->filterdivider;
    if (w == "detailsdivider") return x->detailsdivider;
    return nullptr;
}

void explorer_layout (t_object* e)
{
    if (e != nullptr && object_classname (e) == gensym ("explorer"))
        layout (reinterpret_cast<t_explorer*> (e));
}

QOR_BEGIN_C

void explorer_initclass (void)
{
    // Comes before the early return, so a repeated call can still define the preferences if the
    // first one could not.
    definePreferences();
    if (s_explorer_class != nullptr)
        return;
    // The Explorer uses both sets of classes: explorer_new builds the query kinds and buildBoxes
    // makes the boxes.
    uiboxes_initclasses();
    querykind_initclass();
    t_class* c = class_new ("explorer", as_method (explorer_new), as_method (explorer_free), sizeof (t_explorer), nullptr,
                            A_GIMME, 0);
    class_addmethod (c, as_method (explorer_show), "show", A_CANT, 0);
    class_addmethod (c, as_method (explorer_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (explorer_settarget), "settarget", A_CANT, 0);
    class_addmethod (c, as_method (explorer_linkaction), "linkaction", A_GIMME, 0);
    class_addmethod (c, as_method (explorer_updatecommand), "updatecommand", A_CANT, 0);
    // The option names and the "showdetails" and "viewby" names must match those passed to ticked,
    // or the tick goes to another menu item.
    const struct { const char* name; method cmd; method enabler; } commands[] = {
        {"showdetails", as_method (cmd_showdetails), as_method (en_showdetails)},
        {"makeone", as_method (cmd_makeone), as_method (en_makeone)},
        {"help", as_method (cmd_help), as_method (en_selected)},
        {"reference", as_method (cmd_reference), as_method (en_selected)},
        {"viewbyicon", as_method (cmd_viewbyicon), as_method (en_viewbyicon)},
        {"viewbyname", as_method (cmd_viewbyname), as_method (en_viewbyname)},
        {"iconzoomin", as_method (cmd_iconzoomin), as_method (en_iconzoomin)},
        {"iconzoomout", as_method (cmd_iconzoomout), as_method (en_iconzoomout)},
        {"explorer_option_createobjectbox", as_method (cmd_createobjectbox), as_method (en_createobjectbox)},
        {"explorer_option_hideaftercreate", as_method (cmd_hideaftercreate), as_method (en_hideaftercreate)},
        {"explorer_option_movebelowtarget", as_method (cmd_movebelowtarget), as_method (en_movebelowtarget)},
        {"explorer_option_listexamples", as_method (cmd_listexamples), as_method (en_listexamples)},
    };
    // All commands share one entry point, explorer_command, which receives the command's name and
    // leaves the choice of function to object_handlecommand.
    for (const auto& k : commands)
        class_addcommand (c, k.cmd, k.enabler, as_method (explorer_command), k.name);
    class_addattr (c, attr_offset_new ("ownerpatcherview", gensym ("object"), 0, nullptr, nullptr, offsetof (t_explorer, ownerview)));
    class_register (gensym ("box"), c);
    s_explorer_class = c;
}

QOR_END_C
