// The Watchpoints window (see tapviewer.h): the controller, the table box and
// its rows. Each row is attached to its watchpoint; the box is the data
// view's client and answers the cell queries. Actions the user picks from a
// row's menus that change the patcher run later on the main thread and find
// their watchpoint again by its registered name: by then the patcher may be
// closed and the watchpoint gone, and then nothing happens.
#include "jpatcherlib/console/tapviewer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/msgstack.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

// One table row, whose address is also the row id handed to the data view. wt turns null once the
// watchpoint announces its end, so code that receives a row id tests it before reading anything.
// The patcher title is taken when the row is made and not refreshed afterwards.
struct t_tapdisplay {
    t_object ob;
    t_wiretap* wt;
    t_object* box;
    t_symbol* patchertitle;
};

// The t_jbox must stay the first member: make_controller casts the new box object straight to this
// type.
struct t_tapviewer {
    t_jbox b;
    t_jrgba brgba, frgba, frgba2;
    t_object* dv;
    t_linklist* rows;   // owns the rows
    double rowheight;
};

// Holds the window together: it is attached to both patcher and box to hear of their end, frees
// the patcher itself, and only detaches from the box. prefs keeps the saved column widths between
// showings.
struct t_tapcontroller {
    t_object ob;
    t_tapviewer* box;
    t_object* patcher;
    t_dictionary* prefs;
};

t_class* s_tapviewer_row_class = nullptr;
t_class* s_tapviewer_box_class = nullptr;
t_class* s_controller_class = nullptr;
t_tapcontroller* s_controller = nullptr;
// The box that the hooks and row notices reach. It is set as the last step of building a box and
// cleared as the first step of freeing it, so a half-built or half-freed box is not reached this
// way.
t_tapviewer* s_box = nullptr;
// x, y, width and height for the next window. Refreshed when the window's patcher is freed, and
// settable through the preference.
double s_tapviewer_rect[4] = {300, 100, 380, 400};
constexpr const char* kTapviewerPrefsFile = "tapwindow.qorpref";

t_tapdisplay* tapviewer_row_of(void* r) { return static_cast<t_tapdisplay*>(r); }

// --- rows ---------------------------------------------------------------------------------

t_errorcode row_notify(t_tapdisplay* r, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (sender != r->wt)
        return QOR_ERR_NONE;
    // data is the changed attribute, asked for its name. A change of the last message or the flags
    // redraws this row; other attributes are ignored.
    if (msg == gensym("attr_modified") && data) {
        auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        if ((name == gensym("lastmessage") || name == gensym("flags")) && s_box && s_box->dv)
            jdataview_redrawrow(s_box->dv, r);
    } else if (msg == gensym("free")) {
        r->wt = nullptr;   // it is going: never touch it again
        if (s_box && s_box->dv) {
            // The view must drop the row id before the list frees the row, or it would hold a
            // dangling pointer. Nothing may touch r after the list call.
            jdataview_deleterow(s_box->dv, r);
            linklist_deleteobject(s_box->rows, r);   // frees the row
        }
    }
    return QOR_ERR_NONE;
}

void row_free(t_tapdisplay* r)
{
    // Null when row_notify saw the watchpoint go; otherwise the row must detach, or later notices
    // would be sent to freed memory.
    if (r->wt)
        object_detach_byptr(r, r->wt);
    r->wt = nullptr;
}

// Called for watchpoints that exist when the box is built and, through hook_added, for those made
// later. The row is attached and in the owning list before the data view learns of it.
void add_row(t_tapviewer* x, t_wiretap* wt)
{
    auto* r = static_cast<t_tapdisplay*>(object_alloc(s_tapviewer_row_class));
    if (!r)
        return;
    r->wt = wt;
    r->box = &x->b.b_ob;
    t_symbol* title = wt->patcher ? jpatcher_get_title(&wt->patcher->p_ob) : nullptr;
    // Never null, since box_getcelltext reads the symbol's name without a test.
    r->patchertitle = title ? title : gensym("");
    object_attach_byptr(r, wt);
    linklist_append(x->rows, r);
    jdataview_addrow(x->dv, r);
}

