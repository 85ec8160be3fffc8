// The documentation window: its styles and their rectangles, the window built
// around a web box, its commands, the related topics of the documentation
// folders and the search results page.
#include "jpatcherlib/web/docwindow.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/files/loader_patcher.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/web/webhost_protocol.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {


// One documentation window. The object header must stay first, because the struct is handed out as
// a t_object and cast back. The patcher, view, web and search pointers are null when the part was
// not made or is already gone, so code tests them before use.
struct t_docwindow {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* web;
    t_symbol* url;
    // The style as it was asked for; it may be a name that the style table does not have, which
    // styleFor sorts out.
    t_symbol* style;
    // x, y, width and height as last read from the view. It outlives the view, so the place can
    // still be stored after the view has gone.
    double rect[4];
    t_object* search;
};

// ---- styles ----

struct Style {
    // A window style and the place it remembers. The preference name and its label are what
    // docwindow_initclass registers. The rectangles are x, y, width and height; a new window takes
    // its place from the stored one, and both are written together. The use count goes up by one
    // for each window built in the style.
    const char* name;
    const char* pref;
    const char* label;
    double stored[4];
    double copy[4];
    long uses;
};

// The order is fixed: the preference functions are bound to a style by its index, and styleFor
// takes entry 0 as the default and entry 4 as the place for unknown names.
Style s_styles[] = {
    { "document", "docwindow_docrect", "Document Window Location", { 100, 100, 800, 600 }, { 100, 100, 800, 600 }, 0 },
    { "toc", "docwindow_tocrect", "TOC Window Location", { 100, 100, 800, 600 }, { 100, 100, 800, 600 }, 0 },
    { "tutorial", "docwindow_tutrect", "Tutorials Window Location", { 600, 100, 800, 600 }, { 600, 100, 800, 600 }, 0 },
    { "reference", "docwindow_refrect", "Reference Window Location", { 500, 100, 800, 600 }, { 500, 100, 800, 600 }, 0 },
    { "search", "docwindow_searchrect", "Search Window Location", { 100, 100, 800, 600 }, { 100, 100, 800, 600 }, 0 },
};

// A style by name; none of the five is the search style (a known name is kept as it is).
Style& styleFor (t_symbol* s, bool forStoring)
{
    // No name means the document style, for reading and storing alike.
    if (s == nullptr || s == gensym (""))
        return s_styles[0];
    for (Style& st : s_styles)
        if (s == gensym (st.name))
            return st;
    // An unknown name opens at the document rectangle but stores its place under the search style,
    // so closing such a window does not change where document windows open.
    return forStoring ? s_styles[4] : s_styles[0];
}

// The style index is a template argument, so each style gets a plain function of its own to hand
// to preferences_define.
template <int I>
t_errorcode pref_get (t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    *ac = 4;
    for (int i = 0; i < 4; ++i)
        atom_setfloat (*av + i, s_styles[I].stored[i]);
    return QOR_ERR_NONE;
}

// Fewer than four atoms are refused and leave the style as it was; further ones are ignored. The
// new rectangle counts for the next window built, while a window already open stays where it is.
template <int I>
t_errorcode pref_set (t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        s_styles[I].stored[i] = s_styles[I].copy[i] = atom_getfloat (av + i);
    return QOR_ERR_NONE;
}

// Null until docwindow_initclass has run, which also reads it to do its work just once.
t_class* s_docwindow_class = nullptr;
// The window that docwindow_show uses again: the last one made without the separate flag.
// docwindow_free clears it when that window goes, so it does not point at freed memory.
t_docwindow* s_docwindow_current = nullptr;
// The page listing from doc-qlookup.json, kept once read. While it is null, listed() finds nothing
// and pages open directly.
t_dictionary* s_lookup = nullptr;
// Set before the read is tried, so a missing file is reported once and not looked for again.
bool s_lookupRead = false;
// Numbers the result pages, so each search of a run writes a file of its own.
long s_searchCount = 0;

// ---- related topics ----

struct Related {
    // The pages of one documentation folder. Entry names lack the suffix, and name plus suffix
    // gives the file name back. The hasPatches flag is set once one page names a patch; the
    // reference flag marks folders where patchOf derives the patch from the page's own name
    // instead.
    std::vector<t_docrelatedentry_text> entries;
    std::string suffix;
    bool hasPatches = false;
    bool reference = false;
};

// Keyed as "folder|sub", for example "refpages|qor-ref", which is the form docwindow_relatedkey
// makes from a URL. The two must stay the same or no page finds its folder.
std::map<std::string, Related>& related()
{
    static std::map<std::string, Related> m;
    return m;
}

// Scans the documentation folders into the map. It clears the map first, which ends the life of
// any pointer relatedFor has given out. Without a docs folder the map stays empty, and the related
// and patch commands are disabled.
void buildRelated()
{
    related().clear();
    short docs = 0;
    char abs[MAX_PATH_CHARS] = { 0 };
    if (path_sysnameinpath ("docs", &docs) != 0 || docs == 0 || path_toabsolutesystempath (docs, "", abs) != 0)
        return;
    // The folder pair, the suffix its pages carry, and the elements whose name attributes give the
    // title and the patch. A null patch element means that none is looked for.
    struct Row {
        const char* folder;
        const char* sub;
        const char* suffix;
        const char* title;
        const char* patch;
        bool reference;
    };
    const Row rows[] = {
        { "vignettes", "intro", ".qorvig.xml", "vignette", nullptr, false },
        { "vignettes", "core", ".qorvig.xml", "vignette", nullptr, false },
        { "refpages", "zob-ref", ".qorref.xml", "ybkobject", nullptr, true },
        { "refpages", "qor-ref", ".qorref.xml", "ybkobject", nullptr, true },
        { "refpages", "kux-ref", ".qorref.xml", "ybkobject", nullptr, true },
        { "tutorials", "qor-tut", ".qortut.xml", "chapter", "openfile", false },
        { "tutorials", "kux-tut", ".qortut.xml", "chapter", "openfile", false },
        { "tutorials", "zob-tut", ".qortut.xml", "chapter", "openfile", false },
    };
    const juce::File base (juce::String::fromUTF8 (abs));
    for (const Row& r : rows)
    {
        const juce::File dir = base.getChildFile (r.folder).getChildFile (r.sub);
        // A folder that is not there gets no entry at all, so relatedFor answers null for its
        // pages.
        if (! dir.isDirectory())
            continue;
        Related list;
        list.suffix = r.suffix;
        list.reference = r.reference;
        for (const juce::File& f : dir.findChildFiles (juce::File::findFiles, false))
        {
            const std::string name = f.getFileName().toStdString();
            // The entry name is what stands before the suffix: "foo.qorref.xml" gives "foo". A
            // file without the suffix is not a page of this folder and is left out.
            const size_t at = name.find (r.suffix);
            if (at == std::string::npos)
                continue;
            juce::MemoryBlock head;
            std::unique_ptr<juce::FileInputStream> in (f.createInputStream());
            if (in == nullptr)
                continue;
            // Only the first 2047 bytes of a page are read, to keep the scan short, so the title
            // and patch elements must stand within them. A negative count from the read is taken
            // as no text.
            head.setSize (2047, true);
            const int n = in->read (head.getData(), 2047);
            const std::string text (static_cast<const char*> (head.getData()), (size_t) std::max (0, n));
            t_docrelatedentry_text e;
            e.name = name.substr (0, at);
            if (! docwindow_pagehead (text, r.title, r.patch, &e.title, &e.patch))
                continue;   // private
            if (! e.patch.empty())
                list.hasPatches = true;
            list.entries.push_back (e);
        }
        // Sorted once here, since cmd_related lists the entries in the order they are stored.
        docwindow_sortentries (list.entries);
        related()[std::string (r.folder) + "|" + r.sub] = std::move (list);
    }
}

