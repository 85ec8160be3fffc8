// jpatcherlib/windows/jmidisetup.cpp: see the header. Rows are "devdisplay"
// objects, one per port, inputs first, in the MIDI system's list order as it
// was when the window was made. The table box is a client of the MIDI system:
// a port deleted while the window is open takes its row with it, so no row
// ever names a freed port. "On" tells the port's driver, as the MIDI system's
// "enable" messages do. Main thread only.
#include "jpatcherlib/windows/jmidisetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "midisystem/sysmidi.h"
#include "qor/qor.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"

using qor::as_method;

namespace {

// Shows the MIDI ports as an editable table in a single window, and runs the port pop-up menu.
// midisetup_show makes the window object, whose patcher holds a deviceviewer box; the box builds a
// data view and one row object per port. The data view then calls the box back by message name for
// text, values, menus, colours and edits, and edits go straight into the port structures.
// s_instance and s_viewer follow the current window and box and are cleared when these go.
// midisetup_connect hands the entry points to the MIDI system.
struct t_midisetup {
    t_object ob;
    void* obex;
    t_object* patcher;   // null once closed
    t_object* viewer;    // the deviceviewer box
};

struct t_devdisplay;

// The table box. It owns dv, rows and the row objects, and frees them in dv_free; sm, inports and
// outports are borrowed from the MIDI system and not freed here.
struct t_deviceviewer {
    t_jbox b;
    double brgba[4], frgba[4];
    double instripe1[4], instripe2[4], outstripe1[4], outstripe2[4], frgba2[4];
    double rowheight;
    // Can be null if the data view could not be made, so its users test it first.
    t_object* dv;
    t_linklist* rows;    // devdisplay objects, in row order
    t_sysmidi* sm;
    t_linklist* inports;
    t_linklist* outports;
};

// One table row, whose address is also the row handle given to the data view. The port is
// borrowed. isinput is kept as exactly 0 or 1, because dropPort and midisetup_rowforport compare
// it for equality.
struct t_devdisplay {
    t_object ob;
    t_sysmidiport* port;
    t_deviceviewer* viewer;
    char isinput;
    char style;          // bit 2 of the port's driver flags: text style 2
};

t_class* s_midisetup_class = nullptr;
t_class* s_viewer_class = nullptr;
t_class* s_display_class = nullptr;
// The one window object, or null. midisetup_show makes another only when this is null, so each
// path that ends the window must clear it.
t_midisetup* s_instance = nullptr;
// The viewer made last; dv_free clears it only if it still names the box being freed.
t_deviceviewer* s_viewer = nullptr;
// Position, then width and height, for the next window. midisetup_notify replaces it when a window
// closes.
double s_defrect[4] = {300, 100, 400, 400};
// When set, it answers midisetup_portpopup in place of the menu.
t_midisetup_popupresponder s_responder = nullptr;

t_symbol* sym(const char* s)
{
    return gensym(s);
}

t_devdisplay* rowOf(void* row)
{
    return static_cast<t_devdisplay*>(row);
}

// --- the rows ---------------------------------------------------------------------

t_devdisplay* display_new(t_deviceviewer* v, t_sysmidiport* port, long isinput)
{
    // Needs s_display_class, so midisetup_initclass must have run.
    auto* d = static_cast<t_devdisplay*>(object_alloc(s_display_class));
    if (d == nullptr)
        return nullptr;
    d->port = port;
    d->viewer = v;
    d->isinput = isinput ? 1 : 0;
    d->style = (port->driverflags & 4) ? 1 : 0;
    // A unique name keeps the rows apart from one another in the "nobox" name space.
    object_register(sym("nobox"), symbol_unique(), d);
    return d;
}

// Accepts every notice without acting on it.
t_errorcode display_notify(t_devdisplay*, t_symbol*, t_symbol*, void*, void*)
{
    return QOR_ERR_NONE;
}

// Counts zero while there is no list, so loops bounded by it never reach rowAt, which does not
// test for a null list.
long rowCount(t_deviceviewer* v)
{
    return v->rows != nullptr ? static_cast<long>(linklist_getsize(v->rows)) : 0;
}

t_devdisplay* rowAt(t_deviceviewer* v, long i)
{
    return static_cast<t_devdisplay*>(linklist_getindex(v->rows, i));
}

void redrawRow(t_deviceviewer* v, t_devdisplay* d)
{
    if (v->dv != nullptr)
        jdataview_redrawrow(v->dv, d);
}

// A port the MIDI system deleted: its row goes (before the port is freed).
void dropPort(t_deviceviewer* v, t_sysmidiport* port, long isinput)
{
    // Goes backwards because a removal moves the later rows down: taking out row 3 leaves rows 0
    // to 2 where they were. The loop does not stop at a match.
    for (long i = rowCount(v) - 1; i >= 0; --i) {
        t_devdisplay* d = rowAt(v, i);
        // The direction must match as well as the port, so a notice about an input leaves the
        // output rows alone.
        if (d == nullptr || d->port != port || d->isinput != (isinput ? 1 : 0))
            continue;
        // The data view lets go of the row first, then the list, and only then is the row freed;
        // freed earlier, it would leave one of them with a dangling pointer.
        if (v->dv != nullptr)
            jdataview_deleterow(v->dv, d);
        linklist_chuckobject(v->rows, d);
        object_free(d);
    }
}

// Arrives as the "inportdeleted" message, since dv_new makes the box a client of the MIDI system.
void dv_inportdeleted(t_deviceviewer* v, t_sysmidiport* port)
{
    dropPort(v, port, 1);
}

void dv_outportdeleted(t_deviceviewer* v, t_sysmidiport* port)
{
    dropPort(v, port, 0);
}

// --- the cell protocol ---------------------------------------------------------------

void dv_getcelltext(t_deviceviewer*, t_symbol* col, void* row, char* text, long size)
{
    t_devdisplay* d = rowOf(row);
    if (d == nullptr || d->port == nullptr || text == nullptr || size <= 0)
        return;
    // An abbrev from 1 to 26 is shown as a letter by adding 96: 3 gives 99, which is "c"; other
    // values show "-". A column not named here, such as "enable", leaves the text as it was.
    const t_sysmidiport* p = d->port;
    const auto n = static_cast<size_t>(size);
    if (col == sym("kind"))
        std::snprintf(text, n, "%s", d->isinput ? "input" : "output");
    else if (col == sym("name"))
        std::snprintf(text, n, "%s", p->name != nullptr ? p->name->s_name : "");
    else if (col == sym("abbrev"))
        std::snprintf(text, n, "%c", p->abbrev > 0 && p->abbrev <= 26 ? static_cast<char>(p->abbrev + 96) : '-');
    else if (col == sym("offset"))
        std::snprintf(text, n, "%d", static_cast<int>(p->offset));
}

void dv_getcellvalue(t_deviceviewer*, t_symbol* col, void* row, long* argc, t_atom* argv)
{
    t_devdisplay* d = rowOf(row);
    if (argc == nullptr)
        return;
    // On entry *argc is the room in argv, on return the number of values. Zeroing it now makes
    // each early return report no value.
    const long capacity = *argc;
    *argc = 0;
    if (d == nullptr || d->port == nullptr || argv == nullptr || capacity == 0)
        return;
    // The two menu columns give an item index, not the raw setting, to match the order in
    // dv_getcellmenu: an offset of 48 gives 3.
    if (col == sym("enable"))
        atom_setlong(argv, d->port->enabled);
    else if (col == sym("abbrev"))
        atom_setlong(argv, d->port->abbrev);
    else if (col == sym("offset"))
        atom_setlong(argv, d->port->offset / 16);
    else
        return;
    *argc = 1;
}

// Lists the menu items of a cell and the index of the current one. The outputs are reset before
// any check, so a column without a menu reports no items, a null enabled array and a current index
// of -1.
void dv_getcellmenu(t_deviceviewer*, t_symbol* col, void* row, long* argc, t_atom* argv, char** enabled,
                    long* current)
{
    if (enabled != nullptr)
        *enabled = nullptr;
    if (current != nullptr)
        *current = -1;
    if (argc == nullptr)
        return;
    const long capacity = *argc;
    *argc = 0;
    t_devdisplay* d = rowOf(row);
    if (d == nullptr || d->port == nullptr || argv == nullptr)
        return;
    long n = 0;
    if (col == sym("abbrev")) {
        n = 27;
        // Item 0 is an underscore and items 1 to 26 are a to z: i = 3 gives 'a' + 2, which is "c".
        // The item index therefore equals the port's abbrev.
        for (long i = 0; i < n && i < capacity; ++i) {
            const char letter[2] = {i == 0 ? '_' : static_cast<char>('a' + i - 1), 0};
            atom_setsym(argv + i, gensym(letter));
        }
        if (current != nullptr)
            *current = d->port->abbrev;
    } else if (col == sym("offset")) {
        n = 20;
        // Item i stands for the offset 16 * i, from 0 to 304, so an offset of 48 makes item 3 the
        // current one.
        for (long i = 0; i < n && i < capacity; ++i)
            atom_setlong(argv + i, 16 * i);
        if (current != nullptr)
            *current = d->port->offset / 16;
    } else {
        return;
    }
    // The count must match what was really written: with room for 10 atoms the 27 letters are cut
    // to 10, and the enabled array gets 10 bytes.
    if (n > capacity)
        n = capacity;
    *argc = n;
    // a new array the data view frees: every item enabled
    if (enabled != nullptr && n > 0) {
        *enabled = sysmem_newptr(n);
        if (*enabled != nullptr)
            std::memset(*enabled, 1, static_cast<size_t>(n));
    }
}

void dv_enable_rowcomponent(t_deviceviewer*, t_symbol*, void*, long* type, long* options)
{
    *type = 1;   // a check box
    if (options != nullptr)
        *options = 0;
}

// Serves both the abbrev and the offset column. Their value and setvalue functions work in item
// indexes, as this menu type requires.
void dv_menu_rowcomponent(t_deviceviewer*, t_symbol*, void*, long* type, long* options)
{
    *type = 5;   // a menu whose value is the chosen item's index
    if (options != nullptr)
        *options = 9;
}

// A missing value reads as 0, so an edit sent without arguments disables a port or picks the first
// menu item.
long firstValue(long ac, t_atom* av)
{
    return ac > 0 && av != nullptr ? static_cast<long>(atom_getlong(av)) : 0;
}

void dv_enable_setvalue(t_deviceviewer* v, t_symbol*, void* row, long ac, t_atom* av)
{
    t_devdisplay* d = rowOf(row);
    if (d == nullptr || d->port == nullptr)
        return;
    // the driver is told, as the MIDI system's "enable" messages tell it
    sysmidi_portenable(d->port, firstValue(ac, av) != 0);
    redrawRow(v, d);
}

void dv_abbrev_setvalue(t_deviceviewer* v, t_symbol*, void* row, long ac, t_atom* av)
{
    t_devdisplay* d = rowOf(row);
    if (d == nullptr || d->port == nullptr)
        return;
    const long k = firstValue(ac, av);
    // Keeps the index within the 27 menu items: -2 becomes 0 and 40 becomes 26.
    d->port->abbrev = static_cast<short>(k < 0 ? 0 : k > 26 ? 26 : k);
    redrawRow(v, d);
}

void dv_offset_setvalue(t_deviceviewer* v, t_symbol*, void* row, long ac, t_atom* av)
{
    t_devdisplay* d = rowOf(row);
    if (d == nullptr || d->port == nullptr)
        return;
    const long k = firstValue(ac, av);
    // Turns the item index back into an offset, the reverse of dv_getcellvalue: 3 gives 48.
    // Limiting the index to 0 to 19 caps the offset at 304.
    d->port->offset = static_cast<short>(16 * (k < 0 ? 0 : k > 19 ? 19 : k));
    redrawRow(v, d);
}

// Rows with the style flag get text style 2; for others *style keeps the value it came in with.
// The flag is read from the driver flags once, when the row is made.
void dv_textstyle(t_deviceviewer*, t_symbol*, void* row, long* style, long*)
{
    t_devdisplay* d = rowOf(row);
    if (d != nullptr && d->style && style != nullptr)
        *style = 2;
}

void dv_getrowcolor(t_deviceviewer* v, void* row, long odd, t_jrgba* c)
{
    t_devdisplay* d = rowOf(row);
    if (c == nullptr)
        return;
    // Inputs and outputs have separate stripe pairs, and odd picks the first of the pair. A null
    // row falls to the output colours.
    const double* k = d != nullptr && d->isinput ? (odd ? v->instripe1 : v->instripe2)
                                                 : (odd ? v->outstripe1 : v->outstripe2);
    *c = {k[0], k[1], k[2], k[3]};
}

// --- the box ------------------------------------------------------------------------

void dv_newpatcherview(t_deviceviewer* v, t_object* pv)
{
    // Tells the data view about each patcher view that opens; dv_freepatcherview is the
    // counterpart when the view goes.
    if (v->dv != nullptr)
        jdataview_patchervis(v->dv, pv, &v->b.b_ob);
}

void dv_freepatcherview(t_deviceviewer* v, t_object* pv)
{
    if (v->dv != nullptr)
        jdataview_patcherinvis(v->dv, pv);
}

// The box follows its window: its size is the window's less its position.
long dv_containersizechange(t_deviceviewer* v, double* width, double* height, long, long, double newwidth,
                            double newheight)
{
    return qor::box_fillwindow(&v->b, width, height, newwidth, newheight);
}

t_jrgba rgba(const double* k)
{
    return {k[0], k[1], k[2], k[3]};
}

// Copies the box's font, row height and colours into the data view, so it has to run after
// attr_dictionary_process has filled them in. Nothing here copies a later change of those fields.
void setupDataview(t_deviceviewer* v)
{
    t_object* dv = v->dv;
    jdataview_setclient(dv, &v->b.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    // The attribute is a double and loses its fraction here: 21.0 gives 21, 18.5 gives 18.
    jdataview_setheight(dv, static_cast<long>(v->rowheight));
    jdataview_setfontname(dv, v->b.b_fontname != nullptr ? v->b.b_fontname : sym("Arial"));
    jdataview_setfontsize(dv, v->b.b_fontsize > 0 ? v->b.b_fontsize : 14);
    t_jrgba c1 = rgba(v->instripe1), c2 = rgba(v->instripe2), select = rgba(v->frgba2);
    jdataview_setrowcolor1(dv, &c1);
    jdataview_setrowcolor2(dv, &c2);
    jdataview_setselectcolor(dv, &select);
    jdataview_setdragenabled(dv, 0);
    // Settings of one column. component and value are names of messages sent to the box, so each
    // must be among those defineViewer adds; null means the column has no control or takes no
    // edits.
    struct Column {
        const char *name, *label;
        long width, min, max;
        bool hideable, styled;
        const char *component, *value;
    };
    // The name in the first field is what the cell functions compare col with, so renaming a
    // column means changing them too.
    static const Column columns[] = {
        {"kind", "Type", 50, 40, 80, false, true, nullptr, nullptr},
        {"enable", "On", 29, 21, 50, false, false, "enable_rowcomponent", "enable_setvalue"},
        {"name", "Name", 180, 50, 280, true, true, nullptr, nullptr},
        {"abbrev", "Abbrev", 60, 30, 140, true, true, "abbrev_rowcomponent", "abbrev_setvalue"},
        {"offset", "Offset", 60, 30, 100, false, true, "offset_rowcomponent", "offset_setvalue"},
    };
    for (const Column& k : columns) {
        t_jcolumn* col = jdataview_addcolumn(dv, sym(k.name), nullptr, 1);
        // A column that cannot be made is passed over and the others are still added.
        if (col == nullptr)
            continue;
        jcolumn_setlabel(col, sym(k.label));
        jcolumn_setwidth(col, k.width);
        jcolumn_setminwidth(col, k.min);
        jcolumn_setmaxwidth(col, k.max);
        jcolumn_sethideable(col, k.hideable ? 1 : 0);
        if (k.styled)
            jcolumn_setcelltextstylemsg(col, sym("textstyle"));
        if (k.component != nullptr)
            jcolumn_setrowcomponentmsg(col, sym(k.component));
        if (k.value != nullptr)
            jcolumn_setvaluemsg(col, sym(k.value), nullptr, nullptr);
    }
}

// Fills the table in two passes, isinput 1 and then 0, adding each row to the list and the data
// view in the same order. It needs v->rows to exist. A null port list counts as empty, and ports
// or rows that come back null are skipped.
void addRows(t_deviceviewer* v)
{
    for (long isinput = 1; isinput >= 0; --isinput) {
        t_linklist* l = isinput ? v->inports : v->outports;
        const long n = l != nullptr ? static_cast<long>(linklist_getsize(l)) : 0;
        for (long i = 0; i < n; ++i) {
            auto* p = static_cast<t_sysmidiport*>(linklist_getindex(l, i));
            if (p == nullptr)
                continue;
            if (t_devdisplay* d = display_new(v, p, isinput)) {
                linklist_append(v->rows, d);
                if (v->dv != nullptr)
                    jdataview_addrow(v->dv, d);
            }
        }
    }
}

void* dv_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* v = static_cast<t_deviceviewer*>(object_alloc(s_viewer_class));
    if (v == nullptr)
        return nullptr;
    // dv_free tests these two for null, so they are set before the first path that can free the
    // box.
    v->dv = nullptr;
    v->rows = nullptr;
    t_atom da;
    atom_setobj(&da, d);
    if (jbox_new(&v->b, 71, 1, &da) != QOR_ERR_NONE) {
        object_free(v);
        return nullptr;
    }
    v->b.b_object = &v->b.b_ob;
    attr_dictionary_process(v, d);
    // With no MIDI system both lists are null, and the table opens without rows.
    v->sm = sysmidi_getinstance();
    v->inports = v->sm != nullptr ? v->sm->s_inports : nullptr;
    v->outports = v->sm != nullptr ? v->sm->s_outports : nullptr;
    v->rows = linklist_new();
    // The list only refers to the rows: dropPort and dv_free free them by hand, so the list must
    // not do it as well.
    linklist_flags(v->rows, OBJ_FLAG_REF);
    v->dv = static_cast<t_object*>(jdataview_new());
    if (v->dv != nullptr)
        setupDataview(v);
    addRows(v);
    // From here on the box hears of deleted ports, and by now the rows those notices look for are
    // in place.
    sysmidi_addclient(&v->b.b_ob);
    jbox_ready(&v->b);
    s_viewer = v;
    return v;
}

// Leaves the MIDI system first, so that no port notice reaches a half-freed box. The data view
// goes before the row objects it points to, then the rows, their list, and the box part last.
void dv_free(t_deviceviewer* v)
{
    sysmidi_removeclient(&v->b.b_ob);
    if (s_viewer == v)
        s_viewer = nullptr;
    if (v->dv != nullptr)
        object_free(v->dv);
    v->dv = nullptr;
    if (v->rows != nullptr) {
        for (long i = rowCount(v) - 1; i >= 0; --i)
            object_free(rowAt(v, i));
        object_free(v->rows);
        v->rows = nullptr;
    }
    jbox_free(&v->b);
}

// Registers the box class: its messages, colour attributes, row height and default rectangle.
// s_viewer_class is set at the end, and dv_new allocates from it.
void defineViewer()
{
    t_class* c = class_new("deviceviewer", as_method(dv_new), as_method(dv_free), sizeof(t_deviceviewer), nullptr,
                           A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, BOXFLAG_COLOR | BOXFLAG_FONTATTRS);
    struct M {
        const char* name;
        method fn;
    };
    // The names ending in "_rowcomponent" and "_setvalue", and "textstyle", are the ones
    // setupDataview gives to the columns; the two tables must agree.
    const M messages[] = {
        {"notify", as_method(jbox_notify)},
        {"newpatcherview", as_method(dv_newpatcherview)},
        {"freepatcherview", as_method(dv_freepatcherview)},
        {"containersizechange", as_method(dv_containersizechange)},
        {"getcelltext", as_method(dv_getcelltext)},
        {"getcellvalue", as_method(dv_getcellvalue)},
        {"getcellmenu", as_method(dv_getcellmenu)},
        {"getrowcolor", as_method(dv_getrowcolor)},
        {"textstyle", as_method(dv_textstyle)},
        {"enable_rowcomponent", as_method(dv_enable_rowcomponent)},
        {"enable_setvalue", as_method(dv_enable_setvalue)},
        {"abbrev_rowcomponent", as_method(dv_menu_rowcomponent)},
        {"abbrev_setvalue", as_method(dv_abbrev_setvalue)},
        {"offset_rowcomponent", as_method(dv_menu_rowcomponent)},
        {"offset_setvalue", as_method(dv_offset_setvalue)},
        {"inportdeleted", as_method(dv_inportdeleted)},
        {"outportdeleted", as_method(dv_outportdeleted)},
    };
    for (const M& m : messages)
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    // Each colour is four doubles found by its offset in t_deviceviewer. The defaults are text
    // that is parsed; the box made by midisetup_new gives its own frgba and brgba instead.
    const struct {
        const char *name, *def;
        long offset;
    } colours[] = {
        {"brgba", "1. 1. 1. 1.", static_cast<long>(offsetof(t_deviceviewer, brgba))},
        {"frgba", "0.96 0.96 0.96 1.", static_cast<long>(offsetof(t_deviceviewer, frgba))},
        {"instripe1", ".96 .97 .835 1.", static_cast<long>(offsetof(t_deviceviewer, instripe1))},
        {"instripe2", "0.99 0.99 0.878 1.", static_cast<long>(offsetof(t_deviceviewer, instripe2))},
        {"outstripe1", ".90 .95 .937 1.", static_cast<long>(offsetof(t_deviceviewer, outstripe1))},
        {"outstripe2", ".933 1. 1. 1.", static_cast<long>(offsetof(t_deviceviewer, outstripe2))},
        {"frgba2", "0.65 0.67 0.75 1.", static_cast<long>(offsetof(t_deviceviewer, frgba2))},
    };
    for (const auto& k : colours) {
        class_addattr(c, attr_offset_array_new(k.name, sym("float64"), 4, 0, nullptr,
                                               as_method(jgraphics_attr_setrgba), 0, k.offset));
        class_attr_addattr_parse(c, k.name, "default", sym("float64"), 0, k.def);
        class_attr_addattr_parse(c, k.name, "paint", sym("long"), 0, "1");
    }
    class_addattr(c, attr_offset_new("rowheight", sym("float64"), 0, nullptr, nullptr,
                                     offsetof(t_deviceviewer, rowheight)));
    // The default for a box that names no height; midisetup_new asks for 21.
    class_attr_addattr_parse(c, "rowheight", "default", sym("float64"), 0, "18");
    class_addattr(c, attr_offset_new("dv", sym("object"), 0, nullptr, nullptr, offsetof(t_deviceviewer, dv)));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_register(sym("box"), c);
    s_viewer_class = c;
}

// --- the window ---------------------------------------------------------------------

void midisetup_free(t_midisetup* x)
{
    // The field is cleared and the patcher detached before it is freed. Otherwise its "free"
    // notice would come back to midisetup_notify and schedule a second free of x.
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        x->viewer = nullptr;
        object_detach_byptr(x, p);
        object_free(p);   // the table box goes with its patcher
    }
    if (s_instance == x)
        s_instance = nullptr;
}

