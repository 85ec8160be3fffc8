// The web box: its record, attributes and messages, the page view each
// patcher view shows, and the bridge's callbacks.
#include "jpatcherlib/web/jweb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/web/jqorweb.h"
#include "jpatcherlib/web/jweb_history.h"
#include "jpatcherlib/web/webhost_protocol.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_jdrag.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_symbol.h"
#include "qor/qor_attr.h"
#include "qor/qor_sched.h"
#include "qor/qor_systhread.h"

using qor::as_method;

namespace {

// The box record. object_alloc makes it as plain memory, so its C++ members are held by pointer,
// made in jweb_new and released in jweb_free. The jbox comes first, so the same pointer serves as
// box and record; jw relies on this.
struct t_jweb {
    t_jbox b;
    void* outlet;
    t_symbol* url;
    t_symbol* lasturl;   // handed to the components, or null
    t_symbol* title;
    std::vector<MyWebComponent*>* components;   // one per view, owned by the views
    // Holds a code from Action while runAction is running and none otherwise. jweb_doread reads it
    // to tell a step through the history from a fresh visit.
    char action;
    char scrollbars, res_report, autosize;
    // Gaps between the box and the right and bottom edges of the visible canvas, taken by
    // recordMargins and kept by applyAutosize.
    double rmargin, bmargin;
    t_webhistory* history;
    // The URL and title held before the latest non-empty read; cb_error puts them back when a load
    // fails.
    t_symbol* prevurl;
    t_symbol* prevtitle;
    t_symbol* waiting;   // a URL waiting for a view
    t_clock* waitclock;
    char patcher_title;
    t_symbol* patcher_title_prefix;
    char enablefind;
    // The view that last became visible while enablefind was on. The find messages ask it for the
    // text, and jweb_freepatcherview clears it when that view goes.
    t_object* findview;
    std::string* findtext;   // null: none
};

enum Action { none = 0, go = 1, back = 2, forward = 3, reloadpage = 4, hide = 6, findnext = 7, findprev = 8 };

t_class* s_jweb_class = nullptr;
// gensym gives the same symbol for the same name, so comparing with this by pointer is enough to
// test for an empty URL or title.
t_symbol* empty() { return gensym (""); }
t_jweb* jw (void* x) { return static_cast<t_jweb*> (x); }

// Finds the component showing this box in one view, or null. jweb_newpatcherview refuses a second
// component for a view, so the first match is the only one.
MyWebComponent* componentFor (t_jweb* x, t_object* view)
{
    for (auto* c : *x->components)
        if (c->view == view)
            return c;
    return nullptr;
}

MyWebComponent* firstComponent (t_jweb* x) { return x->components->empty() ? nullptr : x->components->front(); }

// A null view counts as unlocked.
bool viewLocked (t_object* view) { return view != nullptr && object_attr_getlong (view, gensym ("locked")) != 0; }

// Declared ahead because the two call each other: runAction reads a history URL through
// jweb_doread, which runs the go action in turn.
void jweb_doread (t_jweb* x, t_symbol* s);

// Runs an action code on every component in list order, then resets it.
void runAction (t_jweb* x, char code)
{
    // The code goes into the record because jweb_doread has to see it, and because a nested run
    // changes it for this loop too.
    x->action = code;
    // a copy: reading a URL may not change the list, but a callback could
    const std::vector<MyWebComponent*> list = *x->components;
    for (auto* c : list)
    {
        // The field is read again for each component. With two views, back on the first one reads
        // the URL, whose nested go loads it in both views and resets the action to none; the
        // second pass then falls to default, so the history moves one step, not two.
        switch (x->action)
        {
            case go:
                // Remembering what was handed over lets jweb_paint choose between loading and
                // reloading when a page is shown again.
                x->lasturl = x->url;
                if (c->bridge != nullptr)
                    c->bridge->load (x->url->s_name);
                break;
            case back:
                if (t_symbol* u = jweb_history_back (x->history))
                    jweb_doread (x, u);
                break;
            case forward:
                // Null means there is no entry to go to; the page then stays as it is.
                if (t_symbol* u = jweb_history_forward (x->history))
                    jweb_doread (x, u);
                break;
            case reloadpage:
                if (c->bridge != nullptr)
                    c->bridge->reload();
                break;
            case hide:
                c->setVisible (false);
                break;
            case findnext:
            case findprev:
                if (x->findtext != nullptr)
                    c->search (x->findtext->c_str(), x->action == findnext);
                break;
            default:
                break;
        }
    }
    // Without the reset, a later read would look like a step through the history and would not be
    // pushed.
    x->action = none;
}

// Reading a URL, always on the main thread.
void jweb_doread (t_jweb* x, t_symbol* s)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s == nullptr)
        s = empty();
    if (s != empty())
    {
        // The flag is stored in the history because cb_history runs later from the main queue,
        // when the action is already none. Back and forward give 0, any other read gives 1.
        x->history->push = (x->action == back || x->action == forward) ? 0 : 1;
        x->prevurl = x->url;
        x->prevtitle = x->title;
    }
    // The title is emptied because the old one does not belong to the new page; cb_title fills it
    // again.
    x->url = s;
    x->title = empty();
    // Without a view there is no bridge to load with, so the URL is parked until jweb_vis starts
    // the clock. An empty URL clears a parked one. With views present, an empty URL changes only
    // the record and the pages get no command.
    if (x->components->empty())
        x->waiting = s != empty() ? s : nullptr;
    else if (s != empty())
        runAction (x, go);
}