// Null for a URL that yields no key or whose folder was not scanned. The empty key is never in the
// map, as stored keys always hold a "|".
const Related* relatedFor (t_symbol* url)
{
    const std::string key = docwindow_relatedkey (url != nullptr ? url->s_name : "");
    auto it = related().find (key);
    return it != related().end() ? &it->second : nullptr;
}

// The page's file name from a URL: after the last "/", before "#" or "?".
std::string pageFile (t_symbol* url)
{
    // The part from "#" or "?" on is cut first, because it may hold a slash of its own:
    // "a/b/foo.qorref.xml#x/y" gives "foo.qorref.xml" and not "y".
    std::string u = url != nullptr ? url->s_name : "";
    if (const size_t q = u.find_first_of ("#?"); q != std::string::npos)
        u.resize (q);
    const size_t slash = u.rfind ('/');
    return slash == std::string::npos ? u : u.substr (slash + 1);
}

// Cuts the file name at its first dot to match the entry names: "bar.qortut.xml" is looked up as
// "bar". The answer points into the list given and lives no longer than that list.
const t_docrelatedentry_text* entryOfPage (const Related& r, t_symbol* url)
{
    std::string file = pageFile (url);
    if (const size_t dot = file.find ('.'); dot != std::string::npos)
        file.resize (dot);
    for (const auto& e : r.entries)
        if (e.name == file)
            return &e;
    return nullptr;
}

// ---- pages and URLs ----

// A text without "://" as the "file://" URL of the file it names.
t_symbol* asUrl (t_symbol* page)
{
    // Null and texts that are already URLs come back unchanged, so a page can pass through here
    // twice without being escaped twice.
    if (page == nullptr || std::strstr (page->s_name, "://") != nullptr)
        return page;
    std::string full;
    // An absolute path is taken as it is. Another name is looked up in the search path, and when
    // it is not found there the name itself goes into the URL.
    if (page->s_name[0] == '/')
        full = page->s_name;
    else
    {
        char name[MAX_PATH_CHARS] = { 0 };
        std::strncpy (name, page->s_name, sizeof name - 1);
        short path = 0;
        t_fourcc type = 0;
        char abs[MAX_PATH_CHARS] = { 0 };
        if (locatefile_extended (name, &path, &type, nullptr, 0) == 0 && path_toabsolutesystempath (path, name, abs) == 0)
            full = abs;
        else
            full = page->s_name;
    }
    std::string url = "file://";
    for (char ch : full)
    {
        const auto c = (unsigned char) ch;
        // Spaces, control bytes and bytes outside ASCII cannot stand in a URL, and "%", "#" and
        // "?" have a meaning there. Unescaped, a file called "a#b.html" would be read as the page
        // "a" with a fragment. Slashes pass, so the path keeps its shape.
        if (c <= 0x20 || c == '%' || c == '#' || c == '?' || c >= 0x7F)
            url += webhost::percent_encode (std::string (1, ch));
        else
            url += ch;
    }
    return gensym (url.c_str());
}

// Asked anew on each call and not kept, so a change of the setting counts from the next page or
// layout on. Without the global object the answer is false.
bool usedynamicdocs()
{
    auto* qor = static_cast<t_object*> (gensym ("qor")->s_thing);
    return qor != nullptr && object_attr_getlong (qor, gensym ("usedynamicdocs")) != 0;
}

void readLookup()
{
    if (s_lookupRead)
        return;
    s_lookupRead = true;
    short folder = 0;
    if (path_sysnameinpath ("interfaces", &folder) == 0 && folder != 0
        && dictionary_read ("doc-qlookup.json", folder, &s_lookup) == QOR_ERR_NONE && s_lookup != nullptr)
        return;
    // Cleared whatever the failed read left in it, because listed() takes a non-null value for a
    // usable dictionary.
    s_lookup = nullptr;
    cpost ("no doc-qlookup.json in your interfaces folder\n");
}

// The listing is nested three deep: kind, category, page file name. The caller does not know the
// category, so the categories are tried in turn until one holds the page.
bool listed (const std::string& page, const char* kind)
{
    if (s_lookup == nullptr)
        return false;
    t_dictionary* k = nullptr;
    if (dictionary_getdictionary (s_lookup, gensym (kind), reinterpret_cast<t_object**> (&k)) != QOR_ERR_NONE || k == nullptr)
        return false;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys (k, &n, &keys);
    bool found = false;
    for (long i = 0; i < n && ! found; ++i)
    {
        t_dictionary* cat = nullptr;
        if (dictionary_getdictionary (k, keys[i], reinterpret_cast<t_object**> (&cat)) == QOR_ERR_NONE && cat != nullptr)
        {
            t_dictionary* entry = nullptr;
            found = dictionary_getdictionary (cat, gensym (page.c_str()), reinterpret_cast<t_object**> (&entry)) == QOR_ERR_NONE
                    && entry != nullptr;
        }
    }
    if (keys != nullptr)
        dictionary_freekeys (k, n, keys);
    return found;
}

