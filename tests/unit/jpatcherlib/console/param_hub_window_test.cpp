// The parameters window with no display: "show_window" makes one window per
// hub (a second call only brings it back) at the shared rectangle, which a
// closed window leaves behind for the next; one row per parameter with the
// columns of the table; cell texts, values, menus, editability, grey text and
// the enabled cells of Float, Int, Enum, Blob and File records; edits reaching
// the records and their owners; the tool column's choices; the "#" sort in
// both directions; rows following the hub's notices; and the rows drawn into
// an image (the tool column's circle, grey text in a Blob row's Range); the
// clues of every column header and cell, found in the shipped clues file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../dataview/dataview_test_view.h"
#include "../windows/window_owner_double.h"
#include "core/object/plugin_call.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/console/param_hub_window.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/windows/jclue.h"
#include "jpatcherlib/view/patcherview.h"
#include "param_hub_support.h"
#include "parameter/param_tester.h"
#include "qor/qor_create.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_parameter.h"
#include "method_cast.h"

namespace {

using paint_fn = void (*)(t_object*, t_object*, t_symbol*, void*, long, double, double);

// The box's paint method, called as a data view calls it (its own first
// argument type is the box's record).
QOR_CALLS_PLUGIN void callPaint(paint_fn paint, t_object* box, t_object* view, t_param_object* row)
{
    // The size 21 by 18 matches the image the drawing test paints into, and 21 is also the tool
    // column's fixed width, so the whole cell is covered.
    paint(box, view, gensym("tool"), row, 0, 21, 18);
}

using phtest::Spec;
using pvtest::PvalBox;

// Each test makes its records first and calls show() next. Only show() fills window, box and dv,
// and the cell helpers below read those members, so a helper called earlier would work on null
// pointers.
class ParamWindow : public phtest::HubFixture {
protected:
    void SetUp() override
    {
        phtest::HubFixture::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        jdataview_initclass();
        jdatatree_initclass();
        param_hub_window_initclass();
        // The rectangle belongs to no single window and outlives a test, so it is saved here and
        // put back in TearDown. Otherwise a test that sets or moves it would change the size the
        // next test opens with.
        param_hub_window_getrect(savedRect);
    }
    void TearDown() override
    {
        // Work the test left in the queue runs now, while the hub, its window and the records
        // still exist.
        drainQueue();
        phtest::HubFixture::TearDown();   // the hub frees its window
        // This has to come after the base TearDown: a window that closes writes its own rectangle
        // into the shared one and would overwrite a value restored earlier.
        param_hub_window_setrect(savedRect);
    }
    t_object* show()
    {
        // The window is asked for by message, as a user of the hub would do it, so the hub's path
        // to the opener is tested along with the window itself.
        object_method(hub(), gensym("show_window"));
        // All three pointers are read afresh on every call. After a window has closed, the old
        // ones point at freed objects until show() runs again.
        window = hub() ? hub()->window : nullptr;
        box = param_hub_window_getbox(window);
        dv = param_hub_windata_getdataview(box);
        return window;
    }
    std::string text(const char* col, t_param_object* r)
    {
        // The buffer starts with a word that no test expects, so a call that writes nothing can be
        // told from one that writes an empty text.
        char buf[512] = "unchanged";
        jdataview_getcelltext(dv, gensym(col), r, buf, sizeof buf);
        return buf;
    }
    std::vector<t_atom> value(const char* col, t_param_object* r, long capacity = 8)
    {
        std::vector<t_atom> out(static_cast<size_t>(capacity));
        // The count goes in as the room available and comes back as the number of atoms written.
        // The vector is then cut to that number, so its size is what the tests check.
        long n = capacity;
        jdataview_getcellvalue(dv, gensym(col), r, &n, out.data());
        out.resize(static_cast<size_t>(n));
        return out;
    }
    // The menu's items, each with "*" when disabled.
    std::vector<std::string> menu(const char* col, t_param_object* r)
    {
        t_atom items[32];
        // As with the cell values, n carries the room for 32 items in and the item count out. A
        // null enabled array is read as every item being enabled.
        long n = 32, current = -1;
        char* enabled = nullptr;
        jdataview_getcellmenu(dv, gensym(col), r, &n, items, &enabled, &current);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i)
            out.push_back(std::string(atom_getsym(items + i)->s_name) + (enabled && !enabled[i] ? "*" : ""));
        // The array of enabled flags is handed over to the caller, which has to free it.
        if (enabled)
            sysmem_freeptr(enabled);
        return out;
    }
    bool grey(const char* col, t_param_object* r)
    {
        // The colour starts as all zeros, so a call that leaves it alone reads as black and not as
        // grey. Comparing with == is exact here because 0.5 has an exact binary form.
        t_jrgba c {};
        jdataview_getcelltextcolor(dv, gensym(col), r, &c);
        return c.red == 0.5 && c.green == 0.5 && c.blue == 0.5;
    }
    long editable(const char* col, t_param_object* r) { return jdataview_getcelleditable(dv, gensym(col), r); }
    long enabled(const char* col, t_param_object* r)
    {
        // This asks the window's box and not the data view, because enabled and editable are
        // separate answers: an Int's Mod Range cell is editable and still disabled while its mode
        // is not Absolute.
        return param_hub_windata_cellenabled(box, gensym(col), r);
    }
    void set(const char* col, t_param_object* r, std::vector<t_atom> atoms)
    {
        // An empty vector passes a count of 0, and its data pointer may then be null, so the count
        // alone says that there is nothing to read.
        jdataview_setcellvalue(dv, gensym(col), r, static_cast<long>(atoms.size()), atoms.data());
    }
    static t_atom sym(const char* s)
    {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    }
    static t_atom num(double f)
    {
        t_atom a;
        atom_setfloat(&a, f);
        return a;
    }
    std::vector<t_param_object*> rows()
    {
        std::vector<t_param_object*> out;
        const long n = jdataview_getnumrows(dv);
        // The row array is a copy the caller must free. Its order is the order shown, which is
        // what lets rowNames() check sorting. The null test covers a table that returns no array.
        void** all = jdataview_getallrows(dv);
        for (long i = 0; all && i < n; ++i)
            out.push_back(static_cast<t_param_object*>(all[i]));
        if (all)
            sysmem_freeptr(all);
        return out;
    }
    std::vector<std::string> rowNames()
    {
        std::vector<std::string> out;
        for (t_param_object* r : rows())
            out.push_back(r ? r->parameter_longname->s_name : "?");
        return out;
    }
    // One record of each type: Float, Int, Enum, Blob, File.
    void fiveTypes()
    {
        // The order of this list fixes the index used with r() throughout: 0 is the Float, 1 the
        // Int, 2 the Enum, 3 the Blob and 4 the File. The third value of each Spec is the
        // parameter's order, so the "#" cell of "gain" reads 1.
        for (const Spec& s : {Spec {"gain", PARAM_TYPE_FLOAT, 1, 0, false}, Spec {"steps", PARAM_TYPE_INT, 2, 0, false},
                              Spec {"mode", PARAM_TYPE_ENUM, 3, 0, false}, Spec {"state", PARAM_TYPE_BLOB, 4, 1, false},
                              Spec {"sample", PARAM_TYPE_FILE, 5, 1, true}})
            boxes.push_back(param(s));
        gatherAndSwap();
    }
    // Works only after fiveTypes(), which fills boxes. Tests that call param() themselves leave
    // the vector empty, and at() would then throw.
    t_param_object* r(size_t i) { return rec(boxes.at(i)); }
    double savedRect[4] = {};
    t_object* window = nullptr;
    t_object* box = nullptr;
    t_object* dv = nullptr;
    std::vector<PvalBox*> boxes;
};

