// The console object "jqorwindow": one per application, made on first use.
// It owns the viewer whose rows the drained console lines become (it is the
// kernel's console receiver while it lives), the locked console patcher that
// holds the viewer box, and the window's commands (copy, cut, clear, select
// all, reveal, inspector, sort, save). It remembers the window rectangle, the
// font and the column widths ("qorwindow.qorpref"). Main thread only.
//
// The console patcher is an ordinary patcher: closing its window frees it.
// The console forgets it then, and showing the console again makes a new one
// over the same rows.
#include "jpatcherlib/console/jqorwindow_internal.h"
#include "jpatcherlib/console/qorviewer_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/files/path_internal.h"
#include "core/object/prelude.h"
#include "core/files/loader_patcher.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

// These statics are the state that the console's methods, the preference functions and the
// exported calls share. s_console is the single instance, and s_view is its window's view, watched
// through object_attach_byptr so that console_notify can clear the pointer when the view is freed.
t_class* s_jqorwindow_class = nullptr;
t_jqorwindow* s_console = nullptr;
t_object* s_view = nullptr;                    // the console window's view, null when closed
// The order is left, top, width, height: make_patcher uses the last two as the size of the viewer
// box. The values here serve until a preference, a closed window or jqorwindow_placedefault
// replaces them.
double s_rect[4] = {730, 100, 575, 480};       // the saved window rectangle
bool s_rect_stored = false;                    // it came from the preferences or a closed window
// Null until jqorwindow_initclass sets it. make_patcher reads its s_name without a test, so the
// class must be set up before a patcher is made.
t_symbol* s_fontname = nullptr;
double s_fontsize = 12;
// Set just for the length of one jqorwindow_command call, which puts the earlier value back.
t_object* s_commandview = nullptr;             // the view a key command names (else the active one)
const char* const kPrefsFile = "qorwindow.qorpref";
constexpr t_fourcc kText = 0x54455854;         // 'TEXT'

// Null when nothing is bound to the symbol, so callers test the result before asking for
// attributes.
void* bound_qor() { return gensym("qor")->s_thing; }

void set_showatstartup(long on)
{
    // The setting lives in two places. The attribute needs the bound object, but the console's own
    // flag is set even without it.
    if (void* q = bound_qor())
        object_attr_setchar(q, gensym("qoratstartup"), on ? 1 : 0);
    console_setshowatstartup(on);
}

// --- the receiver of drained lines ------------------------------------------------

void* receiver_addrow(void*, t_object* x, t_symbol* name, const char* text, long level)
{
    // The receiver functions ignore their first argument and pass null as the viewer, the same way
    // console_dv asks for the current one.
    return qorviewer_addrow(nullptr, x, name, text, level);
}

void* receiver_takerow(void*, t_object* x, t_symbol* name, char* text, long level)
{
    return qorviewer_takerow(nullptr, x, name, text, level);
}

void receiver_appendtorow(void*, void* row, const char* text)
{
    qorviewer_appendtorow(nullptr, static_cast<t_postrow*>(row), text);
}

void receiver_flushrows(void*, long force)
{
    qorviewer_flushrows(nullptr, force);
}

// --- the console patcher and its views ----------------------------------------------

t_object* make_patcher(t_jqorwindow* x)
{
    // The window takes the saved rectangle. The defaultfocusbox name has to match the varname
    // given to the box below, or the focus would name a box that does not exist.
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 "
        "@toolbarid qorwindow @defaultfocusbox theqorviewer",
        s_rect[0], s_rect[1], s_rect[2], s_rect[3], "Qor", 0.999, 0.999, 0.999, 1.0);
    auto* p = qor::new_window_patcher(d);
    if (!p)
        return nullptr;
    char font[512];
    const char* name = s_fontname->s_name;
    // The quotes keep a font name with spaces, such as Courier New, together as one value in the
    // attribute text. A name too long for the buffer is cut by snprintf, not written past its end.
    std::snprintf(font, sizeof font, "\"%s\"", name);
    // The box starts at 0, 0 and takes the window's width and height, so a saved size of 575 by
    // 480 gives a box that fills the window.
    newobject_sprintf(p,
                      "@qorclass qorviewerbox @patching_rect %.6f %.6f %.6f %.6f @fontname %s @fontsize %.2f "
                      "@varname theqorviewer",
                      0.0, 0.0, s_rect[2], s_rect[3], font, s_fontsize);
    // Attaching lets console_notify hear that the patcher was freed and forget it.
    // jqorwindow_makeview passes null, because its patchers are not the console's own and must not
    // replace x->patcher.
    if (x)
        object_attach_byptr(x, p);
    return p;
}