// With dynamic documentation a listed page opens inside the documentation viewer page.
t_symbol* dynamicPage (t_symbol* page)
{
    const std::string p = page->s_name;
    const char* kinds[][2] = { { ".qorref.xml", "refpages" }, { ".qorvig.xml", "vignettes" }, { ".qortut.xml", "tutorials" } };
    for (auto& k : kinds)
    {
        const size_t at = p.find (k[0]);
        if (at == std::string::npos)
            continue;
        // A text with ":/" in it is cut down to its file name, as the listing is keyed by file
        // name; other texts are looked up as they stand.
        const std::string file = p.find (":/") != std::string::npos ? p.substr (p.rfind ('/') + 1) : p;
        if (! listed (file, k[1]) || ! usedynamicdocs())
            return page;
        std::string name = file.substr (0, file.find (k[0]));
        char viewer[MAX_PATH_CHARS] = "ybk_docs.html";
        short path = 0;
        t_fourcc type = 0;
        char abs[MAX_PATH_CHARS] = { 0 };
        // When the viewer page cannot be found, the page itself opens instead.
        if (locatefile_extended (viewer, &path, &type, nullptr, 0) != 0 || path_toabsolutesystempath (path, viewer, abs) != 0)
            return page;
        // For "foo.qorref.xml" this is the viewer's URL followed by "#foo". The "#" is added after
        // asUrl, which would escape it. The result holds "://", so the asUrl call the callers make
        // next leaves it alone.
        return gensym ((std::string (asUrl (gensym (abs))->s_name) + "#" + name).c_str());
    }
    return page;
}

// Height of the strip that holds the search field. With dynamic documentation build() makes no
// search field, and the page starts at the top.
double topOffset() { return usedynamicdocs() ? 0 : 24; }

// Fits the boxes to the rectangle last read, so readViewRect has to run first. With a window of
// 800 by 600 and the strip shown, the web box gets 0, 24, 800, 576. A window lower than the strip
// gives it a height of 0, not a negative one.
void layout (t_docwindow* x)
{
    const double off = topOffset();
    if (x->web != nullptr)
    {
        t_rect r { 0, off, x->rect[2], std::max (0.0, x->rect[3] - off) };
        jbox_set_patching_rect (x->web, &r);
        jbox_set_presentation_rect (x->web, &r);
    }
    if (x->search != nullptr)
    {
        t_rect r { 0, 0, x->rect[2], 24 };
        jbox_set_patching_rect (x->search, &r);
    }
}

// Replaces the rectangle only when the view answers four values with a positive width and height.
// Otherwise the last good one stays; an empty one would be stored and the style's next window
// would open without a size.
void readViewRect (t_docwindow* x)
{
    if (x->view == nullptr)
        return;
    double r[4] = { 0, 0, 0, 0 };
    if (object_attr_getdouble_array (x->view, gensym ("rect"), 4, r) == 4 && r[2] > 0 && r[3] > 0)
        std::copy (r, r + 4, x->rect);
}

// Uses the view's rectangle if the view is still there, else the last one known. It has to run
// before the view is let go and before the style changes, or the place is stale or goes to the
// wrong style.
void storeRect (t_docwindow* x)
{
    readViewRect (x);
    Style& st = styleFor (x->style, true);
    std::copy (x->rect, x->rect + 4, st.stored);
    std::copy (x->rect, x->rect + 4, st.copy);
}

// Makes the patcher, the boxes in it and last the view on it. It fails only when the dictionary or
// the patcher cannot be made, and then the caller frees the window. A web box, search field or
// view that could not be made just leaves a null pointer.
bool build (t_docwindow* x)
{
    Style& st = styleFor (x->style, false);
    ++st.uses;
    std::copy (st.stored, st.stored + 4, x->rect);
    t_dictionary* d = dictionary_sprintf ("@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f "
                                          "@presentation 0 @toolbarid docwindow",
                                          x->rect[0], x->rect[1], x->rect[2], x->rect[3], "Documentation", 1.0, 1.0, 1.0, 1.0);
    if (d == nullptr)
        return false;
    t_atom a;
    atom_setobj (&a, d);
    x->patcher = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jpatcher"), 1, &a));
    // The dictionary only carries the creation arguments and is freed here whether or not a
    // patcher came of it.
    object_free (d);
    if (x->patcher == nullptr)
        return false;
    // The patcher is just a holder for the boxes: locked against editing and without scroll bars,
    // as the web box has its own.
    object_attr_setlong (x->patcher, gensym ("locked"), 1);
    object_attr_setlong (x->patcher, gensym ("enablehscroll"), 0);
    object_attr_setlong (x->patcher, gensym ("enablevscroll"), 0);
    // Through this attachment the patcher's "free" notice reaches docwindow_notify, which then
    // frees the window object as well.
    object_attach_byptr_register (x, x->patcher, gensym ("nobox"));
    const double off = topOffset();
    x->web = newobject_sprintf (x->patcher,
                                "@qorclass jweb @patching_rect %.2f %.2f %.2f %.2f @scrollbars 1 @patcher_title 1 "
                                "@patcher_title_prefix Documentation @enablefind 1",
                                0.0, off, x->rect[2], std::max (0.0, x->rect[3] - off));
    // Set as an attribute, outside the formatted text above, so nothing in the URL can be parsed
    // as part of the box description.
    if (x->web != nullptr)
        object_attr_setsym (x->web, gensym ("url"), x->url);
    if (! usedynamicdocs())
    {
        t_symbol* font = preferences_getsym ("system_fontname");
        x->search = newobject_sprintf (x->patcher,
                                       "@qorclass searchentry @emptytext \"Search Documentation\" @patching_rect %.6f %.6f "
                                       "%.6f %.6f @fontname \"%s\" @fontsize 11.6 @output_on_keypress 0 @repetitious 1",
                                       1.0, 1.0, x->rect[2] - 2, 22.0,
                                       font != nullptr && font != gensym ("") ? font->s_name : "Arial");
        // Attached for its "searchtext" notice, which starts a search in docwindow_notify.
        if (x->search != nullptr)
            object_attach_byptr_register (x, x->search, gensym ("box"));
    }
    t_atom pv;
    atom_setobj (&pv, x->patcher);
    x->view = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 1, &pv));
    if (x->view != nullptr)
    {
        object_attach_byptr (x, x->view);
        // The view now holds a pointer to this window, so the owner must be cleared before the
        // window is freed; docwindow_free and docwindow_notify both do it.
        object_attr_setobj (x->view, gensym ("owner"), &x->ob);
    }
    return true;
}