// Has the argument list that defer calls with; the count and atoms are not used.
void jweb_doread_deferred (t_jweb* x, t_symbol* s, short, t_atom*) { jweb_doread (x, s); }

void readLater (t_jweb* x, t_symbol* s)
{
    // Queues the read for the main thread, which jweb_doread asserts. The URL in the record
    // therefore changes only when the deferred call runs, not when this returns.
    defer (x, as_method (jweb_doread_deferred), s, 0, nullptr);
}

// A file name or path as a "file://" URL; null when it cannot be found.
t_symbol* fileUrl (const char* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    std::string full;
    if (name[0] == '/')
        full = name;
    else
    {
        // The name is copied because the search takes a writable buffer. One byte is left out of
        // the copy, so the zeroed array always ends in a zero and a longer name is cut.
        char file[MAX_PATH_CHARS] = { 0 };
        std::strncpy (file, name, sizeof file - 1);
        short path = 0;
        t_fourcc type = 0;
        char abs[MAX_PATH_CHARS] = { 0 };
        // The path is resolved only if the search found the file; if either step fails, the name
        // is tried as a system path instead.
        if (locatefile_extended (file, &path, &type, nullptr, 0) != 0 || path_toabsolutesystempath (path, file, abs) != 0)
        {
            char conformed[MAX_PATH_CHARS] = { 0 };
            if (path_nameconform (name, conformed, pathstyle_native, pathtype_system) != 0 || conformed[0] != '/')
                return nullptr;
            full = conformed;
        }
        else
            full = abs;
    }
    std::string url = "file://";
    for (char ch : full)
    {
        // Plain char may be signed, and bytes of 0x80 and up would then compare as negative and
        // miss the test for 0x7F. Each byte of a UTF-8 character is escaped on its own.
        const auto c = (unsigned char) ch;
        if (c == '/' || ! (c <= 0x20 || c == '%' || c == '#' || c == '?' || c >= 0x7F))
            url += ch;
        else
            url += webhost::percent_encode (std::string (1, ch));
    }
    return gensym (url.c_str());
}

void readFile (t_jweb* x, const char* name)
{
    // A name that cannot be resolved leaves the current page in place.
    if (t_symbol* u = fileUrl (name))
        readLater (x, u);
}

// ---- bridge callbacks --------------------------------------------------------------------------

std::string capped (const char* s, size_t max)
{
    std::string t = s != nullptr ? s : "";
    if (t.size() > max)
    {
        t.resize (max);
        while (! t.empty() && ((unsigned char) t.back() & 0xC0) == 0x80)
            t.pop_back();   // never cut a character in half
        if (! t.empty() && ((unsigned char) t.back() & 0x80) != 0)
            t.pop_back();
    }
    return t;
}

void cb_title (void* context, const char* text)
{
    // The context is the box the bridge was made with. The title is stored first because
    // cb_history files it with the URL.
    t_jweb* x = jw (context);
    x->title = gensym (capped (text, 1023).c_str());
    t_atom a;
    atom_setsym (&a, x->title);
    outlet_anything (x->outlet, gensym ("title"), 1, &a);
    if (x->patcher_title)
    {
        t_object* p = jbox_get_patcher (&x->b.b_ob);
        std::string t = x->title->s_name;
        // Prefix "Docs" and title "Intro" give "Docs: Intro"; without a prefix the title stands
        // alone.
        if (x->patcher_title_prefix != nullptr && x->patcher_title_prefix != empty())
            t = std::string (x->patcher_title_prefix->s_name) + ": " + t;
        if (p != nullptr)
        {
            // The title is set on the patcher and also on its first view, when it has one.
            jpatcher_set_title (p, gensym (t.c_str()));
            if (t_object* v = jpatcher_get_firstview (p))
                object_attr_setsym (v, gensym ("title"), gensym (t.c_str()));
        }
    }
}

void cb_history (void* context, const char* text)
{
    t_jweb* x = jw (context);
    const std::string url = capped (text, 2047);
    // The entry gets the title held at this moment. A title that comes after this call is not part
    // of what is passed here.
    t_jweb_history* e = jweb_history_add (x->history, url.c_str(), x->title);
    // The reported URL replaces the requested one, so a redirect shows up in the record and at the
    // outlet. If the history returns no entry, the capped text is used directly.
    x->url = e != nullptr ? e->url : gensym (url.c_str());
    t_atom a;
    atom_setsym (&a, x->url);
    outlet_anything (x->outlet, gensym ("url"), 1, &a);
    jbox_redraw (&x->b);
}

void cb_resource (void* context, int requested, int finished, int failed)
{
    t_jweb* x = jw (context);
    // With reporting off the counts are dropped here; the bridge keeps its own.
    if (! x->res_report)
        return;
    t_atom a[3];
    atom_setlong (a, requested);
    atom_setlong (a + 1, finished);
    atom_setlong (a + 2, failed);
    outlet_anything (x->outlet, gensym ("resource"), 3, a);
}

void cb_error (void* context, const char* text)
{
    t_jweb* x = jw (context);
    // Both are null until the first non-empty read. lasturl is left alone: if B fails after A, url
    // is A again while lasturl is still B, so jweb_paint loads A rather than reloading the next
    // time it shows the page.
    if (x->prevurl != nullptr)
        x->url = x->prevurl;
    if (x->prevtitle != nullptr)
        x->title = x->prevtitle;
    jbox_redraw (&x->b);
    t_atom a;
    atom_setsym (&a, gensym (text != nullptr ? text : ""));
    outlet_anything (x->outlet, gensym ("error"), 1, &a);
}

