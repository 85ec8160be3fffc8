// The "jdatatest" box: a data view client that exercises columns, sections,
// sorting and the cell editors end to end. Main thread only. Rows are the
// values 1, 2, ... cast to pointers; check-box states and the remembered
// values of column five live in program-wide tables, as the box is a tester.
#include "jpatcherlib/testboxes/jdatatest.h"

#include <cstdio>
#include <map>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor_jgraphics.h"

namespace {

// Answers a data view's questions by message name: setup builds the columns and sections and hands
// the view names such as paint3, check4, rowcomp5 and value5, which jdatatest_initclass binds to
// the functions here. A row travels as a pointer that holds its number, and the callbacks turn it
// back with jdatatest_rowval before they choose a text, a value or a reply. Edits come in through
// jdatatest_check4 and jdatatest_value5 and are read out again by jdatatest_getcellvalue. Patch
// messages find columns by name on the same view, so the names in setup and in the callbacks have
// to match.
struct t_jdatatest {
    t_jbox b;
    void* outlet;
    t_object* dv;
    // Highest row number given out so far; setup leaves it at 4, so the first addrow makes row 5.
    long counter;
};

t_class* s_jdatatest_class = nullptr;
std::map<long, long> s_checked;              // row -> check-box state of column four
std::map<long, t_atom> s_value5;             // rows 1 and 3 -> the value of column five
// The pointer last passed to jdatatest_sortdata, kept without copying the record; null until then,
// which jdatatest_sort3 allows for.
t_jdataview_sortrec* s_sortrec = nullptr;
bool s_editable = false;                     // row 2 alternates, starting editable

// The pointer is the number itself and has no memory behind it, so a row may be cast back but must
// not be dereferenced.
long jdatatest_rowval(void* r) { return static_cast<long>(reinterpret_cast<intptr_t>(r)); }
void* jdatatest_rowptr(long r) { return reinterpret_cast<void*>(r); }

long colcode(t_symbol* c)
{
    // gensym gives one symbol per spelling, so comparing pointers compares names. Columns four,
    // five and added ones come out as 0.
    return c == gensym("one") ? 1 : c == gensym("two") ? 2 : c == gensym("three") ? 3 : 0;
}

void jdatatest_getcelltext(t_jdatatest*, t_symbol* col, void* row, char* text, long size)
{
    long r = jdatatest_rowval(row);
    // Rows past the first four print as 0: row 5 in column one reads "1--0", while row 3 there
    // reads "1--3".
    long code = r >= 1 && r <= 4 ? r : 0;
    // Column two prints a product, so row 3 gives 2 * 3 = "6", the same number
    // jdatatest_getcellvalue reports for it.
    if (col == gensym("two"))
        snprintf(text, static_cast<size_t>(size), "%ld", colcode(col) * code);
    else
        snprintf(text, static_cast<size_t>(size), "%ld--%ld", colcode(col), code);
}

// Writes argc and argv just for the cells that have a value; for the others both stay as the
// caller set them.
void jdatatest_getcellvalue(t_jdatatest*, t_symbol* col, void* row, long* argc, t_atom* argv)
{
    long r = jdatatest_rowval(row);
    if (col == gensym("two")) {
        atom_setlong(argv, 2 * r);
        *argc = 1;
    } else if (col == gensym("four")) {
        // The map's index operator adds a missing row with state 0, so a box that was not clicked
        // yet reads as unchecked.
        atom_setlong(argv, s_checked[r]);
        *argc = 1;
    } else if (col == gensym("five") && (r == 1 || r == 3) && s_value5.count(r)) {
        *argv = s_value5[r];
        *argc = 1;
    }
}

void jdatatest_getcellcolor(t_jdatatest*, t_symbol* col, void*, long odd, t_jrgba* c)
{
    // Each column has two shades so that neighbouring rows can be told apart; the odd one is the
    // darker in all four pairs.
    struct Pair { t_jrgba even, odd; };
    static const Pair one{{0.776471, 0.776471, 0.776471, 1}, {0.698824, 0.698824, 0.698824, 1}};
    static const Pair two{{0.843137, 0.909804, 0.537255, 1}, {0.758824, 0.818824, 0.483529, 1}};
    static const Pair three{{0.72549, 0.807843, 0.886275, 1}, {0.652941, 0.727059, 0.797647, 1}};
    static const Pair other{{0.937255, 0.827451, 0.882353, 1}, {0.843529, 0.744706, 0.794118, 1}};
    // Columns four and five and those made by addcolumn share the last pair.
    const Pair& p = col == gensym("one") ? one : col == gensym("two") ? two : col == gensym("three") ? three : other;
    *c = odd ? p.odd : p.even;
}

long jdatatest_getcelleditable(t_jdatatest*, t_symbol*, void* row)
{
    if (jdatatest_rowval(row) != 2)
        return 1;
    // The flag flips before it is returned, so the first question about row 2 gets 1, the next 0,
    // and so on. Asking is what changes the answer, and the flag is shared by all columns and
    // boxes.
    s_editable = !s_editable;
    return s_editable ? 1 : 0;
}

// Custom paint of column three: a grey square with a black cross, through the
// drawing context the patcher view holds for the call.
void jdatatest_paint3(t_jdatatest*, t_object* pv, t_symbol*, void*, long, double w, double h)
{
    // A null view gives a null context, and the test below then leaves the cell unpainted.
    t_jgraphics* g = pv ? patcherview_get_jgraphics(pv) : nullptr;
    if (!g)
        return;
    jgraphics_set_source_rgba(g, 0.9, 0.9, 0.9, 1);
    // Inset by 5 on each side: a cell 100 wide gets a square 90 wide.
    jgraphics_rectangle(g, 5, 5, w - 10, h - 10);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_set_line_cap(g, static_cast<t_jgraphics_line_cap>(2));
    jgraphics_move_to(g, 1, 1);
    jgraphics_line_to(g, w - 1, h - 1);
    jgraphics_move_to(g, w - 1, 1);
    jgraphics_line_to(g, 1, h - 1);
    jgraphics_stroke(g);
}

void jdatatest_check4(t_jdatatest*, t_symbol*, void* row, long argc, t_atom* argv)
{
    // A message without a value leaves the remembered state alone.
    if (argc > 0)
        s_checked[jdatatest_rowval(row)] = static_cast<long>(atom_getlong(argv));
}

void jdatatest_rowcomp5(t_jdatatest*, t_symbol*, void* row, long* type, long* options)
{
    // The component type is the row number itself for rows 1 to 4 and 0 for later rows.
    long r = jdatatest_rowval(row);
    *type = r >= 1 && r <= 4 ? r : 0;
    *options = 0;
}

void jdatatest_value5(t_jdatatest* x, t_symbol*, void* row, long argc, t_atom* argv)
{
    long r = jdatatest_rowval(row);
    // The same two rows are tested in jdatatest_getcellvalue; a row added here must be added there
    // too, or its stored value will not be shown.
    if (r == 3 || r == 1) {
        object_post(&x->b.b_ob, r == 3 ? "row three value5" : "row one value5");
        if (argc > 0)
            s_value5[r] = *argv;
    } else {
        // The row is printed in hexadecimal, so row 10 appears as "a".
        object_post(&x->b.b_ob, "some other value row %lx", static_cast<unsigned long>(r));
    }
}

void jdatatest_sortdata(t_jdatatest*, t_symbol*, t_jdataview_sortrec* rec)
{
    s_sortrec = rec;
}

long jdatatest_sort3(void* a, void* b)
{
    // Without a sort record the order counts as forward.
    bool fwd = !s_sortrec || s_sortrec->p_fwd;
    return fwd ? jdatatest_rowval(a) < jdatatest_rowval(b) : jdatatest_rowval(a) >= jdatatest_rowval(b);
}

// Pairs with jdatatest_freepatcherview, which takes the data view out of the same patcher view
// again.
void jdatatest_newpatcherview(t_jdatatest* x, t_object* pv)
{
    jdataview_patchervis(x->dv, pv, &x->b.b_ob);
}

void jdatatest_freepatcherview(t_jdatatest* x, t_object* pv)
{
    jdataview_patcherinvis(x->dv, pv);
}

// Arguments go by position: name, label, width, least width, greatest width, and the column to
// stand before. Those left off the end take defaults.
void jdatatest_addcolumn(t_jdatatest* x, t_symbol*, long argc, t_atom* argv)
{
    char name[64];
    // The fallback name counts from one past the present columns: with five of them it is "col 6",
    // used for name and label alike.
    snprintf(name, sizeof name, "col %d", jdataview_getnumcolumns(x->dv) + 1);
    // An argument of the wrong type is replaced by the default but keeps its place, so the later
    // ones do not shift.
    t_symbol* colname = argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : gensym(name);
    t_symbol* label = argc > 1 && atom_gettype(argv + 1) == A_SYM ? atom_getsym(argv + 1) : gensym(name);
    long width = argc > 2 ? static_cast<long>(atom_getlong(argv + 2)) : 100;
    long minw = argc > 3 ? static_cast<long>(atom_getlong(argv + 3)) : 50;
    long maxw = argc > 4 ? static_cast<long>(atom_getlong(argv + 4)) : 200;
    t_symbol* before = argc > 5 && atom_gettype(argv + 5) == A_SYM ? atom_getsym(argv + 5) : nullptr;
    if (jdataview_getnamedcolumn(x->dv, colname)) {
        object_error(&x->b.b_ob, "addcolumn: there is already a column %s", colname->s_name);
        return;                                 // names key the columns: a second one would hide the first
    }
    // The column starts hidden and is shown by the last call, once its label, limits and width are
    // set, so it does not appear half configured.
    t_jcolumn* c = jdataview_addcolumn_hidden(x->dv, colname, before, 1);
    jcolumn_setlabel(c, label);
    jcolumn_setmaxwidth(c, maxw);
    jcolumn_setminwidth(c, minw);
    jcolumn_setwidth(c, width);
    jcolumn_setvisible(c, 1);
}

void jdatatest_addrow(t_jdatatest* x)
{
    jdataview_addrow(x->dv, jdatatest_rowptr(++x->counter));
}

void jdatatest_colname(t_jdatatest* x)
{
    // The label changes but the name stays "three", so lookups, cell texts and colours go on
    // working.
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("three"))) {
        jcolumn_setlabel(c, gensym("oof!"));
        jcolumn_update(c, gensym("three"));
    }
}