// Without a box nothing is lost: tapviewer_box_new walks the whole watchpoint list when one is
// made.
void hook_added(t_wiretap* wt)
{
    if (s_box)
        add_row(s_box, wt);
}

void hook_redrawrows()
{
    if (s_box && s_box->dv)
        jdataview_redrawrow(s_box->dv, nullptr);
}

// --- cells --------------------------------------------------------------------------------

void copy_cut(char* text, long size, const char* s)
{
    if (!text || size <= 0)
        return;
    std::strncpy(text, s ? s : "", static_cast<size_t>(size - 1));
    // strncpy writes no terminator when the source fills the space. With size 8, "watchpoint" is
    // cut to "watchpo" and the zero goes into text[7].
    text[size - 1] = 0;
}

// The number and action columns have no branch here: the first is painted by box_number_paint, the
// second gets its value from box_getcellvalue. For those, and for a row without its watchpoint,
// the text buffer is left as it came.
void box_getcelltext(t_tapviewer*, t_symbol* col, void* rowid, char* text, long size)
{
    t_tapdisplay* r = tapviewer_row_of(rowid);
    if (!r || !r->wt || !text || size <= 0)
        return;
    t_wiretap* wt = r->wt;
    char buf[256];
    if (col == gensym("classname"))
        copy_cut(text, size, wt->senderclass ? wt->senderclass->s_name : "");
    else if (col == gensym("patchername"))
        copy_cut(text, size, r->patchertitle->s_name);
    else if (col == gensym("count")) {
        std::snprintf(buf, sizeof buf, "%ld", wt->msgcount);
        copy_cut(text, size, buf);
    } else if (col == gensym("history")) {
        history_textrecent(wt->history, 3, sizeof buf, buf);
        copy_cut(text, size, buf);
    } else if (col == gensym("value")) {
        long n = 0;
        char* t = nullptr;
        // The attribute call allocates the text, so it is released here once copied into the cell.
        object_attr_gettext(wt, gensym("lastmessage"), &n, &t);
        copy_cut(text, size, t ? t : "");
        sysmem_freeptr(t);
    }
}

// Only the action column has a value: the flags, which double as the index of the matching item in
// the menu from box_getcellmenu. Other columns report zero atoms.
void box_getcellvalue(t_tapviewer*, t_symbol* col, void* rowid, long* argc, t_atom* argv)
{
    t_tapdisplay* r = tapviewer_row_of(rowid);
    if (argc)
        *argc = 0;
    if (r && r->wt && col == gensym("action") && argc && argv) {
        atom_setlong(argv, r->wt->flags);
        *argc = 1;
    }
}

// Answers for both the number and the action column; the column name picks the options.
void box_rowcomponent(t_tapviewer*, t_symbol* col, void*, long* type, long* options)
{
    *type = 5;   // a menu
    *options = col == gensym("number") ? 13 : 9;
}

// Builds one of two menus: the commands of the number column, or the four actions for any other
// column. The chosen item comes back as an index through the column's setvalue message, so item
// order is part of the contract.
void box_getcellmenu(t_tapviewer*, t_symbol* col, void* rowid, long* argc, t_atom* argv, char** enabled, long* current)
{
    t_tapdisplay* r = tapviewer_row_of(rowid);
    if (!r || !r->wt || !argc || !argv) {
        if (argc)
            *argc = 0;
        return;
    }
    // Sized for the longer menu of seven items. The action menu fills the first four and leaves
    // the rest zero.
    char flags[7] = {};
    if (col == gensym("number")) {
        *argc = tapviewer_numbermenu(r, argv, flags);
        // These items are commands, not a setting, so none is marked as current.
        if (current)
            *current = -1;
    } else {
        // The order follows the flag bits: 0 none, 1 watch, 2 break, 3 both. Flags of 3 therefore
        // mark "break/watch" as current, and a picked index can be stored as flags unchanged.
        for (long i = 0; i < 4; ++i) {
            atom_setsym(argv + i, gensym(i == 0 ? "none" : i == 1 ? "watch" : i == 2 ? "break" : "break/watch"));
            flags[i] = 1;
        }
        *argc = 4;
        if (current)
            *current = r->wt->flags;
    }
    // a new array the data view frees, as every client's
    if (enabled) {
        *enabled = sysmem_newptr(static_cast<t_ptr_int>(sizeof flags));
        if (*enabled)
            std::memcpy(*enabled, flags, sizeof flags);
    }
}