// The window's patcher going away (its window closed): its rectangle is kept
// for the next window, and the window object goes too.
t_errorcode midisetup_notify(t_midisetup* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    // The viewer box is attached too, so its notices also arrive here; only the patcher's own
    // "free" counts.
    if (msg != sym("free") || sender == nullptr || sender != x->patcher)
        return QOR_ERR_NONE;
    // The rectangle has to be read now, while the patcher still has a view. It is kept only if all
    // four numbers came back and the width and height are above zero.
    if (t_object* view = jpatcher_get_firstview(x->patcher)) {
        double r[4] = {0, 0, 0, 0};
        if (object_attr_getdouble_array(view, sym("rect"), 4, r) == 4 && r[2] > 0 && r[3] > 0)
            midisetup_setdefaultrect(r);
    }
    object_detach_byptr(x, x->patcher);
    // With patcher null, the midisetup_free that runs later does not free the patcher a second
    // time. Clearing s_instance now lets midisetup_show make a new window even before that free
    // has happened.
    x->patcher = nullptr;
    x->viewer = nullptr;
    if (s_instance == x)
        s_instance = nullptr;
    // freed once the patcher's notice is over (it still walks its clients)
    defer_low(x, qor::fn_cast<method>(object_free), nullptr, 0, nullptr);
    return QOR_ERR_NONE;
}

