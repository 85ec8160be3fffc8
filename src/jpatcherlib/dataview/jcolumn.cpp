// Columns of a data view: what the views show of a column (label, widths,
// flags) and the selectors the data view sends the client for its cells.
// Main thread. The data view owns its columns; each change the views must
// follow goes to every view as a column notice whose data is the column.
#include "jpatcherlib/dataview/jdataview_internal.h"

#include <algorithm>
#include <atomic>

#include "core/object/debug_check.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "qor/qor_class.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

// Set once by jcolumn_initclass; a non-null value is what marks the class as registered.
t_class* s_jcolumn_class = nullptr;
std::atomic<int> s_nextcolumnid{1};    // ids are never 0 and never reused

// A column straight from jcolumn_new has no data view to tell, so its setters just store the
// value.
void column_notify(t_jcolumn* col, const char* notice)
{
    if (col->dataview)
        jdataview_notifycomponents(col->dataview, gensym(notice), col);
}

// Common path for visible and hidden columns. The column goes into the ordered list first, then
// into the name and id maps, and the views hear of it last, so a view handling the notice can
// already look it up in all three.
t_jcolumn* add(t_object* dv, t_symbol* name, t_symbol* before, bool hidden)
{
    t_jdataview* x = jdv(dv);
    t_jcolumn* col = jcolumn_new();
    if (!col || !name)
        return nullptr;
    col->dataview = dv;
    col->name = name;
    col->insertbefore = before;
    // Starts at the end and moves only when a column named before is found. With columns a, b, c
    // and before = b the new one lands at index 1; a null or unknown before leaves it appended
    // after c.
    auto at = x->columns->end();
    if (before)
        for (auto it = x->columns->begin(); it != x->columns->end(); ++it)
            if ((*it)->name == before) {
                at = it;
                break;
            }
    x->columns->insert(at, col);
    {
        // jdataview_colname2id may read the name map from another thread, so both maps change
        // under the list lock. The ordered list is changed outside it and stays a main-thread
        // structure.
        t_jdataview_listguard guard(*x->listlock);
        (*x->byname)[name] = col;
        (*x->byid)[col->id] = col;
    }
    // Written straight to the field, not through jcolumn_setvisible, so the views get the single
    // added notice and no visibility notice before it.
    col->hidden = hidden ? 1 : 0;
    column_notify(col, hidden ? "columnadded_hidden" : "columnadded");
    ++x->numcolumns;
    return col;
}

} // namespace

// Safe to call repeatedly: jcolumn_new calls it each time, so a column can be made before any
// start-up step has registered the class.
void jcolumn_initclass()
{
    if (s_jcolumn_class)
        return;
    t_class* c = class_new("jcolumn", nullptr, nullptr, sizeof(t_jcolumn), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_jcolumn_class = c;
}

// Makes a column with default settings that belongs to no data view yet; add fills in the owner
// and the real name. Returns null when the allocation fails.
t_jcolumn* jcolumn_new()
{
    QOR_ASSERT_MAIN_THREAD();
    jcolumn_initclass();
    auto* col = static_cast<t_jcolumn*>(object_alloc(s_jcolumn_class));
    if (!col)
        return nullptr;
    col->name = gensym("");
    // The id is taken at creation, not when the column is added. Counting starts at 1, which lets
    // jdataview_getnthcolumn treat an id of 0 or less as no column.
    col->id = s_nextcolumnid++;
    // The starting width equals the minimum, so a new column is at its narrowest and may widen to
    // 100 under the default limits.
    col->width = 50;
    col->maxwidth = 100;
    col->minwidth = 50;
    col->label = gensym("");
    col->sortable = 1;
    col->sortdirection = 1;
    col->draggable = 1;
    return col;
}

// The last argument is accepted but not used.
t_jcolumn* jdataview_addcolumn(t_object* dv, t_symbol* name, t_symbol* before, short)
{
    QOR_ASSERT_MAIN_THREAD();
    return add(dv, name, before, false);
}

t_jcolumn* jdataview_addcolumn_hidden(t_object* dv, t_symbol* name, t_symbol* before, short)
{
    QOR_ASSERT_MAIN_THREAD();
    return add(dv, name, before, true);
}

t_jcolumn* jdataview_addcolumnfromdictionary(t_object*, t_dictionary*)
{
    QOR_ASSERT_MAIN_THREAD();
    return nullptr;
}

// Takes the column out of the views, the list, both maps and the data view's remembered columns,
// then frees it. The caller's pointer is dead afterwards.
void jdataview_deletecolumn(t_object* dv, t_jcolumn* col)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    if (!col)
        return;
    // The search compares pointers only and does not look inside col, so a null column aside, one
    // that is not in this data view is left alone without being touched.
    auto it = std::find(x->columns->begin(), x->columns->end(), col);
    if (it == x->columns->end())
        return;
    // Sent while the column is still in the list and maps and its memory is valid, since the
    // notice carries the column itself. Sent any later, it would hand the views a pointer about to
    // be freed.
    jdataview_notifycomponents(dv, gensym("columndeleted"), col);
    x->columns->erase(it);
    --x->numcolumns;
    {
        // The name and id are read from the column here, so this has to come before object_free.
        t_jdataview_listguard guard(*x->listlock);
        x->byname->erase(col->name);
        x->byid->erase(col->id);
    }
    if (x->searchcolumn == col)
        x->searchcolumn = nullptr;             // no dangling column for type-to-select
    if (x->returnkeycolumn == col)
        x->returnkeycolumn = nullptr;
    // Set by jdataview_sortcolumn while no view exists; cleared here so that a later view is not
    // asked to sort by a freed column.
    if (x->pendingsortcolumn == col)
        x->pendingsortcolumn = nullptr;
    object_free(col);                           // the data view owned it; nobody else frees it
}