t_object* first_view(t_object* patcher)
{
    return patcher ? jpatcher_get_firstview(patcher) : nullptr;
}

void* console_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_jqorwindow*>(object_alloc(s_jqorwindow_class));
    if (!x)
        return nullptr;
    // The fields start as null, so console_free can run on an instance that was not completed.
    // jqorwindow_getinstance fills them in.
    x->viewer = nullptr;
    x->patcher = nullptr;
    x->prefs = nullptr;
    x->imbedsent = 0;
    return x;
}

void console_free(t_jqorwindow* x)
{
    if (x->patcher) {
        // Detaching and clearing the field come before the free, so the patcher's own "free"
        // notice does not come back into console_notify while this object is being taken down.
        object_detach_byptr(x, x->patcher);
        t_object* p = x->patcher;
        x->patcher = nullptr;
        object_free(p);
    }
    if (x->viewer)
        object_free(x->viewer);
    x->viewer = nullptr;
    if (x->prefs)
        object_free(x->prefs);
    x->prefs = nullptr;
}

void console_notify(t_jqorwindow* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg != gensym("free"))
        return;
    // This is the path taken when the window's closing frees the patcher. Resetting imbedsent lets
    // the next patcher get its own "imbed" notice.
    if (sender && sender == x->patcher) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->imbedsent = 0;
    }
    // The sender is going away, so it is compared as a pointer and not read.
    if (sender && sender == s_view)
        s_view = nullptr;
}

void console_patcherview_invis(t_jqorwindow* x, t_object* view)
{
    // Views made for other holders have the console as their owner too. Their closing must not
    // change the saved rectangle, the column widths or the show-at-startup flag.
    if (!view || view != s_view)
        return;
    x->imbedsent = 0;
    object_detach_byptr(x, view);
    long ac = 0;
    t_atom* av = nullptr;
    // The rectangle is read while the view still exists. It is kept in s_rect for a new patcher
    // and also written to the present patcher's defrect, so either one reopens in the same place.
    if (object_attr_getvalueof(view, gensym("rect"), &ac, &av) == QOR_ERR_NONE && av && ac >= 4) {
        for (int i = 0; i < 4; ++i)
            s_rect[i] = atom_getfloat(av + i);
        s_rect_stored = true;
        if (x->patcher)
            object_attr_setvalueof(x->patcher, gensym("defrect"), 4, av);
    }
    // The atoms are freed even when the call failed or gave fewer than four values.
    if (av)
        sysmem_freeptr(av);
    // The old widths are freed and the pointer cleared first, so that jdataview_savecolumnwidths
    // starts from null and no earlier dictionary is lost.
    if (x->prefs)
        object_free(x->prefs);
    x->prefs = nullptr;
    if (t_qorviewer* v = qorviewer_get(x->viewer))
        jdataview_savecolumnwidths(v->dv, &x->prefs);
    void* q = bound_qor();
    // A window closed by the user turns the show-at-startup flag off. One that closes because the
    // application is quitting leaves it alone, so a console open at quit is still marked to be
    // shown at the next start.
    if (!(q && object_attr_getlong(q, gensym("quitting"))))
        set_showatstartup(0);
    s_view = nullptr;
}

// --- commands ------------------------------------------------------------------

t_object* active_view()
{
    // A view named by jqorwindow_command wins over the active window, so a key command acts on the
    // view it came from.
    if (s_commandview)
        return s_commandview;
    void* q = bound_qor();
    t_object* w = q ? object_attr_getobj(q, gensym("activewindow")) : nullptr;
    // With no application object, active window or command target the answer is null, and the
    // commands that need a view then report that nothing was done.
    return w ? object_attr_getobj(w, gensym("commandtarget")) : nullptr;
}

t_object* console_dv()
{
    t_qorviewer* v = qorviewer_get(nullptr);
    return v ? v->dv : nullptr;
}

long selected_count(t_object* view)
{
    t_object* dv = console_dv();
    return dv && view ? jdataview_selectedrowcountforview(dv, view) : 0;
}

bool is_root_view(t_object* view)
{
    // root stays null when the view lacks the method, so such a view does not count as a root. A
    // null view would compare equal to that null, which is why en_dialog tests the view before it
    // asks.
    t_object* root = nullptr;
    if (view && zgetfn(view, gensym("rootpatcherview")))
        object_method(view, gensym("rootpatcherview"), &root);
    return root == view;
}

