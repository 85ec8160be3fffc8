// jpatcherlib/console/param_hub_window.cpp: see the header. Rows are the
// parameter records themselves (the row id is the record's address). The
// window rectangle and the sort direction are shared by every window and
// touched on the main thread only. The box keeps which cells its rules
// enabled, as the data view keeps that only in the components it shows.
#include "jpatcherlib/console/param_hub_window.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_object.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_parameter.h"
#include "qor/qor_translation.h"

using qor::as_method;

namespace {

// The window object owns the patcher, and the box and view live inside it. The hub is borrowed.
// param_hub_window_notify sets patcher, box and view to null when the patcher is freed, so code
// that uses them tests for null first.
struct t_param_hub_window {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* box;
    t_object* hub;
};

using t_cellstates = std::map<void*, std::map<t_symbol*, char>>;

// The t_jbox must stay the first member: the record is cast to and from t_object* and t_jbox*, as
// in param_hub_window_show and the accessors at the end.
struct t_param_hub_windata {
    t_jbox b;
    // Owned by the box: made in param_hub_windata_initdataview, freed in param_hub_windata_free.
    // Its "free" notice clears the field, so users test it before each use.
    t_object* dv;
    t_jrgba brgba;
    t_jrgba frgba;
    double rowheight;
    // Made at the first paint of a tool cell and then reused for every row; null until then.
    t_jtextlayout* tool_layout;
    t_qelem* refresh;         // redraws what changed on another thread
    t_cellstates* enabled;    // the cells the rules set, by row
};

t_class* s_window_class = nullptr;
t_class* s_windata_class = nullptr;
// Where the next window opens: x, y, width, height. param_hub_window_notify overwrites it when the
// patcher is closed by the user; a window freed by its hub leaves it as it was.
double s_rect[4] = {50, 100, 1050, 300};
// 1 means forwards. It is a static because the sort callback receives two rows and no box, so
// param_hub_windata_sortdata has to leave the direction where param_hub_windata_sort_byorder can
// read it.
long s_sortfwd = 1;

// gensym returns one pointer for equal texts, which is why column and message names can be
// compared with == throughout.
t_symbol* sym(const char* s)
{
    return gensym(s);
}

t_param_object* rec(void* rowid)
{
    return static_cast<t_param_object*>(rowid);
}

// --- labels -------------------------------------------------------------------------

const char* const kTypeLabels[] = {"Float", "Int (0-255)", "Enum", "Blob", "File"};
// In the label tables the index is the stored value, so entries can't be reordered: a
// parameter_modmode of 4 reads "Absolute". labels_of repeats the table lengths as plain numbers,
// which must follow when an entry is added.
const char* const kModLabels[] = {"None", "Unipolar", "Bipolar", "Additive", "Absolute"};
const char* const kVisLabels[] = {"Automated and Stored", "Stored Only", "Hidden"};
const char* const kUnitLabels[] = {"Integer",       "Floating-point",     "Milliseconds", "Frequency (Hertz)",
                                   "Loudness (Decibels)", "Percent", "Stereo Pan", "Semitones",
                                   "Midi Note Names", "Custom",            "Native (Type-based)"};
// The positions are the cases of param_hub_windata_tool_setvalue: 0, 2 and 3 act, and 1 is the
// separator, which the menu lists as disabled.
const char* const kToolLabels[] = {"Reveal in Patcher", "-", "Set to Initial Value", "Update Initial Value"};

// A column without labels has null items and a count of 0, so loops over the table do nothing and
// range checks fail.
struct Labels {
    const char* const* items;
    long count;
};

// The label table of a labelled column, or none.
Labels labels_of(t_symbol* col)
{
    if (col == sym("parameter_type"))
        return {kTypeLabels, 5};
    if (col == sym("parameter_modmode"))
        return {kModLabels, 5};
    if (col == sym("parameter_invisible"))
        return {kVisLabels, 3};
    if (col == sym("parameter_unitstyle"))
        return {kUnitLabels, 11};
    return {nullptr, 0};
}

// Any column that isn't one of the first three gets the unit style, so the result means something
// only for a column that labels_of knows.
long stored_of(t_param_object* r, t_symbol* col)
{
    if (col == sym("parameter_type"))
        return r->parameter_type;
    if (col == sym("parameter_modmode"))
        return r->parameter_modmode;
    if (col == sym("parameter_invisible"))
        return r->visibility;
    return r->parameter_unitstyle;
}

// The translated label of a stored value; the empty text outside the table.
const char* label_of(t_param_object* r, t_symbol* col)
{
    const Labels l = labels_of(col);
    const long v = stored_of(r, col);
    // The range test also covers unlabelled columns, whose count is 0. With parameter_modmode 2, 0
    // <= 2 < 5 holds and the text is the translation of "Bipolar".
    return v >= 0 && v < l.count ? str_tr(l.items[v]) : "";
}

// True for Float, Int and Enum. This relies on the type constants being ordered with Blob and File
// after Enum; those two follow the column lists further down.
bool numeric_type(const t_param_object* r)
{
    return r->parameter_type <= PARAM_TYPE_ENUM;
}

// A missing array and an empty one both count as no initial value. The tool menu and the action
// behind it use the same test.
bool has_initial(const t_param_object* r)
{
    return r->initial_value && atomarray_getsize(r->initial_value) > 0;
}

// --- the columns ----------------------------------------------------------------------

enum Kind : long { kNone = 0, kCheck = 1, kText = 2, kMenu = 5 };

// The name is both the data view's column name and the record's attribute name. The handler is the
// stem of the column's messages: "order" gives "order_rowcomponent" and "order_setvalue".
// param_hub_windata_setvalue also picks its setter by the handler, so a new column has to be added
// to one of the lists there.
struct Column {
    const char* name;
    const char* handler;
    const char* label;
    long width, min, max;   // 0: the data view's default
    bool visible, hideable, sortable, numeric;
    long kind, options;
    bool greys;   // text colour from "getcelltextcolor"
};

// In display order.
const Column kColumns[] = {
    {"tool", "tool", "", 21, 21, 21, true, false, false, false, kMenu, 13, false},
    {"parameter_order", "order", "#", 30, 0, 0, true, true, true, true, kText, 0, true},
    {"parameter_mapping_index", "mapping_index", "Map#", 40, 0, 0, true, true, true, true, kText, 0, false},
    {"parameter_linknames", "linknames", "L", 20, 20, 20, true, true, true, true, kCheck, 0, false},
    {"parameter_longname", "longname", "Name", 100, 0, 200, true, false, true, false, kText, 0, true},
    {"parameter_scriptname", "scriptname", "Scripting Name", 100, 0, 0, false, true, true, false, kText, 0, true},
    {"parameter_shortname", "shortname", "Short Name", 80, 0, 0, true, true, true, false, kText, 0, true},
    {"parameter_type", "type", "Type", 50, 0, 0, true, true, true, false, kMenu, 0, true},
    {"parameter_range", "range", "Range", 60, 0, 0, true, true, true, false, kText, 0, true},
    {"parameter_modmode", "modmode", "Mod Mode", 80, 0, 0, true, true, true, false, kMenu, 0, true},
    {"parameter_modrange", "modrange", "Mod Range", 80, 0, 0, true, true, true, false, kText, 0, true},
    {"parameter_invisible", "invisible", "Visibility", 70, 0, 0, true, true, true, false, kMenu, 0, true},
    {"parameter_unitstyle", "unitstyle", "Unit Style", 70, 0, 0, true, true, true, false, kMenu, 0, true},
    {"parameter_units", "units", "Custom Units", 70, 0, 0, false, true, true, false, kText, 0, true},
    {"parameter_exponent", "exponent", "Exponent", 60, 0, 0, true, true, true, false, kText, 0, true},
    {"parameter_steps", "steps", "Steps", 0, 0, 0, true, true, true, true, kText, 0, true},
    {"parameter_speedlim", "speedlim", "Speedlim", 0, 0, 0, true, true, true, true, kText, 0, true},
    {"parameter_defer", "defer", "D", 20, 20, 20, true, true, true, true, kCheck, 0, false},
    {"parameter_initial_enable", "initial_enable", "I", 20, 20, 20, true, true, true, true, kCheck, 0, false},
    {"parameter_initial", "initial", "Initial Value", 80, 0, 0, true, true, true, true, kText, 0, true},
    {"parameter_lval", "lval", "Lin Value", 70, 0, 0, false, true, true, true, kText, 0, true},
    {"parameter_mval", "mval", "Value", 100, 0, -1, true, true, true, true, kText, 0, true},
};

// Returns a pointer into the static table, or null for a name that is no column. It still finds
// parameter_mapping_index when the data view was built without that column.
const Column* column_named(t_symbol* name)
{
    for (const Column& c : kColumns)
        if (name == sym(c.name))
            return &c;
    return nullptr;
}

// --- cell rules -------------------------------------------------------------------------

bool live9()
{
    return param_host_is_live9() != 0;
}

// The state goes to two places: the map, which param_hub_windata_cellenabled reads, and the data
// view. The map is written even when the data view is gone.
void set_enabled(t_param_hub_windata* x, t_symbol* col, t_param_object* r, bool on)
{
    if (x->enabled)
        (*x->enabled)[r][col] = on ? 1 : 0;
    if (x->dv)
        jdataview_enablecell(x->dv, col, r, on ? 1 : 0);
}

// The row's own state sits in the same map as its cells, under a key of its own.
// param_hub_windata_cellenabled looks at that key first, and a 0 there disables the row whatever
// its cells say.
void enable_row(t_param_hub_windata* x, t_param_object* r)
{
    const bool live = r->parameter_bogus == 0;
    if (x->enabled)
        (*x->enabled)[r][sym("")] = live ? 1 : 0;
    if (x->dv)
        jdataview_enablerow(x->dv, r, live ? 1 : 0);
}

// The record's type enabling: its owner's type entry says while it has one.
t_atom_long type_enabling(t_param_object* r)
{
    // Callers read the answer in steps: 0 locks the type cell and empties its menu, any other
    // value opens it, and a value above 1 also lets the menu offer Blob.
    return object_attr_getlong(r, sym("parameter_type_enable"));
}

// With valuecells false, the range, unit, modulation, value, speed limit and defer cells are
// disabled as if the record were read-only, while the type and initial value cells keep their own
// rules. A writable Enum record (type 2) with valuecells true gets range, value, speed limit and
// defer enabled, but unit style, exponent, steps and modulation mode disabled.
void enable_cells(t_param_hub_windata* x, t_param_object* r, bool valuecells)
{
    const bool ro = r->readonly != 0;
    const bool off = ro || !valuecells;
    const long type = r->parameter_type;
    set_enabled(x, sym("parameter_type"), r, type_enabling(r) != 0);
    set_enabled(x, sym("parameter_initial_enable"), r, !ro && type <= 3);
    // The initial value needs four things at once: a writable record, initial values switched on,
    // an attribute that allows editing, and a type up to Blob (3).
    set_enabled(x, sym("parameter_initial"), r,
                !ro && r->parameter_initial_enable && object_attr_getlong(r, sym("parameter_initial_editable")) &&
                    type <= 3);
    set_enabled(x, sym("parameter_range"), r, !off && type <= 2);
    for (const char* c : {"parameter_unitstyle", "parameter_exponent", "parameter_steps", "parameter_modmode"})
        set_enabled(x, sym(c), r, !off && type <= 1);
    // Custom units and the modulation range depend on the value of another cell. A change of
    // parameter_unitstyle or parameter_modmode must therefore run enable_cells again, which
    // param_hub_windata_notify does.
    set_enabled(x, sym("parameter_units"), r, !off && r->parameter_unitstyle == PARAM_UNIT_CUSTOM);
    set_enabled(x, sym("parameter_modrange"), r, !off && type <= 1 && r->parameter_modmode == PARAM_MOD_ABSOLUTE);
    for (const char* c : {"parameter_mval", "parameter_lval"})
        set_enabled(x, sym(c), r, !off && type <= 3);
    for (const char* c : {"parameter_speedlim", "parameter_defer"})
        set_enabled(x, sym(c), r, !off && type <= 2);
    // The same test decides in param_hub_windata_initdataview whether this column is made at all.
    // Only a visibility of 0, "Automated and Stored", enables the cell.
    if (live9())
        set_enabled(x, sym("parameter_mapping_index"), r, r->visibility == 0);
}

// Adds the records in one call and then sets their states. A bogus record gets just its row state;
// param_hub_windata_cellenabled then answers 0 for it without needing cell entries.
void add_rows(t_param_hub_windata* x, long n, void** rows)
{
    if (n <= 0 || !x->dv)
        return;
    jdataview_addrows(x->dv, n, rows);
    for (long i = n - 1; i >= 0; --i) {
        t_param_object* r = rec(rows[i]);
        enable_row(x, r);
        if (r->parameter_bogus == 0)
            enable_cells(x, r, r->parameter_type < 3);
    }
}

// Steps 2 to 6 of the editing rules (the names and order are always editable).
bool editable_by_type(t_symbol* k, t_param_object* r)
{
    // The order of the tests matters. Read-only wins over everything below, the type column has
    // its own rule for every record type, and only then is a numeric record editable in each
    // remaining column.
    if (r->readonly)
        return false;
    if (k == sym("parameter_type"))
        return type_enabling(r) != 0;
    if (numeric_type(r))
        return true;
    // The two lists differ in parameter_invisible, which can be edited for a Blob but not for a
    // File.
    static const char* const blob[] = {"parameter_linknames", "parameter_mval", "parameter_invisible",
                                       "parameter_initial_enable", "parameter_initial"};
    static const char* const file[] = {"parameter_linknames", "parameter_mval", "parameter_initial_enable",
                                       "parameter_initial"};
    if (r->parameter_type == PARAM_TYPE_BLOB) {
        for (const char* c : blob)
            if (k == sym(c))
                return true;
    } else if (r->parameter_type == PARAM_TYPE_FILE) {
        for (const char* c : file)
            if (k == sym(c))
                return true;
    }
    return false;
}

// The columns whose text a Blob or File record shows.
bool shown_for_blob_or_file(t_symbol* k, t_param_object* r)
{
    // A Blob shows two columns that a File leaves blank: the short name and the visibility.
    // parameter_type is in neither list, so callers must handle it before they ask.
    static const char* const blob[] = {"parameter_shortname", "parameter_longname", "parameter_order",
                                       "parameter_linknames", "parameter_mval", "parameter_invisible",
                                       "parameter_initial_enable", "parameter_initial"};
    static const char* const file[] = {"parameter_longname", "parameter_order", "parameter_linknames",
                                       "parameter_mval", "parameter_initial_enable", "parameter_initial"};
    if (r->parameter_type == PARAM_TYPE_BLOB) {
        for (const char* c : blob)
            if (k == sym(c))
                return true;
    } else {
        // Everything that isn't a Blob is treated as a File here, so callers rule out the numeric
        // types first.
        for (const char* c : file)
            if (k == sym(c))
                return true;
    }
    return false;
}

// --- cells ------------------------------------------------------------------------------

void copy_out(char* text, long size, const char* s)
{
    // snprintf cuts the text to the buffer and ends it with a zero byte; a size of 4 keeps three
    // characters. A null source writes an empty text.
    if (text && size > 0)
        std::snprintf(text, static_cast<size_t>(size), "%s", s ? s : "");
}

// The attribute's atoms (freed by the caller); 0 atoms when it has none.
long attr_atoms(t_param_object* r, t_symbol* k, t_atom** av)
{
    long ac = 0;
    *av = nullptr;
    // The array pointer starts as null so that the getter allocates. An array left behind by a
    // failed get is freed here, and the caller then sees null and 0.
    if (object_attr_getvalueof(r, k, &ac, av) != QOR_ERR_NONE || !*av) {
        if (*av)
            sysmem_freeptr(*av);
        *av = nullptr;
        return 0;
    }
    return ac;
}

// Only the first atom is looked at. Callers use the dictionary while they hold the atoms and free
// nothing but the atom array.
t_dictionary* dictionary_in(long ac, t_atom* av)
{
    if (ac < 1 || !av || atom_gettype(av) != A_OBJ || !atomisdictionary(av))
        return nullptr;
    return static_cast<t_dictionary*>(atom_getobj(av));
}

// The entries a dictionary value counts: a pattrstorage owner's slots, else its own.
t_atom_long entries_of(t_param_object* r, t_dictionary* d)
{
    // For a pattrstorage owner the count comes from two levels down, "pattrstorage" and then
    // "slots". A value holding three slots counts as 3, although the outer dictionary may have a
    // single entry. A missing level counts as 0.
    if (r->owner && object_classname(r->owner) == sym("pattrstorage")) {
        t_object* ps = nullptr;
        t_object* slots = nullptr;
        if (dictionary_getdictionary(d, sym("pattrstorage"), &ps) != QOR_ERR_NONE || !ps ||
            dictionary_getdictionary(reinterpret_cast<t_dictionary*>(ps), sym("slots"), &slots) != QOR_ERR_NONE ||
            !slots)
            return 0;
        return dictionary_getentrycount(reinterpret_cast<t_dictionary*>(slots));
    }
    return dictionary_getentrycount(d);
}

// With blobby set, the value may be a dictionary, which is shown as a number of entries, and a
// missing value reads "empty". Without it the atoms are written out as plain text.
void attr_text(t_param_object* r, t_symbol* k, char* text, long size, bool blobby)
{
    t_atom* av = nullptr;
    const long ac = attr_atoms(r, k, &av);
    if (ac == 0) {
        if (blobby)
            copy_out(text, size, "empty");
        return;   // nothing to show: the buffer stays as it is
    }
    // The count replaces the contents: one entry gives "1 entry", three give "3 entries". A blobby
    // value that is no dictionary falls through to the plain text below.
    if (blobby)
        if (t_dictionary* d = dictionary_in(ac, av)) {
            const t_atom_long n = entries_of(r, d);
            char buf[64];
            if (n == 1)
                std::snprintf(buf, sizeof buf, "1 entry");
            else
                std::snprintf(buf, sizeof buf, "%ld entries", static_cast<long>(n));
            copy_out(text, size, buf);
            sysmem_freeptr(av);
            return;
        }
    // A null pointer and a size of 0 ask atom_gettext to allocate the text, so it is freed here,
    // apart from the atom array.
    char* s = nullptr;
    long n = 0;
    if (atom_gettext(ac, av, &n, &s, 0) == QOR_ERR_NONE && s)
        copy_out(text, size, s);
    if (s)
        sysmem_freeptr(s);
    sysmem_freeptr(av);
}

// Labelled columns of a numeric record read the record's fields through label_of, and other
// columns go through the attributes. The tool column writes no text, as
// param_hub_windata_tool_paint draws it.
void param_hub_windata_getcelltext(t_param_hub_windata*, t_symbol* k, void* rowid, char* text, long size)
{
    t_param_object* r = rec(rowid);
    if (!r || !k || !text || size <= 0)
        return;
    if (numeric_type(r)) {
        if (labels_of(k).items)
            copy_out(text, size, label_of(r, k));
        else if (k != sym("tool"))
            attr_text(r, k, text, size, false);
        return;
    }
    // Has to come before the test of shown columns, since parameter_type isn't in those lists and
    // would come out blank.
    if (k == sym("parameter_type")) {
        copy_out(text, size, str_tr(r->parameter_type == PARAM_TYPE_BLOB ? "Blob" : "File"));
        return;
    }
    // Only the current and the initial value can hold a dictionary, so only these two are read as
    // blobby. Columns that don't apply to the type are blanked.
    if (shown_for_blob_or_file(k, r))
        attr_text(r, k, text, size, k == sym("parameter_mval") || k == sym("parameter_initial"));
    else
        copy_out(text, size, "");
}

void param_hub_windata_getcellvalue(t_param_hub_windata*, t_symbol* k, void* rowid, long* count, t_atom* out)
{
    t_param_object* r = rec(rowid);
    if (!count)
        return;
    // The count goes both ways: on entry it is the room in the array, on return the number of
    // atoms written. It is read first and then zeroed, so that each early return reports no atoms.
    const long capacity = *count;
    *count = 0;
    if (!r || !k || !out || capacity < 1)
        return;
    if (labels_of(k).items) {
        atom_setsym(out, gensym(label_of(r, k)));
        *count = 1;
        return;
    }
    if (k != sym("tool") && (numeric_type(r) || shown_for_blob_or_file(k, r))) {
        t_atom* av = nullptr;
        const long ac = attr_atoms(r, k, &av);
        if (ac > 0) {
            if (t_dictionary* d = !numeric_type(r) ? dictionary_in(ac, av) : nullptr) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%lld entries", static_cast<long long>(entries_of(r, d)));
                atom_setsym(out, gensym(buf));
                *count = 1;
            } else {
                // Values longer than the room are cut: four atoms with room for one give just the
                // first.
                const long n = ac < capacity ? ac : capacity;
                for (long i = 0; i < n; ++i)
                    out[i] = av[i];
                *count = n;
            }
        }
        if (av)
            sysmem_freeptr(av);
    }
    // A cell without a value still answers one atom, chosen by the column's numeric flag. For a
    // File record the steps column gives 0 and the range column gives the symbol "empty".
    if (*count == 0) {
        const Column* c = column_named(k);
        if (c && c->numeric)
            atom_setlong(out, 0);
        else
            atom_setsym(out, sym("empty"));
        *count = 1;
    }
}