void box_number_setvalue(t_tapviewer*, t_symbol*, void* rowid, long argc, t_atom* argv)
{
    if (argc > 0 && argv)
        tapviewer_choosenumber(rowid, static_cast<long>(atom_getlong(argv)));
}

void box_action_setvalue(t_tapviewer*, t_symbol*, void* rowid, long argc, t_atom* argv)
{
    if (argc > 0 && argv)
        tapviewer_chooseaction(rowid, static_cast<long>(atom_getlong(argv)));
}

// Draws a disc with the watchpoint's id on it. Both coordinates derive from the cell's width, not
// its height: in a cell 22 wide the disc starts at 11 - 8 = 3 and ends at 19, across and down.
void box_number_paint(t_tapviewer*, t_object* view, t_symbol*, void* rowid, long, double w, double)
{
    t_tapdisplay* r = tapviewer_row_of(rowid);
    t_jgraphics* g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!r || !r->wt || !g)
        return;
    const long flags = r->wt->flags;
    // The watch bit is tested first, so a watchpoint with both bits gets the watch colour here and
    // the break colour as an inner disc below.
    t_jrgba c = (flags & 1) ? t_jrgba{235 / 255.0, 161 / 255.0, 88 / 255.0, 1}
                : (flags & 2) ? t_jrgba{221 / 255.0, 70 / 255.0, 82 / 255.0, 1}
                              : t_jrgba{204 / 255.0, 219 / 255.0, 204 / 255.0, 1};
    jgraphics_set_line_width(g, 3);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_ellipse(g, w / 2 - 8, w / 2 - 8, 16, 16);
    jgraphics_fill(g);
    if (flags == 3) {
        // The inner disc is fainter while tracing is disabled. The single-colour discs do not
        // change with tracing.
        jgraphics_set_source_rgba(g, 221 / 255.0, 70 / 255.0, 82 / 255.0, trace_isenabled() ? 1.0 : 0.68);
        jgraphics_ellipse(g, w / 2 - 5, w / 2 - 5, 9, 9);
        jgraphics_fill(g);
    }
    char label[32];
    std::snprintf(label, sizeof label, "%ld", r->wt->id);
    t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 11.5);
    // White on the two strong colours, black on the pale disc of a watchpoint with no flags.
    t_jrgba textc = flags ? t_jrgba{1, 1, 1, 1} : t_jrgba{0, 0, 0, 1};
    if (t_jtextlayout* tl = jtextlayout_withbgcolor(g, &c)) {
        jtextlayout_set(tl, label, f, w / 2 - 4, w / 2 - 7, 20, 20, static_cast<t_jgraphics_text_justification>(9),
                        static_cast<t_jgraphics_textlayout_flags>(1));
        jtextlayout_settextcolor(tl, &textc);
        jtextlayout_draw(tl, g);
        jtextlayout_destroy(tl);
    }
    if (f)
        jfont_destroy(f);
}

// The row id is already the t_tapdisplay object, so no lookup is needed.
void* box_getrowobject(t_tapviewer*, void* rowid)
{
    return rowid;
}

void box_selected(t_tapviewer*, t_symbol*, void*) {}

void box_columnclue(t_tapviewer*, t_symbol* col, t_symbol** category, t_symbol** key)
{
    if (category)
        *category = gensym("tapwindow");
    if (key)
        *key = col;
}

// The one data view is shown in each patcher view of the box's patcher;
// tapviewer_box_freepatcherview undoes this for the same view.
void tapviewer_box_newpatcherview(t_tapviewer* x, t_object* pv)
{
    if (x->dv)
        jdataview_patchervis(x->dv, pv, &x->b.b_ob);
}

void tapviewer_box_freepatcherview(t_tapviewer* x, t_object* pv)
{
    if (x->dv)
        jdataview_patcherinvis(x->dv, pv);
}

long tapviewer_box_containersizechange(t_tapviewer* x, double* width, double* height, long, long, double newwidth,
                             double newheight)
{
    return qor::box_fillwindow(&x->b, width, height, newwidth, newheight);
}