// Makes the window object, its patcher and the table box. Returns null if the object or the
// patcher cannot be made; a missing table box is only reported.
t_midisetup* midisetup_new()
{
    auto* x = static_cast<t_midisetup*>(object_alloc(s_midisetup_class));
    if (x == nullptr)
        return nullptr;
    x->patcher = nullptr;
    x->viewer = nullptr;
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"",
        s_defrect[0], s_defrect[1], s_defrect[2], s_defrect[3], "\"MIDI Setup\"", 1.0, 1.0, 1.0, 1.0);
    auto* p = qor::new_window_patcher(d);
    if (p == nullptr) {
        object_free(x);
        return nullptr;
    }
    x->patcher = p;
    // If the first attach fails, the patcher is registered under a unique name and the attach is
    // tried once more. Without the attachment midisetup_notify would not learn that the window
    // closed.
    if (object_attach_byptr(x, p) != QOR_ERR_NONE) {
        object_register(sym("nobox"), symbol_unique(), p);
        object_attach_byptr(x, p);
    }
    t_symbol* font = preferences_getsym("system_fontname");
    char quoted[512];
    // The quotes keep a font name with spaces together as one value in the text parsed below. A
    // null or empty preference gives Arial.
    std::snprintf(quoted, sizeof quoted, "\"%s\"", font != nullptr && font->s_name[0] ? font->s_name : "Arial");
    // The box starts at 0, 0 with the window's default width and height, so it fills the window
    // from the start; dv_containersizechange handles later changes.
    x->viewer = newobject_sprintf(p,
                                  "@qorclass deviceviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t"
                                  "@fontsize 14. @rowheight 21. @frgba .87 .97 .89 1.0 @brgba 1.0 1.0 1.0 1.0",
                                  0.0, 0.0, s_defrect[2], s_defrect[3], quoted);
    if (x->viewer == nullptr)
        object_error(&x->ob, "could not make deviceviewer");
    else
        object_attach_byptr_register(x, x->viewer, sym("nobox"));
    return x;
}

}  // namespace