// The items of a menu cell and which are enabled (an array the data view frees).
void param_hub_windata_getcellmenu(t_param_hub_windata*, t_symbol* k, void* rowid, long* count, t_atom* items,
                                   char** enabled, long* current)
{
    t_param_object* r = rec(rowid);
    if (!count)
        return;
    // As in param_hub_windata_getcellvalue, the count brings the room in and takes the number of
    // items out. The outputs are reset before the argument checks, so a refused call leaves no
    // items, no array and no current item.
    const long capacity = *count;
    *count = 0;
    if (enabled)
        *enabled = nullptr;
    if (current)
        *current = -1;
    if (!r || !k || !items)
        return;
    std::vector<std::pair<const char*, bool>> menu;
    if (k == sym("parameter_unitstyle")) {
        for (const char* l : kUnitLabels)
            menu.push_back({l, true});
    } else if (k == sym("parameter_type")) {
        // No enabling leaves the menu empty. Otherwise all five types are listed: Float, Int and
        // Enum can be chosen, Blob only with an enabling above 1, and File is shown but disabled.
        if (const t_atom_long enabling = type_enabling(r))
            for (long i = 0; i < 5; ++i)
                menu.push_back({kTypeLabels[i], i < 3 || (i == 3 && enabling > 1)});
    } else if (k == sym("parameter_modmode")) {
        // "None" and "Absolute" are open to every type; the three modes between them need a Float.
        for (long i = 0; i < 5; ++i)
            menu.push_back({kModLabels[i], i == 0 || i == 4 || r->parameter_type == PARAM_TYPE_FLOAT});
    } else if (k == sym("parameter_invisible")) {
        // "Automated and Stored" is for numeric types only, so a Blob can choose between "Stored
        // Only" and "Hidden".
        for (long i = 0; i < 3; ++i)
            menu.push_back({kVisLabels[i], i != 0 || numeric_type(r)});
    } else if (k == sym("tool")) {
        menu = {{kToolLabels[0], true},
                {kToolLabels[1], false},
                {kToolLabels[2], has_initial(r)},
                {kToolLabels[3], !r->readonly}};
    }
    // Items beyond the caller's room are dropped, and the flags array is sized for the items that
    // remain.
    const long n = static_cast<long>(menu.size()) < capacity ? static_cast<long>(menu.size()) : capacity;
    if (n <= 0)
        return;
    char* flags = enabled ? static_cast<char*>(sysmem_newptr(n)) : nullptr;
    for (long i = 0; i < n; ++i) {
        atom_setsym(items + i, gensym(str_tr(menu[static_cast<size_t>(i)].first)));
        if (flags)
            flags[i] = menu[static_cast<size_t>(i)].second ? 1 : 0;
    }
    if (enabled)
        *enabled = flags;
    // The position in the menu equals the stored value because each labelled menu lists its whole
    // table in order. A stored value beyond the items handed out gives -1.
    if (current && labels_of(k).items) {
        const long v = stored_of(r, k);
        *current = v >= 0 && v < n ? v : -1;
    }
    *count = n;
}

