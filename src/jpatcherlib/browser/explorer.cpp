// The Object Explorer's controller: building its patcher and boxes, layout,
// filtering through its list, the tag, category and query menus, details
// text, and its commands. Main thread only.
//
// The icon grid is used when its box class exists; otherwise the Explorer
// shows the category list (a saved icon-grid mode then opens as the list).
#include "jpatcherlib/browser/explorer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/explorer_filter.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/browser/querykind.h"
#include "jpatcherlib/browser/uiboxes.h"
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
#include "qor/qor_sched.h"

using qor::as_method;

namespace {


const char* const k_tagLabels[EXPLORER_NUMTAGS] = {"All", "UI Objects", "Qor", "Kux", "Zobrin", "Patchers"};
const char* const k_arrow = "\xE2\x96\xBC";   // the menu arrow

struct Module {
    double rect[4] = {100, 100, 450, 450};
    long viewmode = 1;
    long iconwidth = 56, iconheight = 56;
    long hideaftercreate = 1, movebelowtarget = 1, listexamples = 0, createobjectbox = 0;
    t_linklist* kinds = nullptr;
};

Module& mod()
{
    static auto* m = new Module;
    return *m;
}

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
    char detailsconfigured;
    t_object* tags[EXPLORER_NUMTAGS];
    t_explorerfilter filter;   // tag states, search text, list-examples
    t_object* querykind;
    t_symbol* querylabel;
    char querymenuopen, querymenuarmed;
    char categorymenuopen;
};

t_class* s_explorer_class = nullptr;

std::string fontName()
{
    t_symbol* f = preferences_getsym ("system_fontname");
    return f != nullptr && f->s_name[0] ? f->s_name : "Arial";
}

// Boxes of a class the program lacks would be made as placeholders: only
// classes that exist are made.
bool classExists (const char* name) { return class_findbyname (gensym ("box"), gensym (name)) != nullptr; }

std::string quoted (const std::string& s) { return "\"" + s + "\""; }

float textWidth (const char* text, bool bold)
{
    juce::Font f (fontName(), 11.6f, bold ? juce::Font::bold : juce::Font::plain);
    return f.getStringWidthFloat (juce::String::fromUTF8 (text));
}

void place (t_object* box, double x, double y, double w, double h)
{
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
    if (i != EXPLORER_QUERYTAG)
        return k_tagLabels[i];
    const char* label = x->querylabel != nullptr ? x->querylabel->s_name : k_tagLabels[i];
    return std::string (label) + " " + k_arrow;
}

// ---- layout ----------------------------------------------------------------------------------------

// A comment box keeps this much of its width for the margins around its
// text; labels get it on top of their text's width so it is never cut.
constexpr double k_labelMargins = 8;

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
    const double countX = bx + 20 + 15, countW = textWidth ("9999 Items", false) + 10 + k_labelMargins;
    place (x->countlabel, countX, r + 26, countW, 22);
    const double fx = countX + countW + 15;
    place (x->filterfield, fx, r + 26, std::max (0.0, W - fx), 20);
    place (x->filterdivider, 0, r + 48, W, 1);
    const double top = r + 48;
    if (x->detailsshown && x->details != nullptr)   // without a details box the list takes its room
    {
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
    long n = x->content != nullptr ? reinterpret_cast<long> (object_method (x->content, gensym ("count"))) : 0;
    char text[64];
    explorer_counttext (n, text, sizeof text);
    if (x->countlabel != nullptr)
        jbox_settext (reinterpret_cast<t_jbox*> (x->countlabel), text);
}

void refilter (t_explorer* x)
{
    x->filter.listexamples = mod().listexamples;
    if (x->content != nullptr)
    {
        const long flags = x->filter.tags[EXPLORER_QUERYTAG] ? 2 : 0;
        t_object* kinds[1] = {x->querykind};
        object_method (x->content, gensym ("performfilter"), explorer_filteritem, &x->filter, flags,
                       x->querykind != nullptr ? 1L : 0L, kinds);
    }
    updateCount (x);
}

