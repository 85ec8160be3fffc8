// The "fcb" box: its grid of numbers as a data view client, the messages that
// set, read and grow it, single-cell selection, typing into its cells, and
// its table drawn into an image.
#include <gtest/gtest.h>

#include "patcher_test_support.h"
#include "console_capture.h"
#include "core/sched/sched_internal.h"
#include "../dataview/dataview_test_view.h"
#include "jpatcherlib/dataview/LabelCustomComponent.h"
#include "jpatcherlib/testboxes/jdatatest.h"

using namespace ptest;
using dvtest::Shown;

namespace {

// Each test drives one fcb box from two sides: messages sent to the box, and calls on its data
// view. Results are mostly read back through the data view, so a value set by message is checked
// from the table's side. The data view names a column by the symbol "c N" and a row by a
// pointer-sized value that is the grid row plus one; cell and colour take plain grid numbers from
// 0 and convert them.
class Fcb : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // Creates JUCE's message manager if there is none yet and makes this its thread; the table
        // components need one.
        juce::MessageManager::getInstance();
        jdatatest_initclass();
        patcher = newPatcher();
        box = newBox(patcher, "fcb", {0, 0, 200, 200});
        // A fatal failure in SetUp keeps the test body from running with a null box, while
        // TearDown still runs.
        ASSERT_NE(box, nullptr);
        dv = fcb_getdataview(&box->b_ob);
        ASSERT_NE(dv, nullptr);
    }
    void TearDown() override { object_free(patcher); }

    std::string cell(long row, long column)
    {
        char name[16], text[64] = "";
        snprintf(name, sizeof name, "c %ld", column);
        // Grid row 0 goes out as row value 1, so no row is ever passed as a null pointer. cell(3,
        // 4) asks for column "c 4" and row value 4.
        jdataview_getcelltext(dv, gensym(name), reinterpret_cast<void*>(row + 1), text, sizeof text);
        return text;
    }

    t_jrgba colour(long row, long column)
    {
        char name[16];
        snprintf(name, sizeof name, "c %ld", column);
        // Starts fully transparent, so a call that leaves the colour untouched fails the alpha
        // check.
        t_jrgba c {0, 0, 0, 0};
        // The two row arguments count differently: for grid row 1 the row value is 2, while row &
        // 1, taken from the grid row, is 1.
        jdataview_getcellcolor(dv, gensym(name), reinterpret_cast<void*>(row + 1), row & 1, &c);
        return c;
    }

    void send(const char* selector, std::initializer_list<double> numbers, bool asLongs = true)
    {
        std::vector<t_atom> av;
        for (double n : numbers) {
            t_atom a;
            // A number that survives the cut to long is whole and goes as a long; 1.5 becomes 1,
            // differs, and stays a float. With asLongs false even 7 goes as a float.
            if (asLongs && n == static_cast<long>(n))
                atom_setlong(&a, static_cast<long>(n));
            else
                atom_setfloat(&a, n);
            av.push_back(a);
        }
        // The atoms live in this local vector, so they last only as long as the call.
        object_method_typed(box, gensym(selector), static_cast<long>(av.size()), av.data(), nullptr);
    }

    t_jpatcher* patcher = nullptr;
    t_jbox* box = nullptr;
    t_object* dv = nullptr;
};

TEST_F(Fcb, TenByTenGridOfNumbers)
{
    EXPECT_EQ(jdataview_getnumcolumns(dv), 10);
    EXPECT_STREQ(jcolumn_getname(jdataview_getnthcolumn(dv, 3))->s_name, "c 3");
    EXPECT_EQ(jdataview_section_getnumrows(dv, jdataview_getnthsection(dv, 0)), 10);
    // The starting values checked here fit 20 + row * column: 3 * 4 gives 32, 9 * 9 gives 101, and
    // row 0 or column 0 gives 20.
    EXPECT_EQ(cell(0, 0), "20.00");
    EXPECT_EQ(cell(3, 4), "32.00");
    EXPECT_EQ(cell(9, 9), "101.00");
    send("setcell", {3, 4, 1.5}, true);
    EXPECT_EQ(cell(3, 4), "1.50");
    send("setcell", {3, 4, 7});
    EXPECT_EQ(cell(3, 4), "7.00") << "a long is a number too";
    qortest::ConsoleCapture capture;
    // Row 10 is one past the last. The check of cell (9, 0) below shows that the number is refused
    // and not clamped to the last row.
    send("setcell", {10, 0, 1});
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "setcell: no cell at row 10, column 0"));
    EXPECT_EQ(cell(9, 0), "20.00");
}

