// The "fcb" box: a spreadsheet-like grid of numbers shown in a data view. Its
// columns are named "c 0", "c 1", ...; its rows are the values 1 to the row
// count (row value r is grid row r - 1). One cell at a time is selected.
// Main thread only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/testboxes/jdatatest.h"
#include "jpatcherlib/dataview/jdataview_internal.h"

namespace {

// Keeps a grid of doubles with a parallel array of selection flags and lets a data view display
// it. The view identifies a cell by column name and row value, and its callbacks turn that pair
// into one array index before they touch the grid. Messages such as setcell and list use row and
// column numbers from 0 instead and ask the view to redraw the rows they change. When the grid
// grows, the arrays are enlarged before the view is told, so a callback for the new row or column
// finds its cell.
struct t_fcb {
    t_jbox b;
    void* outlet;
    t_object* dv;
    long rows;
    long cols;
    double* cells;          // rows x cols, row-major
    char* selected;         // rows x cols, row-major
};

// Null until fcb_initclass has run; fcb_new allocates from it, so registration must come first.
t_class* s_fcb_class = nullptr;

// Passed both to jbox_initclass and to jbox_new, which keeps the class and its instances in
// agreement.
constexpr long kFlags = 71;

// The row number itself travels in the pointer, so nothing is allocated or freed for a row and the
// pointer must not be dereferenced. Counting from 1 keeps the first row distinct from null.
void* rowptr(long r) { return reinterpret_cast<void*>(r); }
long rowval(void* r) { return static_cast<long>(reinterpret_cast<intptr_t>(r)); }

// The grid index of a column name "c N"; -1 when it names none.
long colindex(t_fcb* x, t_symbol* col)
{
    if (!col || !col->s_name[0])
        return -1;
    char* end = nullptr;
    // Parsing starts after the first character and strtol skips the space, so "c 3" gives 3. If no
    // digits follow, end stays at the start position and the result is -1; with 10 columns "c 12"
    // also gives -1.
    long j = std::strtol(col->s_name + 1, &end, 10);
    return end != col->s_name + 1 && j >= 0 && j < x->cols ? j : -1;
}

// The grid index of a cell, or -1 when the row or column lies outside the grid.
long cellindex(t_fcb* x, long i, long j)
{
    return i >= 0 && i < x->rows && j >= 0 && j < x->cols ? i * x->cols + j : -1;
}

// Turns the view's column name and row value into an array index, or -1. With 10 columns, "c 4"
// and row value 3 give (3 - 1) * 10 + 4 = 24.
long cellof(t_fcb* x, t_symbol* col, void* row)
{
    long j = colindex(x, col);
    return j < 0 ? -1 : cellindex(x, rowval(row) - 1, j);
}

// New arrays of the new size: cells that existed keep their value and
// selection, new ones are 0 and unselected.
void grow(t_fcb* x, long rows, long cols)
{
    // The trailing parentheses zero the arrays, which is what makes new cells 0 and unselected.
    auto* cells = new double[static_cast<size_t>(rows * cols)]();
    auto* sel = new char[static_cast<size_t>(rows * cols)]();
    for (long i = 0; i < x->rows && i < rows; ++i)
        for (long j = 0; j < x->cols && j < cols; ++j) {
            // The column count is the stride, so a cell's index changes when a column is added:
            // going from 10 to 11 columns moves row 1, column 0 from index 10 to 11.
            cells[i * cols + j] = x->cells[i * x->cols + j];
            sel[i * cols + j] = x->selected[i * x->cols + j];
        }
    // The old arrays and the old sizes are needed until the copy is done, so both are replaced
    // only here.
    delete[] x->cells;
    delete[] x->selected;
    x->cells = cells;
    x->selected = sel;
    x->rows = rows;
    x->cols = cols;
}

// Tells only the view about the column; the caller must already have grown the arrays. The name
// has to keep the form that colindex parses.
void addcolumnnamed(t_fcb* x, long j)
{
    char name[32];
    snprintf(name, sizeof name, "c %ld", j);
    t_jcolumn* c = jdataview_addcolumn(x->dv, gensym(name), nullptr, 1);
    jcolumn_setsortable(c, 0);
    jcolumn_sethideable(c, 0);
    jcolumn_setdraggable(c, 0);
    jcolumn_setvaluemsg(c, gensym("setcellvalue"), nullptr, nullptr);
    // Cells are typed into as text.
    jcolumn_setrowcomponentmsg(c, gensym("rowcomp"));
}

void fcb_newpatcherview(t_fcb* x, t_object* pv)
{
    jdataview_patchervis(x->dv, pv, &x->b.b_ob);
}

void fcb_freepatcherview(t_fcb* x, t_object* pv)
{
    jdataview_patcherinvis(x->dv, pv);
}

void fcb_getcelltext(t_fcb* x, t_symbol* col, void* row, char* text, long size)
{
    long k = cellof(x, col, row);
    // For a cell outside the grid the buffer is left untouched. Otherwise a value of 20 is written
    // as "20.00", cut to fit size.
    if (k >= 0 && size > 0)
        snprintf(text, static_cast<size_t>(size), "%.2f", x->cells[k]);
}

void fcb_getcellvalue(t_fcb*, t_symbol*, void*, long* argc, t_atom* argv)
{
    // The count holds the room in argv on entry and the number of atoms written on return.
    if (*argc < 1)
        return;
    atom_setlong(argv, 0);
    *argc = 1;
}

void fcb_rowcomp(t_fcb*, t_symbol*, void*, long* type, long* options)
{
    *type = 2;
    *options = 0;
}

void fcb_setcellvalue(t_fcb* x, t_symbol* col, void* row, long argc, t_atom* argv)
{
    long k = cellof(x, col, row);
    // Only a float atom is stored; other atom types leave the cell as it was.
    if (k >= 0 && argc > 0 && atom_gettype(argv) == A_FLOAT)
        x->cells[k] = atom_getfloat(argv);
}

void fcb_getcellcolor(t_fcb* x, t_symbol* col, void* row, long, t_jrgba* c)
{
    long k = cellof(x, col, row);
    if (k >= 0 && x->selected[k]) {
        *c = {0.67, 0.67, 0.67, 1};
        return;
    }
    // Odd row values are white and even ones grey, and odd columns lose some red on top of that.
    // Row value 1 is white in "c 0" and 0.9, 1, 1 in "c 1".
    const bool oddRow = rowval(row) & 1;
    const double grey = oddRow ? 1.0 : 0.8;
    *c = {grey, grey, grey, 1};
    if (long j = colindex(x, col); j >= 0 && (j & 1))
        c->red = oddRow ? 0.9 : 0.7;
}

// Selects one cell only; rows that lose their selected cell are redrawn.
void selectonly(t_fcb* x, long i, long j)
{
    for (long r = 0; r < x->rows; ++r) {
        bool had = false;
        for (long c = 0; c < x->cols; ++c) {
            char& s = x->selected[r * x->cols + c];
            // True only if a flag is about to be cleared, so rows without a change are not
            // redrawn.
            had = had || (s && (r != i || c != j));
            s = r == i && c == j;
        }
        // Row i is left to the redraw after the loop. Moving the selection from row 2 to row 5
        // redraws row value 3 here and row value 6 below.
        if (had && r != i)
            jdataview_redrawrow(x->dv, rowptr(r + 1));
    }
    if (cellindex(x, i, j) >= 0)
        jdataview_redrawrow(x->dv, rowptr(i + 1));
}

long fcb_selected(t_fcb* x, t_symbol* col, void* row)
{
    long j = colindex(x, col);
    long i = rowval(row) - 1;
    if (cellindex(x, i, j) >= 0)
        selectonly(x, i, j);
    return 0;
}

void fcb_addrow(t_fcb* x)
{
    grow(x, x->rows + 1, x->cols);
    // After grow the row count equals the new row's value: the eleventh row is added as 11.
    jdataview_addrow(x->dv, rowptr(x->rows));
}

void fcb_addcolumn(t_fcb* x)
{
    grow(x, x->rows, x->cols + 1);
    addcolumnnamed(x, x->cols - 1);
}

bool isnumber(const t_atom* a)
{
    return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT;
}

void fcb_setcell(t_fcb* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 3 || !isnumber(argv) || !isnumber(argv + 1) || !isnumber(argv + 2)) {
        object_error(&x->b.b_ob, "setcell: expects row, column and a number");
        return;
    }
    // These indices count from 0, unlike the view's row values, hence the i + 1 in the redraw
    // below.
    long i = static_cast<long>(atom_getlong(argv)), j = static_cast<long>(atom_getlong(argv + 1));
    long k = cellindex(x, i, j);
    if (k < 0) {
        object_error(&x->b.b_ob, "setcell: no cell at row %ld, column %ld", i, j);
        return;
    }
    x->cells[k] = atom_getfloat(argv + 2);
    jdataview_redrawrow(x->dv, rowptr(i + 1));
}