// The long name, short name and order are answered before editable_by_type, so they stay editable
// on a read-only record. The scripting name isn't among them and follows the general rules.
long param_hub_windata_getcelleditable(t_param_hub_windata*, t_symbol* k, void* rowid)
{
    t_param_object* r = rec(rowid);
    if (!r || !k)
        return 0;
    if (k == sym("parameter_longname") || k == sym("parameter_shortname") || k == sym("parameter_order"))
        return 1;
    return editable_by_type(k, r) ? 1 : 0;
}

// Leaving the colour untouched keeps the one the data view passed in. Only columns with the greys
// flag are asked.
void param_hub_windata_getcelltextcolor(t_param_hub_windata*, t_symbol* k, void* rowid, t_jrgba* color)
{
    t_param_object* r = rec(rowid);
    if (!r || !k || !color)
        return;
    if (k == sym("parameter_longname")) {
        // A long name whose record has parameter_linknames set is drawn in dark blue. That is why
        // a change of that attribute redraws this cell in param_hub_windata_notify.
        if (r->parameter_linknames)
            *color = {0.2, 0.2, 0.5, 1.0};
        return;
    }
    if (k == sym("parameter_shortname") || k == sym("parameter_order"))
        return;
    if (!editable_by_type(k, r))
        *color = {0.5, 0.5, 0.5, 1.0};
}