TEST_F(ParamWindow, OneWindowPerHubWithTheColumnsAndOneRowPerParameter)
{
    fiveTypes();
    // The four numbers are x, y, width and height. They are set before show() because the window
    // takes its size from the shared rectangle when it opens, so the view must report 1050 by 300.
    const double first[4] = {50, 100, 1050, 300};
    param_hub_window_setrect(first);
    ASSERT_NE(show(), nullptr);
    ASSERT_NE(dv, nullptr);
    t_object* view = static_cast<t_object*>(object_method(window, gensym("getpatcherview")));
    ASSERT_NE(view, nullptr);
    t_rect rect {};
    ASSERT_EQ(patcherview_get_rect(view, &rect), 0);
    EXPECT_EQ(rect.width, 1050);
    EXPECT_EQ(rect.height, 300);
    EXPECT_EQ(object_attr_getobj(view, gensym("owner")), window);
    t_object* viewer = nullptr;
    object_method(window, gensym("getviewer"), &viewer);
    EXPECT_EQ(viewer, box);
    EXPECT_EQ(object_attr_getlong(param_hub_window_getpatcher(window), gensym("locked")), 1);

    // a second call, hidden or shown, makes no second window
    patcherview_set_visible(view, 0);
    object_method(hub(), gensym("show_window"));
    // The same pointer as before proves that the hub reused its window. The hidden case and the
    // visible case are tried separately, since only the first has to change the visibility.
    EXPECT_EQ(hub()->window, window);
    EXPECT_EQ(patcherview_get_visible(view), 1) << "a hidden window is shown again";
    object_method(hub(), gensym("show_window"));
    EXPECT_EQ(hub()->window, window);

    EXPECT_EQ(rowNames(), (std::vector<std::string>{"gain", "steps", "mode", "state", "sample"}));
    // A min or max of -1 marks a limit this test does not check. The tool column, with 21 for
    // width, min and max, cannot be resized, while for "#" only the width of 30 is checked.
    struct Col { const char *name, *label; long width, min, max, visible, sortable, numeric; };
    for (auto [name, label, width, min, max, visible, sortable, numeric] : std::initializer_list<Col>{
             {"tool", "", 21, 21, 21, 1, 0, 0},
             {"parameter_order", "#", 30, -1, -1, 1, 1, 1},
             {"parameter_linknames", "L", 20, 20, 20, 1, 1, 1},
             {"parameter_longname", "Name", 100, -1, 200, 1, 1, 0},
             {"parameter_scriptname", "Scripting Name", 100, -1, -1, 0, 1, 0},
             {"parameter_type", "Type", 50, -1, -1, 1, 1, 0},
             {"parameter_units", "Custom Units", 70, -1, -1, 0, 1, 0},
             {"parameter_lval", "Lin Value", 70, -1, -1, 0, 1, 1},
             {"parameter_mval", "Value", 100, -1, -1, 1, 1, 1}}) {
        t_jcolumn* c = jdataview_getnamedcolumn(dv, gensym(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_STREQ(jcolumn_getlabel(c)->s_name, label) << name;
        EXPECT_EQ(jcolumn_getwidth(c), width) << name;
        if (min >= 0) {
            EXPECT_EQ(jcolumn_getminwidth(c), min) << name;
        }
        if (max >= 0) {
            EXPECT_EQ(jcolumn_getmaxwidth(c), max) << name;
        }
        EXPECT_EQ(jcolumn_getvisible(c), visible) << name;
        EXPECT_EQ(jcolumn_getsortable(c), sortable) << name;
        EXPECT_EQ(jcolumn_getnumeric(c), numeric) << name;
    }
    EXPECT_EQ(jdataview_getnamedcolumn(dv, gensym("parameter_mapping_index")), nullptr)
        << "only for the newer host";
    // The table above looks at nine columns in detail. The total catches a column added or lost
    // among the others, and the clues test below relies on the same number.
    EXPECT_EQ(jdataview_getnumcolumns(dv), 21);
    long options = 0;
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("tool"), r(0), &options), 5);
    EXPECT_EQ(options, 13);
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("parameter_defer"), r(0), &options), 1);
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("parameter_mval"), r(0), &options), 2);
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("parameter_unitstyle"), r(0), &options), 5);
    // The variable is shared by these calls and held 13 after the tool cell, so reading 0 shows
    // that it was written again and is not left over from there.
    EXPECT_EQ(options, 0);
}