QOR_BEGIN_C

void midisetup_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // s_midisetup_class is assigned last, so a value here means all three classes are registered.
    if (s_midisetup_class != nullptr)
        return;
    defineViewer();
    // No constructor is given for this class or for "midisetup": display_new and midisetup_new
    // allocate the objects and fill them in themselves.
    t_class* d = class_new("devdisplay", nullptr, nullptr, sizeof(t_devdisplay), nullptr, 0);
    class_addmethod(d, as_method(display_notify), "notify", A_CANT, 0);
    class_register(sym("nobox"), d);
    s_display_class = d;
    t_class* c = class_new("midisetup", nullptr, as_method(midisetup_free), sizeof(t_midisetup), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_midisetup, obex));
    class_addmethod(c, as_method(midisetup_notify), "notify", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_midisetup_class = c;
}

// Makes the window if there is none and brings it to the front, so repeated calls keep to one
// window. It registers the classes itself and does nothing more if the window cannot be made.
void midisetup_show(void)
{
    QOR_ASSERT_MAIN_THREAD();
    midisetup_initclass();
    if (s_instance == nullptr)
        s_instance = midisetup_new();
    if (s_instance == nullptr || s_instance->patcher == nullptr)
        return;
    object_method(s_instance->patcher, sym("front"));
    if (jpatcher_get_firstview(s_instance->patcher) == nullptr) {
        // no window class (no display): a view of its own, headless
        t_atom a;
        atom_setobj(&a, s_instance->patcher);
        object_new_typed(sym("nobox"), sym("patcherview"), 1, &a);
    }
}