void docsearch (t_jweb* x, const std::string& text);

void cb_qorurl (void* context, long kind, const char* text)
{
    t_jweb* x = jw (context);
    const std::string t = capped (text, 1023);
    // A search request of kind 0 is caught before it is split into atoms, as it is not a message
    // for the qor object.
    if (kind == 0 && t.find ("db.refwindowsearch") != std::string::npos)
    {
        docsearch (x, t);
        return;
    }
    // Each atom uses up at least one character, so the text length is room enough, and the extra
    // one keeps the buffer from being empty. The cap of 1023 bytes also keeps the count within a
    // short.
    std::vector<t_atom> atoms (t.size() + 1);
    const long n = jweb_programatoms (t.c_str(), atoms.data(), (long) atoms.size());
    if (kind == 1)
        outlet_anything (x->outlet, gensym ("qormessage"), (short) n, atoms.data());
    else if (n > 0)
    {
        // The first atom is the message name and the rest are its arguments: "open/3" sends open
        // with the number 3. When the first atom is not a symbol, nothing is sent.
        auto* qor = static_cast<t_object*> (gensym ("qor")->s_thing);
        if (qor != nullptr && atom_gettype (&atoms[0]) == A_SYM)
            typedmess (qor, atom_getsym (&atoms[0]), (short) (n - 1), atoms.data() + 1);
        else if (qor == nullptr)
            object_error (&x->b.b_ob, "no qor object for %s", t.c_str());
    }
}

// A documentation search asked for by a page. This runtime has no document
// search in its file database, so the page is told nothing and the user sees why.
void docsearch (t_jweb* x, const std::string& text)
{
    object_error (&x->b.b_ob, "documentation search is not available here (%s)", text.c_str());
}

// ---- messages ----------------------------------------------------------------------------------

void jweb_read (t_jweb* x, t_symbol*, long argc, t_atom* argv)
{
    // Without a symbol argument this reads the empty URL, which clears the URL and title and drops
    // a waiting URL.
    readLater (x, argc > 0 && atom_gettype (argv) == A_SYM ? atom_getsym (argv) : empty());
}

void jweb_readfile (t_jweb* x, t_symbol*, long argc, t_atom* argv)
{
    t_symbol* s = argc > 0 && atom_gettype (argv) == A_SYM ? atom_getsym (argv) : empty();
    if (s != empty())
    {
        readFile (x, s->s_name);
        return;
    }
    char name[MAX_PATH_CHARS] = { 0 };
    short path = 0;
    t_fourcc type = 0;
    // A nonzero answer means no file was chosen, and the page stays.
    if (open_dialog (name, &path, &type, nullptr, 0) != 0)
        return;
    char full[MAX_PATH_CHARS] = { 0 };
    // The dialog's name and path are made absolute, so fileUrl can skip its file search.
    if (path_toabsolutesystempath (path, name, full) == 0)
        readFile (x, full);
}

void jweb_back (t_jweb* x)
{
    // Enter and exit must stay paired, so nothing may return between them.
    critical_enter (0);
    runAction (x, back);
    critical_exit (0);
}

void jweb_forward (t_jweb* x)
{
    critical_enter (0);
    runAction (x, forward);
    critical_exit (0);
}

void jweb_reload (t_jweb* x)
{
    critical_enter (0);
    runAction (x, reloadpage);
    critical_exit (0);
}

void jweb_gethistory (t_jweb* x) { jweb_history_get (x->history, x->outlet); }

void jweb_writehistory (t_jweb* x, t_symbol*, long argc, t_atom* argv) { jweb_history_write (x->history, argc, argv); }

void jweb_canback (t_jweb* x, char* out) { jweb_history_canback (x->history, out); }
void jweb_canforward (t_jweb* x, char* out) { jweb_history_canforward (x->history, out); }

// The edit queries are answered from the first component's bridge, and the answer is zero when
// there is no view or its bridge failed to start.
void jweb_cancut (t_jweb* x, char* out) { auto* c = firstComponent (x); *out = c != nullptr && c->bridge != nullptr && CanCut (c->bridge); }
void jweb_cancopy (t_jweb* x, char* out) { auto* c = firstComponent (x); *out = c != nullptr && c->bridge != nullptr && CanCopy (c->bridge); }
void jweb_canpaste (t_jweb* x, char* out) { auto* c = firstComponent (x); *out = c != nullptr && c->bridge != nullptr && CanPaste (c->bridge); }
void jweb_canselectall (t_jweb* x, char* out) { auto* c = firstComponent (x); *out = c != nullptr && c->bridge != nullptr && CanSelectAll (c->bridge); }

// Runs an edit command on the first component, the same one the queries above ask, so an answer
// and the command that follows concern the same page.
void edit (t_jweb* x, void (*fn) (QorWeb*))
{
    if (auto* c = firstComponent (x); c != nullptr && c->bridge != nullptr)
        fn (c->bridge);
}
void jweb_bcut (t_jweb* x) { edit (x, CutSelected); }
void jweb_bcopy (t_jweb* x) { edit (x, CopySelected); }
void jweb_bpaste (t_jweb* x) { edit (x, PasteSelected); }
void jweb_selectall (t_jweb* x) { edit (x, SelectAll); }