void jdatatest_deletecolumn(t_jdatatest* x, t_symbol* name)
{
    // An unknown name is ignored without a message.
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, name))
        jdataview_deletecolumn(x->dv, c);
}

// The setter is a template argument, so each use is a plain function of its own whose address can
// go into the message table.
template <void (*Set)(t_jcolumn*, long)>
void setcolumn(t_jdatatest* x, t_symbol* name, long v)
{
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, name))
        Set(c, v);
}

void jdatatest_setcolumnresizable(t_jdatatest*, t_symbol*, long) {}

void jdatatest_editcell(t_jdatatest* x, t_symbol* name, long row)
{
    jdataview_editcell(x->dv, name, jdatatest_rowptr(row));
}

void jdatatest_scrollstuff(t_jdatatest* x)
{
    // These are filled by the getters and hold nothing usable unless the getter returns 0, hence
    // the tests before each post.
    double a, b, c, d;
    if (jdataview_gethorizscrollvalues(x->dv, &a, &b, &c, &d) == 0)
        object_post(&x->b.b_ob, "horiz %.2f %.2f %.2f %.2f", a, b, c, d);
    if (jdataview_getvertscrollvalues(x->dv, &a, &b, &c, &d) == 0)
        object_post(&x->b.b_ob, "vert %.2f %.2f %.2f %.2f", a, b, c, d);
}