void updateTagStates (t_explorer* x)
{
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
        object_attr_setobj (x->details, gensym ("listener"), &x->ob);
        object_attr_setsym (x->details, gensym ("listenermessage"), gensym ("linkaction"));
        x->detailsconfigured = 1;
    }
    char text[2048];   // a longer text is cut
    if (name == nullptr || name == gensym (""))
        std::snprintf (text, sizeof text, "<b>object explorer</b>");
    else if (role == gensym ("object") && name == gensym ("newobj"))
    {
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
    if (mode != x->viewmode && x->content != nullptr)
    {
        object_detach_byptr (x, x->content);
        object_method (x->patcher, gensym ("deleteobj"), x->content);
        x->content = nullptr;
    }
    x->viewmode = mode;
    if (x->content == nullptr && mode == 1 && classExists ("iconpalette"))
        x->content = newobject_sprintf (x->patcher, "@qorclass iconpalette @patching_rect 0 0 100 100 @xsize %ld @ysize %ld @fontname %s",
                                        x->contentwidth, x->contentheight, quoted (fontName()).c_str());
    if (x->content == nullptr)
    {
        x->viewmode = 2;   // no icon grid in this build: the category list
        x->content = newobject_sprintf (x->patcher, "@qorclass obc @patching_rect 0 0 100 100 @fontname %s",
                                        quoted (fontName()).c_str());
    }
    if (x->content != nullptr)
    {
        object_attach_byptr (x, x->content);
        object_attr_setfloat (x->content, gensym ("scrollpos"), scroll);
    }
    layout (x);
    setDetails (x, nullptr, nullptr);
    mod().viewmode = mode;
}

// ---- building ---------------------------------------------------------------------------------------

t_object* makeBox (t_explorer* x, const std::string& text, bool attach)
{
    t_object* b = newobject_sprintf (x->patcher, "%s", text.c_str());
    if (b != nullptr && attach)
        object_attach_byptr (x, b);
    return b;
}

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
    object_free (d);
    if (p == nullptr)
        return nullptr;
    object_attr_setlong (p, gensym ("locked"), 1);
    object_attr_setlong (p, gensym ("enablehscroll"), 0);
    object_attr_setlong (p, gensym ("enablevscroll"), 0);
    object_attach_byptr_register (x, p, gensym ("nobox"));
    return p;
}

void windowMessage (t_object* p, std::initializer_list<const char*> words)
{
    t_atom a[4];
    short n = 0;
    for (const char* w : words)
        atom_setsym (a + n++, gensym (w));
    typedmess (p, gensym ("window"), n, a);
}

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
        x->view = jpatcher_get_firstview (x->patcher);
    }
    if (x->view != nullptr)
    {
        object_attach_byptr (x, x->view);
        object_attr_setobj (x->view, gensym ("owner"), &x->ob);
    }
    setContent (x, x->viewmode, 0);
    layout (x);
    updateTagStates (x);
    refilter (x);
    return x->view;
}

// ---- notices ----------------------------------------------------------------------------------------

long tagIndex (t_explorer* x, void* sender)
{
    for (long i = 0; i < EXPLORER_NUMTAGS; ++i)
        if (x->tags[i] != nullptr && x->tags[i] == sender)
            return i;
    return -1;
}

void tagClicked (t_explorer* x, long index, bool shift)
{
    x->querymenuarmed = 0;
    explorer_tagclick (&x->filter, index, shift ? 1 : 0);
    updateTagStates (x);
    refilter (x);
}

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
        r.width = textWidth (text->s_name, true) + 14;
        jbox_set_patching_rect (b, &r);
    }
    explorer_tagclick (&x->filter, EXPLORER_QUERYTAG, 0);
    updateTagStates (x);
    refilter (x);
}