long en_selection(t_jqorwindow*, t_symbol*) { return selected_count(active_view()) > 0; }
long en_always(t_jqorwindow*, t_symbol*) { return 1; }

long en_reveal(t_jqorwindow*, t_symbol*)
{
    t_object* view = active_view();
    // A count of 1 also proves that the data view and the view exist, because selected_count gives
    // 0 without them. The next call relies on that.
    if (selected_count(view) != 1)
        return 0;
    void** rows = jdataview_getselectedrowsforview(console_dv(), view);
    // A row can outlive the object that posted it, so the stored pointer is checked with is_object
    // before it counts as something to reveal.
    const bool ok = rows && rows[0] && qor::is_object(static_cast<t_postrow*>(rows[0])->object);
    sysmem_freeptr(rows);
    return ok;
}

long en_dialog(t_jqorwindow* x, t_symbol* s)
{
    t_object* view = active_view();
    if (!view)
        return 0;
    // In the console window the inspector needs exactly one selected row with a living object.
    // Inside another patcher's window the command is enabled without a selection, since cmd_dialog
    // can then open that patcher's inspector.
    return is_root_view(view) ? en_reveal(x, s) : 1;
}

t_errorcode acted(t_atom* rv, long result)
{
    // The outcome travels in rv and the error code stays QOR_ERR_NONE: 1 means done, 0 nothing
    // done, and -1 that reveal or dialog had nothing to work on. rv may be null when the caller
    // does not want it.
    if (rv)
        atom_setlong(rv, result);
    return QOR_ERR_NONE;
}

t_errorcode cmd_copy(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* view = active_view();
    t_object* dv = console_dv();
    // The array ends with a null pointer and is freed here. The rows it points to still belong to
    // the viewer and must not be freed with it.
    void** rows = dv && view ? jdataview_getselectedrowsforview(dv, view) : nullptr;
    if (!rows)
        return acted(rv, 0);
    char* text = nullptr;
    jdataview_gettextinrows(dv, rows, const_cast<char*>(": "), &text);
    sysmem_freeptr(rows);
    if (!text)
        return acted(rv, 0);
    // one row a line, as text on this system
    std::string lines(text);
    sysmem_freeptr(text);
    for (char& c : lines)
        if (c == '\r')
            c = '\n';
    juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(lines.c_str()));
    return acted(rv, 1);
}

t_errorcode cmd_clr(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* view = active_view();
    t_object* dv = console_dv();
    void** rows = dv && view ? jdataview_getselectedrowsforview(dv, view) : nullptr;
    if (!rows)
        return acted(rv, 0);
    // qorviewer_deleterows wants a count, so the array is walked to its closing null: two rows and
    // the null give n = 2.
    long n = 0;
    while (rows[n])
        ++n;
    // The selection is dropped before the rows go, so the view is not left with deleted rows
    // selected. The array was fetched earlier and still lists them.
    jdataview_selectnoneforview(dv, view);
    qorviewer_deleterows(nullptr, n, rows);
    sysmem_freeptr(rows);
    return acted(rv, 1);
}

t_errorcode cmd_cut(t_jqorwindow* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // The copy has to come first, because clearing removes the selected rows. The answer is that
    // of the clearing; the copy's own result is not kept.
    cmd_copy(x, s, ac, av, rv);
    return cmd_clr(x, s, ac, av, rv);
}

t_errorcode cmd_selectall(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* view = active_view();
    t_object* dv = console_dv();
    if (!dv || !view)
        return acted(rv, 0);
    // Lines still waiting are made into rows first, so that the selection covers them as well.
    qorviewer_flushrows(nullptr, 1);
    jdataview_selectallforview(dv, view);
    return acted(rv, 1);
}

// The console window's window object: the view answers it through an out
// pointer (itself when it has none, which then is no window object).
t_object* console_wind()
{
    t_object* w = nullptr;
    // w stays null if the console has no open window or the view writes nothing, and both save
    // commands then answer 0.
    if (s_view)
        object_method(s_view, gensym("getwind"), &w);
    return w && w != s_view ? w : nullptr;
}

// Save and Save As act when the window saved: a cancelled dialog or a file
// that could not be written (reported by the saving) is no action.
t_errorcode cmd_windsaveas(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* w = console_wind();
    // The method's answer is an error code returned as a pointer, so null means the file was
    // saved.
    const bool saved = w && object_method(w, gensym("saveas")) == nullptr;
    return acted(rv, saved ? 1 : 0);
}