TEST_F(ParamWindow, ClosingKeepsTheRectangleForTheNextWindow)
{
    fiveTypes();
    ASSERT_NE(show(), nullptr);
    t_object* view = jpatcher_get_firstview(param_hub_window_getpatcher(window));
    ASSERT_NE(view, nullptr);
    t_rect moved = {120, 140, 600, 250};
    patcherview_set_rect(view, &moved);
    // The patcher is freed directly, not through the hub, so the hub has to learn from elsewhere
    // that its window is gone and must not keep a pointer to it.
    object_free(param_hub_window_getpatcher(window));   // the user closes it
    drainQueue();
    EXPECT_EQ(hub()->window, nullptr) << "the hub forgets the window";
    double rect[4];
    param_hub_window_getrect(rect);
    EXPECT_EQ(rect[2], 600) << "a view without a window keeps its size (the display test checks the place)";
    EXPECT_EQ(rect[3], 250);

    // The members window, box and dv still point at the closed window up to this call, which
    // replaces them with the new one's.
    ASSERT_NE(show(), nullptr);
    t_rect again {};
    ASSERT_EQ(patcherview_get_rect(jpatcher_get_firstview(param_hub_window_getpatcher(window)), &again), 0);
    EXPECT_EQ(again.width, 600);
    EXPECT_EQ(again.height, 250);
    // The rows come from the hub's records, which the closing did not touch, so all five are back
    // in the new table.
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(ParamWindow, CellTextsAndValuesOfEveryType)
{
    fiveTypes();
    // These fields are written straight into the record before the window opens, so the labels
    // below are made from the record's own numbers.
    r(0)->parameter_unitstyle = PARAM_UNIT_DB;
    r(0)->parameter_modmode = PARAM_MOD_ABSOLUTE;
    show();
    struct Cell { size_t row; const char *col, *text; };
    // The same column can read differently by type: "parameter_invisible" gives a label for the
    // Float, but the plain number 1 for the Blob. The range cells of the Blob and the File are
    // empty, where the text must be written as "" and not left as it was.
    for (auto [row, col, want] : std::initializer_list<Cell>{
             {0, "parameter_type", "Float"},        {1, "parameter_type", "Int (0-255)"},
             {2, "parameter_type", "Enum"},         {3, "parameter_type", "Blob"},
             {4, "parameter_type", "File"},         {0, "parameter_unitstyle", "Loudness (Decibels)"},
             {0, "parameter_modmode", "Absolute"},  {0, "parameter_invisible", "Automated and Stored"},
             {0, "parameter_longname", "gain"},     {0, "parameter_order", "1"},
             {3, "parameter_longname", "state"},    {3, "parameter_invisible", "1"},
             {3, "parameter_range", ""},            {4, "parameter_shortname", ""},
             {4, "parameter_longname", "sample"},   {4, "parameter_range", ""}}) {
        EXPECT_EQ(text(col, r(row)), want) << row << " " << col;
    }
    r(0)->parameter_unitstyle = 42;
    EXPECT_EQ(text("parameter_unitstyle", r(0)), "") << "a value outside the table has no label";
    auto v = value("parameter_unitstyle", r(0));
    // The size is asserted before the first atom is read, since indexing an empty vector is
    // undefined. An unknown unit style still gives one atom, an empty symbol, and not zero atoms.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_STREQ(atom_getsym(&v[0])->s_name, "");
    v = value("parameter_type", r(3));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_STREQ(atom_getsym(&v[0])->s_name, "Blob");
    v = value("parameter_range", r(3));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_STREQ(atom_getsym(&v[0])->s_name, "empty") << "nothing produced in a text column";
    v = value("parameter_steps", r(3));
    ASSERT_EQ(v.size(), 1u);
    // Only the atom's type is checked here. A numeric column has to give a number even for a type
    // without steps, whereas the text column above gives the word "empty".
    EXPECT_EQ(atom_gettype(&v[0]), A_LONG) << "nothing produced in a numeric column: 0";

}

// A Blob whose owner holds any atoms (a "param_tester" box): a dictionary
// value shows its entry count.
TEST_F(ParamWindow, ABlobHoldingADictionaryCountsItsEntries)
{
    // Classes stay registered for the whole run of the program, so the class is set up only if no
    // earlier test has done it.
    if (!class_findbyname(gensym("box"), gensym("param_tester")))
        param_tester_init();
    t_object* holder = newobject_sprintf(top, "@qorclass newobj @text param_tester @patching_rect 10 10 80 22");
    ASSERT_NE(holder, nullptr);
    // The new object is a box that holds the tester. The parameter attribute and the value belong
    // to the object inside, so the tests below work on that and free only the holder.
    t_object* tester = jbox_get_object(holder);
    object_attr_setlong(tester, gensym("parameter_enable"), 1);
    t_param_object* blob = companion_of(tester);
    ASSERT_NE(blob, nullptr);
    // The type and the long name are written into the record before its load function runs, and
    // the queue is drained before the gather, so the hub collects a finished Blob called "store".
    blob->parameter_type = PARAM_TYPE_BLOB;
    blob->parameter_longname = gensym("store");
    param_object_loadfn(blob);
    drainQueue();
    gatherAndSwap();
    show();
    EXPECT_EQ(text("parameter_mval", blob), "empty");
    t_dictionary* d = dictionary_new();
    for (const char* k : {"a", "b", "c"})
        dictionary_appendlong(d, gensym(k), 1);
    t_atom a;
    atom_setobj(&a, d);
    ASSERT_EQ(object_setvalueof(tester, 1, &a), 0);
    // Three keys were added, so the cell shows "3 entries". Before the value was set, the same
    // cell read "empty".
    EXPECT_EQ(text("parameter_mval", blob), "3 entries");
    dictionary_deleteentry(d, gensym("b"));
    dictionary_deleteentry(d, gensym("c"));
    // No new value is sent after the two deletions, so the cell must count the dictionary at the
    // moment it is asked: 3 less 2 leaves 1, with the singular word.
    EXPECT_EQ(text("parameter_mval", blob), "1 entry");
    auto v = value("parameter_mval", blob);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_STREQ(atom_getsym(&v[0])->s_name, "1 entries") << "the value is made from the plural form";
    object_free(holder);
    // The test made the dictionary and frees it last, after the holder, so the tester never holds
    // a value that is already gone.
    object_free(d);
}

TEST_F(ParamWindow, EditabilityGreyTextAndEnabledCells)
{
    fiveTypes();
    // The flag is set before the window opens, so the table's first pass over the rules already
    // sees a read-only Float.
    r(0)->readonly = 1;
    show();
    struct Rule { size_t row; const char* col; long editable; bool grey; long enabled; };
    // In every row here grey is the opposite of editable, while enabled goes its own way. The
    // File's visibility cell is grey and not editable but enabled, and the Blob's value cell is
    // editable but disabled.
    for (auto [row, col, wantEditable, wantGrey, wantEnabled] : std::initializer_list<Rule>{
             {0, "parameter_longname", 1, false, 1},   // a read-only record keeps its names
             {0, "parameter_range", 0, true, 0},
             {0, "parameter_mval", 0, true, 0},
             {1, "parameter_range", 1, false, 1},
             {1, "parameter_modrange", 1, false, 0},     // not Absolute
             {1, "parameter_units", 1, false, 0},        // not Custom
             {3, "parameter_type", 1, false, 1},         // the test records may change type
             {3, "parameter_range", 0, true, 0},
             {3, "parameter_mval", 1, false, 0},         // value cells: Float, Int and Enum
             {3, "parameter_invisible", 1, false, 1},
             {3, "parameter_exponent", 0, true, 0},
             {4, "parameter_invisible", 0, true, 1},
             {4, "parameter_initial", 1, false, 0},      // initial values are off
             {4, "parameter_speedlim", 0, true, 0}}) {
        EXPECT_EQ(editable(col, r(row)), wantEditable) << row << " " << col;
        EXPECT_EQ(grey(col, r(row)), wantGrey) << row << " " << col;
        EXPECT_EQ(enabled(col, r(row)), wantEnabled) << row << " " << col;
    }
    // linked names colour the long name
    object_attr_setlong(r(1), gensym("parameter_linknames"), 1);
    t_jrgba c {};
    jdataview_getcelltextcolor(dv, gensym("parameter_longname"), r(1), &c);
    // The components are checked one by one because grey() wants all three at 0.5. With red at 0.2
    // this is a colour of its own and does not count as grey.
    EXPECT_EQ(c.blue, 0.5);
    EXPECT_EQ(c.red, 0.2);

    // Absolute enables Mod Range; Custom enables Custom Units
    set("parameter_modmode", r(1), {sym("Absolute")});
    // The edit sends the menu's label, and the record must end up with the matching constant.
    EXPECT_EQ(r(1)->parameter_modmode, PARAM_MOD_ABSOLUTE);
    // The same cell was disabled in the table above, so this shows that the edit itself ran the
    // rules again for the row.
    EXPECT_EQ(enabled("parameter_modrange", r(1)), 1);
    set("parameter_unitstyle", r(1), {sym("Custom")});
    EXPECT_EQ(enabled("parameter_units", r(1)), 1);

    // a new visibility disables the value cells until another rule update
    set("parameter_invisible", r(2), {sym("Stored Only")});
    EXPECT_EQ(r(2)->visibility, 1);
    EXPECT_EQ(enabled("parameter_range", r(2)), 0);
    EXPECT_EQ(enabled("parameter_mval", r(2)), 0);
    set("parameter_modmode", r(2), {sym("None")});
    // Nothing here sets the visibility back. The cells return because the edit of the modulation
    // mode runs the rules once more, not because the record stopped being "Stored Only".
    EXPECT_EQ(enabled("parameter_range", r(2)), 1);
    EXPECT_EQ(enabled("parameter_mval", r(2)), 1);
}

TEST_F(ParamWindow, MenusOfferWhatTheRecordAllows)
{
    fiveTypes();
    show();
    // the type enabling as the record reads it (its owner's type entry)
    object_attr_setlong(r(1), gensym("parameter_type_enable"), 1);
    // With 1 the Float, Int and Enum types can be chosen. With 2 the Blob joins them, while the
    // File stays disabled in both cases.
    EXPECT_EQ(menu("parameter_type", r(1)),
              (std::vector<std::string>{"Float", "Int (0-255)", "Enum", "Blob*", "File*"}));
    object_attr_setlong(r(1), gensym("parameter_type_enable"), 2);
    EXPECT_EQ(menu("parameter_type", r(1)),
              (std::vector<std::string>{"Float", "Int (0-255)", "Enum", "Blob", "File*"}));
    object_attr_setlong(r(1), gensym("parameter_type_enable"), 0);
    // With 0 the menu has no items at all, rather than five disabled ones, and the cell cannot be
    // edited either.
    EXPECT_TRUE(menu("parameter_type", r(1)).empty());
    EXPECT_EQ(editable("parameter_type", r(1)), 0);
    EXPECT_EQ(menu("parameter_modmode", r(1)),
              (std::vector<std::string>{"None", "Unipolar*", "Bipolar*", "Additive*", "Absolute"}))
        << "only a Float modulates around its value";
    EXPECT_EQ(menu("parameter_modmode", r(0)),
              (std::vector<std::string>{"None", "Unipolar", "Bipolar", "Additive", "Absolute"}));
    // A Blob cannot be automated, so the first choice is disabled while the other two remain.
    EXPECT_EQ(menu("parameter_invisible", r(3)),
              (std::vector<std::string>{"Automated and Stored*", "Stored Only", "Hidden"}));
    EXPECT_EQ(menu("parameter_unitstyle", r(0)).size(), 11u);
    // The position in this list is the number the tool column takes as an edit: 0 reveals, 1 is
    // the separator, 2 sets the initial value and 3 updates it. "Set to Initial Value" is disabled
    // here because initial values are still off.
    EXPECT_EQ(menu("tool", r(0)),
              (std::vector<std::string>{"Reveal in Patcher", "-*", "Set to Initial Value*", "Update Initial Value"}));
    // The record is changed behind the table's back with the window open, and the next menu
    // already shows it, so the menu is built from the record each time it is asked for.
    r(0)->readonly = 1;
    EXPECT_EQ(menu("tool", r(0)).back(), "Update Initial Value*");
}

TEST_F(ParamWindow, EditsReachTheRecordsAndTheirOwners)
{
    fiveTypes();
    show();
    set("parameter_mval", r(0), {num(0.25)});
    // The edit passes through the data view and the record to the box that owns the parameter. The
    // box's own value is read here so that the full path is checked, and the cell text below
    // checks the way back.
    EXPECT_DOUBLE_EQ(boxes[0]->value, 0.25) << "the value reaches the owner";
    EXPECT_EQ(text("parameter_mval", r(0)), "0.25");
    set("parameter_longname", r(1), {sym("depth")});
    EXPECT_STREQ(r(1)->parameter_longname->s_name, "depth");
    set("parameter_exponent", r(0), {num(2.5)});
    EXPECT_DOUBLE_EQ(r(0)->parameter_exponent, 2.5);
    set("parameter_steps", r(0), {});
    EXPECT_EQ(r(0)->parameter_steps, 0) << "no atoms: 0";
    set("parameter_unitstyle", r(0), {sym("no such style")});
    EXPECT_EQ(r(0)->parameter_unitstyle, PARAM_UNIT_NATIVE) << "an unknown label: Native";
    set("parameter_type", r(1), {sym("Enum")});
    EXPECT_EQ(r(1)->parameter_type, PARAM_TYPE_ENUM);
    set("parameter_units", r(0), {sym("dB")});
    EXPECT_STREQ(r(0)->parameter_units->s_name, "dB");

    // the tool column: update the initial value (turning it on first), then set it back
    set("parameter_mval", r(0), {num(0.5)});
    set("tool", r(0), {num(3)});
    // The first choice of item 3 finds initial values off. It switches them on, and that step
    // stores the current value, here 0.5.
    EXPECT_EQ(r(0)->parameter_initial_enable, 1) << "turned on rather than copied";
    ASSERT_NE(r(0)->initial_value, nullptr) << "turning it on takes the current value";
    set("parameter_mval", r(0), {num(0.75)});
    set("tool", r(0), {num(3)});
    long n = 0;
    t_atom* atoms = nullptr;
    // The pointer leads into the record's own array, so the atoms are only read here and not
    // freed.
    atomarray_getatoms(r(0)->initial_value, &n, &atoms);
    ASSERT_EQ(n, 1);
    // The second choice of item 3 finds initial values already on and replaces the stored 0.5 with
    // the current 0.75.
    EXPECT_DOUBLE_EQ(atom_getfloat(atoms), 0.75);
    set("parameter_mval", r(0), {num(0.1)});
    set("tool", r(0), {num(2)});
    // The value was 0.1 just before. Item 2 brings back the stored 0.75 and sends it to the owner
    // like any other edit.
    EXPECT_DOUBLE_EQ(boxes[0]->value, 0.75) << "Set to Initial Value";
    set("tool", r(0), {num(1)});   // the separator does nothing
    EXPECT_DOUBLE_EQ(boxes[0]->value, 0.75);
}

// The Scripting Name column is the owner's box's scripting name: an edit
// renames the box, and with linked names the long name follows, unique in the
// patcher and under its new name in the naming table.
TEST_F(ParamWindow, ScriptingNameEditsGoThroughTheOwner)
{
    fiveTypes();
    show();
    set("parameter_scriptname", r(1), {sym("osc")});
    // Comparing the pointers is enough, because gensym() returns the same symbol for the same
    // text.
    EXPECT_EQ(jbox_get_varname(&boxes[1]->b.b_ob), gensym("osc"));
    EXPECT_EQ(text("parameter_scriptname", r(1)), "osc");
    EXPECT_STREQ(r(1)->parameter_longname->s_name, "steps") << "not linked: the long name stays";
    set("parameter_linknames", r(1), {num(1)});
    set("parameter_scriptname", r(1), {sym("gain")});
    drainQueue();
    EXPECT_EQ(jbox_get_varname(&boxes[1]->b.b_ob), gensym("gain"));
    // The box itself is now called plain "gain". Only the long name gets a suffix, because long
    // names must differ within the patcher and the Float already has "gain".
    EXPECT_STREQ(r(1)->parameter_longname->s_name, "gain[1]") << "unique beside the Float's own gain";
    EXPECT_STREQ(r(0)->parameter_longname->s_name, "gain");
    t_object* held = nullptr;
    // The lookup returns 0 when it finds a key, so a result other than 0 means that the old name
    // is gone. The new name must then lead to the very same record, not to a second one.
    EXPECT_NE(hashtab_lookup(table(), gensym("steps"), &held), 0);
    ASSERT_EQ(hashtab_lookup(table(), gensym("gain[1]"), &held), 0);
    EXPECT_EQ(held, reinterpret_cast<t_object*>(r(1)));
}

TEST_F(ParamWindow, OrderSortTurnsRoundAndTiesSortByName)
{
    // Two parameters share order 2 and are made with "b" before "a", so a sort that merely kept
    // ties in creation order would fail. Ascending gives c (1), then a and b (both 2).
    param({"b", PARAM_TYPE_FLOAT, 2, 0, false});
    param({"a", PARAM_TYPE_FLOAT, 2, 0, false});
    param({"c", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    show();
    jdataview_sort(dv, gensym("parameter_order"), 1);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"c", "a", "b"}));
    jdataview_sort(dv, gensym("parameter_order"), 0);
    // Descending is the exact reverse, ties included: b comes before a. Sorting by order alone and
    // keeping the names ascending would give a, b, c.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"b", "a", "c"}));
    jdataview_sort(dv, gensym("parameter_order"), 1);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(ParamWindow, RowsFollowTheHubsNotices)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    show();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"a"}));
    PvalBox* b = param({"b", PARAM_TYPE_INT, 2, 0, false});
    // There is no gather between making the box and this check, so the row comes from the hub's
    // notice and not from a rebuilt list.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"a", "b"})) << "a new parameter adds its row";
    // The record is fetched while its box is alive, since it could not be found through the box
    // afterwards.
    t_param_object* gone = rec(b);
    object_free(b);
    // The record outlives its box and is only marked as a left-over. It may be read up to the next
    // gather, which prunes it, so "gone" must not be used after that call.
    EXPECT_EQ(gone->parameter_bogus, 2);
    EXPECT_EQ(enabled("parameter_mval", gone), 0) << "a left-over's row is disabled";
    gatherAndSwap();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"a"})) << "pruned: its row goes";
    (void)a;
}