void* param_hub_windata_getrowobject(t_param_hub_windata*, void* rowid)
{
    return rowid;
}

// Selecting a row highlights the owner's box only in a view that already exists; it opens nothing.
// "Reveal in Patcher" in the tool menu uses object_show, which does open one.
void param_hub_windata_selectedrow(t_param_hub_windata*, void* rowid)
{
    t_param_object* r = rec(rowid);
    if (r && r->owner)
        object_show_ifvisible(1, &r->owner, nullptr);
}

// The "#" column: the hub's order (ties by long name), turned round when the
// data view sorts backwards. The data view asks "is a before b", so the other
// direction asks it of b and a.
long param_hub_windata_sort_byorder(void* a, void* b)
{
    return s_sortfwd == 1 ? param_hub_param_sort_byorder(a, b) : param_hub_param_sort_byorder(b, a);
}

void param_hub_windata_sortdata(t_param_hub_windata*, t_symbol*, t_jdataview_sortrec* rec)
{
    if (rec)
        s_sortfwd = rec->p_fwd;
}

// Hands out pointers to a literal and to a symbol's own text, so the receiver must not write to
// them or free them.
void param_hub_windata_columnclue(t_param_hub_windata*, t_jcolumn* col, long, char** category, char** item,
                                  char* lookup)
{
    t_symbol* name = col ? jcolumn_getname(col) : nullptr;
    if (category)
        *category = const_cast<char*>("paramswindow");
    if (item)
        *item = name ? const_cast<char*>(name->s_name) : nullptr;
    if (lookup)
        *lookup = 1;
}

void param_hub_windata_cellclue(t_param_hub_windata*, t_symbol* col, void*, char** category, char** item,
                                char* lookup, char* usertext)
{
    if (category)
        *category = const_cast<char*>("paramswindow");
    if (item)
        *item = col ? const_cast<char*>(col->s_name) : nullptr;
    if (lookup)
        *lookup = 1;
    if (usertext)
        *usertext = 0;
}

// --- components and edits ---------------------------------------------------------------

void param_hub_windata_rowcomponent(t_param_hub_windata*, t_symbol* k, void*, long* kind, long* options)
{
    // One method serves all columns: define_windata binds it under each column's "_rowcomponent"
    // name, and the column symbol tells which table entry to use.
    const Column* c = column_named(k);
    if (kind)
        *kind = c ? c->kind : kNone;
    if (options)
        *options = c ? c->options : 0;
}

// The stored value whose label is the first atom; `fallback` when none is.
long stored_from_label(t_symbol* k, long ac, t_atom* av, long fallback)
{
    if (ac < 1 || !av)
        return fallback;
    t_symbol* s = atom_getsym(av);
    const Labels l = labels_of(k);
    // A label is accepted in the user's language and in the untranslated form. "Absolute" in the
    // modulation column is at index 4, so 4 is what gets stored.
    for (long i = 0; i < l.count; ++i)
        if (s == gensym(str_tr(l.items[i])) || s == gensym(l.items[i]))
            return i;
    return fallback;
}