// Arguments: page, style and the separate flag, all optional. A page that is not a symbol counts
// as empty, and a missing or empty style becomes "document".
void* docwindow_new (t_symbol*, long argc, t_atom* argv)
{
    t_symbol* page = argc > 0 && atom_gettype (argv) == A_SYM ? atom_getsym (argv) : gensym ("");
    t_symbol* style = argc > 1 && atom_gettype (argv + 1) == A_SYM ? atom_getsym (argv + 1) : nullptr;
    const bool separate = argc > 2 && atom_getlong (argv + 2) != 0;
    if (style == nullptr || style == gensym (""))
        style = gensym ("document");
    // Must come before dynamicPage, which looks the page up in this listing.
    readLookup();
    page = dynamicPage (page);
    auto* x = static_cast<t_docwindow*> (object_alloc (s_docwindow_class));
    if (x == nullptr)
        return nullptr;
    // Cleared before build(), so that docwindow_free can tell what exists when build() fails
    // halfway.
    x->patcher = x->view = x->web = x->search = nullptr;
    x->style = style;
    x->url = asUrl (page);
    if (! build (x))
    {
        object_free (x);
        return nullptr;
    }
    // A separate window is not remembered, so a later docwindow_show does not take it over.
    if (! separate)
        s_docwindow_current = x;
    object_method (x->patcher, gensym ("vis"));
    return x;
}

// Reached in two ways. When the window is freed directly, the patcher still exists: its place is
// stored, the attachments go and the patcher is freed from here. When docwindow_notify calls it
// after the patcher's own end, the pointer is already null and only the current window is cleared.
void docwindow_free (t_docwindow* x)
{
    if (x->patcher != nullptr)
    {
        storeRect (x);
        // Detached before the patcher is freed; otherwise its "free" notice would come back to
        // docwindow_notify and free this object a second time.
        object_detach_byptr (x, x->patcher);
        if (x->view != nullptr)
        {
            object_attr_setobj (x->view, gensym ("owner"), nullptr);
            object_detach_byptr (x, x->view);
        }
        if (x->search != nullptr)
            object_detach_byptr (x, x->search);
        t_object* p = x->patcher;
        x->patcher = nullptr;
        object_free (p);
    }
    if (s_docwindow_current == x)
        s_docwindow_current = nullptr;
}

void writeSearchPage (t_docwindow* x, const std::string& text);

// Acts on four notices: the patcher's end, the view's end, a change of the view's rectangle and a
// text from the search field. Others are ignored.
void docwindow_notify (t_docwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (msg == gensym ("free") && sender == x->patcher)
    {
        // First of all, while the view can still be asked for its rectangle.
        storeRect (x);
        object_detach_byptr (x, x->patcher);
        if (x->view != nullptr)
        {
            // the view outlives this notice by a moment: it must not ask a freed owner
            object_attr_setobj (x->view, gensym ("owner"), nullptr);
            object_detach_byptr (x, x->view);
        }
        if (x->search != nullptr)
            object_detach_byptr (x, x->search);
        // The patcher is already being freed, so its pointer must be null before object_free;
        // docwindow_free would free it again.
        x->patcher = nullptr;
        x->view = x->web = x->search = nullptr;
        object_free (x);
        // The window object is gone at this point, so nothing below may touch it.
        return;
    }
    if (msg == gensym ("free") && sender == x->view)
    {
        object_detach_byptr (x, x->view);
        // The rectangle last read stays in the window, so its place can still be stored when the
        // patcher goes.
        x->view = nullptr;
        return;
    }
    // The data of this notice is the attribute that changed, and it is asked for its name; changes
    // to the view's other attributes need no new layout.
    if (msg == gensym ("attr_modified") && sender == x->view && data != nullptr
        && object_method (data, gensym ("getname")) == gensym ("rect"))
    {
        readViewRect (x);
        layout (x);
        return;
    }
    if (msg == gensym ("searchtext") && sender == x->search && data != nullptr)
    {
        const char* t = static_cast<t_symbol*> (data)->s_name;
        if (t[0] != 0)
            writeSearchPage (x, t);
    }
}

// ---- commands ----

bool boxSays (t_docwindow* x, const char* query)
{
    // The box answers by writing into the char passed to it. The char starts at 0, so a missing
    // box or a query that writes nothing counts as no.
    if (x->web == nullptr)
        return false;
    char c = 0;
    object_method (x->web, gensym (query), &c);
    return c != 0;
}

// Asks the box for its page, because the window's own url field changes only when a page is opened
// by a caller or a search.
t_symbol* boxUrl (t_docwindow* x) { return x->web != nullptr ? object_attr_getsym (x->web, gensym ("url")) : gensym (""); }

// Common end of the command methods: they answer 1 even when there was nothing to act on. The
// result atom may be null.
t_errorcode acted (t_atom* rv)
{
    if (rv != nullptr)
        atom_setlong (rv, 1);
    return QOR_ERR_NONE;
}

// Sends a message to the global object, if it is there; otherwise the command has no effect.
void toQor (const char* selector, long ac, t_atom* av)
{
    if (auto* qor = static_cast<t_object*> (gensym ("qor")->s_thing))
        typedmess (qor, gensym (selector), (short) ac, av);
}

t_errorcode cmd_back (t_docwindow* x, t_symbol*, long, t_atom*, t_atom* rv) { if (x->web) object_method (x->web, gensym ("back")); return acted (rv); }
t_errorcode cmd_fwd (t_docwindow* x, t_symbol*, long, t_atom*, t_atom* rv) { if (x->web) object_method (x->web, gensym ("forward")); return acted (rv); }
t_errorcode cmd_home (t_docwindow*, t_symbol*, long, t_atom*, t_atom* rv) { toQor ("docintro", 0, nullptr); return acted (rv); }
t_errorcode cmd_find (t_docwindow* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    if (x->view != nullptr)
        typedmess (x->view, gensym ("rawfind"), (short) ac, av);
    return acted (rv);
}
// One method for four commands, told apart by the command symbol; what is not cut, copy or paste
// is taken as select all. en_edit uses the same order, so a command added here needs its query
// there.
t_errorcode cmd_edit (t_docwindow* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    const char* m = s == gensym ("cut") ? "bcut" : s == gensym ("copy") ? "bcopy" : s == gensym ("paste") ? "bpaste" : "selectall";
    if (x->web != nullptr)
        object_method (x->web, gensym (m));
    return acted (rv);
}