void midisetup_invalidate(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // s_viewer can be a deviceviewer made elsewhere, so it is redrawn only if it is the one in the
    // current window.
    if (s_instance == nullptr || s_viewer == nullptr || s_instance->viewer != &s_viewer->b.b_ob)
        return;
    jbox_redraw(&s_viewer->b);
    // Only existing rows are redrawn. Rows are added just once, in dv_new, so a port that appears
    // later has no row until the window is made again.
    for (long i = 0; i < rowCount(s_viewer); ++i)
        redrawRow(s_viewer, rowAt(s_viewer, i));
}

t_object* midisetup_getinstance(void)
{
    return s_instance != nullptr ? &s_instance->ob : nullptr;
}

t_object* midisetup_getpatcher(void)
{
    return s_instance != nullptr ? s_instance->patcher : nullptr;
}

t_object* midisetup_getdataview(void)
{
    if (s_instance == nullptr || s_instance->viewer == nullptr)
        return nullptr;
    // The cast relies on the box's object header lying at the start of t_deviceviewer.
    return reinterpret_cast<t_deviceviewer*>(s_instance->viewer)->dv;
}

// The caller's array must have room for four doubles.
void midisetup_getdefaultrect(double rect[4])
{
    std::memcpy(rect, s_defrect, sizeof s_defrect);
}