void fcb_list(t_fcb* x, t_symbol* s, long argc, t_atom* argv)
{
    // Three atoms store a number through fcb_setcell; two select a cell and send its row, column
    // and value out.
    if (argc == 3) {
        fcb_setcell(x, s, argc, argv);
        return;
    }
    if (argc != 2 || !isnumber(argv) || !isnumber(argv + 1)) {
        object_error(&x->b.b_ob, "list: expects row and column, or row, column and a number");
        return;
    }
    long i = static_cast<long>(atom_getlong(argv)), j = static_cast<long>(atom_getlong(argv + 1));
    long k = cellindex(x, i, j);
    if (k < 0) {
        object_error(&x->b.b_ob, "list: no cell at row %ld, column %ld", i, j);
        return;
    }
    t_atom out[3];
    atom_setlong(out, i);
    atom_setlong(out + 1, j);
    atom_setfloat(out + 2, x->cells[k]);
    selectonly(x, i, j);
    outlet_list(x->outlet, nullptr, 3, out);
}

void fcb_setscroll(t_fcb* x, long vertical, long horizontal)
{
    jdataview_setscrollvisible(x->dv, vertical, horizontal);
    object_post(&x->b.b_ob, "scroller call succeeded");
}

void fcb_nothing(t_fcb*, long) {}
void fcb_bang(t_fcb*) {}