void jweb_showfind (t_jweb* x, long* out)
{
    *out = x->enablefind;
    qor::members_free(x->findtext);
}

void jweb_findtextchanged (t_jweb* x)
{
    if (x->findview == nullptr)
        return;
    char* text = nullptr;
    object_method (x->findview, gensym ("getfindtext"), &text);
    qor::members_free(x->findtext);
    // The text is copied, so later searches do not depend on the view's buffer. Null means nothing
    // to search for, and jweb_findnext and jweb_findprev then do nothing.
    x->findtext = text != nullptr ? new std::string (text) : nullptr;
}

void jweb_findnext (t_jweb* x)
{
    if (x->findtext != nullptr)
        runAction (x, findnext);
}

void jweb_findprev (t_jweb* x)
{
    if (x->findtext != nullptr)
        runAction (x, findprev);
}

void jweb_finddone (t_jweb* x)
{
    if (x->findview != nullptr)
        object_method (x->findview, gensym ("finddoneclicked"));
}

void jweb_nothing (t_jweb*) {}

void jweb_getdrawparams (t_jweb*, t_object*, t_jboxdrawparams* p)
{
    p->d_inletheight = 3;
    p->d_inletoffset = 0;
    p->d_outletheight = 3;
    p->d_outletoffset = 0;
    p->d_cornerradius = 0;
    p->d_borderthickness = 0;
    // Zero alpha keeps the box from drawing its own border and background around the page.
    p->d_bordercolor.alpha = 0;
    p->d_boxfillcolor.alpha = 0;
}

long jweb_candropfiles (t_jweb*) { return 1; }

long jweb_dropfiles (t_jweb* x, t_object*, t_pt*, long argc, t_atom* argv)
{
    // Takes exactly one file, given as a symbol. Zero tells the caller that the drop was not used.
    if (argc != 1 || argv == nullptr || atom_gettype (argv) != A_SYM)
        return 0;
    readFile (x, atom_getsym (argv)->s_name);
    return 1;
}

long jweb_acceptsdrag (t_jweb* x, t_object* drag, t_object*)
{
    // Items in these roles are refused, so dropping them on the page does not load them.
    for (const char* role : { "patcher", "helpfile", "object", "prototype", "clipping" })
        if (jdrag_matchdragrole (drag, gensym (role), 0))
            return 0;
    const char* item = jdrag_getitemstring (drag, 0, 0, nullptr);
    const std::string label = juce::String (TRANS ("Load %s in web browser")).toStdString();
    std::string description = label;
    // The label is translated, so the place of the item name is searched for rather than assumed;
    // a label without it is shown unchanged. In the English text it is found at 5, and "a.html"
    // gives "Load a.html in web browser".
    if (const size_t at = label.find ("%s"); at != std::string::npos)
        description = label.substr (0, at) + (item != nullptr ? item : "") + label.substr (at + 2);
    // Names drag_drag as the message for this choice; jweb_drag_drag answers it and does the
    // loading.
    jdrag_add (drag, &x->b.b_ob, gensym ("drag_drag"), description.c_str(), nullptr);
    return 1;
}

void jweb_drag_drag (t_jweb* x, t_object* drag, t_ptr_int, t_object*, void*)
{
    const char* item = jdrag_getitemstring (drag, 0, 0, nullptr);
    if (item == nullptr)
        return;
    std::string name = item;
    // Items in these two roles lack the file ending, which the search needs: "intro" as a tutorial
    // becomes "intro.qortut.xml".
    if (jdrag_matchdragrole (drag, gensym ("tutorial"), 0))
        name += ".qortut.xml";
    else if (jdrag_matchdragrole (drag, gensym ("vignette"), 0))
        name += ".qorvig.xml";
    readFile (x, name.c_str());
}

// ---- autosize ----------------------------------------------------------------------------------

bool canvasOf (t_object* view, double out[4])
{
    // Anything but four values counts as failure, so callers never work with a partly filled
    // rectangle.
    return object_attr_getdouble_array (view, gensym ("visiblecanvasrect"), 4, out) == 4;
}

void recordMargins (t_jweb* x, MyWebComponent* c)
{
    double vc[4];
    t_rect r {};
    if (! canvasOf (c->view, vc) || jbox_get_rect_for_view (&x->b.b_ob, c->view, &r) != QOR_ERR_NONE)
        return;
    // With the canvas at 0 and 800 wide, a box at 20 that is 700 wide has a right margin of 80. If
    // the canvas or box rectangle cannot be read, the earlier margins stay.
    x->rmargin = vc[2] - (r.x + r.width);
    x->bmargin = vc[3] - (r.y + r.height);
}

void applyAutosize (t_jweb* x, MyWebComponent* c)
{
    if (! x->autosize)
        return;
    double vc[4];
    t_rect r {};
    if (! canvasOf (c->view, vc) || jbox_get_rect_for_view (&x->b.b_ob, c->view, &r) != QOR_ERR_NONE)
        return;
    // Continuing that example, a canvas of 1000 gives 1000 - 20 - 80 = 900. At 150 the result
    // would be 50, so the minimum of 80 applies; the height has a minimum of 60.
    r.width = std::max (80.0, vc[2] - (r.x - vc[0]) - x->rmargin);
    r.height = std::max (60.0, vc[3] - (r.y - vc[1]) - x->bmargin);
    jbox_set_rect_for_view (&x->b.b_ob, c->view, &r);
}