t_errorcode cmd_windsave(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* w = console_wind();
    const bool saved = w && object_method(w, gensym("save")) == nullptr;
    return acted(rv, saved ? 1 : 0);
}

t_errorcode cmd_sortbytime(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* dv = console_dv();
    if (!dv)
        return acted(rv, 0);
    // Flushing first brings waiting lines into the sort; otherwise they would arrive after it.
    qorviewer_flushrows(nullptr, 1);
    jdataview_sort(dv, gensym("order"), 1);
    jdataview_redrawrow(dv, nullptr);
    return acted(rv, 1);
}

t_postrow* single_selection(t_object* view)
{
    t_object* dv = console_dv();
    void** rows = dv && view ? jdataview_getselectedrowsforview(dv, view) : nullptr;
    // With several rows selected this is the first of them. The row pointer stays good after the
    // array is freed, since the array held just pointers.
    t_postrow* r = rows && rows[0] ? static_cast<t_postrow*>(rows[0]) : nullptr;
    sysmem_freeptr(rows);
    return r;
}

t_errorcode cmd_reveal(t_jqorwindow* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    // The enabler is asked again here, because the handler may be called without it. Once it
    // passes, exactly one row is selected and its object exists, so single_selection has a row to
    // give.
    if (!en_reveal(x, s))
        return acted(rv, -1);
    qorviewer_showrow(single_selection(active_view()));
    return acted(rv, 1);
}

t_errorcode cmd_dialog(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_object* view = active_view();
    if (!view)
        return acted(rv, -1);
    t_postrow* r = single_selection(view);
    t_object* root = nullptr;
    // root decides what is inspected. In the console window (root == view) the row's object is
    // inspected directly; in a view inside another patcher the request goes to that patcher's root
    // view.
    object_method(view, gensym("rootpatcherview"), &root);
    if (r) {
        if (!qor::is_object(r->object))
            return acted(rv, -1);
        if (root == view) {
            object_inspect(1, &r->object);
        } else if (root) {
            t_object* box = nullptr;
            // "#B" looks up the box of the row's object, and that box is what the root view's
            // "inspector" message takes. box is set to null first, so a failed lookup does not
            // pass on a stray pointer.
            object_obex_lookup(r->object, gensym("#B"), &box);
            t_atom a;
            atom_setobj(&a, box);
            object_method_typed(root, gensym("inspector"), 1, &a, nullptr);
        }
        return acted(rv, 1);
    }
    // With no row selected, the console window has nothing to inspect and answers -1. In a view
    // inside another patcher, "inspector" is sent without arguments.
    if (root == view || !root)
        return acted(rv, -1);
    object_method_typed(root, gensym("inspector"), 0, nullptr, nullptr);
    return acted(rv, 1);
}

t_errorcode cmd_clearall(t_jqorwindow*, t_symbol*, long, t_atom*, t_atom* rv)
{
    // The active view's selection is cleared while the rows still exist, as in cmd_clr. The rows
    // are cleared even when there is no view.
    if (t_object* view = active_view())
        if (t_object* dv = console_dv())
            jdataview_selectnoneforview(dv, view);
    qorviewer_clearall(nullptr);
    return acted(rv, 1);
}

long console_updatecommand(t_jqorwindow* x, t_symbol* command, long* flag)
{
    // flag is set to 1 for any command name; whether the command can run now is told by the return
    // value, which comes from the enablers in define_commands.
    if (flag)
        *flag = 1;
    return object_commandenabled(x, command);
}

// --- saving, dropping, preferences ----------------------------------------------------

long console_saveto(t_jqorwindow*, const char* name, t_ptr_int path)
{
    return jqorwindow_saveto(name, static_cast<short>(path));
}

void console_dropfiles(t_jqorwindow*, t_symbol*, long ac, t_atom* av)
{
    for (long i = 0; i < ac; ++i) {
        if (atom_gettype(av + i) != A_SYM)
            continue;
        t_symbol* s = atom_getsym(av + i);
        // Empty names and names over 2047 characters are passed over before path_frompathname
        // writes into the fixed buffer. A bad entry is skipped and the remaining files are still
        // tried.
        if (!s || !s->s_name[0] || std::strlen(s->s_name) > 2047)
            continue;
        short path = 0;
        char name[MAX_PATH_CHARS];
        if (path_frompathname(s->s_name, &path, name) == 0)
            dropload(name, path);
    }
}