void jdatatest_setscroll(t_jdatatest* x, double h, double v)
{
    double a, b, c, d;
    // The present values are read first because the setter also wants the fourth one; it goes back
    // unchanged and the new position replaces the rest.
    if (jdataview_gethorizscrollvalues(x->dv, &a, &b, &c, &d) == 0)
        jdataview_sethorizscrollvalues(x->dv, h, d);
    if (jdataview_getvertscrollvalues(x->dv, &a, &b, &c, &d) == 0)
        jdataview_setvertscrollvalues(x->dv, v, d);
}

void jdatatest_bang(t_jdatatest* x) { object_post(&x->b.b_ob, "test"); }
void jdatatest_key(t_jdatatest* x) { object_post(&x->b.b_ob, "key!"); }

void setup(t_jdatatest* x)
{
    t_object* dv = x->dv;
    // The view sends its questions to this client, so the message names given to the columns below
    // must be methods of this class.
    jdataview_setclient(dv, &x->b.b_ob);
    jdataview_setcolumnheaderheight(dv, 40);
    jcolumn_setlabel(jdataview_addcolumn(dv, gensym("one"), nullptr, 1), gensym("one"));
    t_jcolumn* two = jdataview_addcolumn(dv, gensym("two"), nullptr, 1);
    jcolumn_setlabel(two, gensym("two"));
    jcolumn_setnumeric(two, 1);
    jcolumn_setinitiallysorted(two, 1);
    t_jcolumn* three = jdataview_addcolumn(dv, gensym("three"), nullptr, 1);
    jcolumn_setlabel(three, gensym("three"));
    // Must be spelled as in the table of jdatatest_initclass; the same holds for check4, rowcomp5
    // and value5 below.
    jcolumn_setcustompaint(three, gensym("paint3"));
    jcolumn_setsortable(three, 0);
    jcolumn_sethideable(three, 1);
    t_jcolumn* four = jdataview_addcolumn(dv, gensym("four"), nullptr, 1);
    jcolumn_setlabel(four, gensym("checked?"));
    jcolumn_setcheckbox(four, gensym("check4"));
    t_jcolumn* five = jdataview_addcolumn(dv, gensym("five"), nullptr, 1);
    jcolumn_setlabel(five, gensym("five"));
    jcolumn_setrowcomponentmsg(five, gensym("rowcomp5"));
    jcolumn_setvaluemsg(five, gensym("value5"), nullptr, nullptr);
    jcolumn_setdraggable(five, 0);
    jdataview_setoverridefocus(dv, 1);
    t_jsection* s1 = jdataview_newsection(dv, const_cast<char*>("section one"), nullptr, nullptr, 1, 1);
    t_jsection* s2 = jdataview_newsection(dv, const_cast<char*>("section two"), nullptr, nullptr, 1, 1);
    jdataview_addrowtosection(dv, s1, jdatatest_rowptr(1));
    jdataview_addrowtosection(dv, s1, jdatatest_rowptr(2));
    jdataview_addrowtosection(dv, s2, jdatatest_rowptr(3));
    jdataview_addrowtosection(dv, s2, jdatatest_rowptr(4));
    x->counter = 4;             // rows added later never repeat one already shown
}