// Copies the four values unchecked; midisetup_notify tests the size before calling. An open window
// is not moved, as the values are used when the next one is made.
void midisetup_setdefaultrect(const double rect[4])
{
    std::memcpy(s_defrect, rect, sizeof s_defrect);
}

// Finds the first row with this port and direction, or null if the window is closed or has no such
// row. The row still belongs to the viewer and is freed when its port or the table goes.
t_object* midisetup_rowforport(t_sysmidiport* port, long isinput)
{
    if (s_instance == nullptr || s_instance->viewer == nullptr)
        return nullptr;
    auto* v = reinterpret_cast<t_deviceviewer*>(s_instance->viewer);
    for (long i = 0; i < rowCount(v); ++i)
        if (t_devdisplay* d = rowAt(v, i); d != nullptr && d->port == port && d->isinput == (isinput ? 1 : 0))
            return &d->ob;
    return nullptr;
}

// --- the port pop-up menu --------------------------------------------------------------

void midisetup_popupposition(long mousex, long mousey, long flags, long index, long* x, long* y)
{
    *x = mousex - 50;
    // Moves the menu up 12 pixels per item to bring the given item near the mouse. With the mouse
    // at y = 200 and index 3, bit 0 set gives 200 - 36 = 164, and without it 200 - 12 - 36 = 152.
    // Without the bit, a negative index leaves y at 200.
    if (flags & 1)
        *y = mousey - 12 * index;
    else
        *y = index >= 0 ? mousey - 12 - 12 * index : mousey;
}