// Unlike jdataview_deletecolumn, which ignores a column it does not hold, an unknown name is
// reported as an error.
void jdataview_colname_delete(t_object* dv, t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, name);
    if (!col)
        qor_error("jdataview: no column %s to delete", name ? name->s_name : "");
    else
        jdataview_deletecolumn(dv, col);
}

// Answers 1 for a null data view or an unknown name, so a missing column counts as visible.
long jdataview_colname_getvisible(t_object* dv, t_symbol* name)
{
    t_jcolumn* col = dv ? jdataview_getnamedcolumn(dv, name) : nullptr;
    return col ? jcolumn_getvisible(col) : 1;
}

void jdataview_colname_setvisible(t_object* dv, t_symbol* name, long way)
{
    if (t_jcolumn* col = dv ? jdataview_getnamedcolumn(dv, name) : nullptr)
        jcolumn_setvisible(col, way);
}

// Reads the map without the list lock: the maps are changed on the main thread too, so no change
// can overlap this lookup. Other threads have to use jdataview_colname2id. Returns null for an
// unknown name.
t_jcolumn* jdataview_getnamedcolumn(t_object* dv, t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& m = *jdv(dv)->byname;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

t_jcolumn* jdataview_id2column(t_object* dv, int id)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& m = *jdv(dv)->byid;
    auto it = m.find(id);
    return it == m.end() ? nullptr : it->second;
}

t_symbol* jdataview_id2colname(t_object* dv, int id)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_id2column(dv, id);
    return col ? col->name : nullptr;
}

// Any thread (jdataview_redrawcell): reads the column map under the list lock.
int jdataview_colname2id(t_object* dv, t_symbol* name)
{
    t_jdataview_listguard guard(*jdv(dv)->listlock);
    auto& m = *jdv(dv)->byname;
    auto it = m.find(name);
    return it == m.end() ? -1 : it->second->id;
}

// Reads the id from the column alone; whether the column belongs to this data view is not checked.
int jdataview_column2id(t_object*, t_jcolumn* col)
{
    QOR_ASSERT_MAIN_THREAD();
    return col ? col->id : -1;
}