void* jdatatest_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_jdatatest*>(object_alloc(s_jdatatest_class));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 327, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->outlet = outlet_new(x, nullptr);
    x->dv = static_cast<t_object*>(jdataview_new());
    setup(x);
    // Comes after setup, so the box is declared ready with its data view already filled.
    jbox_ready(&x->b);
    return x;
}

void jdatatest_free(t_jdatatest* x)
{
    // The data view is freed after the box, so it is still there if a patcher view lets go of the
    // box meanwhile.
    jbox_free(&x->b);
    object_free(x->dv);
}

} // namespace

t_object* jdatatest_getdataview(t_object* box)
{
    // The class name is checked before the cast; null or a box of another class gives null.
    return box && object_classname(box) == gensym("jdatatest") ? reinterpret_cast<t_jdatatest*>(box)->dv : nullptr;
}

void jdatatest_initclass()
{
    // Stands before the guard, so a repeated call reaches fcb_initclass again.
    fcb_initclass();
    if (s_jdatatest_class)
        return;
    using qor::as_method;
    t_class* c = class_new("jdatatest", as_method(jdatatest_new), as_method(jdatatest_free), sizeof(t_jdatatest),
                           nullptr, A_GIMME, 0);
    // The same number is passed to jbox_new in jdatatest_new; change the two together.
    jbox_initclass(c, 327);
    struct Private { const char* name; method fn; };
    // These are registered as A_CANT, which keeps them from being sent by a patch and leaves their
    // arguments unchecked, so each signature must fit what the sender passes.
    for (const Private& m : {Private{"newpatcherview", as_method(jdatatest_newpatcherview)},
                             Private{"freepatcherview", as_method(jdatatest_freepatcherview)},
                             Private{"getcelltext", as_method(jdatatest_getcelltext)},
                             Private{"getcellvalue", as_method(jdatatest_getcellvalue)},
                             Private{"getcellcolor", as_method(jdatatest_getcellcolor)},
                             Private{"getcelleditable", as_method(jdatatest_getcelleditable)},
                             Private{"check4", as_method(jdatatest_check4)},
                             Private{"paint3", as_method(jdatatest_paint3)},
                             Private{"rowcomp5", as_method(jdatatest_rowcomp5)},
                             Private{"value5", as_method(jdatatest_value5)},
                             Private{"sortdata", as_method(jdatatest_sortdata)},
                             Private{"sort3", as_method(jdatatest_sort3)},
                             Private{"key", as_method(jdatatest_key)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    qor::add_messages(c, {
        {"addcolumn", as_method(jdatatest_addcolumn), {A_GIMME}},
        {"addrow", as_method(jdatatest_addrow), {}},
        {"colname", as_method(jdatatest_colname), {}},
        {"deletecolumn", as_method(jdatatest_deletecolumn), {A_SYM}},
        {"setcolumnvisible", as_method(setcolumn<jcolumn_setvisible>), {A_SYM, A_LONG}},
        {"setcolumndraggable", as_method(setcolumn<jcolumn_setdraggable>), {A_SYM, A_LONG}},
        {"setcolumnsortable", as_method(setcolumn<jcolumn_setsortable>), {A_SYM, A_LONG}},
        {"setcolumnhideable", as_method(setcolumn<jcolumn_sethideable>), {A_SYM, A_LONG}},
        {"setcolumnwidth", as_method(setcolumn<jcolumn_setwidth>), {A_SYM, A_LONG}},
        {"setcolumnresizable", as_method(jdatatest_setcolumnresizable), {A_SYM, A_LONG}},
        {"editcell", as_method(jdatatest_editcell), {A_SYM, A_LONG}},
        {"scrollstuff", as_method(jdatatest_scrollstuff), {}},
        {"setscroll", as_method(jdatatest_setscroll), {A_FLOAT, A_FLOAT}},
        {"bang", as_method(jdatatest_bang), {}},
    });
    class_register(gensym("box"), c);
    // Set last, so a non-null pointer means the class is complete; jdatatest_new allocates from
    // it.
    s_jdatatest_class = c;
}