// Reads the row height, selection colour and font from the box, so it must run after the box's
// attributes have been applied.
void setup_dataview(t_tapviewer* x)
{
    t_object* dv = x->dv;
    jdataview_setclient(dv, &x->b.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, static_cast<long>(x->rowheight));
    t_symbol* font = object_attr_getsym(x, gensym("fontname"));
    jdataview_setfontname(dv, font ? font : gensym("Arial"));
    const double size = object_attr_getfloat(x, gensym("fontsize"));
    // A missing or zero font size falls back to 14, as a missing font name falls back to Arial
    // above.
    jdataview_setfontsize(dv, size > 0 ? size : 14);
    jdataview_setselectcolor(dv, &x->frgba2);
    jdataview_setdragenabled(dv, 0);
    jdataview_setcolumnheadercluemsg(dv, gensym("columnclue"));
    struct Column {
        const char* name;
        const char* label;
        long width, min, max;
        bool hideable;
    };
    // Equal width, minimum and maximum fix the number column at 22, which the disc painting counts
    // on. Number and value cannot be hidden.
    static const Column columns[] = {
        {"number", "", 22, 22, 22, false},         {"action", "Action", 50, 40, 80, true},
        {"classname", "Sender", 75, 50, 150, true}, {"patchername", "Patcher", 75, 50, 150, true},
        {"value", "Value", 75, 50, 250, false},     {"count", "Count", 60, 30, 100, true},
        {"history", "History", 100, 30, 350, true},
    };
    for (const Column& k : columns) {
        t_jcolumn* col = jdataview_addcolumn(dv, gensym(k.name), nullptr, 1);
        jcolumn_setlabel(col, gensym(k.label));
        jcolumn_setmaxwidth(col, k.max);
        jcolumn_setminwidth(col, k.min);
        jcolumn_setwidth(col, k.width);
        jcolumn_sethideable(col, k.hideable ? 1 : 0);
        if (std::strcmp(k.name, "number") == 0) {
            // The messages named here and in the action branch must be spelled as they are
            // registered in tapcontroller_initclass; a mismatch would show only at run time.
            jcolumn_setcustompaint(col, gensym("number_paint"));
            jcolumn_setrowcomponentmsg(col, gensym("number_rowcomponent"));
            jcolumn_setvaluemsg(col, gensym("number_setvalue"), nullptr, nullptr);
        } else if (std::strcmp(k.name, "action") == 0) {
            jcolumn_setrowcomponentmsg(col, gensym("action_rowcomponent"));
            jcolumn_setvaluemsg(col, gensym("action_setvalue"), nullptr, nullptr);
        }
    }
}

// Order matters: defaults, then the dictionary's attributes, then the data view that reads them,
// then the rows that need both list and view.
void* tapviewer_box_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_tapviewer*>(object_alloc(s_tapviewer_box_class));
    if (!x)
        return nullptr;
    // Defaults the dictionary may override: the box made by make_controller asks for a row height
    // of 21.
    x->rowheight = 18;
    x->brgba = {1, 1, 1, 1};
    x->frgba = {0.95, 0.95, 0.95, 1};
    x->frgba2 = {0.65, 0.67, 0.75, 1};
    if (jbox_new(&x->b, 71, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ)
        attr_dictionary_process(x, static_cast<t_dictionary*>(atom_getobj(argv + 1)));
    x->dv = static_cast<t_object*>(jdataview_new());
    x->rows = linklist_new();
    setup_dataview(x);
    // Picks up watchpoints older than the box. A null entry marks the end of the list.
    if (t_linklist* all = wiretap_list())
        for (long i = 0;; ++i) {
            auto* wt = static_cast<t_wiretap*>(linklist_getindex(all, i));
            if (!wt)
                break;
            add_row(x, wt);
        }
    jbox_ready(&x->b);
    s_box = x;
    return x;
}

void tapviewer_box_free(t_tapviewer* x)
{
    // Cleared first so that notices arriving during the teardown find no box. The test keeps the
    // pointer if another box has taken its place.
    if (s_box == x)
        s_box = nullptr;
    jbox_free(&x->b);
    if (x->rows)
        object_free(x->rows);   // frees the rows, which let go of their watchpoints
    x->rows = nullptr;
    if (x->dv)
        object_free(x->dv);
    x->dv = nullptr;
}