// Shared by all columns except the tool column, which has its own method. It writes through the
// attributes and not into the record's fields, and a column whose handler is in no list ends in an
// error.
t_errorcode param_hub_windata_setvalue(t_param_hub_windata*, t_symbol* k, void* rowid, long ac, t_atom* av)
{
    t_param_object* r = rec(rowid);
    const Column* c = column_named(k);
    if (!r || !c)
        return QOR_ERR_GENERIC;
    const std::string h = c->handler;
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (h == n)
                return true;
        return false;
    };
    // These values may have more than one atom, so the whole list is passed on; the setters below
    // take a single value and read only the first atom.
    if (is({"longname", "scriptname", "shortname", "range", "modrange", "mval", "initial"}))
        return object_attr_setvalueof(r, k, ac, av);
    if (is({"order", "mapping_index", "linknames", "steps", "defer", "initial_enable"}))
        return object_attr_setlong(r, k, ac > 0 && av ? atom_getlong(av) : 0);
    if (is({"exponent", "speedlim", "lval"}))
        return object_attr_setfloat(r, k, ac > 0 && av ? atom_getfloat(av) : 0.0);
    if (is({"units"}))
        return object_attr_setsym(r, k, ac > 0 && av ? atom_getsym(av) : sym(""));
    // Text that matches no label stores 0, the first entry of the column's table; the unit style
    // below falls back to the native style instead.
    if (is({"type", "modmode", "invisible"}))
        return object_attr_setlong(r, k, stored_from_label(k, ac, av, 0));
    if (is({"unitstyle"}))
        return object_attr_setlong(r, k, stored_from_label(k, ac, av, PARAM_UNIT_NATIVE));
    return QOR_ERR_GENERIC;
}

void param_hub_windata_tool_paint(t_param_hub_windata* x, t_object* view, t_symbol*, void* rowid, long, double w,
                                  double)
{
    t_param_object* r = rec(rowid);
    t_jgraphics* g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!r || !g)
        return;
    jgraphics_set_line_width(g, 3);
    // A bogus record gets a grey disc and any other a teal one.
    if (r->parameter_bogus != 0)
        jgraphics_set_source_rgba(g, 0.5, 0.5, 0.5, 1.0);
    else
        jgraphics_set_source_rgba(g, 61.0 / 255.0, 164.0 / 255.0, 181.0 / 255.0, 1.0);
    // Both coordinates come from the width, as the column is fixed at 21: the disc starts at 21 /
    // 2 - 8 = 2.5 and ends at 15.5.
    jgraphics_ellipse(g, w / 2 - 8, w / 2 - 8, 13, 13);
    jgraphics_fill(g);
    // The layout is placed once, from the width of the first paint. This holds for later rows
    // because the column's width, minimum and maximum are all 21.
    if (!x->tool_layout) {
        x->tool_layout = jtextlayout_create();
        t_jfont* font = jfont_create("Arial", static_cast<t_jgraphics_font_slant>(1),
                                     static_cast<t_jgraphics_font_weight>(1), 10);
        if (x->tool_layout && font)
            jtextlayout_set(x->tool_layout, "p", font, w / 2 - 5, w / 2 - 10, 20, 20,
                            static_cast<t_jgraphics_text_justification>(9),
                            static_cast<t_jgraphics_textlayout_flags>(1));
        // The font is needed only while the layout is set up, and it is destroyed even when the
        // layout could not be made.
        if (font)
            jfont_destroy(font);
        const t_jrgba white = {1, 1, 1, 1};
        if (x->tool_layout)
            jtextlayout_settextcolor(x->tool_layout, &white);
    }
    if (x->tool_layout)
        jtextlayout_draw(x->tool_layout, g);
}

// The first atom is the position chosen in the tool menu. A record without an owner has nothing to
// act on, so no choice does anything.
void param_hub_windata_tool_setvalue(t_param_hub_windata*, t_symbol*, void* rowid, long ac, t_atom* av)
{
    t_param_object* r = rec(rowid);
    if (!r || ac < 1 || !av || !r->owner)
        return;
    switch (atom_getlong(av)) {
    case 0: {
        t_object* box = nullptr;
        // An owner without a box has nothing to show, so object_show, which may open a window,
        // isn't called for it.
        if (object_obex_lookup(r->owner, sym("#B"), &box) == QOR_ERR_NONE && box)
            object_show(1, &r->owner, nullptr);
        break;
    }
    case 2:
        // Both conditions count: an initial value may be stored while initial values are switched
        // off, and then nothing is set.
        if (r->parameter_initial_enable && has_initial(r)) {
            long n = 0;
            t_atom* atoms = nullptr;
            atomarray_getatoms(r->initial_value, &n, &atoms);
            std::vector<t_atom> copy(atoms, atoms + n);   // the setter may replace the array
            // The value is set on the owner itself, through its "valueof" attribute, and not on
            // the record.
            object_attr_setvalueof(r->owner, sym("valueof"), n, copy.data());
        }
        break;
    case 3:
        // While initial values are switched off, this choice switches them on; otherwise it makes
        // the current value the initial one.
        if (r->parameter_initial_enable)
            object_parameter_current_to_initial(r->owner);
        else
            object_attr_setlong(r, sym("parameter_initial_enable"), 1);
        break;
    default:
        break;
    }
}

// --- notices ----------------------------------------------------------------------------

bool sorted_by(t_param_hub_windata* x, t_symbol* a)
{
    // the data view resorts by its own sort column; a re-sort is cheap and
    // only asked for when the changed attribute is a column
    return x->dv && a && column_named(a);
}

void redraw_all(t_param_hub_windata* x)
{
    if (!x->dv)
        return;
    // The array of rows is this function's to free. The loop stops at the count or at a null
    // entry, whichever comes first.
    void** rows = jdataview_getallrows(x->dv);
    if (!rows)
        return;
    const long n = jdataview_getnumrows(x->dv);
    for (long i = 0; i < n && rows[i]; ++i)
        jdataview_redrawrow(x->dv, rows[i]);
    sysmem_freeptr(rows);
}

// Sets the cell states again and leaves the row states alone, so a bogus row stays disabled
// through its row state.
void apply_rules_to_all(t_param_hub_windata* x)
{
    if (!x->dv)
        return;
    void** rows = jdataview_getallrows(x->dv);
    if (!rows)
        return;
    const long n = jdataview_getnumrows(x->dv);
    for (long i = 0; i < n && rows[i]; ++i)
        enable_cells(x, rec(rows[i]), rec(rows[i])->parameter_type < 3);
    sysmem_freeptr(rows);
}

// Goes over every row because the queued call carries no word of which record changed. The resort
// comes last, once states and cells are up to date.
void windata_refresh(t_param_hub_windata* x)
{
    apply_rules_to_all(x);
    redraw_all(x);
    if (x->dv)
        jdataview_resort(x->dv);
}