t_errorcode autosize_set (t_jweb* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    x->autosize = atom_getlong (av) != 0 ? 1 : 0;
    // Margins are taken when autosize is switched on. There is one pair for the whole box, so with
    // several views the last one measured counts.
    if (x->autosize)
        for (auto* c : *x->components)
            recordMargins (x, c);
    return QOR_ERR_NONE;
}

t_errorcode scrollbars_set (t_jweb* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    x->scrollbars = atom_getlong (av) != 0 ? 1 : 0;   // kept and saved; pages scroll as they like
    return QOR_ERR_NONE;
}

t_errorcode url_set (t_jweb* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_SYM)
        return QOR_ERR_GENERIC;
    t_symbol* s = atom_getsym (av);
    // The field is not written here; the deferred read does that. An empty URL is accepted and
    // ignored, so a box saved without one starts no load.
    if (s != empty())
        readLater (x, s);
    return QOR_ERR_NONE;
}

t_errorcode url_get (t_jweb* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym (*av, x->url);
    return QOR_ERR_NONE;
}

// ---- views -------------------------------------------------------------------------------------

void jweb_waitclock (t_jweb* x)
{
    t_symbol* s = x->waiting;
    // Cleared before the read, because jweb_doread parks the URL again if the views have gone
    // meanwhile; clearing afterwards would lose it.
    x->waiting = nullptr;
    if (s != nullptr)
        jweb_doread (x, s);
}

void jweb_vis (t_jweb* x, t_object* view)
{
    // Shows the page without asking whether the view is locked; jweb_paint hides it again in an
    // unlocked view.
    if (auto* c = componentFor (x, view))
        c->setVisible (true);
    // jweb_waitclock reads the parked URL 500 milliseconds later. For a new view the component is
    // already in the list by now, so the read finds a bridge to load with.
    if (x->waiting != nullptr)
        clock_fdelay (x->waitclock, 500);
    if (x->enablefind)
    {
        // Makes the box the view's find target. jweb_free takes this back, which is why the view
        // is remembered.
        object_attr_setobj (view, gensym ("findmaster"), &x->b.b_ob);
        x->findview = view;
    }
}

void jweb_invis (t_jweb* x, t_object* view)
{
    if (auto* c = componentFor (x, view))
        c->setVisible (false);
}

void jweb_newpatcherview (t_jweb* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    // A repeated call for the same view must not make a second component, which would start
    // another host.
    if (view == nullptr || componentFor (x, view) != nullptr)
        return;
    void* viewComponent = nullptr;
    object_method (view, gensym ("getcomponent"), &viewComponent);
    auto* c = new MyWebComponent (&x->b.b_ob, view);
    // The view takes the component over and deletes it; the list only refers to it.
    object_method (view, gensym ("setcontainedcomponent"), &x->b.b_ob, c);
    // Has to happen before jweb_vis, which looks the component up in the list.
    x->components->push_back (c);
    c->setVisible (viewLocked (view));
    if (x->autosize)
        applyAutosize (x, c);
    jweb_vis (x, view);
}

void jweb_freepatcherview (t_jweb* x, t_object* view)
{
    auto& v = *x->components;
    for (auto it = v.begin(); it != v.end(); ++it)
        if ((*it)->view == view)
        {
            v.erase (it);   // the view deletes the component
            // Erasing makes the iterator invalid, so the loop must end here.
            break;
        }
    // Otherwise jweb_free would set an attribute on a view that is gone.
    if (x->findview == view)
        x->findview = nullptr;
}

void jweb_paint (t_jweb* x, t_object* view)
{
    MyWebComponent* c = componentFor (x, view);
    // A locked view shows the live page and draws nothing itself; any other view gets a grey panel
    // with the URL and title.
    if (c != nullptr && viewLocked (view))
    {
        // A hidden box must not bring its page back, as the hide action has just taken it away.
        if (object_attr_getlong (&x->b.b_ob, gensym ("hidden")) != 0)
            return;
        if (! c->isVisible())
        {
            c->setVisible (true);
            // The page is becoming visible again. A URL that was not yet handed over, such as one
            // restored after an error, is loaded; the one already loaded is only reloaded.
            if (x->url != x->lasturl && x->url != empty() && c->bridge != nullptr)
            {
                x->lasturl = x->url;
                c->bridge->load (x->url->s_name);
            }
            else if (c->bridge != nullptr && x->url != empty())
                c->bridge->reload();
        }
        return;
    }
    // The page component would cover the panel drawn below.
    if (c != nullptr && c->isVisible())
        c->setVisible (false);
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    const double grey = 0.8667;
    jgraphics_set_source_rgba (g, grey, grey, grey, 1);
    // Leaves one unit free on each side: a 320 by 240 box gives a 318 by 238 panel. The limit at
    // zero keeps a tiny box from producing a negative size.
    jgraphics_rectangle (g, 1, 1, std::max (0.0, r.width - 2), std::max (0.0, r.height - 2));
    jgraphics_fill (g);
    t_symbol* font = preferences_getsym ("system_fontname");
    t_jfont* f = jfont_create (font != nullptr && font != empty() ? font->s_name : "Arial", JGRAPHICS_FONT_SLANT_NORMAL,
                               JGRAPHICS_FONT_WEIGHT_NORMAL, 10);
    t_jtextlayout* tl = jtextlayout_withbgcolor (g, nullptr);
    // Falls back to a plain layout when none can be made for this context.
    if (tl == nullptr)
        tl = jtextlayout_create();
    t_jrgba black { 0, 0, 0, 1 };
    jtextlayout_settextcolor (tl, &black);
    jtextlayout_set (tl, x->url != empty() ? x->url->s_name : "jweb", f, 0, 10, r.width, 10,
                     (t_jgraphics_text_justification) 36, (t_jgraphics_textlayout_flags) 3);
    jtextlayout_draw (tl, g);
    jtextlayout_set (tl, x->title->s_name, f, 0, 20, r.width, 10, (t_jgraphics_text_justification) 36,
                     (t_jgraphics_textlayout_flags) 3);
    jtextlayout_draw (tl, g);
    // The returns above come before the font and layout are made, so both are released on every
    // path that created them.
    jtextlayout_destroy (tl);
    jfont_destroy (f);
}