void tapviewer_add_color_attr(t_class* c, const char* name, long offset)
{
    if (t_object* a = attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr,
                                            as_method(jgraphics_attr_setrgba), 0, offset))
        class_addattr(c, a);
}

// --- the controller -----------------------------------------------------------------------

void controller_free(t_tapcontroller* x)
{
    // The box lives in the patcher and goes with it, so here it is only let go.
    if (x->box)
        object_detach_byptr(x, x->box);
    x->box = nullptr;
    if (x->patcher) {
        // Cleared and detached before the free, so the patcher's own free notice does not re-enter
        // controller_notify and free this controller twice.
        t_object* p = x->patcher;
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    if (x->prefs)
        object_free(x->prefs);
    x->prefs = nullptr;
    if (s_controller == x)
        s_controller = nullptr;
}

// Handles the patcher or the box going first. When the patcher goes, the controller follows it, so
// the next tapcontroller_show builds a new window.
t_errorcode controller_notify(t_tapcontroller* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym("free") && sender && sender == x->patcher) {
        // Last chance to read the window's position: make_controller opens the next window at this
        // rectangle. With no view left, the earlier rectangle stays.
        if (t_object* view = jpatcher_get_firstview(x->patcher)) {
            t_rect r {};
            if (object_attr_get_rect(view, gensym("rect"), &r) == QOR_ERR_NONE) {
                s_tapviewer_rect[0] = r.x;
                s_tapviewer_rect[1] = r.y;
                s_tapviewer_rect[2] = r.width;
                s_tapviewer_rect[3] = r.height;
            }
        }
        object_detach_byptr(x, x->patcher);
        // Nulled so that controller_free does not free the patcher a second time. x itself is gone
        // after the next call.
        x->patcher = nullptr;   // being freed by its owner
        object_free(x);
    } else if (msg == gensym("free") && sender && sender == x->box) {
        // Keeps controller_free from detaching from a box that no longer exists.
        x->box = nullptr;
    }
    return QOR_ERR_NONE;
}

// Stores the column widths in the preferences file and keeps them in prefs, from which
// tapcontroller_show restores them when the window is shown again.
void controller_patcherview_invis(t_tapcontroller* x, t_object*)
{
    if (!s_box || !s_box->dv)
        return;
    // The old dictionary is released first, because saving the widths puts a dictionary into the
    // same pointer.
    if (x->prefs)
        object_free(x->prefs);
    x->prefs = nullptr;
    jdataview_savecolumnwidths(s_box->dv, &x->prefs);
    if (x->prefs)
        preferences_writedictionary(x->prefs, kTapviewerPrefsFile);
}

// Makes the patcher, then the table box inside it; creating the box runs tapviewer_box_new, which
// sets s_box. Without a patcher the result is null, but without a box the controller is still
// returned and the window stays empty.
t_tapcontroller* make_controller()
{
    auto* x = static_cast<t_tapcontroller*>(object_alloc(s_controller_class));
    if (!x)
        return nullptr;
    x->box = nullptr;
    x->prefs = nullptr;
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"",
        s_tapviewer_rect[0], s_tapviewer_rect[1], s_tapviewer_rect[2], s_tapviewer_rect[3], "Watchpoints", 1.0, 1.0, 1.0, 1.0);
    x->patcher = qor::new_window_patcher(d);
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    // Attaching needs a registered object. If it fails, the patcher is registered under a unique
    // name and the attachment is tried again.
    if (object_attach_byptr(x, x->patcher) != QOR_ERR_NONE) {
        object_register(gensym("nobox"), symbol_unique(), x->patcher);
        object_attach_byptr(x, x->patcher);
    }
    preferences_readdictionary(kTapviewerPrefsFile, &x->prefs);
    t_symbol* font = preferences_getsym("system_fontname");
    char quoted[512];
    // The quotes keep a font name with spaces, such as "Times New Roman", together as one value
    // when the text is parsed.
    std::snprintf(quoted, sizeof quoted, "\"%s\"", font ? font->s_name : "Arial");
    t_dictionary* box = dictionary_sprintf("@qorclass tapviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s "
                                           "\t\t@fontsize 14. @rowheight 21. @frgba .97 .97 .89 1.0 @brgba 1.0 1.0 1.0 1.0",
                                           0.0, 0.0, s_tapviewer_rect[2], s_tapviewer_rect[3], quoted);
    // The box description has to sit under the key "box" of an outer dictionary, which then owns
    // it: freeing the outer one frees both.
    t_dictionary* outer = dictionary_new();
    if (box)
        dictionary_appenddictionary(outer, gensym("box"), &box->d_obj);
    t_object* made = box ? newobject_fromdictionary(x->patcher, outer) : nullptr;
    object_free(outer);
    if (made) {
        x->box = reinterpret_cast<t_tapviewer*>(made);
        object_attach_byptr(x, made);
    } else {
        qor_error("could not make tapviewer");
    }
    return x;
}