// Takes notices from three senders: the hub about its records, the data view about its columns,
// and anything being freed. What isn't handled here goes on to jbox_notify.
void param_hub_windata_notify(t_param_hub_windata* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    if (msg == sym("free")) {
        if (sender)
            object_detach_byptr(x, sender);
        // Clearing the pointer keeps later notices and param_hub_windata_free from using a data
        // view that is already gone.
        if (sender == x->dv)
            x->dv = nullptr;
        return;
    }
    const bool fromhub = sender && object_classname(sender) == sym("param_hub");
    if (fromhub && (msg == sym("param_modify") || msg == sym("param_add") || msg == sym("param_remove"))) {
        if (!x->dv)
            return;
        if (!systhread_ismainthread()) {
            // the data view is the interface's: it is told on the main thread
            if (x->refresh)
                qelem_set(x->refresh);
            return;
        }
        if (msg == sym("param_modify")) {
            // For "param_modify" the data is a pair of pointers, the record and the attribute's
            // symbol. For "param_add" and "param_remove" it is the record itself.
            void** change = static_cast<void**>(data);
            t_param_object* r = change ? rec(change[0]) : nullptr;
            t_symbol* a = change ? static_cast<t_symbol*>(change[1]) : nullptr;
            if (!r || !a)
                return;
            if (a == sym("parameter_bogus")) {
                enable_row(x, r);
            } else if (a == sym("parameter_linknames")) {
                jdataview_redrawcell(x->dv, sym("parameter_longname"), r);
            } else if (a == sym("parameter_type") || a == sym("parameter_modmode") ||
                       a == sym("parameter_initial_enable") || a == sym("parameter_unitstyle")) {
                // These four attributes decide which other cells are enabled, so the rules run for
                // the whole row and not just for the changed cell.
                enable_cells(x, r, r->parameter_type < 3);
            } else if (a == sym("parameter_invisible")) {
                enable_cells(x, r, false);
            } else if (column_named(a)) {
                jdataview_redrawcell(x->dv, a, r);
            }
            // These attributes also change how other cells of the row look, such as greyed text or
            // a label, so the whole row is drawn again.
            if (a == sym("parameter_linknames") || a == sym("parameter_type") || a == sym("parameter_modmode") ||
                a == sym("parameter_initial_enable") || a == sym("parameter_unitstyle") ||
                a == sym("parameter_invisible"))
                jdataview_redrawrow(x->dv, r);
            if (sorted_by(x, a))
                jdataview_resort(x->dv);
        } else if (msg == sym("param_add")) {
            t_param_object* r = rec(data);
            if (!r)
                return;
            jdataview_addrow(x->dv, r);
            enable_row(x, r);
            jdataview_resort(x->dv);
        } else {
            t_param_object* r = rec(data);
            if (!r)
                return;
            jdataview_deleterow(x->dv, r);
            // The map is keyed by address. Without the erase, a later record allocated at the same
            // address would inherit the states of the removed one.
            if (x->enabled)
                x->enabled->erase(r);
        }
        return;
    }
    // The data view keeps enabling only in the components it shows, so a column that has just been
    // made visible needs its states set again.
    if (sender && sender == x->dv && msg == sym("visibilitychanged")) {
        apply_rules_to_all(x);
        return;
    }
    jbox_notify(&x->b, s, msg, sender, data);
}

// --- the box ----------------------------------------------------------------------------

void param_hub_windata_newpatcherview(t_param_hub_windata* x, t_object* pv)
{
    // Every view of the patcher that shows this box is announced to the one data view;
    // param_hub_windata_freepatcherview takes it back when the view goes.
    if (x->dv)
        jdataview_patchervis(x->dv, pv, &x->b.b_ob);
}

void param_hub_windata_freepatcherview(t_param_hub_windata* x, t_object* pv)
{
    if (x->dv)
        jdataview_patcherinvis(x->dv, pv);
}