long console_caninspect(t_jqorwindow*) { return 1; }

void console_gettypelist(t_jqorwindow*, long* count, t_fourcc** types)
{
    // Nothing is written unless both out pointers are given. The one-entry array is newly
    // allocated and handed to the caller; if the allocation fails, the count is 0.
    if (!count || !types)
        return;
    *types = reinterpret_cast<t_fourcc*>(sysmem_newptr(sizeof(t_fourcc)));
    if (*types) {
        **types = kText;
        *count = 1;
    } else {
        *count = 0;
    }
}

// The default suffix and type, written where the caller asks (a buffer of
// MAX_FILENAME_CHARS, a four-char type), as the window object asks them.
long console_getdefext(t_jqorwindow*, char* ext)
{
    if (!ext)
        return QOR_ERR_GENERIC;
    // The buffer needs at least five bytes, four characters and the closing zero.
    std::strcpy(ext, ".txt");
    return QOR_ERR_NONE;
}

long console_getdeftype(t_jqorwindow*, t_fourcc* type)
{
    if (!type)
        return QOR_ERR_GENERIC;
    *type = kText;
    return QOR_ERR_NONE;
}

t_errorcode answer_atoms(long* ac, t_atom** av, long n)
{
    char alloc = 0;
    // After success *av has room for n atoms and *ac is n, so the preference getters can write
    // their values without further tests.
    if (atom_alloc_array(n, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = n;
    return QOR_ERR_NONE;
}

t_errorcode pref_rect_get(t_object*, t_object*, long* ac, t_atom** av)
{
    if (answer_atoms(ac, av, 4) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // The saved rectangle is the starting answer, and an open window's current one replaces it. A
    // window that was moved but not yet closed is thus stored where it stands now.
    double r[4] = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
    if (s_console && s_console->patcher && s_view) {
        long n = 0;
        t_atom* v = nullptr;
        if (object_attr_getvalueof(s_view, gensym("rect"), &n, &v) == QOR_ERR_NONE && v && n >= 4)
            for (int i = 0; i < 4; ++i)
                r[i] = atom_getfloat(v + i);
        if (v)
            sysmem_freeptr(v);
    }
    for (int i = 0; i < 4; ++i)
        atom_setfloat(*av + i, r[i]);
    return QOR_ERR_NONE;
}

t_errorcode pref_rect_set(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || !av)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        s_rect[i] = atom_getfloat(av + i);
    // Width and height are raised to at least 100, while the position is taken as given: 20 30 50
    // 600 becomes 20 30 100 600. Setting s_rect_stored keeps jqorwindow_getinstance from putting
    // the default placement over it.
    s_rect[2] = std::max(s_rect[2], 100.0);
    s_rect[3] = std::max(s_rect[3], 100.0);
    s_rect_stored = true;
    return QOR_ERR_NONE;
}

t_errorcode pref_fontname_get(t_object*, t_object*, long* ac, t_atom** av)
{
    if (answer_atoms(ac, av, 1) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setsym(*av, s_fontname);
    return QOR_ERR_NONE;
}

t_errorcode pref_fontname_set(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av && atom_gettype(av) == A_SYM)
        jqorwindow_setfont(nullptr, atom_getsym(av), 0);
    return QOR_ERR_NONE;
}

t_errorcode pref_fontsize_get(t_object*, t_object*, long* ac, t_atom** av)
{
    if (answer_atoms(ac, av, 1) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setfloat(*av, s_fontsize);
    return QOR_ERR_NONE;
}

t_errorcode pref_fontsize_set(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        jqorwindow_setfont(nullptr, nullptr, atom_getfloat(av));
    return QOR_ERR_NONE;
}

// post_shownew: the active window's associated object shows the console
// inside that window when it can; otherwise the console window comes forward.
void show_requested(void*)
{
    // Showing a window is main thread work, so a request that arrives on another thread is
    // dropped.
    if (!systhread_ismainthread())
        return;
    void* q = bound_qor();
    if (t_object* w = q ? object_attr_getobj(q, gensym("activewindow")) : nullptr) {
        // Both methods are looked up with zgetfn before they are called, as neither the window nor
        // its associated object has to have them. If the object takes "qorwindow", the separate
        // console window is left as it is.
        auto* assoc = zgetfn(w, gensym("getassoc")) ? static_cast<t_object*>(object_method(w, gensym("getassoc"))) : nullptr;
        if (assoc && zgetfn(assoc, gensym("qorwindow"))) {
            object_method(assoc, gensym("qorwindow"));
            return;
        }
    }
    jqorwindow_show();
}

void reveal_hook(t_object* x, long open)
{
    object_reveal(x, open);
}

const t_console_listener k_show_listener = {nullptr, show_requested, nullptr};

void define_commands(t_class* c)
{
    struct Command { const char* name; method cmd; method enabler; };
    // A command's handler and its enabler are joined here under one name. jqorwindow_command asks
    // the enabler first, so a handler runs through it just when its enabler agrees.
    const Command commands[] = {
        {"cut", as_method(cmd_cut), as_method(en_selection)},
        {"copy", as_method(cmd_copy), as_method(en_selection)},
        {"clr", as_method(cmd_clr), as_method(en_selection)},
        {"selectall", as_method(cmd_selectall), as_method(en_always)},
        {"windsaveas", as_method(cmd_windsaveas), as_method(en_always)},
        {"windsave", as_method(cmd_windsave), as_method(en_always)},
        {"sortbytime", as_method(cmd_sortbytime), as_method(en_always)},
        {"reveal", as_method(cmd_reveal), as_method(en_reveal)},
        {"dialog", as_method(cmd_dialog), as_method(en_dialog)},
        {"qorclearall", as_method(cmd_clearall), as_method(en_always)},
    };
    for (const Command& k : commands)
        class_addcommand(c, k.cmd, k.enabler, nullptr, k.name);
}

}  // namespace

// --- what the other console files ask ---------------------------------------------------

t_symbol* jqorwindow_fontname(void) { return s_fontname ? s_fontname : gensym("Arial"); }
double jqorwindow_fontsize(void) { return s_fontsize; }

t_object* jqorwindow_activeview(void) { return active_view(); }

long jqorwindow_command(t_symbol* name, t_object* view)
{
    t_object* x = jqorwindow_getinstance();
    if (!x || !name)
        return -1;
    // The view is set before the enabled test, because the enablers ask active_view too. Keeping
    // the earlier value lets a command started from within another return to the outer one's view.
    t_object* before = s_commandview;
    s_commandview = view;
    long result = 0;
    if (object_commandenabled(x, name)) {
        t_atom rv;
        atom_setlong(&rv, 0);
        object_handlecommand(x, name, 0, nullptr, &rv);
        // A disabled command leaves the result at 0, the same answer as a handler that did
        // nothing. -1 comes from a missing console or name, or from the handler itself.
        result = static_cast<long>(atom_getlong(&rv));
    }
    s_commandview = before;
    return result;
}

long jqorwindow_saveto(const char* name, short path)
{
    if (!name || !name[0]) {
        object_error(s_console ? &s_console->ob : nullptr, "saveto: no file name");
        return QOR_ERR_GENERIC;
    }
    t_object* dv = console_dv();
    std::string text;
    if (dv) {
        // Lines still waiting become rows first, so the file holds them too.
        qorviewer_flushrows(nullptr, 1);
        // every row in the data view's order, shown in a window or not
        std::vector<void*> rows;
        // The sections are walked in turn, and row i of a section is turned into its row pointer
        // by jdataview_id2row.
        for (long s = 0; s < jdataview_numsections(dv); ++s) {
            t_jsection* section = jdataview_getnthsection(dv, s);
            for (long i = 0, n = jdataview_section_getnumrows(dv, section); i < n; ++i)
                rows.push_back(jdataview_id2row(dv, section, i));
        }
        // The closing null marks the end of the list, as in the arrays of selected rows: three
        // rows make four entries.
        rows.push_back(nullptr);
        char* t = nullptr;
        jdataview_gettextinrows(dv, rows.data(), const_cast<char*>(": "), &t);
        if (t) {
            text = t;
            sysmem_freeptr(t);
        }
    }
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    // the rows replace the file at once: a failed save leaves the old file
    if (path_writefileatomic(path, name, text.data(), text.size()) != 0) {
        object_error(s_console ? &s_console->ob : nullptr, "saveto: could not write %s: %s (the old file is kept)",
                     name, path_lasterrortext());
        return QOR_ERR_GENERIC;
    }
    return QOR_ERR_NONE;
}

QOR_BEGIN_C

void jqorwindow_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Later calls return at once, so jqorwindow_getinstance can call this without knowing whether
    // start-up already did.
    if (s_jqorwindow_class)
        return;
    // The viewer and its box are set up before the console's class, which creates an object of
    // each when the instance is made.
    qorviewer_initclasses();
    qorviewerbox_initclass();
    t_class* c = class_new("jqorwindow", as_method(console_new), as_method(console_free), sizeof(t_jqorwindow),
                           nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"notify", as_method(console_notify), {A_CANT}},
        {"updatecommand", as_method(console_updatecommand), {A_CANT}},
        {"saveto", as_method(console_saveto), {A_CANT}},
        {"patcherview_invis", as_method(console_patcherview_invis), {A_CANT}},
        {"caninspect", as_method(console_caninspect), {A_CANT}},
        {"gettypelist", as_method(console_gettypelist), {A_CANT}},
        {"getdefext", as_method(console_getdefext), {A_CANT}},
        {"getdeftype", as_method(console_getdeftype), {A_CANT}},
        {"dropfiles", as_method(console_dropfiles), {A_GIMME}},
    });
    define_commands(c);
    jqorwindow_addclientattrs(c);
    class_register(gensym("nobox"), c);
    s_jqorwindow_class = c;
    // The font is set before the preferences are defined, so that their getters and setters work
    // from a real name and size.
    s_fontname = gensym("Arial");
    s_fontsize = 12;
    preferences_define("qorwindow_rect", "atom", "Qor Window Location", "rect", "Windows", 0,
                       as_method(pref_rect_get), as_method(pref_rect_set), 1);
    preferences_define("qorwindow_fontname", "symbol", "Qor Window Font Name", "font", "Windows", 0,
                       as_method(pref_fontname_get), as_method(pref_fontname_set), 1);
    preferences_define("qorwindow_fontsize", "long", "Qor Window Font Size", nullptr, "Windows", 0,
                       as_method(pref_fontsize_get), as_method(pref_fontsize_set), 1);
    // The symbol holds a function pointer cast to an object pointer. Code that reads it must cast
    // it back and call it, not treat it as an object.
    gensym("#object_reveal")->s_thing = reinterpret_cast<t_object*>(qor::as_method(reveal_hook));
}