juce::Rectangle<int> screenRectOf (t_explorer* x, t_object* box)
{
    PatcherComponent* pc = x->view != nullptr ? patcherview_get_component (x->view) : nullptr;
    t_rect r {};
    jbox_get_patching_rect (box, &r);
    if (pc == nullptr)
        return {};
    return pc->localAreaToGlobal (juce::Rectangle<double> (r.x, r.y, r.width, r.height).toNearestInt());
}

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
        menu.addItem (static_cast<int> (i + 1), juce::String::fromUTF8 (label ? label->s_name : ""), true, k == x->querykind);
    }
    x->querymenuopen = 1;
    t_object* self = &x->ob;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenRectOf (x, x->tags[EXPLORER_QUERYTAG])),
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
    object_method (x->content, gensym ("getcategories"), &n, &names);
    if (n == 0 || names == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Show All");
    menu.addSeparator();
    for (long i = 0; i < n; ++i)
        menu.addItem (static_cast<int> (i + 2), juce::String::fromUTF8 (names[i]->s_name));
    std::vector<t_symbol*> cats (names, names + n);
    sysmem_freeptr (names);
    x->categorymenuopen = 1;
    t_object* self = &x->ob;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenRectOf (x, x->categorybutton)),
                        [self, cats] (int chosen) {
                            auto* e = reinterpret_cast<t_explorer*> (self);
                            e->categorymenuopen = 0;
                            if (chosen <= 0 || e->content == nullptr)
                                return;
                            object_method (e->content, gensym ("disclosecategory"),
                                           chosen == 1 ? gensym ("") : cats[static_cast<size_t> (chosen - 2)]);
                        });
}

void saveRect (t_explorer* x)
{
    if (x->view == nullptr)
        return;
    t_rect r {};
    object_attr_get_rect (x->view, gensym ("rect"), &r);
    if (r.width > 0)
        mod().rect[0] = r.x, mod().rect[1] = r.y, mod().rect[2] = r.width, mod().rect[3] = r.height;
}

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

t_errorcode explorer_notify (t_explorer* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (msg == gensym ("free") && sender == x->patcher && x->patcher != nullptr)
        forgetPatcher (x);
    else if (msg == gensym ("free") && sender == x->view && x->view != nullptr)
    {
        saveRect (x);   // a sidebar's view goes before its patcher
        x->view = nullptr;
    }
    else if (msg == gensym ("attr_modified") && sender != nullptr && data != nullptr)
    {
        auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
        if (sender == x->view && name == gensym ("rect"))
            layout (x);
        else if (sender == x->content && name == gensym ("selectedname"))
            setDetails (x, object_attr_getsym (x->content, gensym ("selectedname")),
                        object_attr_getsym (x->content, gensym ("dragrole")));
    }
    else if (msg == gensym ("searchtext") && sender == x->filterfield)
    {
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
    mod().listexamples = mod().listexamples ? 0 : 1;
    refilter (x);
}

void* explorer_new (t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_explorer*> (object_alloc (s_explorer_class));
    if (x == nullptr)
        return nullptr;
    explorerfilter_init (&x->filter);
    Module& m = mod();
    x->viewmode = m.viewmode != 0 ? m.viewmode : 1;
    x->iconwidth = x->contentwidth = m.iconwidth;
    x->iconheight = x->contentheight = m.iconheight;
    x->detailsshown = 1;
    // an Explorer made before the file database opened finds its kinds later
    if (m.kinds != nullptr && linklist_getsize (m.kinds) == 0)
    {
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
    for (t_object* o : {x->categorybutton, x->filterfield, x->content, x->view, x->patcher})
        if (o != nullptr)
            object_detach_byptr (x, o);
    for (t_object* t : x->tags)
        if (t != nullptr)
            object_detach_byptr (x, t);
}

} // namespace

void explorer_choosequery (t_object* e, long index)
{
    if (e != nullptr && object_classname (e) == gensym ("explorer"))
        chooseQueryKind (reinterpret_cast<t_explorer*> (e), index);
}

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
    if (s_explorer_class != nullptr)
        return;
    uiboxes_initclasses();
    querykind_initclass();
    t_class* c = class_new ("explorer", as_method (explorer_new), as_method (explorer_free), sizeof (t_explorer), nullptr,
                            A_GIMME, 0);
    class_addmethod (c, as_method (explorer_show), "show", A_CANT, 0);
    class_addmethod (c, as_method (explorer_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (explorer_showdetails), "showdetails", 0);
    class_addmethod (c, as_method (explorer_viewbyname), "viewbyname", 0);
    class_addmethod (c, as_method (explorer_viewbyicon), "viewbyicon", 0);
    class_addmethod (c, as_method (explorer_listexamples), "explorer_option_listexamples", 0);
    class_addattr (c, attr_offset_new ("ownerpatcherview", gensym ("object"), 0, nullptr, nullptr, offsetof (t_explorer, ownerview)));
    class_register (gensym ("box"), c);
    s_explorer_class = c;
}

QOR_END_C