// Builds the data view from kColumns. It reads the box's colours, row height and font, so the
// box's attributes must be set before it runs.
void param_hub_windata_initdataview(t_param_hub_windata* x)
{
    x->dv = static_cast<t_object*>(jdataview_new());
    x->tool_layout = nullptr;
    if (!x->dv)
        return;
    t_object* dv = x->dv;
    // As the client, the box receives the messages named below, so each name must match one that
    // define_windata adds.
    jdataview_setclient(dv, &x->b.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setrowcolor1(dv, &x->brgba);
    jdataview_setrowcolor2(dv, &x->frgba);
    t_jrgba select = {0.8, 0.8, 0, 0.5};
    jdataview_setselectcolor(dv, &select);
    jdataview_setheight(dv, static_cast<long>(x->rowheight));
    // A box without a font name or with a size of 0 falls back to Arial at 12.
    jdataview_setfontname(dv, x->b.b_fontname ? x->b.b_fontname : sym("Arial"));
    jdataview_setfontsize(dv, x->b.b_fontsize > 0 ? x->b.b_fontsize : 12);
    jdataview_setcolumnheadercluemsg(dv, sym("columnclue"));
    const bool newer = live9();
    for (const Column& k : kColumns) {
        if (!newer && std::strcmp(k.name, "parameter_mapping_index") == 0)
            continue;
        t_jcolumn* col = jdataview_addcolumn(dv, sym(k.name), nullptr, 1);
        if (!col)
            continue;
        jcolumn_setlabel(col, sym(k.label[0] ? str_tr(k.label) : ""));
        // A 0 in the table skips the call and keeps the data view's default. The long name column,
        // for example, gets a width of 100 and a maximum of 200, but no minimum.
        if (k.width)
            jcolumn_setwidth(col, k.width);
        if (k.min)
            jcolumn_setminwidth(col, k.min);
        if (k.max)
            jcolumn_setmaxwidth(col, k.max);
        jcolumn_setvisible(col, k.visible ? 1 : 0);
        jcolumn_sethideable(col, k.hideable ? 1 : 0);
        jcolumn_setsortable(col, k.sortable ? 1 : 0);
        jcolumn_setnumeric(col, k.numeric ? 1 : 0);
        const std::string h = k.handler;
        // The message names are put together exactly as in define_windata; a change of suffix in
        // one place has to be made in the other.
        jcolumn_setrowcomponentmsg(col, gensym((h + "_rowcomponent").c_str()));
        jcolumn_setvaluemsg(col, gensym((h + "_setvalue").c_str()), nullptr, nullptr);
        if (k.greys)
            jcolumn_setcelltextcolormsg(col, sym("getcelltextcolor"));
        if (h == "tool")
            jcolumn_setcustompaint(col, sym("tool_paint"));
        if (h == "order")
            jcolumn_setcustomsort(col, sym("order_sort"));
        jcolumn_setcellcluemsg(col, sym("cellclue"));
    }
    jdataview_setautosizerightcolumn(dv, 1);
    // Attaching brings the data view's "free" and "visibilitychanged" notices to
    // param_hub_windata_notify.
    object_attach_byptr_register(x, dv, sym("nobox"));
}

void windata_tick(t_param_hub_windata* x)
{
    windata_refresh(x);
}

void* param_hub_windata_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_param_hub_windata*>(object_alloc(s_windata_class));
    if (!x)
        return nullptr;
    // The pointers are cleared before jbox_new, because a failure there frees the object and
    // param_hub_windata_free looks at each of them.
    x->dv = nullptr;
    x->tool_layout = nullptr;
    x->refresh = nullptr;
    x->enabled = nullptr;
    x->brgba = {1, 1, 1, 1};
    x->frgba = {0.95, 0.95, 0.95, 1};
    x->rowheight = 18;
    t_atom da;
    atom_setobj(&da, d);
    if (jbox_new(&x->b, 71, 1, &da) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object: it has no separate object inside it.
    x->b.b_object = &x->b.b_ob;
    // Comes after the built-in defaults, so that values in the dictionary win, and before
    // param_hub_windata_initdataview, which hands the results to the data view.
    attr_dictionary_process(x, d);
    qor::members_new(x->enabled);
    x->refresh = qelem_new(x, as_method(windata_tick));
    param_hub_windata_initdataview(x);
    jbox_ready(&x->b);
    return x;
}

void param_hub_windata_free(t_param_hub_windata* x)
{
    // The queued refresh goes first, so that no tick can run on a box that is partly taken down.
    if (x->refresh)
        qelem_free(x->refresh);
    x->refresh = nullptr;
    if (t_object* dv = x->dv) {
        // Clearing the field and detaching before the free keeps the data view's own "free" notice
        // from coming back to this box.
        x->dv = nullptr;
        object_detach_byptr(x, dv);
        object_free(dv);
    }
    if (x->tool_layout)
        jtextlayout_destroy(x->tool_layout);
    x->tool_layout = nullptr;
    qor::members_free(x->enabled);
    jbox_free(&x->b);
}

void define_windata()
{
    t_class* c = class_new("param_hub_windata", as_method(param_hub_windata_new), as_method(param_hub_windata_free),
                           sizeof(t_param_hub_windata), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 8192);
    qor::add_messages(c, {
        {"notify", as_method(param_hub_windata_notify), {A_CANT}},
        {"newpatcherview", as_method(param_hub_windata_newpatcherview), {A_CANT}},
        {"freepatcherview", as_method(param_hub_windata_freepatcherview), {A_CANT}},
        {"containersizechange", as_method(jdataview_containersizechange), {A_CANT}},
        {"getcelltext", as_method(param_hub_windata_getcelltext), {A_CANT}},
        {"getcellvalue", as_method(param_hub_windata_getcellvalue), {A_CANT}},
        {"getcellmenu", as_method(param_hub_windata_getcellmenu), {A_CANT}},
        {"getcelleditable", as_method(param_hub_windata_getcelleditable), {A_CANT}},
        {"getcelltextcolor", as_method(param_hub_windata_getcelltextcolor), {A_CANT}},
        {"getrowobject", as_method(param_hub_windata_getrowobject), {A_CANT}},
        {"selectedrow", as_method(param_hub_windata_selectedrow), {A_CANT}},
        {"order_sort", as_method(param_hub_windata_sort_byorder), {A_CANT}},
        {"sortdata", as_method(param_hub_windata_sortdata), {A_CANT}},
        {"columnclue", as_method(param_hub_windata_columnclue), {A_CANT}},
        {"cellclue", as_method(param_hub_windata_cellclue), {A_CANT}},
        {"tool_paint", as_method(param_hub_windata_tool_paint), {A_CANT}},
        {"tool_setvalue", as_method(param_hub_windata_tool_setvalue), {A_CANT}},
    });
    // Adds the messages that param_hub_windata_initdataview names per column. The tool column is
    // left out of the second one because "tool_setvalue" is already bound above to its own method.
    for (const Column& k : kColumns) {
        const std::string h = k.handler;
        // Going through gensym gives the name as a symbol's text, which outlives the temporary
        // string it was built in.
        class_addmethod(c, as_method(param_hub_windata_rowcomponent), gensym((h + "_rowcomponent").c_str())->s_name,
                        A_CANT, 0);
        if (h != "tool")
            class_addmethod(c, as_method(param_hub_windata_setvalue), gensym((h + "_setvalue").c_str())->s_name,
                            A_CANT, 0);
    }
    const struct {
        const char *name, *def;
        long offset;
    } colours[] = {
        {"brgba", "1. 1. 1. 1.", static_cast<long>(offsetof(t_param_hub_windata, brgba))},
        {"frgba", "0.95 0.95 0.95 1.", static_cast<long>(offsetof(t_param_hub_windata, frgba))},
    };
    for (const auto& k : colours) {
        class_addattr(c, attr_offset_array_new(k.name, sym("float64"), 4, 0, nullptr,
                                               as_method(jgraphics_attr_setrgba), 0, k.offset));
        // The defaults here repeat the values set in param_hub_windata_new, as does the row height
        // below, so the two places must be changed together.
        class_attr_addattr_parse(c, k.name, "default", sym("float64"), 0, k.def);
        class_attr_addattr_parse(c, k.name, "paint", sym("long"), 0, "1");
    }
    class_addattr(c, attr_offset_new("rowheight", sym("float64"), 0, nullptr, nullptr,
                                     offsetof(t_param_hub_windata, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", sym("float64"), 0, "18");
    class_addattr(c, attr_offset_new("dv", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(t_param_hub_windata, dv)));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_register(sym("box"), c);
    s_windata_class = c;
}

// --- the window object ------------------------------------------------------------------

void param_hub_window_makepatcher(t_param_hub_window* x, const char* title, const double rect[4])
{
    // Quotes keep a title with spaces together as one value when dictionary_sprintf splits its
    // text at spaces.
    std::string quoted = title;
    if (quoted.find(' ') != std::string::npos)
        quoted = "\"" + quoted + "\"";
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor 1.0 1.0 1.0 1.0 "
                                         "@presentation 0 @toolbarid \"\"",
                                         rect[0], rect[1], rect[2], rect[3], quoted.c_str());
    if (!d)
        return;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a));
    object_free(d);
    if (!p)
        return;
    object_attr_setlong(p, sym("locked"), 1);
    object_attr_setlong(p, sym("enablehscroll"), 0);
    object_attr_setlong(p, sym("enablevscroll"), 0);
    // Attached before the patcher is shown, so that param_hub_window_notify hears of it when the
    // user closes the window.
    object_attach_byptr_register(x, p, sym("nobox"));
    x->patcher = p;
    // The box starts at the window's origin with the window's width and height, so the list fills
    // the window; the scroll bars were switched off above.
    x->box = newobject_sprintf(p,
                               "@qorclass param_hub_windata @patching_rect 0. 0. %.6f %.6f @fontname Arial "
                               "@fontsize 12. @rowheight 18.",
                               rect[2], rect[3]);
    if (x->box)
        object_attach_byptr_register(x, x->box, sym("nobox"));
    object_method(p, sym("vis"));
    if (!jpatcher_get_firstview(p)) {
        // no window class (no display): a view of its own, headless
        t_atom pa;
        atom_setobj(&pa, p);
        object_new_typed(sym("nobox"), sym("patcherview"), 1, &pa);
    }
    x->view = jpatcher_get_firstview(p);
    if (x->view)
        object_attr_setobj(x->view, sym("owner"), &x->ob);
}

void* param_hub_window_new(t_symbol*, long argc, t_atom* argv)
{
    auto* hub = argc > 0 && argv ? static_cast<t_object*>(atom_getobj(argv)) : nullptr;
    if (!hub)
        return nullptr;
    auto* x = static_cast<t_param_hub_window*>(object_alloc(s_window_class));
    if (!x)
        return nullptr;
    // param_hub_window_makepatcher can stop early, and these fields then have to read as null.
    x->patcher = x->view = x->box = nullptr;
    x->hub = nullptr;
    t_object* top = param_hub_owner_get(reinterpret_cast<t_param_hub*>(hub));
    t_symbol* name = top ? jpatcher_get_name(top) : nullptr;
    std::string title = str_tr("Parameter Objects in %s");
    // The name is put in by plain replacement, not by using the translated text as a printf
    // format. A patcher named "Synth" gives "Parameter Objects in Synth", and a translation
    // without the marker is used as it is.
    if (const size_t at = title.find("%s"); at != std::string::npos)
        title.replace(at, 2, name ? name->s_name : "");
    if (title.size() > 255)
        title.resize(255);
    param_hub_window_makepatcher(x, title.c_str(), s_rect);
    x->hub = hub;
    // It is the box, not the window object, that listens to the hub: the "param_add",
    // "param_remove" and "param_modify" notices go to param_hub_windata_notify.
    if (x->box)
        object_attach_byptr_register(x->box, hub, sym("nobox"));
    return x;
}

void param_hub_window_free(t_param_hub_window* x)
{
    // Detached first, since freeing the patcher below frees the box too and its notice would
    // otherwise arrive here in the middle of the teardown.
    if (x->box)
        object_detach_byptr(x, x->box);
    if (t_object* p = x->patcher) {
        // the hub frees its window: the patcher (and its box) go with it
        if (x->box && x->hub)
            object_detach_byptr(x->box, x->hub);
        // Clearing and detaching must come before object_free. Otherwise the patcher's "free"
        // notice would reach param_hub_window_notify, be taken for the user closing the window,
        // and queue a second free of this object.
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    x->box = nullptr;
}

t_errorcode param_hub_window_notify(t_param_hub_window* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg != sym("free") || !sender)
        return QOR_ERR_NONE;
    if (sender == x->patcher) {
        // the user closed the window: keep its rectangle for the next one
        if (t_object* view = jpatcher_get_firstview(x->patcher)) {
            t_rect r {};
            // An empty or unreadable rectangle is ignored, so the next window keeps the last
            // usable place.
            if (patcherview_get_rect(view, &r) == QOR_ERR_NONE && r.width > 0 && r.height > 0) {
                s_rect[0] = r.x;
                s_rect[1] = r.y;
                s_rect[2] = r.width;
                s_rect[3] = r.height;
            }
        }
        object_detach_byptr(x, x->patcher);
        if (x->box && x->hub)
            object_detach_byptr(x->box, x->hub);
        // With these null, the deferred param_hub_window_free finds nothing left to detach or
        // free.
        x->patcher = nullptr;
        x->box = nullptr;
        x->view = nullptr;
        // gone later: the notice that brought the news still walks its clients
        defer_low(x, qor::fn_cast<method>(object_free), nullptr, 0, nullptr);
    } else if (sender == x->box) {
        object_detach_byptr(x, x->box);
        x->box = nullptr;
    }
    return QOR_ERR_NONE;
}

void param_hub_window_getviewer(t_param_hub_window* x, t_object** out)
{
    if (out)
        *out = x->box;
}

t_object* param_hub_window_getpatcherview(t_param_hub_window* x)
{
    // The view isn't attached to this object, so the patcher, whose end is noticed, decides
    // whether the pointer may still be used.
    return x->patcher ? x->view : nullptr;
}

long param_hub_window_updatecommand(t_param_hub_window* x, t_symbol* command, long* flag)
{
    if (flag)
        *flag = 1;
    return object_commandenabled(x, command);
}

void define_window()
{
    t_class* c = class_new("param_hub_window", as_method(param_hub_window_new), as_method(param_hub_window_free),
                           sizeof(t_param_hub_window), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"notify", as_method(param_hub_window_notify), {A_CANT}},
        {"getviewer", as_method(param_hub_window_getviewer), {A_CANT}},
        {"getpatcherview", as_method(param_hub_window_getpatcherview), {A_CANT}},
        {"updatecommand", as_method(param_hub_window_updatecommand), {A_CANT}},
    });
    class_register(sym("nobox"), c);
    s_window_class = c;
}

