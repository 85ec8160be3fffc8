// The records behind the data view calls: the data view, its columns, its
// sections and their row maps. Main thread, except the row map's own lock
// and the two redraw calls that reach the views through the main queue; those
// read the section list and the column maps under the data view's list lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_object.h"
#include "qor/qor_sched.h"

class DataViewComponent;

// The order of a section's rows: a two-way map between each row and its
// position. The rows sit in one flat vector in position order; a flat
// open-addressed table of positions (4 bytes a slot, at most half full) finds
// each row's position. Appending at the end writes one vector slot and one
// table slot: no allocation per row, nothing renumbered. A change in the
// middle rebuilds the table, as it would renumber every later row anyway.
// Its own mutex guards every change.
struct t_indexmap {
    std::mutex lock;
    std::vector<void*> rows;                       // position order
    std::vector<uint32_t> slots;                   // position + 1; 0 is a free slot
};

t_indexmap* indexmap_new();
void indexmap_free(t_indexmap* x);
long indexmap_append(t_indexmap* x, void* row);       // -1 when the row is null or already held
// Appends many rows under one lock, making room for them first; rows already held are skipped.
void indexmap_append_multi(t_indexmap* x, long count, void** rows);
long indexmap_getsize(t_indexmap* x);
void* indexmap_datafromindex(t_indexmap* x, long position);
long indexmap_indexfromdata(t_indexmap* x, void* row, long* position);
long indexmap_delete(t_indexmap* x, void* row);
long indexmap_delete_index(t_indexmap* x, long position);
long indexmap_delete_multi(t_indexmap* x, long count, void** rows);
long indexmap_delete_index_multi(t_indexmap* x, long count, long* positions);
long indexmap_move(t_indexmap* x, void* row, long position);
// less(a, b) answers non-zero when a may stand before b; the sort is stable.
void indexmap_sort(t_indexmap* x, long (*less)(void* a, void* b));
// The positions of the rows in sorted order, from the same merge sort: less(a, b)
// true keeps a before b. Then indexmap_reorder puts the rows in that order.
template <typename Less>
std::vector<size_t> indexmap_sorted_positions(size_t n, Less less)
{
    std::vector<size_t> v(n), tmp(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = i;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = less(v[i], v[j]) ? v[i++] : v[j++];
            while (i < mid)
                tmp[k++] = v[i++];
            while (j < hi)
                tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
    return v;
}
// Puts the rows in the order of the positions given (a permutation of 0 .. count - 1).
void indexmap_reorder(t_indexmap* x, const std::vector<size_t>& order);
void indexmap_clear(t_indexmap* x);

struct _jsection {
    t_symbol* name;
    char open;
    char headervisible;
    t_indexmap* rows;
    void* assoc;
    t_jsurface* icon;
};

struct _jcolumn {
    t_object header;
    t_symbol* name;
    t_object* dataview;
    int id;
    long width, maxwidth, minwidth;
    char autosize;
    t_symbol* label;
    t_symbol* customsort;
    char overridesort;
    t_symbol* custompaint;
    t_symbol* valuemsg, *beginchangemsg, *endchangemsg;
    t_symbol* rowcomponentmsg;
    t_symbol* custommenu_setmsg, *custommenu_resultmsg;
    char sortable;
    long initiallysorted;
    long sortdirection;
    long component;
    char hideable, hidden, numeric, draggable, casesensitive;
    void* reference;
    double indentspacing;
    t_symbol* insertbefore;
    t_symbol* cellcluemsg, *celltextcolormsg, *celltextstylemsg;
};

struct _ncentry {
    char text[32];
    void* row;
};

struct _jdataview {
    t_object header;
    std::vector<DataViewComponent*>* views;          // not owned: the patcher views own them
    t_object* client;
    std::unordered_map<t_symbol*, t_jcolumn*>* byname;
    std::unordered_map<int, t_jcolumn*>* byid;
    std::vector<t_jcolumn*>* columns;                // order of adding; owns the columns
    int numcolumns;
    double rowheight;
    char autoheight;
    t_jrgba rowcolor1, rowcolor2, selectcolor, bordercolor;
    char hasbordercolor, canselectmultiple, cancopy, canpaste;
    long inset;
    char autosizeright, autosizebottom, dragenabled;
    t_symbol* fontname;
    double fontsize;
    t_symbol* columnheadercluemsg;
    char autosizerightcolumn, customselectcolor;
    t_qelem* fullredraw;
    double columnheaderheight;
    char drawgrid;
    long rowinsettop, rowinsetbottom;
    long borderthickness;
    char keyfocusable, enabledeletekey, usegradient, inchange;
    char hscrollvisible, vscrollvisible, scrollbarsset, overridefocus, usesystemfont;
    t_jcolumn* searchcolumn;
    t_jcolumn* returnkeycolumn;
    std::vector<_ncentry>* navcache;
    char usecharheightfont;
    std::vector<t_jsection*>* sections;
    char paintcellseparator;
    t_jcolumn* pendingsortcolumn;
    // Guards the section list and the column maps against jdataview_redrawrow
    // and jdataview_redrawcell, which other threads may call: the main thread
    // takes it to change them, other threads to read them. Main-thread reads
    // need no lock (only the main thread changes them).
    std::mutex* listlock;
    // The enabled state jdataview_enablerow and jdataview_enablecell set, by
    // row and column id (-1: the whole row; a row's state replaces its
    // cells'). A cell component made again (its row scrolled back into view,
    // the rows sorted) takes it from here. Main thread.
    std::map<std::pair<void*, long>, char>* enabledstate;
};

// Holds a data view's list lock for a scope.
using t_jdataview_listguard = std::lock_guard<std::mutex>;

// A row or cell notice's data: where the row stands and which column.
struct _celldesc {
    long row;
    long column;
    t_jsection* section;
    long enabled;
};

QOR_BEGIN_C
// Visibility of a column by name: whether the column is shown (1 for a name
// that names no column); setting shows or hides the column of that name.
QOR_INTERNAL long jdataview_colname_getvisible(t_object* dv, t_symbol* name);
QOR_INTERNAL void jdataview_colname_setvisible(t_object* dv, t_symbol* name, long way);
QOR_END_C

void jdataview_initclass();
void jcolumn_initclass();
t_jcolumn* jcolumn_new();
void jdataview_celldesc(t_object* dv, t_symbol* colname, void* rowid, _celldesc* desc);
// Whether a cell is enabled, as jdataview_enablerow and jdataview_enablecell
// last set it for the row or the cell (1 when never set).
long jdataview_getcellenabled(t_object* dv, long columnid, void* rowid);
// Forgets the enabled state of rows leaving the data view.
void jdataview_forgetenabled(t_object* dv, long count, void** rowids);
void jdataview_setinchange(t_object* dv, long way);
DataViewComponent* jdataview_firstview(t_jdataview* x);
DataViewComponent* jdataview_viewforpatcherview(t_jdataview* x, t_object* pv);
// Answers whether the client has a real method for the selector.
bool jdataview_clienthas(t_object* client, t_symbol* sel);
// Points the font panel at the client's font targets (its "getfonttarget"),
// and shows the panel when show is non-zero.
void jdataview_updatefontpanelforclient(t_object* dv, long show);

inline t_jdataview* jdv(t_object* dv)
{
    return reinterpret_cast<t_jdataview*>(dv);
}