TEST_F(Fcb, ColoursFollowRowsColumnsAndTheSelectedCell)
{
    // Green depends on the row alone, 1.0 or 0.8; red is a further 0.1 lower in the odd column.
    struct Case { long row, column; double red, green; };
    // Row values count from 1: grid row 0 is an odd row value.
    for (const Case& k : {Case{0, 0, 1.0, 1.0}, Case{0, 1, 0.9, 1.0}, Case{1, 0, 0.8, 0.8}, Case{1, 1, 0.7, 0.8}}) {
        t_jrgba c = colour(k.row, k.column);
        EXPECT_DOUBLE_EQ(c.red, k.red) << k.row << " " << k.column;
        EXPECT_DOUBLE_EQ(c.green, k.green) << k.row << " " << k.column;
        EXPECT_DOUBLE_EQ(c.alpha, 1.0);
    }
    send("list", {2, 5});
    EXPECT_DOUBLE_EQ(colour(2, 5).red, 0.67);
    // Reports a selection straight to the data view, without a click. Row value 1 is grid row 0,
    // so cell (2, 5) loses the selection and returns to 0.9, the red of an even grid row in an odd
    // column.
    jdataview_selected(dv, gensym("c 1"), reinterpret_cast<void*>(1));
    EXPECT_DOUBLE_EQ(colour(0, 1).red, 0.67) << "the clicked cell is selected";
    EXPECT_DOUBLE_EQ(colour(2, 5).red, 0.9) << "and only that one";
}

// Lists the box sends, as atoms.
struct Catcher {
    // Must stay the first member: a Catcher is allocated and passed around as a plain object,
    // whose header lies at the start.
    t_object ob;
    // Borrowed from the test, which must keep the vector alive for as long as the outlet can still
    // send here.
    std::vector<t_atom>* got;
};

void catcher_list(Catcher* x, t_symbol*, long argc, t_atom* argv)
{
    // Replaces what was there, so only the latest list is kept.
    x->got->assign(argv, argv + argc);
}

TEST_F(Fcb, ListOfRowAndColumnSendsTheCellAndSelectsIt)
{
    static t_class* c = nullptr;
    // The class is registered once per process, so running the test again reuses it.
    if (!c) {
        c = class_new("fcbtest_catcher", nullptr, nullptr, sizeof(Catcher), nullptr, 0);
        class_addmethod(c, as_method(catcher_list), "list", A_GIMME, 0);
        class_register(gensym("nobox"), c);
    }
    auto* catcher = static_cast<Catcher*>(object_alloc(c));
    std::vector<t_atom> got;
    catcher->got = &got;
    auto* out = static_cast<t_outlet*>(jbox_getoutlet(box, 0));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outlet_add(out, catcher), 0);
    struct Case { long row, column; double value; };
    for (const Case& k : {Case{1, 2, 0}, Case{0, 0, 0}, Case{9, 9, 0}, Case{4, 7, 2.5}}) {
        // A value of 0 means the cell keeps its starting number; only the last case stores one
        // first.
        if (k.value != 0)
            send("setcell", {double(k.row), double(k.column), k.value}, false);
        // Without this, the previous case's list could pass for an answer to this one.
        got.clear();
        send("list", {double(k.row), double(k.column)});
        ASSERT_EQ(got.size(), 3u) << k.row << " " << k.column;
        EXPECT_EQ(atom_getlong(&got[0]), k.row);
        EXPECT_EQ(atom_getlong(&got[1]), k.column);
        char text[32];
        // Formats the float as the table does, so it can be compared with the cell's text: 101
        // becomes "101.00" for cell (9, 9).
        std::snprintf(text, sizeof text, "%.2f", atom_getfloat(&got[2]));
        EXPECT_EQ(text, cell(k.row, k.column)) << "the cell's value, row " << k.row << " column " << k.column;
        EXPECT_DOUBLE_EQ(colour(k.row, k.column).red, 0.67) << "and it is the selected cell";
    }
    // the same list arriving through the box's inlet from a cord
    t_jbox* src = newBox(patcher, "ptest_ui", {0, 300, 40, 20, 1, 1});
    ASSERT_TRUE(connect(patcher, src, 0, box, 0));
    got.clear();
    t_atom rc[2];
    atom_setlong(rc, 1);
    atom_setlong(rc + 1, 2);
    outlet_list(jbox_getoutlet(src, 0), nullptr, 2, rc);
    ASSERT_EQ(got.size(), 3u) << "through the inlet";
    EXPECT_EQ(atom_getlong(&got[0]), 1);
    EXPECT_EQ(atom_getlong(&got[1]), 2);
    got.clear();
    qortest::ConsoleCapture capture;
    send("list", {10, 2});
    EXPECT_TRUE(got.empty());
    // The outlet must let go of the catcher before it is freed, or it would keep a pointer to a
    // dead object.
    outlet_rm(out, catcher);
    object_free(catcher);
}