TEST_F(ParamWindow, RowsAreDrawnWithTheToolCircleAndGreyCells)
{
    fiveTypes();
    show();
    {
        // The block ends the life of this display before the tool cell is painted by hand further
        // down.
        dvtest::Shown shown(dv, 1050, 200, box);
        juce::Image img = shown.render();
        int greyInk = 0;
        // The search starts right of the tool column, at x = 21, so that nothing drawn in the tool
        // cells is taken for grey text.
        for (int y = 0; y < img.getHeight(); ++y)
            for (int px = 21; px < img.getWidth(); ++px) {
                const juce::Colour c = img.getPixelAt(px, y);
                // Three equal channels between 101 and 159 bracket the 0.5 grey, which is about
                // 128, and leave some room for softened edges.
                if (c.getRed() > 100 && c.getRed() < 160 && c.getRed() == c.getGreen() && c.getGreen() == c.getBlue())
                    ++greyInk;
            }
        EXPECT_GT(greyInk, 0) << "grey text in cells that cannot be edited";
    }
    // the tool cell, painted in the window's own view: a teal circle for a
    // live record, grey for a left-over, with a white letter
    t_object* view = static_cast<t_object*>(object_method(window, gensym("getpatcherview")));
    ASSERT_NE(view, nullptr);
    // The paint method is looked up by name on the box, so the test calls exactly what the column
    // would call.
    auto paint = fn_cast<paint_fn>(object_getmethod(box, gensym("tool_paint")));
    ASSERT_NE(paint, nullptr);
    auto draw = [&](t_param_object* row) {
        // The last argument clears the image to transparent, so a pixel with alpha 0 has not been
        // painted at all.
        juce::Image img(juce::Image::ARGB, 21, 18, true);
        juce::Graphics g(img);
        t_jgraphics* ctx = jgraphics_create_internal(g, juce::AffineTransform(), 21, 18);
        patcherview_set_jgraphics(view, ctx);
        callPaint(paint, box, view, row);
        // The view draws into whatever context it was given last, so it has to let go of this one
        // before the context is destroyed.
        patcherview_set_jgraphics(view, nullptr);
        jgraphics_destroy(ctx);
        return img;
    };
    auto count = [](const juce::Image& img, int r, int g, int b) {
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int px = 0; px < img.getWidth(); ++px) {
                const juce::Colour c = img.getPixelAt(px, y);
                // Each channel may be off by up to 9, and pixels that are not nearly opaque are
                // skipped, so the soft rim of the circle is not counted.
                if (c.getAlpha() > 200 && std::abs(c.getRed() - r) < 10 && std::abs(c.getGreen() - g) < 10 &&
                    std::abs(c.getBlue() - b) < 10)
                    ++n;
            }
        return n;
    };
    const juce::Image live = draw(r(0));
    // A circle 13 across covers about 133 pixels (3.14 times 6.5 squared). Asking for more than 60
    // leaves room for the letter and the soft rim.
    EXPECT_GT(count(live, 61, 164, 181), 60) << "a filled circle of side 13";
    EXPECT_GT(count(live, 255, 255, 255), 0) << "the letter";
    EXPECT_EQ(live.getPixelAt(20, 17).getAlpha(), 0) << "nothing outside the circle";
    r(1)->parameter_bogus = 1;
    const juce::Image leftover = draw(r(1));
    // The mark is put back at once, so the hub sees an ordinary live record when the fixture takes
    // everything down.
    r(1)->parameter_bogus = 0;
    EXPECT_EQ(count(leftover, 61, 164, 181), 0);
    EXPECT_GT(count(leftover, 128, 128, 128), 60);
}