// Position in the data view's own list, hidden columns included. It can differ from the index
// jdataview_getnthcolumn takes, which follows the first view when there is one.
int jdataview_colname2index(t_object* dv, t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& cols = *jdv(dv)->columns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

t_jcolumn* jdataview_getnthcolumn(t_object* dv, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    // The first view's order wins. If there is no view, or it gives no positive id for this index,
    // the index is applied to the data view's own list instead, with a range check.
    if (DataViewComponent* view = jdataview_firstview(x)) {
        int id = view->getColumnIdOfIndex(static_cast<int>(index));
        if (id > 0)
            return jdataview_id2column(dv, id);
    }
    if (index < 0 || index >= static_cast<long>(x->columns->size()))
        return nullptr;
    return (*x->columns)[static_cast<size_t>(index)];
}

// Hidden columns are counted as well.
int jdataview_getnumcolumns(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    return jdv(dv)->numcolumns;
}

// Any non-zero fwd is stored as direction 1, zero as 0. An unknown name changes nothing.
void jdataview_sortcolumn(t_object* dv, t_symbol* name, long fwd)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, name);
    if (!col)
        return;
    col->sortdirection = fwd ? 1 : 0;
    // With no view to do the sorting, the column is kept as pending; its direction is already
    // stored in the column. Only the last such request is remembered.
    if (jdv(dv)->views->empty())
        jdv(dv)->pendingsortcolumn = col;
    else
        jdataview_notifycomponents(dv, gensym("sortcolumn"), col);
}

long jdataview_savecolumnwidths(t_object* dv, t_dictionary** d)
{
    QOR_ASSERT_MAIN_THREAD();
    *d = dictionary_new();
    // Without a view the result is 0, but the caller still receives a new, empty dictionary.
    DataViewComponent* view = jdataview_firstview(jdv(dv));
    return view ? view->appendColumnInfo(*d) : 0;
}

// Each key is a column name and its value a width, with 0 meaning hidden. For {a: 80, b: 0},
// column a is shown at width 80 and b is hidden with its stored width untouched, so showing b
// again brings the old width back.
void jdataview_restorecolumnwidths(t_object* dv, t_dictionary* d)
{
    QOR_ASSERT_MAIN_THREAD();
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != 0)
        return;
    for (long i = 0; i < n; ++i) {
        t_jcolumn* col = jdataview_getnamedcolumn(dv, keys[i]);
        t_atom_long w = 0;
        // Entries for columns that no longer exist, or whose value cannot be read as a number, are
        // skipped and the rest still apply.
        if (!col || dictionary_getlong(d, keys[i], &w) != 0)
            continue;
        jcolumn_setvisible(col, w != 0);
        if (w)
            jcolumn_setwidth(col, static_cast<long>(w));
    }
    // The key array came from dictionary_getkeys_ordered and must be released here; the early
    // return above is taken only when there is nothing to restore.
    dictionary_freekeys(d, n, keys);
}

// Lets a caller send the views any notice about this column. A null or unattached column, or a
// null message, is ignored.
void jcolumn_update(t_jcolumn* col, t_symbol* msg)
{
    QOR_ASSERT_MAIN_THREAD();
    if (col && col->dataview && msg)
        jdataview_notifycomponents(col->dataview, msg, col);
}

// Setters that notify only when the value changes.
#define COL_NOTIFYING(name, field, type, conv, notice) \
    void jcolumn_set##name(t_jcolumn* col, type v)    \
    {                                                  \
        auto value = conv;                             \
        if (col->field == value)                       \
            return;                                    \
        col->field = value;                            \
        column_notify(col, notice);                    \
    }
// The value is converted before it is compared, so setting sortable to 5 when it is already 1
// sends nothing. Visible is stored inverted: a call with 1 writes hidden = 0. Widths are stored as
// given, with no clamping to the minimum or maximum here.
COL_NOTIFYING(label, label, t_symbol*, v, "columnnamechanged")
COL_NOTIFYING(width, width, long, v, "columnwidthchanged")
COL_NOTIFYING(minwidth, minwidth, long, v, "columnminmaxchanged")
COL_NOTIFYING(maxwidth, maxwidth, long, v, "columnminmaxchanged")
COL_NOTIFYING(visible, hidden, long, static_cast<char>(v ? 0 : 1), "visibilitychanged")
COL_NOTIFYING(hideable, hideable, long, static_cast<char>(v ? 1 : 0), "hideablechanged")
COL_NOTIFYING(draggable, draggable, long, static_cast<char>(v ? 1 : 0), "draggablechanged")
COL_NOTIFYING(sortable, sortable, long, static_cast<char>(v ? 1 : 0), "sortablechanged")