t_errorcode cmd_related (t_docwindow* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    const Related* r = relatedFor (boxUrl (x));
    if (r == nullptr || r->entries.empty())
        return acted (rv);
    juce::PopupMenu menu;
    std::vector<std::string> names;
    for (const auto& e : r->entries)
    {
        // The suffix goes back on, since "showdoc" is sent the file name and not the bare entry
        // name.
        names.push_back (e.name + r->suffix);
        // Item ids start at 1, because a popup menu reports 0 when nothing was chosen; id 3 is
        // therefore names[2]. A page without a title is listed by its name.
        menu.addItem ((int) names.size(), juce::String::fromUTF8 ((! e.title.empty() ? e.title : e.name).c_str()));
    }
    // The menu answers after this method has returned, so the names are copied into the callback.
    // The window is not captured, and it may be closed while the menu is open.
    qor::menus::showMenuAsync (menu, juce::PopupMenu::Options(), [names] (int chosen) {
        if (chosen < 1 || chosen > (int) names.size())
            return;
        t_atom a;
        atom_setsym (&a, gensym (names[(size_t) chosen - 1].c_str()));
        toQor ("showdoc", 1, &a);
    });
    return acted (rv);
}

// The patch that belongs to the page shown, or an empty text. Both the command and its enabler ask
// here, so the command is enabled exactly when there is a name to load.
std::string patchOf (t_docwindow* x)
{
    const Related* r = relatedFor (boxUrl (x));
    if (r == nullptr)
        return "";
    if (r->reference)
    {
        std::string page = pageFile (boxUrl (x));
        // Takes off two extensions at most: "foo.qorref.xml" becomes "foo.qorref", then "foo", and
        // the answer is "foo.qorhelp".
        for (int i = 0; i < 2; ++i)
            if (const size_t dot = page.rfind ('.'); dot != std::string::npos)
                page.resize (dot);
        return page + ".qorhelp";
    }
    if (r->hasPatches)
        if (const auto* e = entryOfPage (*r, boxUrl (x)))
            return e->patch;
    return "";
}

t_errorcode cmd_patch (t_docwindow* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    const std::string p = patchOf (x);
    if (! p.empty())
        stringload (p.c_str());
    return acted (rv);
}

// Where the online documentation lives; the local "docs/dynamic" folder mirrors it.
const char* k_onlineDocs = "https://docs.yutbek.com";

t_errorcode cmd_web (t_docwindow* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    const std::string u = boxUrl (x)->s_name;
    const size_t at = u.find ("/dynamic");
    // Only a local page under "docs/dynamic" has an online counterpart. The part from "/dynamic"
    // on is put behind the online base, so the page path and its fragment carry over.
    if (u.find ("file://") != std::string::npos && u.find ("docs/dynamic") != std::string::npos && at != std::string::npos)
    {
        t_atom a;
        atom_setsym (&a, gensym ((std::string (k_onlineDocs) + u.substr (at)).c_str()));
        toQor ("launchbrowser", 1, &a);
    }
    return acted (rv);
}

long en_back (t_docwindow* x, t_symbol*) { return boxSays (x, "canback"); }
long en_fwd (t_docwindow* x, t_symbol*) { return boxSays (x, "canforward"); }
long en_hasweb (t_docwindow* x, t_symbol*) { return x->web != nullptr; }
long en_always (t_docwindow*, t_symbol*) { return 1; }
long en_related (t_docwindow* x, t_symbol*) { return x->web != nullptr && relatedFor (boxUrl (x)) != nullptr; }
long en_patch (t_docwindow* x, t_symbol*) { return ! patchOf (x).empty(); }
long en_web (t_docwindow* x, t_symbol*) { return x->web != nullptr && std::strstr (boxUrl (x)->s_name, "file://") != nullptr; }
long en_edit (t_docwindow* x, t_symbol* s)
{
    const char* q = s == gensym ("cut") ? "cancut" : s == gensym ("copy") ? "cancopy" : s == gensym ("paste") ? "canpaste" : "canselectall";
    return boxSays (x, q);
}

long docwindow_updatecommand (t_docwindow* x, t_symbol* command, long* flag)
{
    if (flag != nullptr)
        *flag = 1;
    return object_commandenabled (x, command);
}

// ---- search results ----

struct Result {
    // The record set and its number of records for one role. There is no destructor:
    // writeSearchPage frees the set through freeAll.
    t_object* rs = nullptr;
    long count = 0;
};