// A parameter changed on another thread (a host's automation): the table is
// told later, on the main thread, and then shows the new value.
TEST_F(ParamWindow, AChangeOnAnotherThreadReachesTheTableOnTheMainThread)
{
    fiveTypes();
    show();
    t_param_object* gain = r(0);
    std::thread host([gain] { object_attr_setfloat(gain, gensym("parameter_exponent"), 3.0); });
    // Joining first means that the main thread reads the record only after the write has finished,
    // so the checks below do not race with it.
    host.join();
    // The record holds the new number before the queue has run. Only the table's refresh waits for
    // the main thread.
    EXPECT_DOUBLE_EQ(gain->parameter_exponent, 3.0);
    drainQueue();   // the box's refresh runs here
    EXPECT_EQ(text("parameter_exponent", gain), "3.");
    EXPECT_EQ(enabled("parameter_range", gain), 1);
}

TEST_F(ParamWindow, WithoutTheOpenerTheHubSaysTheWindowIsMissing)
{
    param({"a", PARAM_TYPE_FLOAT, 1, 0, false});
    // The hook is set without naming a hub, so no hub can open a window until the class set-up
    // below installs the opener again.
    param_hub_set_window_hook(nullptr);
    object_method(hub(), gensym("show_window"));
    EXPECT_EQ(hub()->window, nullptr);
    param_hub_window_initclass();   // puts the opener back
    EXPECT_NE(show(), nullptr);
}

}  // namespace