void jqorwindow_listen(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // The flag keeps the listener from being added twice, which would handle one show request two
    // times.
    static bool listening = false;
    if (listening)
        return;
    listening = true;
    console_addlistener(&k_show_listener);
    if (void* q = bound_qor())
        console_setshowatstartup(object_attr_getlong(q, gensym("qoratstartup")));
}

t_object* jqorwindow_getinstance(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_console)
        return &s_console->ob;
    jqorwindow_initclass();
    auto* x = static_cast<t_jqorwindow*>(object_new(gensym("nobox"), gensym("jqorwindow")));
    if (!x)
        return nullptr;
    preferences_readdictionary(kPrefsFile, &x->prefs);
    x->viewer = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("qorviewer"), 0, nullptr));
    // The instance is published before the patcher is made, so a call to jqorwindow_getinstance
    // during that work finds this one and does not make a second.
    s_console = x;
    // The default placement is used when neither the preferences nor a closed window has given a
    // rectangle. It has to be settled before make_patcher reads s_rect.
    if (!s_rect_stored)
        jqorwindow_placedefault(s_rect);
    x->patcher = make_patcher(x);
    jqorwindow_setfontinfo(x);
    // the lines posted so far replay into the rows
    const t_console_receiver receiver = {receiver_addrow, receiver_appendtorow, receiver_flushrows, nullptr,
                                         receiver_takerow};
    // This comes after the viewer is made, because the replayed lines need it to become rows.
    console_setreceiver(&receiver);
    return &x->ob;
}