t_errorcode jweb_notify (t_jweb* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // The box hears about its own attributes through the registration in jweb_new, and about a
    // view's through the attachment made by MyWebComponent. The sender tells the two apart.
    if (msg == gensym ("attr_modified") && data != nullptr)
    {
        auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
        if (sender == &x->b.b_ob && name == gensym ("hidden"))
        {
            // Only hiding is handled here; a box that is shown again gets its page back from
            // jweb_paint.
            if (object_attr_getlong (&x->b.b_ob, gensym ("hidden")) != 0 && ! x->components->empty())
                runAction (x, hide);
        }
        else if (sender != &x->b.b_ob && name == gensym ("locked"))
        {
            for (auto* c : *x->components)
                applyAutosize (x, c);
            // The redraw leads to jweb_paint, which swaps the live page and the grey panel to suit
            // the new lock state.
            jbox_redraw (&x->b);
        }
        else if (sender != &x->b.b_ob && name == gensym ("visiblecanvasrect") && viewLocked (static_cast<t_object*> (sender)))
        {
            for (auto* c : *x->components)
                applyAutosize (x, c);
        }
    }
    // Every notification is passed on, including those handled above, so the jbox can do its own
    // part.
    return jbox_notify (&x->b, s, msg, sender, data);
}

// ---- life --------------------------------------------------------------------------------------

void* jweb_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_jweb*> (object_alloc (s_jweb_class));
    if (x == nullptr)
        return nullptr;
    // Made straight after the allocation, because jbox_new and the attribute setters may reach the
    // box's methods, which use these members.
    qor::members_new(x->components, x->history);
    x->url = empty();
    x->lasturl = nullptr;
    x->title = empty();
    x->patcher_title_prefix = empty();
    x->prevurl = x->prevtitle = nullptr;
    x->waiting = nullptr;
    x->findview = nullptr;
    x->findtext = nullptr;
    if (jbox_new (&x->b, 323, argc, argv) != QOR_ERR_NONE)
    {
        qor::members_free(x->components, x->history);
        // The null marks the box as never fully made: jweb_free, run by object_free, returns at
        // once and frees nothing twice.
        x->components = nullptr;
        x->history = nullptr;
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->outlet = outlet_new (x, nullptr);
    x->waitclock = clock_new (x, as_method (jweb_waitclock));
    // The box registers and attaches to itself; without this, jweb_notify would not hear that its
    // own hidden attribute changed.
    object_attach_byptr_register (x, x, gensym ("box"));
    // Runs after the outlet and clock exist, as setters may use the box. A saved URL goes through
    // url_set and is read later.
    attr_dictionary_process (x, d);
    jbox_ready (&x->b);
    return x;
}

void jweb_free (t_jweb* x)
{
    if (x->components == nullptr)
        return;   // never fully made
    object_detach_byptr (x, x);
    jbox_free (&x->b);
    // Frees the bridges first, so no callback can reach the box while its history and other
    // members are released below. The components outlive the box and must lose their pointer to
    // it.
    for (auto* c : *x->components)
        c->forgetBox();   // the views delete the components later
    qor::members_free(x->components);
    // Releases what the history holds; the record itself goes in the next step.
    jweb_history_free (x->history);
    qor::members_free(x->history);
    // The view may outlive the box and must not keep it as its find target.
    if (x->findview != nullptr)
        object_attr_setobj (x->findview, gensym ("findmaster"), nullptr);
    qor::members_free(x->findtext);
    object_free (x->waitclock);
}

} // namespace

// ---- the page view -----------------------------------------------------------------------------

MyWebComponent::MyWebComponent (t_object* b, t_object* v) : box (b), view (v)
{
    setOpaque (false);
    // Each component has its own bridge, so each view of the box runs its own host. The box is the
    // context handed to the callbacks.
    bridge = NewQorWebInstance (box);
    if (bridge == nullptr)
    {
        object_error (box, "error loading instance of cocoa bundle");
        // The component remains usable without a page: code that uses the bridge checks it for
        // null first.
        return;
    }
    // Setting the callbacks after the start loses no event, since events are delivered through the
    // main queue and this runs on the main thread.
    SetTitleCallback (bridge, cb_title);
    SetResourceCallback (bridge, cb_resource);
    SetHistoryCallback (bridge, cb_history);
    SetErrorCallback (bridge, cb_error);
    SetQorUrlCallback (bridge, cb_qorurl);
    bridge->onWindowReady = [this] (unsigned long w) { embed (w); };
    // Lets the box receive the view's lock and canvas changes, which jweb_notify acts on.
    object_attach_byptr (box, view);
}