void collect_row(void* item, void* rows)
{
    if (item)
        static_cast<std::vector<void*>*>(rows)->push_back(item);
}

// Has the argument list that defer calls with; the symbol and atoms are unused.
void view_vis(t_object* view, t_symbol*, short, t_atom*)
{
    object_method(view, sym("vis"));
}

}  // namespace

QOR_BEGIN_C

void param_hub_window_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Both classes are defined together, so one pointer guards the pair. The hook is set on every
    // call.
    if (!s_window_class) {
        define_windata();
        define_window();
    }
    param_hub_set_window_hook(param_hub_window_show);
}

// Keeps one window per hub: a second call brings the existing one forward and returns it. A new
// window gets its rows here, from the hub's current list, and later changes reach the box as
// notices.
t_object* param_hub_window_show(t_param_hub* hub)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!hub)
        return nullptr;
    if (!s_window_class)
        param_hub_window_initclass();
    if (hub->window) {
        auto* view = static_cast<t_object*>(object_method(hub->window, sym("getpatcherview")));
        // The window object can outlive its patcher for a moment, between the user's close and the
        // deferred free. It is returned without showing anything.
        if (!view)
            return hub->window;
        if (patcherview_get_visible(view))
            defer(view, as_method(view_vis), nullptr, 0, nullptr);
        else
            patcherview_set_visible(view, 1);
        return hub->window;
    }
    t_atom a;
    atom_setobj(&a, &hub->ob);
    auto* w = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("param_hub_window"), 1, &a));
    if (!w)
        return nullptr;
    hub->window = w;
    object_attach_byptr_register(hub, w, sym("nobox"));
    t_object* box = reinterpret_cast<t_param_hub_window*>(w)->box;
    // The box is null when the patcher or the box could not be made; the window object is returned
    // without rows then.
    if (box && hub->curdata && hub->curdata->list) {
        std::vector<void*> rows;
        // The list is gathered into a vector first, so that add_rows can hand all records to the
        // data view in one call.
        linklist_funall(hub->curdata->list, qor::fn_cast<method>(&collect_row), &rows);
        add_rows(reinterpret_cast<t_param_hub_windata*>(box), static_cast<long>(rows.size()), rows.data());
    }
    return w;
}

void param_hub_window_getrect(double rect[4])
{
    // The size is taken from s_rect because an array parameter is only a pointer, and sizeof on it
    // would give the pointer's size. The caller must supply four doubles.
    std::memcpy(rect, s_rect, sizeof s_rect);
}

void param_hub_window_setrect(const double rect[4])
{
    // Affects windows opened from now on; those already open stay where they are.
    std::memcpy(s_rect, rect, sizeof s_rect);
}

t_object* param_hub_window_getpatcher(t_object* window)
{
    return window ? reinterpret_cast<t_param_hub_window*>(window)->patcher : nullptr;
}

t_object* param_hub_window_getbox(t_object* window)
{
    return window ? reinterpret_cast<t_param_hub_window*>(window)->box : nullptr;
}

t_object* param_hub_windata_getdataview(t_object* box)
{
    return box ? reinterpret_cast<t_param_hub_windata*>(box)->dv : nullptr;
}

// Answers from the box's own map, so it also works for cells the data view isn't showing. A box,
// row or cell with no recorded state counts as enabled.
long param_hub_windata_cellenabled(t_object* box, t_symbol* column, t_param_object* r)
{
    auto* x = reinterpret_cast<t_param_hub_windata*>(box);
    if (!x || !x->enabled)
        return 1;
    auto row = x->enabled->find(r);
    if (row == x->enabled->end())
        return 1;
    // The row state comes first: for a bogus record this answers 0 even when the cell's own entry
    // is 1.
    auto live = row->second.find(gensym(""));
    if (live != row->second.end() && !live->second)
        return 0;
    auto cell = row->second.find(column);
    return cell == row->second.end() ? 1 : cell->second;
}

// Refreshes at once, without waiting for the queued call, so it belongs on the main thread.
void param_hub_windata_refresh(t_object* box)
{
    if (box)
        windata_refresh(reinterpret_cast<t_param_hub_windata*>(box));
}

QOR_END_C