void jqorwindow_show(void)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_jqorwindow*>(jqorwindow_getinstance());
    if (!x)
        return;
    // The patcher is gone if its window was closed earlier. A new one is built here, while the
    // instance, its viewer and the rows stay.
    if (!x->patcher)
        x->patcher = make_patcher(x);
    if (!x->patcher)
        return;
    t_object* view = first_view(x->patcher);
    if (!view) {
        // The column widths are put back before the view is made, so the window opens with them.
        // When the window is already open this whole step is skipped.
        if (x->prefs)
            if (t_qorviewer* v = qorviewer_get(x->viewer))
                jdataview_restorecolumnwidths(v->dv, x->prefs);
        if (!jqorwindow_makeviewforpatcher(x->patcher, nullptr))
            return;
    }
    object_method(x->patcher, gensym("vis"));
    t_object* shown = first_view(x->patcher);
    // A view already recorded is not attached again. Recording a new one is what lets
    // console_patcherview_invis and console_notify recognise it later.
    if (shown && shown != s_view) {
        s_view = shown;
        object_attach_byptr(x, shown);
    }
    // Opening sets the flag that closing the window clears in console_patcherview_invis.
    set_showatstartup(1);
}

t_object* jqorwindow_makeviewforpatcher(t_object* patcher, t_symbol* holder)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!patcher)
        return nullptr;
    t_atom args[2];
    atom_setobj(args, patcher);
    // n counts the arguments in use: 1 for the patcher alone, 2 when a holder is given.
    long n = 1;
    if (holder)
        atom_setsym(args + n++, holder);
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), n, args));
    if (!view)
        return nullptr;
    // The "imbed" notice goes just to the console's own patcher and once until its window closes,
    // when imbedsent is reset. Patchers made by jqorwindow_makeview do not get it.
    if (s_console && patcher == s_console->patcher && !s_console->imbedsent) {
        jpatcher_patchernotify(reinterpret_cast<t_jpatcher*>(patcher), gensym("imbed"));
        s_console->imbedsent = 1;
    }
    object_attr_setobj(view, gensym("owner"), s_console ? &s_console->ob : nullptr);
    object_attr_setlong(view, gensym("listwindow"), 0);
    return view;
}