MyWebComponent::~MyWebComponent() { forgetBox(); }

void MyWebComponent::forgetBox()
{
    // Can run twice, from jweb_free and again from the destructor, so each step tests its pointer
    // and clears it. The embedded window goes first because it belongs to the host that freeing
    // the bridge ends.
    plug.reset();
    if (bridge != nullptr)
    {
        FreeQorWebInstance (bridge);
        bridge = nullptr;
    }
    if (box != nullptr)
    {
        object_detach_byptr (box, view);
        box = nullptr;
    }
}

void MyWebComponent::embed (unsigned long window)
{
    // only where there is a display to embed into
    const char* display = std::getenv ("DISPLAY");
    // An embedded window is kept; a second report does not replace it.
    if (display == nullptr || display[0] == 0 || plug != nullptr)
        return;
    // The window may take the keyboard focus but may not change this component's size.
    plug = std::make_unique<juce::XEmbedComponent> (window, true, false);
    addAndMakeVisible (*plug);
    // The component itself has not changed size, so the new child must be given its bounds here.
    resized();
}

void MyWebComponent::resized()
{
    if (plug != nullptr)
        plug->setBounds (getLocalBounds());
}

void MyWebComponent::search (const char* text, bool forward)
{
    if (bridge == nullptr || text == nullptr)
        return;
    // New text starts a search and the same text continues it: "cat", "cat", "dog" give true,
    // false, true. Changing direction alone does not start again. hasSearch keeps the very first
    // search new even when the text is empty.
    const bool fresh = ! hasSearch || lastSearch != text;
    lastSearch = text;
    hasSearch = true;
    if (forward)
        SearchForward (bridge, text, fresh);
    else
        SearchBackward (bridge, text, fresh);
}

MyWebComponent* jweb_getcomponent (t_object* box, t_object* view)
{
    // The class is checked before the cast, because any box may be passed in.
    return box != nullptr && object_classname (box) == gensym ("jweb") ? componentFor (jw (box), view) : nullptr;
}

// ---- program messages --------------------------------------------------------------------------

namespace {

void typedAtom (const std::string& part, t_atom* a)
{
    if (part.empty())
    {
        atom_setsym (a, empty());
        return;
    }
    // Accepts digits, one dot and a leading minus: "12" and "-3" become longs, "5." and "-.5"
    // floats, while "1-2", "1e5" and "+4" stay symbols. A digit is required, so "-." is a symbol
    // too.
    bool number = true, dot = false, digit = false;
    for (size_t i = 0; i < part.size() && number; ++i)
    {
        const char c = part[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && ! dot)
            dot = true;
        else if (! (c == '-' && i == 0))
            number = false;
    }
    if (part.size() == 1 && ! (part[0] >= '0' && part[0] <= '9'))
        number = false;
    if (number && digit)
    {
        if (dot)
            atom_setfloat (a, std::strtod (part.c_str(), nullptr));
        else
            atom_setlong (a, std::strtoll (part.c_str(), nullptr, 10));
    }
    else
        atom_setsym (a, gensym (part.c_str()));
}

} // namespace

long jweb_programatoms (const char* text, t_atom* out, long max)
{
    if (text == nullptr)
        return 0;
    std::vector<std::string> parts;
    std::string cur;
    bool open = false;
    const size_t n = std::strlen (text);
    for (size_t i = 0; i < n; ++i)
    {
        const char c = text[i];
        // Splits at each slash except one at the very start or after a backslash; the backslash
        // stays in the text. "/a/b" gives "/a" and "b", and "a//b" has an empty part in the
        // middle.
        if (c == '/' && i > 0 && text[i - 1] != '\\')
        {
            parts.push_back (cur);
            cur.clear();
            open = false;
        }
        else
        {
            cur += c;
            open = true;
        }
    }
    // Adds the last part only if it has characters, so "a/" gives one part, not two.
    if (open)
        parts.push_back (cur);
    long count = 0;
    for (const std::string& p : parts)
    {
        // Parts beyond the room in the output are dropped.
        if (count >= max)
            break;
        // Decoding comes after the split, so an escaped slash does not divide: "a%2Fb" is the one
        // symbol "a/b". The type is chosen from the decoded text.
        const std::string decoded = juce::URL::removeEscapeChars (juce::String::fromUTF8 (p.c_str())).toStdString();
        typedAtom (decoded, out + count++);
    }
    return count;
}

// ---- class -------------------------------------------------------------------------------------

QOR_BEGIN_C