TEST_F(Fcb, GrowsKeepingValuesAndTakesOnlyFloatsAsValues)
{
    // Marks the old corner cell, which starts at 101.00, so that a grid refilled while growing
    // would be noticed.
    send("setcell", {9, 9, 0.25}, false);
    object_method(box, gensym("addrow"));
    object_method(box, gensym("addcolumn"));
    EXPECT_EQ(jdataview_getnumcolumns(dv), 11);
    t_jcolumn* added = jdataview_getnamedcolumn(dv, gensym("c 10"));
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(jcolumn_getsortable(added));
    EXPECT_EQ(cell(9, 9), "0.25");
    // New cells start at zero and do not follow the starting pattern, which would give 120 here.
    EXPECT_EQ(cell(10, 10), "0.00");
    EXPECT_EQ(cell(10, 3), "0.00");
    t_atom a;
    atom_setlong(&a, 5);
    // The data view's own call ignores a long, although the "setcell" message accepts one for the
    // same kind of cell.
    jdataview_setcellvalue(dv, gensym("c 2"), reinterpret_cast<void*>(1), 1, &a);
    EXPECT_EQ(cell(0, 2), "20.00") << "a long is not stored";
    atom_setfloat(&a, 5.5);
    jdataview_setcellvalue(dv, gensym("c 2"), reinterpret_cast<void*>(1), 1, &a);
    EXPECT_EQ(cell(0, 2), "5.50");
}

TEST_F(Fcb, TypingIntoACellStoresFloatsOnly)
{
    Shown s(dv, 400, 240, &box->b_ob);
    s.render();
    const int id = static_cast<int>(jdataview_colname2id(dv, gensym("c 1")));
    // The fcb table has no section header row, so display row 2 is grid row 2.
    auto* label = dynamic_cast<LabelCustomComponent*>(s.view()->getTable().getCellComponent(id, 2));
    ASSERT_NE(label, nullptr) << "fcb cells are text cells";
    auto type = [&](const char* text) {
        // Return ends the edit, so each typed text opens an editor of its own.
        label->edit();
        juce::TextEditor* ed = label->getLabel().getCurrentTextEditor();
        ASSERT_NE(ed, nullptr);
        // With everything selected, the first key replaces the old text and does not add to it.
        ed->selectAll();
        for (const char* p = text; *p; ++p)
            ed->keyPressed(juce::KeyPress(*p, 0, static_cast<juce::juce_wchar>(*p)));
        ed->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    };
    type("2.5");
    EXPECT_EQ(cell(2, 1), "2.50");
    type("7");
    EXPECT_EQ(cell(2, 1), "2.50") << "an integer typed in is not stored";
    // The message carries the address of s.pv, so it has to be sent while s still exists.
    object_method(box, gensym("freepatcherview"), &s.pv->ob);
    sched_dequeue();
}

TEST_F(Fcb, ShownWithItsCellColoursAndScrollCall)
{
    Shown s(dv, 400, 240, &box->b_ob);
    juce::Image img = s.render();
    auto& header = s.view()->getTable().getHeader();
    ASSERT_EQ(header.getNumColumns(true), 10);
    const int top = header.getHeight();
    // Grid row 1 (an even row value) in column 0: grey 0.8; in column 1: red 0.7.
    const int y = top + 18 + 9;
    // y is the middle of the second 18-pixel row below the header. Sampling 2 pixels inside the
    // column's left edge aims at the cell's background and not its digits.
    const juce::Colour c0 = img.getPixelAt(header.getColumnPosition(0).getX() + 2, y);
    const juce::Colour c1 = img.getPixelAt(header.getColumnPosition(1).getX() + 2, y);
    // The tolerance covers rounding to 8-bit colour, where one step is about 0.004.
    EXPECT_NEAR(c0.getFloatRed(), 0.8, 0.01);
    EXPECT_NEAR(c1.getFloatRed(), 0.7, 0.01);
    EXPECT_NEAR(c1.getFloatGreen(), 0.8, 0.01);
    qortest::ConsoleCapture capture;
    send("setscroll", {0, 1});
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "scroller call succeeded"));
    EXPECT_FALSE(s.view()->getViewport()->isVerticalScrollBarShown());
    object_method(box, gensym("freepatcherview"), &s.pv->ob);
    sched_dequeue();
}

} // namespace