t_object* jqorwindow_makeview(t_symbol* holder)
{
    QOR_ASSERT_MAIN_THREAD();
    // The instance is needed first, since the new box shows the rows of its viewer.
    if (!jqorwindow_getinstance())
        return nullptr;
    // The holder gets a patcher of its own and x->patcher stays as it is, so closing the holder's
    // view does not affect the console window.
    t_object* p = make_patcher(nullptr);
    return p ? jqorwindow_makeviewforpatcher(p, holder) : nullptr;
}

void jqorwindow_shutdown(void)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jqorwindow* x = s_console;
    if (!x)
        return;
    if (s_view && !x->prefs)
        if (t_qorviewer* v = qorviewer_get(x->viewer))
            jdataview_savecolumnwidths(v->dv, &x->prefs);
    if (x->prefs)
        preferences_writedictionary(x->prefs, kPrefsFile);
    // lines still queued would become rows of a window that goes away now,
    // unseen: they go to standard output, as later lines do
    console_setreceiver(nullptr);
    while (console_drain() > 0) {
    }
    // Both pointers are cleared before the free, so code that runs during it finds no console.
    // console_free works from x and does not need them.
    s_view = nullptr;
    s_console = nullptr;
    object_free(x);
}

void jqorwindow_setfont(t_object* x, t_symbol* name, double size)
{
    // A null or empty name keeps the present font, and a size of 0 or less keeps the present size:
    // a null name with size 14 changes the size alone.
    if (name && name->s_name[0])
        s_fontname = name;
    if (size > 0)
        s_fontsize = size;
    // Without an object, or before the console exists, the values are just remembered, and
    // make_patcher uses them for the next patcher.
    if (!x || !s_console)
        return;
    if (t_qorviewer* v = qorviewer_get(s_console->viewer)) {
        jdataview_setfontname(v->dv, jqorwindow_fontname());
        jdataview_setfontsize(v->dv, s_fontsize);
        // The row height is worked out last, after the new font and size are in place.
        jdataview_setheight(v->dv, static_cast<long>(qorviewer_rowheightforfont()));
    }
}

t_object* jqorwindow_getviewer(void) { return s_console ? s_console->viewer : nullptr; }
t_object* jqorwindow_getdataview(void) { return console_dv(); }
t_object* jqorwindow_getpatcher(void) { return s_console ? s_console->patcher : nullptr; }
t_object* jqorwindow_getview(void) { return s_view; }

long jqorwindow_getrowcount(void)
{
    t_qorviewer* v = qorviewer_get(nullptr);
    // -1 means there is no viewer, which keeps that case apart from a viewer with 0 rows.
    return v ? static_cast<long>(v->rows->size()) : -1;
}

t_postrow* jqorwindow_getrow(long index)
{
    t_qorviewer* v = qorviewer_get(nullptr);
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // An index past the end, or no viewer, gives null.
    return v && index >= 0 && static_cast<size_t>(index) < v->rows->size() ? (*v->rows)[static_cast<size_t>(index)]
                                                                            : nullptr;
}

void jqorwindow_getsavedrect(double* r)
{
    // r needs room for four doubles. These are the saved values, so a window moved since it was
    // opened is not reflected here, unlike in pref_rect_get.
    if (r)
        for (int i = 0; i < 4; ++i)
            r[i] = s_rect[i];
}

QOR_END_C