// Later, on the main thread: removes the watchpoint registered under the name
// (argv) as one undoable step of its cord's patcher, when it still exists.
void deferred_remove(t_object*, t_symbol*, short argc, t_atom* argv)
{
    // The name is looked up only now, so a watchpoint that went away since the menu choice gives
    // null and nothing is done.
    t_wiretap* wt = argc > 0 ? wiretap_findbyname(atom_getsym(argv)) : nullptr;
    if (!wt || !wt->cord)
        return;
    t_jpatchline* cord = wt->cord;
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&cord->patcher->p_ob));
    t_atom target;
    atom_setobj(&target, cord);
    if (c) {
        jpatchercontroller_begintransaction(c, "Remove Watchpoint");
        // The attribute's old value must be recorded before it is changed below, or undo would
        // have nothing to return to. Without a patcher controller the change is made with no undo
        // step.
        jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), 1, &target, gensym("wiretap_info"));
    }
    t_atom info[2];
    // The attribute holds id and flags; two zeros take the watchpoint off the cord.
    atom_setlong(info, 0);
    atom_setlong(info + 1, 0);
    object_attr_setvalueof(cord, gensym("wiretap_info"), 2, info);
    if (c)
        jpatchercontroller_endtransaction(c);
}

// Preference "tapwindow_rect": the window's view rectangle while it shows,
// else the rectangle it opens with.
t_errorcode tapviewer_pref_rect_get(t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != QOR_ERR_NONE || !*av)
        return QOR_ERR_GENERIC;
    // Starts from the stored rectangle, which stands if there is no window, no view, or the view's
    // rectangle cannot be read.
    double r[4] = {s_tapviewer_rect[0], s_tapviewer_rect[1], s_tapviewer_rect[2], s_tapviewer_rect[3]};
    if (s_controller && s_controller->patcher)
        if (t_object* view = jpatcher_get_firstview(s_controller->patcher)) {
            t_rect v {};
            if (object_attr_get_rect(view, gensym("rect"), &v) == QOR_ERR_NONE) {
                r[0] = v.x;
                r[1] = v.y;
                r[2] = v.width;
                r[3] = v.height;
            }
        }
    for (int i = 0; i < 4; ++i)
        atom_setfloat(*av + i, r[i]);
    *ac = 4;
    return QOR_ERR_NONE;
}