// Runs one query for each of four roles, writes the hits as an HTML page into the temporary folder
// and shows that page in the web box. Once the database is open, every way out must go through
// freeAll, as the database and the record sets do not free themselves.
void writeSearchPage (t_docwindow* x, const std::string& text)
{
    t_atom args[2];
    atom_setsym (args, gensym ("@db"));
    atom_setsym (args + 1, gensym ("__qor5db__"));
    auto* db = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("sqlite"), 2, args));
    if (db == nullptr)
        return;
    const char* roles[] = { "vignette", "tutorial", "reffile", "helpfile" };
    // The backslashes this puts before wildcards only work together with the ESCAPE clause in the
    // query below.
    const std::string like = docwindow_likeliteral (text);
    Result results[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
    {
        // Help patchers, the last role, are queried without doc_content, as their list items show
        // no excerpt; their records have two fields, the others three.
        std::string sql = std::string (i < 3 ? "SELECT DISTINCT name, filename, doc_content FROM docs"
                                             : "SELECT DISTINCT name, filename FROM docs")
                          + " \t\t\t JOIN objects on docs.object_id_ext = objects.object_id"
                          + " \t\t\t JOIN files on objects.file_id_ext = files.file_id"
                          + " \t\t\t WHERE doc_content LIKE \"%" + like + "%\" ESCAPE '\\' AND role_id_ext IN"
                          + " \t\t\t (SELECT role_id FROM roles WHERE rolename = '" + roles[i] + "') AND VALIDITY = 1";
        t_object* rs = nullptr;
        // A non-null return is an error, while the record set comes back through the pointer. One
        // failed query ends the loop, and the search is given up with the old page still showing.
        if (object_method (db, gensym ("execstring_safe"), gensym (sql.c_str())->s_name, &rs) != nullptr || rs == nullptr)
            ok = false;
        // Kept even after an error, so that freeAll also frees a set that came with a failed
        // query.
        results[i].rs = rs;
        if (rs != nullptr)
            results[i].count = (long) (t_ptr_int) object_method (rs, gensym ("numrecords"));
    }
    auto freeAll = [&] {
        for (Result& r : results)
            if (r.rs != nullptr)
                object_free (r.rs);
        object_free (db);
    };
    if (! ok)
    {
        freeAll();
        return;
    }
    ++s_searchCount;
    // The depth of these folders matters: the page links its style sheet as
    // "../../../_ybk_common.css", which leads from results over search and docwindow up to the qor
    // folder.
    const juce::File tmp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const juce::File qorDir = tmp.getChildFile ("qor"), dw = qorDir.getChildFile ("docwindow"),
                     search = dw.getChildFile ("search"), resultsDir = search.getChildFile ("results");
    if (! resultsDir.createDirectory())
    {
        object_error (nullptr, "docwindow: %s - error %d creating temp file", "searchresults", -1);
        freeAll();
        return;
    }
    const juce::File page = resultsDir.getChildFile ("searchresults" + juce::String (s_searchCount) + ".html");
    std::string out;
    auto line = [&out] (const std::string& l) { out += l + "\n"; };
    line ("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\t\t\t\t\t\t\t<html "
          "xmlns=\"http://www.w3.org/1999/xhtml\">\t\t\t\t\t\t\t<head>\t\t\t\t\t\t\t\t<meta http-equiv='Content-Type' "
          "content='text/html; charset=UTF-8' />\t\t\t\t\t\t\t\t<title>Search Results</title>\t\t\t\t\t\t\t\t<link "
          "rel='stylesheet' href='../../../_ybk_common.css' type='text/css' />\t\t\t\t\t\t\t\t</head>\t\t\t\t\t\t\t<body>");
    line ("<div class='basestyle'>");
    line ("<div class='searchresults'>");
    line ("\t<div class='bodytext'>");
    long total = 0;
    for (Result& r : results)
        total += r.count;
    line ("\t\t " + std::to_string (total) + " total search results");
    line ("\t</div>");
    const char* headers[] = { "Vignettes", "Tutorials", "Reference Pages", "Help Patchers" };
    for (int i = 0; i < 4; ++i)
    {
        // A role without hits gets neither a heading nor a list.
        if (results[i].count <= 0)
            continue;
        line (std::string ("\t<div class='header2'>") + headers[i] + " (" + std::to_string (results[i].count) + " results)</div>");
        line ("\t<ul>");
        for (;;)
        {
            long nf = 0;
            char** fields = nullptr;
            // Null marks the end of the records. The test for two fields guards the reads of
            // fields[0] and fields[1] below; the third field is tested on its own.
            if (object_method (results[i].rs, gensym ("nextrecord"), &nf, &fields) == nullptr || fields == nullptr || nf < 2)
                break;
            const std::string name = fields[0] != nullptr ? fields[0] : "", file = fields[1] != nullptr ? fields[1] : "";
            const std::string content = nf > 2 && fields[2] != nullptr ? fields[2] : "";
            if (i < 3)
            {
                char fname[MAX_PATH_CHARS] = { 0 };
                std::strncpy (fname, file.c_str(), sizeof fname - 1);
                short path = 0;
                t_fourcc type = 0;
                char abs[MAX_PATH_CHARS] = { 0 };
                // The database gives a file name, which has to be found on disk to be linked; a
                // page that cannot be found gets no list item.
                if (locatefile_extended (fname, &path, &type, nullptr, 0) == 0 && path_toabsolutesystempath (path, fname, abs) == 0)
                {
                    line ("\t\t<li><a href=\"" + docwindow_htmlescape (asUrl (gensym (abs))->s_name) + "\">"
                          + docwindow_htmlescape (name) + "</a>");
                    line ("\t\t<p>" + docwindow_excerpt (content, text) + "</p></li>");
                }
            }
            else
                line ("\t\t<li><a href=\"qor:openfilefront/" + webhost::percent_encode (file) + "/"
                      + webhost::percent_encode (file) + "\">" + docwindow_htmlescape (name) + "</a></li>");
        }
        line ("\t</ul>");
    }
    line ("</div></div></body></html>");
    // Written as UTF-8 without a byte order mark and with the line ends left as they are, which
    // fits the charset the page declares.
    if (! page.replaceWithText (juce::String::fromUTF8 (out.c_str()), false, false, nullptr))
        object_error (nullptr, "docwindow: error writing search results (%d)", -1);
    else
    {
        if (s_searchCount == 1)
        {
            char css[MAX_PATH_CHARS] = "_ybk_common.css";
            short path = 0;
            t_fourcc type = 0;
            char abs[MAX_PATH_CHARS] = { 0 };
            if (locatefile_extended (css, &path, &type, nullptr, 0) == 0 && path_toabsolutesystempath (path, css, abs) == 0)
            {
                // The style files lie relative to the style sheet that was found, so its folder is
                // the base for all of them. They go to different levels of the temporary tree.
                const juce::File from = juce::File (juce::String::fromUTF8 (abs)).getParentDirectory();
                from.getChildFile ("_ybk_common.css").copyFileTo (qorDir.getChildFile ("_ybk_common.css"));
                for (const char* f : { "_ybk_common.xml", "_ybk_common.xsl", "_ybk_platform.xsl" })
                    from.getChildFile (f).copyFileTo (dw.getChildFile (f));
                from.getChildFile ("vignettes/_ybk_vig_common.xsl").copyFileTo (search.getChildFile ("_ybk_vig_common.xsl"));
                from.getChildFile ("vignettes/core/_ybk_vig.xsl").copyFileTo (search.getChildFile ("_ybk_vig.xsl"));
            }
        }
        // The window's URL changes only after the page was written, so a failed write leaves the
        // shown page alone.
        x->url = asUrl (gensym (page.getFullPathName().toRawUTF8()));
        if (x->web != nullptr)
            object_attr_setsym (x->web, gensym ("url"), x->url);
    }
    freeAll();
}

} // namespace

// ---- building blocks ----