#define COL_PLAIN(name, field, type, conv)                              \
    void jcolumn_set##name(t_jcolumn* col, type v) { col->field = conv; } \
    type jcolumn_get##name(t_jcolumn* col) { return col->field; }
COL_PLAIN(customsort, customsort, t_symbol*, v)
COL_PLAIN(custompaint, custompaint, t_symbol*, v)
COL_PLAIN(rowcomponentmsg, rowcomponentmsg, t_symbol*, v)
COL_PLAIN(cellcluemsg, cellcluemsg, t_symbol*, v)
COL_PLAIN(celltextcolormsg, celltextcolormsg, t_symbol*, v)
COL_PLAIN(celltextstylemsg, celltextstylemsg, t_symbol*, v)
COL_PLAIN(insertbefore, insertbefore, t_symbol*, v)
COL_PLAIN(reference, reference, void*, v)
COL_PLAIN(indentspacing, indentspacing, double, v)
COL_PLAIN(overridesort, overridesort, char, v)

t_symbol* jcolumn_getname(t_jcolumn* col) { return col->name; }
void jcolumn_setname(t_jcolumn* col, t_symbol* name) { col->name = name; }
long jcolumn_getid(t_jcolumn* col) { return col->id; }
t_symbol* jcolumn_getlabel(t_jcolumn* col) { return col->label; }
int jcolumn_getwidth(t_jcolumn* col) { return static_cast<int>(col->width); }
int jcolumn_getminwidth(t_jcolumn* col) { return static_cast<int>(col->minwidth); }
int jcolumn_getmaxwidth(t_jcolumn* col) { return static_cast<int>(col->maxwidth); }
long jcolumn_getvisible(t_jcolumn* col) { return !col->hidden; }
long jcolumn_gethideable(t_jcolumn* col) { return col->hideable; }
long jcolumn_getdraggable(t_jcolumn* col) { return col->draggable; }
long jcolumn_getsortable(t_jcolumn* col) { return col->sortable; }
// Reduced to 0 or 1 and stored without a notice, so views are not told of the change.
void jcolumn_setnumeric(t_jcolumn* col, long way) { col->numeric = way ? 1 : 0; }
long jcolumn_getnumeric(t_jcolumn* col) { return col->numeric; }
void jcolumn_setcasesensitive(t_jcolumn* col, long way) { col->casesensitive = way ? 1 : 0; }
long jcolumn_getcasesensitive(t_jcolumn* col) { return col->casesensitive; }
void jcolumn_setinitiallysorted(t_jcolumn* col, long way) { col->initiallysorted = way; }
int jcolumn_getinitiallysorted(t_jcolumn* col) { return static_cast<int>(col->initiallysorted); }
int jcolumn_getcomponent(t_jcolumn* col) { return static_cast<int>(col->component); }

// Replaces all three selectors at once; passing null for the begin or end message clears the
// earlier one.
void jcolumn_setvaluemsg(t_jcolumn* col, t_symbol* msg, t_symbol* beginmsg, t_symbol* endmsg)
{
    QOR_ASSERT_MAIN_THREAD();
    col->valuemsg = msg;
    col->beginchangemsg = beginmsg;
    col->endchangemsg = endmsg;
}
t_symbol* jcolumn_getvaluemsg(t_jcolumn* col) { return col->valuemsg; }
t_symbol* jcolumn_getbeginchangemsg(t_jcolumn* col) { return col->beginchangemsg; }
t_symbol* jcolumn_getendchangemsg(t_jcolumn* col) { return col->endchangemsg; }

// A message turns the cells into checkboxes and makes the column numeric. Null undoes both and
// also clears the value message, even one set by jcolumn_setvaluemsg; the begin and end messages
// are left as they were.
void jcolumn_setcheckbox(t_jcolumn* col, t_symbol* msg)
{
    QOR_ASSERT_MAIN_THREAD();
    col->component = msg ? 1 : 0;
    col->valuemsg = msg;
    col->numeric = msg ? 1 : 0;
}