// Shows the items at the mouse and returns the zero-based index of the chosen one, or -1 if
// nothing was chosen or the list is null or empty.
long midisetup_portpopup(t_symbol** items, long count, long checked, long flags, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (items == nullptr || count <= 0)
        return -1;
    const juce::Point<int> mouse = juce::Desktop::getMousePosition();
    long x = 0, y = 0;
    midisetup_popupposition(mouse.x, mouse.y, flags, index, &x, &y);
    // The responder gets the position the menu would have had. An answer outside the list counts
    // as no choice: with 5 items, 7 gives -1.
    if (s_responder != nullptr) {
        const long r = s_responder(items, count, checked, x, y);
        return r >= 0 && r < count ? r : -1;
    }
    juce::PopupMenu menu;
    for (long i = 0; i < count; ++i) {
        const char* text = items[i] != nullptr ? items[i]->s_name : "";
        // A separator takes up its index without getting an id, so the other ids still match the
        // array: "a", "-", "b" give the ids 1 and 3.
        if (std::strcmp(text, "-") == 0)
            menu.addSeparator();
        else
            menu.addItem(static_cast<int>(i) + 1, juce::String::fromUTF8(text), true, i == checked);
    }
#if JUCE_MODAL_LOOPS_PERMITTED
    const int chosen = qor::menus::showMenuModal(menu, juce::PopupMenu::Options().withTargetScreenArea(
        juce::Rectangle<int>(static_cast<int>(x), static_cast<int>(y), 1, 1)));
    // Item ids start at 1 because 0 means the menu was dismissed: id 3 returns index 2, and 0
    // returns -1.
    return chosen > 0 ? chosen - 1 : -1;
#else
    return -1;
#endif
}

// Passing null brings the real menu back.
void midisetup_setpopupresponder(t_midisetup_popupresponder fn)
{
    s_responder = fn;
}

void midisetup_connect(void)
{
    // Static, so that the address handed over stays valid after this function returns.
    static const t_sysmidi_windowhooks hooks = {midisetup_show, midisetup_invalidate, midisetup_portpopup};
    sysmidi_setwindowhooks(&hooks);
}

QOR_END_C