void* fcb_new(t_symbol*, long argc, t_atom* argv)
{
    // The box's dictionary comes alone or after the patcher.
    t_dictionary* d = nullptr;
    // Stops at the first argument that yields a dictionary; without one no box is made.
    for (long i = 0; i < argc && !d; ++i)
        d = object_dictionaryarg(1, argv + i);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_fcb*>(object_alloc(s_fcb_class));
    if (!x)
        return nullptr;
    // A default 200 by 200 rectangle goes in before jbox_new, which receives the same dictionary
    // through argv.
    if (!dictionary_hasentry(d, gensym("patching_rect"))) {
        t_atom r[4];
        atom_setfloat(r, 0);
        atom_setfloat(r + 1, 0);
        atom_setfloat(r + 2, 200);
        atom_setfloat(r + 3, 200);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    }
    // Cleared before jbox_new because its failure path frees the object, and fcb_free looks at all
    // three pointers.
    x->dv = nullptr;
    x->cells = nullptr;
    x->selected = nullptr;
    if (jbox_new(&x->b, kFlags, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->outlet = outlet_new(x, nullptr);
    x->rows = 0;
    x->cols = 0;
    x->cells = nullptr;
    x->selected = nullptr;
    // Rows and columns must be 0 here so that grow has nothing to copy from the null arrays.
    grow(x, 10, 10);
    for (long i = 0; i < x->rows; ++i)
        for (long j = 0; j < x->cols; ++j)
            x->cells[i * x->cols + j] = static_cast<double>(i * j + 20);
    x->dv = static_cast<t_object*>(jdataview_new());
    jdataview_setclient(x->dv, &x->b.b_ob);
    jdataview_setcustomselectcolor(x->dv, 1);
    jdataview_setborderthickness(x->dv, 1);
    for (long j = 0; j < x->cols; ++j)
        addcolumnnamed(x, j);
    for (long i = 1; i <= x->rows; ++i)
        jdataview_addrow(x->dv, rowptr(i));
    jbox_ready(&x->b);
    return x;
}

void fcb_free(t_fcb* x)
{
    jbox_free(&x->b);
    // The view belongs to the box; it is null if construction stopped at jbox_new.
    if (x->dv)
        object_free(x->dv);
    delete[] x->cells;
    delete[] x->selected;
}

} // namespace

t_object* fcb_getdataview(t_object* box)
{
    // The class name is checked before the cast, so null or a box of another class gives null.
    return box && object_classname(box) == gensym("fcb") ? reinterpret_cast<t_fcb*>(box)->dv : nullptr;
}

void fcb_initclass()
{
    // Makes repeated calls harmless; the pointer is set only after registration.
    if (s_fcb_class)
        return;
    using qor::as_method;
    t_class* c = class_new("fcb", as_method(fcb_new), as_method(fcb_free), sizeof(t_fcb), nullptr, A_GIMME, 0);
    jbox_initclass(c, kFlags);
    struct Private { const char* name; method fn; };
    for (const Private& m : {Private{"newpatcherview", as_method(fcb_newpatcherview)},
                             Private{"freepatcherview", as_method(fcb_freepatcherview)},
                             Private{"getcelltext", as_method(fcb_getcelltext)},
                             Private{"getcellvalue", as_method(fcb_getcellvalue)},
                             Private{"setcellvalue", as_method(fcb_setcellvalue)},
                             Private{"getcellcolor", as_method(fcb_getcellcolor)},
                             Private{"rowcomp", as_method(fcb_rowcomp)},
                             Private{"selected", as_method(fcb_selected)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    qor::add_messages(c, {
        {"addrow", as_method(fcb_addrow), {}},
        {"addcolumn", as_method(fcb_addcolumn), {}},
        {"setcell", as_method(fcb_setcell), {A_GIMME}},
        {"list", as_method(fcb_list), {A_GIMME}},
        {"setscroll", as_method(fcb_setscroll), {A_LONG, A_LONG}},
        {"deleterow", as_method(fcb_nothing), {A_LONG}},
        {"deletecolumn", as_method(fcb_nothing), {A_LONG}},
        {"bang", as_method(fcb_bang), {}},
    });
    class_register(gensym("box"), c);
    s_fcb_class = c;
}