bool docwindow_pagehead (const std::string& head, const char* titleElement, const char* patchElement, std::string* title,
                         std::string* patch)
{
    // Finds the first tag with the element's name and copies one attribute's value. The output is
    // left untouched when the attribute is missing or its quote is not closed; npos comes back
    // only when there is no such tag.
    auto attrOf = [&head] (const char* element, const char* attr, std::string* out) -> size_t {
        const std::string open = std::string ("<") + element;
        size_t at = head.find (open);
        while (at != std::string::npos)
        {
            // The element's name must end here, or a search for "chapter" would stop at a tag
            // called "chapters".
            const char next = at + open.size() < head.size() ? head[at + open.size()] : 0;
            if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>' || next == '/')
                break;
            at = head.find (open, at + 1);
        }
        if (at == std::string::npos)
            return std::string::npos;
        const size_t end = head.find ('>', at);
        // A tag cut off by the end of the text read is still searched as far as it goes.
        const std::string tag = head.substr (at, end == std::string::npos ? std::string::npos : end - at);
        // The space in front keeps "name" from matching the end of a longer attribute such as
        // "filename".
        const std::string key = std::string (" ") + attr + "=\"";
        size_t k = tag.find (key);
        if (k == std::string::npos)
            return at;
        k += key.size();
        const size_t q = tag.find ('"', k);
        if (q == std::string::npos)
            return at;
        std::string v = tag.substr (k, q - k);
        // The ampersand comes last: "&amp;lt;" must become the text "&lt;", but with the ampersand
        // first it would be decoded twice, to "<".
        const std::pair<const char*, const char*> ents[] = { { "&quot;", "\"" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" } };
        for (auto& [e, r] : ents)
            for (size_t p = v.find (e); p != std::string::npos; p = v.find (e, p + 1))
                v.replace (p, std::strlen (e), r);
        *out = v;
        return at;
    };
    title->clear();
    patch->clear();
    std::string priv;
    // A page whose title element has a non-zero private attribute is refused. Without the
    // attribute the text stays empty and atol gives 0, so the page is listed.
    if (attrOf (titleElement, "private", &priv) != std::string::npos && std::atol (priv.c_str()) != 0)
        return false;
    attrOf (titleElement, "name", title);
    if (patchElement != nullptr)
        attrOf (patchElement, "name", patch);
    return true;
}

namespace {

// "Tutorial 10: Foo" -> ("Tutorial", 10); false without a number before the ":".
bool numbered (const std::string& t, std::string* words, long* n)
{
    // Walks back from the colon over spaces and then digits. In "Tutorial 10: Foo" the colon is at
    // 11 and the digits start at 9, so the number is 10. The words keep the space before the
    // number.
    const size_t colon = t.find (':');
    if (colon == std::string::npos)
        return false;
    size_t e = colon;
    while (e > 0 && t[e - 1] == ' ')
        --e;
    size_t b = e;
    while (b > 0 && std::isdigit ((unsigned char) t[b - 1]))
        --b;
    if (b == e)
        return false;
    *words = t.substr (0, b);
    *n = std::atol (t.substr (b, e - b).c_str());
    return true;
}

} // namespace

// Entries without a title come first. Titles with the same words before a number go by that
// number, so "Tutorial 2: ..." stands before "Tutorial 10: ...", which plain text order would
// reverse. The rest go by text, and equal ones keep the order they came in.
void docwindow_sortentries (std::vector<t_docrelatedentry_text>& entries)
{
    std::stable_sort (entries.begin(), entries.end(), [] (const t_docrelatedentry_text& a, const t_docrelatedentry_text& b) {
        if (a.title.empty() != b.title.empty())
            return a.title.empty();
        std::string wa, wb;
        long na = 0, nb = 0;
        if (numbered (a.title, &wa, &na) && numbered (b.title, &wb, &nb) && wa == wb && na != nb)
            return na < nb;
        return a.title < b.title;
    });
}

// Makes the map key from the two folders above the page:
// ".../docs/refpages/qor-ref/foo.qorref.xml" gives "refpages|qor-ref". The key is empty when the
// URL does not name an xml file or has fewer than two slashes.
std::string docwindow_relatedkey (const std::string& url)
{
    if (url.find (".xml") == std::string::npos)
        return "";
    const size_t last = url.rfind ('/');
    if (last == std::string::npos)
        return "";
    std::string folder = url.substr (0, last);
    const size_t sub = folder.rfind ('/');
    if (sub == std::string::npos)
        return "";
    folder[sub] = '|';
    // The slash at this position has just been overwritten, so the search finds the one before it.
    const size_t before = folder.rfind ('/', sub);
    return before == std::string::npos ? folder : folder.substr (before + 1);
}

// Escapes both kinds of quotes too, so the result can stand in a quoted attribute as well as in
// text. It goes over the input once, so an ampersand it has written is not escaped again.
std::string docwindow_htmlescape (const std::string& s)
{
    std::string out;
    for (char c : s)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Makes a search term match literally inside the double-quoted LIKE pattern: "50%" becomes "50\%",
// which finds the percent sign and not any text after 50.
std::string docwindow_likeliteral (const std::string& term)
{
    std::string out;
    for (char c : term)
    {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        if (c == '"')
            out += '"';   // doubled inside the double-quoted literal
        out += c;
    }
    return out;
}

namespace {

// Characters: the index of the start of each UTF-8 character.
size_t charBack (const std::string& s, size_t i)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the index moves back until it
    // stands on a first byte. In the bytes 61 C3 A9, index 2 becomes 1.
    while (i > 0 && ((unsigned char) s[i] & 0xC0) == 0x80)
        --i;
    return i;
}

} // namespace

// Cuts a piece of the content around the first place where the term occurs, tidies it, and returns
// it as HTML with the matches in bold. The search is case-sensitive and lengths are in bytes.
// Without a match the piece starts at the beginning of the content.
std::string docwindow_excerpt (const std::string& content, const std::string& term)
{
    // the content is UTF-8: only whitespace becomes a space, typographic marks stay what they are
    size_t hit = term.empty() ? std::string::npos : content.find (term);
    size_t start = hit == std::string::npos ? 0 : hit;
    if (hit != std::string::npos)
    {
        // Looks back up to 49 bytes for a capital letter, as the likely start of a sentence. With
        // the match at 200 it tests 200 down to 151; without a capital the piece starts at the
        // match. The loop compares before it counts down, so it also ends properly when the low
        // end is 0.
        const size_t low = hit >= 49 ? hit - 49 : 0;
        for (size_t i = hit + 1; i-- > low;)
            if (content[i] >= 'A' && content[i] <= 'Z')
            {
                start = i;
                break;
            }
    }
    std::string ex = content.substr (start);
    // Where the match stands in the piece, so the cut below is measured from the match and cannot
    // fall before it.
    const size_t anchor = hit == std::string::npos ? 0 : hit - start;
    if (ex.size() >= 150)
    {
        // Cuts at the first space 150 bytes or more after the match began: with the match at 20
        // the search starts at 170.
        const size_t sp = ex.find (' ', std::min (ex.size(), anchor + 150));
        if (sp != std::string::npos)
        {
            // a cut text always says so
            ex.resize (sp);
            ex += " ...";
        }
        else if (anchor + 150 < ex.size())
        {
            // No space follows, so the cut is made by length, moved back to the start of a
            // character so that none is split.
            ex.resize (charBack (ex, anchor + 150));
            ex += " ...";
        }
    }
    for (char& c : ex)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    // typographic marks as plain ones (whole characters, never single bytes of them)
    const std::pair<const char*, const char*> marks[] = { { "\xC2\xA0", " " },  { "\xE2\x80\x94", "-" },
                                                           { "\xE2\x80\x9C", "\"" }, { "\xE2\x80\x9D", "\"" },
                                                           { "\xE2\x80\x98", "'" }, { "\xE2\x80\x99", "'" } };
    for (auto& [from, to] : marks)
        for (size_t p = ex.find (from); p != std::string::npos; p = ex.find (from, p + 1))
            ex.replace (p, std::strlen (from), to);
    // escape, wrapping each match
    std::string out;
    size_t i = 0;
    while (i < ex.size())
    {
        // Matches are looked for in the raw text and escaped afterwards. In escaped text, a term
        // like "amp" would also be found inside "&amp;".
        if (! term.empty() && ex.compare (i, term.size(), term) == 0)
        {
            out += "<strong>" + docwindow_htmlescape (term) + "</strong>";
            i += term.size();
        }
        else
            out += docwindow_htmlescape (std::string (1, ex[i++]));
    }
    return out;
}

// ---- showing ----

t_object* docwindow_show (t_symbol* page, t_symbol* style, long separate)
{
    // Uses the current window again unless a separate one is asked for or none is open. A window
    // used again keeps its place on screen; the rectangle of the new style is not applied to it.
    if (s_docwindow_current != nullptr && ! separate)
    {
        // reuse: the old style keeps the rectangle the window has now
        t_docwindow* x = s_docwindow_current;
        readLookup();
        page = dynamicPage (page != nullptr ? page : gensym (""));
        // Has to come before the style is changed, as the place is filed under the window's
        // present style.
        storeRect (x);
        x->style = style != nullptr && style != gensym ("") ? style : gensym ("document");
        x->url = asUrl (page);
        if (x->web != nullptr)
        {
            t_atom a;
            atom_setsym (&a, x->url);
            object_method_typed (x->web, gensym ("read"), 1, &a, nullptr);
        }
        if (x->patcher != nullptr)
            object_method (x->patcher, gensym ("vis"));
        return &x->ob;
    }
    t_atom a[3];
    atom_setsym (a, page != nullptr ? page : gensym (""));
    atom_setsym (a + 1, style != nullptr ? style : gensym (""));
    atom_setlong (a + 2, separate);
    // docwindow_new gets the three values in this order, and itself records the window as the
    // current one; the answer is null when it could not be built.
    auto* made = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("docwindow"), 3, a));
    return made;
}