namespace {

// The sink's callbacks are plain function pointers, so their lambdas cannot capture a local list.
// This shared one is where they write.
std::vector<std::string>& paramClues()
{
    static std::vector<std::string> seen;
    return seen;
}

// The shipped clues file, found from this source file (its name may be given
// relative to the build folder, where this program's folder lies).
std::string shippedClues()
{
    // Two steps up from the program file: first its folder, then the build folder that a relative
    // source path starts from.
    const juce::File build =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    const juce::File self = juce::File::isAbsolutePath(__FILE__) ? juce::File(__FILE__) : build.getChildFile(__FILE__);
    // Five steps lead from this source file to the root of the tree: console, jpatcherlib, unit,
    // tests, root. Moving the file to another depth would break the path.
    return self.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory()
        .getChildFile("resources/Yutbek/interfaces/qorclues.json").getFullPathName().toStdString();
}

TEST_F(ParamWindow, EveryColumnAndCellHasAClueInTheShippedCluesFile)
{
    fiveTypes();
    ASSERT_NE(show(), nullptr);
    t_jdataview_cluesink sink{
        [](const char* h, const char* t) { paramClues().push_back(std::string("lookup ") + h + " " + t); },
        [](long user, const char* h, const char* t) {
            paramClues().push_back("text " + std::to_string(user) + " " + h + " " + t);
        },
        [] {}};
    // The sink is a local variable and the data view keeps its address, so it must be taken out
    // again before the test returns. An ASSERT between the two calls could return early and leave
    // the address of a dead variable behind.
    jdataview_setcluesink(&sink);
    std::vector<std::string> columns, expected;
    // The names come from the live table, so a column added later is checked here without touching
    // this loop.
    for (long i = 0; i < jdataview_getnumcolumns(dv); ++i)
        columns.push_back(jcolumn_getname(jdataview_getnthcolumn(dv, i))->s_name);
    // The list is shared and may hold clues from before, so it is emptied right before the part
    // that counts.
    paramClues().clear();
    for (const std::string& c : columns) {
        jdataview_cellenter(dv, gensym(c.c_str()), r(2));
        jdataview_columnheadermouse(dv, jdataview_getnamedcolumn(dv, gensym(c.c_str())), 0);
        expected.push_back("lookup paramswindow " + c);   // the cell's clue
        expected.push_back("lookup paramswindow " + c);   // the header's
    }
    jdataview_setcluesink(nullptr);
    // The whole list is compared, in order, so a missing lookup, a repeated one or a clue sent as
    // direct text would all fail.
    EXPECT_EQ(paramClues(), expected);

    // Each column, also the newer host's mapping index, has a headline and a
    // text in the clues file the clue window reads at start-up.
    ASSERT_GT(jclue_readclues(shippedClues().c_str()), 0) << shippedClues();
    // This column is not in the table here, so it is added by hand: 21 columns and this one make
    // 22.
    columns.push_back("parameter_mapping_index");
    ASSERT_EQ(columns.size(), 22u);
    for (const std::string& c : columns) {
        const char* head = nullptr;
        const char* text = nullptr;
        jclue_getmessage("paramswindow", c.c_str(), &head, &text);
        // A pointer left null and an empty string both count as a missing clue.
        EXPECT_TRUE(head && *head && text && *text) << c;
    }
}

}  // namespace