// Affects the next window made; one already open does not move. With fewer than four atoms the
// stored rectangle is left untouched.
t_errorcode tapviewer_pref_rect_set(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || !av)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        s_tapviewer_rect[i] = atom_getfloat(av + i);
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void tapcontroller_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Repeat calls end here, so tapcontroller_show can call this each time.
    if (s_controller_class)
        return;
    wiretap_initclass();
    s_tapviewer_row_class = class_new("tapdisplay", nullptr, as_method(row_free), sizeof(t_tapdisplay), nullptr, 0, 0);
    qor::add_messages(s_tapviewer_row_class, {
        {"notify", as_method(row_notify), {A_CANT}},
    });
    class_register(gensym("nobox"), s_tapviewer_row_class);

    t_class* c = class_new("tapviewer", as_method(tapviewer_box_new), as_method(tapviewer_box_free), sizeof(t_tapviewer), nullptr,
                           A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x42000);
    tapviewer_add_color_attr(c, "brgba", offsetof(t_tapviewer, brgba));
    tapviewer_add_color_attr(c, "frgba", offsetof(t_tapviewer, frgba));
    tapviewer_add_color_attr(c, "frgba2", offsetof(t_tapviewer, frgba2));
    if (t_object* a = attr_offset_new("dv", gensym("object"), 514, nullptr, nullptr, offsetof(t_tapviewer, dv)))
        class_addattr(c, a);
    if (t_object* a = attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr, offsetof(t_tapviewer, rowheight)))
        class_addattr(c, a);
    qor::add_messages(c, {
        {"getcelltext", as_method(box_getcelltext), {A_CANT}},
        {"getcellvalue", as_method(box_getcellvalue), {A_CANT}},
        {"getcellmenu", as_method(box_getcellmenu), {A_CANT}},
        {"getrowobject", as_method(box_getrowobject), {A_CANT}},
        {"selected", as_method(box_selected), {A_CANT}},
        {"columnclue", as_method(box_columnclue), {A_CANT}},
        {"number_paint", as_method(box_number_paint), {A_CANT}},
        {"number_rowcomponent", as_method(box_rowcomponent), {A_CANT}},
        {"action_rowcomponent", as_method(box_rowcomponent), {A_CANT}},
        {"number_setvalue", as_method(box_number_setvalue), {A_CANT}},
        {"action_setvalue", as_method(box_action_setvalue), {A_CANT}},
        {"newpatcherview", as_method(tapviewer_box_newpatcherview), {A_CANT}},
        {"freepatcherview", as_method(tapviewer_box_freepatcherview), {A_CANT}},
        {"containersizechange", as_method(tapviewer_box_containersizechange), {A_CANT}},
        {"notify", as_method(jbox_notify), {A_CANT}},
    });
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    class_register(gensym("box"), c);
    s_tapviewer_box_class = c;

    c = class_new("tapcontroller", nullptr, as_method(controller_free), sizeof(t_tapcontroller), nullptr, 0, 0);
    qor::add_messages(c, {
        {"notify", as_method(controller_notify), {A_CANT}},
        {"patcherview_invis", as_method(controller_patcherview_invis), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_controller_class = c;

    preferences_define("tapwindow_rect", "atom", "Wiretap Window Location", "rect", "Windows", 0,
                       as_method(tapviewer_pref_rect_get), as_method(tapviewer_pref_rect_set), 1);
    // The symbol carries the bare address of the show function, so it can be called by name. It is
    // not an object, and sending it messages would crash.
    gensym("tapcontroller_show")->s_thing = reinterpret_cast<t_object*>(as_method(tapcontroller_show));
    const t_wiretap_viewhooks hooks {hook_added, hook_redrawrows};
    wiretap_setviewhooks(&hooks);
}

void tapcontroller_show(void)
{
    QOR_ASSERT_MAIN_THREAD();
    tapcontroller_initclass();
    // One controller at a time. If making it fails the pointer stays null, and the next call tries
    // again.
    if (!s_controller)
        s_controller = make_controller();
    t_tapcontroller* x = s_controller;
    if (!x || !x->patcher)
        return;
    // Widths are restored only when no view is open yet, so calling this on an open window does
    // not discard widths the user has just dragged.
    if (!jpatcher_get_firstview(x->patcher) && x->prefs && s_box && s_box->dv)
        jdataview_restorecolumnwidths(s_box->dv, x->prefs);
    object_method(x->patcher, gensym("vis"));
    // Comes after "vis", because before it there may be no view to take the owner.
    if (t_object* view = jpatcher_get_firstview(x->patcher))
        object_attr_setobj(view, gensym("owner"), &x->ob);
}

void tapcontroller_close(void)
{
    // controller_free also frees the patcher and clears s_controller, so calling this again does
    // nothing.
    if (s_controller)
        object_free(s_controller);
}

t_object* tapviewer_get(void)
{
    return s_box ? &s_box->b.b_ob : nullptr;
}

t_object* tapviewer_dataview(void)
{
    return s_box ? s_box->dv : nullptr;
}

void* tapviewer_rowfor(t_wiretap* wt)
{
    if (!s_box || !wt)
        return nullptr;
    for (long i = 0;; ++i) {
        auto* r = static_cast<t_tapdisplay*>(linklist_getindex(s_box->rows, i));
        // One return serves both ends of the search: the matching row, or null when the list runs
        // out.
        if (!r || r->wt == wt)
            return r;
    }
}

long tapviewer_numrows(void)
{
    return s_box ? static_cast<long>(linklist_getsize(s_box->rows)) : 0;
}

// Fills items and enabled, which must each have room for seven entries, and returns the count, or
// 0 when the watchpoint is gone. The positions are the item numbers tapviewer_choosenumber
// switches on, so both must change together.
long tapviewer_numbermenu(void* row, t_atom* items, char* enabled)
{
    t_tapdisplay* r = tapviewer_row_of(row);
    if (!r || !r->wt || !items || !enabled)
        return 0;
    const bool some = r->wt->history && r->wt->history->count > 0;
    const char* texts[7] = {"Remove Watchpoint", "Show in Patcher", "Reset Count", "-",
                            r->wt->historyon ? "Disable History" : "Enable History", "Clear History",
                            "Open History in Text Window"};
    // Removal is off inside the trace loop, the separator is never enabled, and the last two items
    // need a recorded history. With an empty history outside the loop this gives 1 1 1 0 1 0 0.
    const char on[7] = {static_cast<char>(!msg_debug_intraceloop()), 1, 1, 0, 1, some, some};
    for (int i = 0; i < 7; ++i) {
        atom_setsym(items + i, gensym(texts[i]));
        enabled[i] = on[i];
    }
    return 7;
}

void tapviewer_choosenumber(void* row, long item)
{
    t_tapdisplay* r = tapviewer_row_of(row);
    if (!r || !r->wt)
        return;
    t_wiretap* wt = r->wt;
    switch (item) {
    case 0: {
        // Tested again at the moment of choice, since the trace loop may have started after the
        // menu was built.
        if (msg_debug_intraceloop())
            return;
        t_atom name;
        // Only the name travels with the deferred call; the pointer could be dead by then.
        // Deferring also keeps the row alive for the redraw at the end of this function.
        atom_setsym(&name, wt->regname);
        defer_low(nullptr, as_method(deferred_remove), gensym("remove"), 1, &name);
        break;
    }
    case 1:
        if (wt->patcher)
            object_method(wt->patcher, gensym("vis"));
        break;
    case 2:
        wiretap_resetcount(wt);
        break;
    case 4:
        wiretap_sethistoryon(wt, !wt->historyon);
        break;
    case 5:
        history_clear(wt->history);
        break;
    default:
        break;   // the text window is not part of this build: the item does nothing
    }
    // row_notify redraws for the last message and the flags alone, so a reset count or a cleared
    // history is redrawn from here.
    if (s_box && s_box->dv)
        jdataview_redrawrow(s_box->dv, r);
}

// Writes the picked index as the watchpoint's new flags, at once and as one undoable step of the
// cord's patcher.
void tapviewer_chooseaction(void* row, long item)
{
    t_tapdisplay* r = tapviewer_row_of(row);
    if (!r || !r->wt)
        return;
    t_wiretap* wt = r->wt;
    // An index outside 0 to 3 or an unchanged action opens no transaction, so no empty undo step
    // is left behind.
    if (item >= 0 && item <= 3 && item != wt->flags && wt->cord) {
        t_jpatchline* cord = wt->cord;
        auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&cord->patcher->p_ob));
        t_atom target;
        atom_setobj(&target, cord);
        if (c) {
            jpatchercontroller_begintransaction(c, "Modify Watchpoint");
            jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), 1, &target, gensym("wiretap_info"));
        }
        t_atom info[2];
        // The id is written back unchanged, so only the action differs: watchpoint 5 going from
        // watch to break writes 5 and 2.
        atom_setlong(info, wt->id);
        atom_setlong(info + 1, item);
        object_attr_setvalueof(cord, gensym("wiretap_info"), 2, info);
        if (c)
            jpatchercontroller_endtransaction(c);
    }
    if (s_box && s_box->dv)
        jdataview_redrawrow(s_box->dv, r);
}

QOR_END_C