t_object* docwindow_current() { return s_docwindow_current != nullptr ? &s_docwindow_current->ob : nullptr; }

// The pointer is cast without a check of its class, so it must be a docwindow.
t_object* docwindow_webbox (t_object* window)
{
    return window != nullptr ? reinterpret_cast<t_docwindow*> (window)->web : nullptr;
}

void docwindow_search (t_object* window, const char* text)
{
    if (window != nullptr && text != nullptr && text[0] != 0)
        writeSearchPage (reinterpret_cast<t_docwindow*> (window), text);
}

// An unknown or empty name gives the document style's rectangle, just as a new window would get.
void docwindow_stylerect (t_symbol* style, double out[4])
{
    const Style& st = styleFor (style, false);
    std::copy (st.stored, st.stored + 4, out);
}

QOR_BEGIN_C

void docwindow_initclass (void)
{
    // A second call does nothing, so the class and its preferences are not defined twice.
    if (s_docwindow_class != nullptr)
        return;
    t_class* c = class_new ("docwindow", as_method (docwindow_new), as_method (docwindow_free), sizeof (t_docwindow), nullptr,
                            A_GIMME, 0);
    class_addmethod (c, as_method (docwindow_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (docwindow_updatecommand), "updatecommand", A_CANT, 0);
    struct Command {
        const char* name;
        method cmd;
        method enabler;
    };
    // Each command with the method that runs it and the one that tells whether it is available.
    // The last four share one pair, which tells them apart by the command symbol.
    const Command commands[] = {
        { "browser_back", as_method (cmd_back), as_method (en_back) },
        { "browser_fwd", as_method (cmd_fwd), as_method (en_fwd) },
        { "browser_home", as_method (cmd_home), as_method (en_hasweb) },
        { "find", as_method (cmd_find), as_method (en_always) },
        { "browser_related", as_method (cmd_related), as_method (en_related) },
        { "browser_patch", as_method (cmd_patch), as_method (en_patch) },
        { "browser_web", as_method (cmd_web), as_method (en_web) },
        { "cut", as_method (cmd_edit), as_method (en_edit) },
        { "copy", as_method (cmd_edit), as_method (en_edit) },
        { "paste", as_method (cmd_edit), as_method (en_edit) },
        { "selectall", as_method (cmd_edit), as_method (en_edit) },
    };
    for (const Command& k : commands)
        class_addcommand (c, k.cmd, k.enabler, nullptr, k.name);
    class_register (gensym ("nobox"), c);
    s_docwindow_class = c;
    // The index in both arrays is the index in the style table; a style added there needs its
    // functions here and a higher loop bound.
    method gets[] = { as_method (pref_get<0>), as_method (pref_get<1>), as_method (pref_get<2>), as_method (pref_get<3>),
                      as_method (pref_get<4>) };
    method sets[] = { as_method (pref_set<0>), as_method (pref_set<1>), as_method (pref_set<2>), as_method (pref_set<3>),
                      as_method (pref_set<4>) };
    for (int i = 0; i < 5; ++i)
        preferences_define (s_styles[i].pref, "atom", s_styles[i].label, "rect", "Windows", 0, gets[i], sets[i], 0);
    // The only scan of the documentation folders, so pages added while the program runs are not
    // listed until it starts again.
    buildRelated();
}

QOR_END_C