void jweb_initclass (void)
{
    // A second call does nothing, so the class is registered once.
    if (s_jweb_class != nullptr)
        return;
    jweb_history_initclass();
    t_class* c = class_new ("jweb", as_method (jweb_new), as_method (jweb_free), sizeof (t_jweb), nullptr, A_GIMME, 0);
    // Creation passes a dictionary, which jweb_new requires.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 1058816);
    struct Msg
    {
        const char* name;
        method fn;
    };
    for (const Msg& m : { Msg { "read", as_method (jweb_read) }, Msg { "readfile", as_method (jweb_readfile) },
                          Msg { "writehistory", as_method (jweb_writehistory) } })
        class_addmethod (c, m.fn, m.name, A_GIMME, 0);
    for (const Msg& m : { Msg { "back", as_method (jweb_back) }, Msg { "forward", as_method (jweb_forward) },
                          Msg { "reload", as_method (jweb_reload) }, Msg { "gethistory", as_method (jweb_gethistory) } })
        class_addmethod (c, m.fn, m.name, 0);
    // These are called from C with their own argument lists, which A_CANT leaves unchecked, so
    // each signature must match what its caller passes.
    for (const Msg& m : { Msg { "notify", as_method (jweb_notify) },
                          Msg { "newpatcherview", as_method (jweb_newpatcherview) },
                          Msg { "freepatcherview", as_method (jweb_freepatcherview) },
                          Msg { "patcherview_vis", as_method (jweb_vis) },
                          Msg { "patcherview_invis", as_method (jweb_invis) },
                          Msg { "paint", as_method (jweb_paint) },
                          Msg { "canback", as_method (jweb_canback) },
                          Msg { "canforward", as_method (jweb_canforward) },
                          Msg { "cancut", as_method (jweb_cancut) },
                          Msg { "cancopy", as_method (jweb_cancopy) },
                          Msg { "canpaste", as_method (jweb_canpaste) },
                          Msg { "canselectall", as_method (jweb_canselectall) },
                          Msg { "bcut", as_method (jweb_bcut) },
                          Msg { "bcopy", as_method (jweb_bcopy) },
                          Msg { "bpaste", as_method (jweb_bpaste) },
                          Msg { "selectall", as_method (jweb_selectall) },
                          Msg { "showfind", as_method (jweb_showfind) },
                          Msg { "findtextchanged", as_method (jweb_findtextchanged) },
                          Msg { "findnextclicked", as_method (jweb_findnext) },
                          Msg { "findreturnkeypressed", as_method (jweb_findnext) },
                          Msg { "findprevclicked", as_method (jweb_findprev) },
                          Msg { "finddoneclicked", as_method (jweb_finddone) },
                          Msg { "find_enableselectall", as_method (jweb_nothing) },
                          Msg { "getdrawparams", as_method (jweb_getdrawparams) },
                          Msg { "candropfiles", as_method (jweb_candropfiles) },
                          Msg { "dropfiles", as_method (jweb_dropfiles) },
                          Msg { "acceptsdrag_locked", as_method (jweb_acceptsdrag) },
                          Msg { "acceptsdrag_unlocked", as_method (jweb_acceptsdrag) },
                          Msg { "drag_drag", as_method (jweb_drag_drag) } })
        class_addmethod (c, m.fn, m.name, A_CANT, 0);

    class_addattr (c, attr_offset_new ("autosize", gensym ("char"), 0, nullptr, as_method (autosize_set), offsetof (t_jweb, autosize)));
    class_addattr (c, attr_offset_new ("scrollbars", gensym ("char"), 0, nullptr, as_method (scrollbars_set),
                                       offsetof (t_jweb, scrollbars)));
    // With no accessors given, this and the other plain attributes are read and written straight
    // at their offset in the record.
    class_addattr (c, attr_offset_new ("patcher_title", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jweb, patcher_title)));
    class_addattr (c, attr_offset_new ("patcher_title_prefix", gensym ("symbol"), 0, nullptr, nullptr,
                                       offsetof (t_jweb, patcher_title_prefix)));
    class_addattr (c, attr_offset_new ("res_report", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jweb, res_report)));
    class_addattr (c, attr_offset_new ("enablefind", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jweb, enablefind)));
    // Setting the URL has to start a read rather than only change the field, so it needs its own
    // setter.
    class_addattr (c, attr_offset_new ("url", gensym ("symbol"), 0, as_method (url_get), as_method (url_set), offsetof (t_jweb, url)));
    class_attr_addattr_parse (c, "autosize", "style", gensym ("symbol"), 0, "onoff");
    class_attr_addattr_parse (c, "autosize", "label", gensym ("symbol"), 0, "\"Autosize to Containing View\"");
    class_attr_addattr_parse (c, "autosize", "category", gensym ("symbol"), 0, "Appearance");
    class_attr_addattr_parse (c, "autosize", "save", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "autosize", "basic", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "scrollbars", "style", gensym ("symbol"), 0, "onoff");
    class_attr_addattr_parse (c, "scrollbars", "label", gensym ("symbol"), 0, "\"Enable Scrollbars\"");
    class_attr_addattr_parse (c, "scrollbars", "category", gensym ("symbol"), 0, "Appearance");
    class_attr_addattr_parse (c, "scrollbars", "save", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "scrollbars", "basic", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "patcher_title", "category", gensym ("symbol"), 0, "Appearance");
    class_attr_addattr_parse (c, "patcher_title", "invisible", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "patcher_title_prefix", "category", gensym ("symbol"), 0, "Appearance");
    class_attr_addattr_parse (c, "patcher_title_prefix", "invisible", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "res_report", "style", gensym ("symbol"), 0, "onoff");
    class_attr_addattr_parse (c, "res_report", "label", gensym ("symbol"), 0, "\"Report Resource Loading\"");
    class_attr_addattr_parse (c, "res_report", "save", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "enablefind", "invisible", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "url", "label", gensym ("symbol"), 0, "\"Current URL\"");
    class_attr_addattr_parse (c, "url", "save", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "url", "basic", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "ignoreclick", "invisible", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 320. 240.");
    class_register (gensym ("box"), c);
    // Set last, once the class is complete; jweb_new allocates from it, and the check at the top
    // relies on it.
    s_jweb_class = c;
}

QOR_END_C
