// The data view's table components, made through jdataview_patchervis for
// stand-in patcher views and rendered into images with no display: notices,
// per-view selection, sections, sorting from the header, cell editors, the
// rows and headers where they are drawn, and disabled cells and rows staying
// disabled (and only they) when their rows are made again after a scroll.
#include <gtest/gtest.h>

#include <memory>

#include "core/sched/sched_internal.h"
#include "dataview_test_client.h"
#include "dataview_test_view.h"
#include "jpatcherlib/dataview/CustomCellComponents.h"
#include "jpatcherlib/dataview/DataViewComponent.h"

using namespace dvtest;

namespace {

// Creates the message manager once, before any test makes a component.
class DataViewView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }
};

// Collects the row numbers selected in one view. The array from the data view ends with a null
// pointer and is freed here; a null array gives an empty vector.
std::vector<long> selection(t_object* dv, t_object* pv)
{
    std::vector<long> out;
    if (void** rows = jdataview_getselectedrowsforview(dv, pv)) {
        for (void** r = rows; *r; ++r)
            out.push_back(rowNumber(*r));
        sysmem_freeptr(rows);
    }
    return out;
}

// Dark pixels (text) in a rectangle of the image.
int inkIn(const juce::Image& img, juce::Rectangle<int> r)
{
    // Counts pixels darker than half brightness; the right and bottom edges are exclusive. The
    // rectangle must lie inside the image, since pixels beyond it read as transparent black and
    // would count as ink.
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (img.getPixelAt(x, y).getBrightness() < 0.5f)
                ++n;
    return n;
}

void savePng(const juce::Image& img, const char* name)
{
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    // JUCE's file stream appends to a file that exists, so an image from an earlier run has to be
    // removed first.
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
}

TEST_F(DataViewView, TwoViewsShareRowsButEachHasItsOwnSelection)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    jdataview_setcanselectmultiple(v.dv, 1);
    v.addTextRows("name", {"a", "b", "c"});
    Shown one(v.dv), two(v.dv);
    EXPECT_EQ(one.view()->getNumDisplayRows(), 3);
    EXPECT_EQ(two.view()->getNumDisplayRows(), 3);
    // Although one view is named, the cell is selected in both. Clearing the second view below
    // then shows that the selections are separate.
    jdataview_selectcellinview(v.dv, &one.pv->ob, gensym("name"), row(2));
    EXPECT_EQ(selection(v.dv, &one.pv->ob), (std::vector<long>{2}));
    EXPECT_EQ(selection(v.dv, &two.pv->ob), (std::vector<long>{2})) << "selectcell reaches every view";
    jdataview_selectnoneforview(v.dv, &two.pv->ob);
    EXPECT_EQ(selection(v.dv, &one.pv->ob), (std::vector<long>{2}));
    EXPECT_EQ(jdataview_selectedrowcountforview(v.dv, &two.pv->ob), 0);
    jdataview_addrow(v.dv, row(4));
    EXPECT_EQ(two.view()->getNumDisplayRows(), 4);
    EXPECT_EQ(selection(v.dv, &one.pv->ob), (std::vector<long>{2})) << "the selection follows its rows";
    // Deletes row 2 from the shared data view, so it disappears from both views and the first
    // view's selection becomes empty.
    jdataview_deleteselectedrowsforview(v.dv, &one.pv->ob);
    EXPECT_EQ(v.order(), (std::vector<long>{1, 3, 4}));
    EXPECT_EQ(jdataview_selectedrowcountforview(v.dv, &one.pv->ob), 0);
}

// Select all picks every shown row of a sectioned table: data rows and
// visible headers, none of a closed section's rows, nothing of an empty
// section with a hidden header; with or without multiple selection.
TEST_F(DataViewView, SelectAllPicksEveryShownRowOfEverySection)
{
    // Both settings must give the same result: selecting all is not limited to one row when
    // multiple selection is off.
    for (long multiple : {1L, 0L}) {
        DataView v;
        jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
        jdataview_setcanselectmultiple(v.dv, multiple);
        v.addTextRows("name", {"a", "b"});                                  // default section, header hidden: 2
        // The last two arguments are whether the section starts open and whether its header shows:
        // 1, 1 here; 0, 1 for the closed section; 1, 0 for the empty one.
        t_jsection* open = jdataview_newsection(v.dv, const_cast<char*>("open"), nullptr, nullptr, 1, 1);
        for (long r = 10; r < 13; ++r)
            jdataview_addrowtosection(v.dv, open, row(r));                   // header and 3 rows: 4
        t_jsection* closed = jdataview_newsection(v.dv, const_cast<char*>("closed"), nullptr, nullptr, 0, 1);
        jdataview_addrowtosection(v.dv, closed, row(20));                    // its header only: 1
        jdataview_newsection(v.dv, const_cast<char*>("empty"), nullptr, nullptr, 1, 0);   // nothing
        Shown one(v.dv);
        // 2 rows of the default section, 4 for the open one, 1 header for the closed one and 0 for
        // the empty one make 7. The selected count includes headers.
        EXPECT_EQ(one.view()->getNumDisplayRows(), 7) << multiple;
        jdataview_selectallforview(v.dv, &one.pv->ob);
        EXPECT_EQ(jdataview_selectedrowcountforview(v.dv, &one.pv->ob), 7) << "multiple " << multiple;
        jdataview_selectnoneforview(v.dv, &one.pv->ob);
        EXPECT_EQ(jdataview_selectedrowcountforview(v.dv, &one.pv->ob), 0) << multiple;
        jdataview_selectall(v.dv);
        EXPECT_EQ(jdataview_selectedrowcountforview(v.dv, &one.pv->ob), 7) << "through every view, " << multiple;
    }
}

TEST_F(DataViewView, ClosingOneViewLeavesTheOtherWorking)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    auto one = std::make_unique<Shown>(v.dv);
    Shown two(v.dv);
    // Destroys the first view before the queue has run, so its deferred first pass may still be
    // waiting. The dequeue at the end has to cope with that.
    one.reset();
    v.addTextRows("name", {"a"});
    EXPECT_EQ(two.view()->getNumDisplayRows(), 1);
    EXPECT_EQ(two.count("numrowschanged"), 1);
    sched_dequeue();                              // the deferred first pass of a view already gone
}

TEST_F(DataViewView, AViewOutlivingItsDataViewDrawsNothing)
{
    // Declared outside the inner block so that the component is destroyed after the data view, the
    // reverse of the usual order.
    std::unique_ptr<juce::Component> kept;
    {
        DataView v;
        jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
        v.addTextRows("name", {"a", "b"});
        // A view made for a patcher view that is not told to hide it before the data view goes.
        jdataview_patchervis(v.dv, nullptr, nullptr);
        // Takes the component out of the data view's own list of views and makes this test
        // responsible for deleting it.
        kept.reset(jdv(v.dv)->views->front());
        kept->setBounds(0, 0, 100, 100);
    }   // the data view is freed here; the component lives on
    auto* view = static_cast<DataViewComponent*>(kept.get());
    // With the data view gone, the component must report no rows, and painting it must not reach
    // for the freed data.
    EXPECT_EQ(view->getNumDisplayRows(), 0);
    juce::Image img(juce::Image::ARGB, 100, 100, true);
    juce::Graphics g(img);
    view->paintEntireComponent(g, false);
    kept.reset();
}

TEST_F(DataViewView, ManyFullRedrawsGiveOneNoticeAndRowRedrawsGiveTheirRow)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    v.addTextRows("name", {"a", "b"});
    Shown one(v.dv), two(v.dv);
    // Runs whatever the creation of the views left in the queue, so that the counts below belong
    // to the redraw calls alone.
    sched_dequeue();
    one.notices.clear();
    for (int i = 0; i < 5; ++i)
        jdataview_redrawrow(v.dv, nullptr);
    jdataview_redrawcell(v.dv, gensym(""), row(1));
    sched_dequeue();
    // The five full redraws and the cell redraw wait in the queue and merge into one notice per
    // view. A redraw that names a row, as below, arrives as "rowchanged" instead.
    EXPECT_EQ(one.count("cellschanged"), 1);
    EXPECT_EQ(two.count("cellschanged"), 1);
    jdataview_redrawrow(v.dv, row(2));
    sched_dequeue();
    EXPECT_EQ(one.count("rowchanged"), 1);
    EXPECT_EQ(two.count("rowchanged"), 1);
}

TEST_F(DataViewView, ColumnSettersNotifyOnlyOnChange)
{
    DataView v;
    t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    Shown one(v.dv);
    // These calls repeat the width and visibility the new column already has, so they must pass
    // without a notice.
    jcolumn_setwidth(c, 50);
    jcolumn_setvisible(c, 1);
    EXPECT_TRUE(one.notices.empty());
    jcolumn_setwidth(c, 80);
    jcolumn_setvisible(c, 0);
    jcolumn_setvisible(c, 0);
    EXPECT_EQ(one.notices, (std::vector<std::string>{"columnwidthchanged", "visibilitychanged"}));
    EXPECT_EQ(one.view()->getTable().getHeader().getColumnWidth(static_cast<int>(jcolumn_getid(c))), 80);
    t_dictionary* d = nullptr;
    jdataview_savecolumnwidths(v.dv, &d);
    // Starting from -1 tells a saved width of 0 apart from a key that was never written.
    t_atom_long w = -1;
    dictionary_getlong(d, gensym("name"), &w);
    EXPECT_EQ(w, 0) << "a hidden column saves width 0";
    object_free(d);
}

TEST_F(DataViewView, SectionsShowHeadersAndCloseTheirRows)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    t_jsection* one = jdataview_newsection(v.dv, const_cast<char*>("one"), nullptr, nullptr, 1, 1);
    t_jsection* two = jdataview_newsection(v.dv, const_cast<char*>("two"), nullptr, nullptr, 1, 1);
    jdataview_addrowtosection(v.dv, one, row(1));
    jdataview_addrowtosection(v.dv, one, row(2));
    jdataview_addrowtosection(v.dv, two, row(3));
    Shown s(v.dv);
    // Two headers and three rows. Display rows run: header "one" 0, its rows 1 and 2, header "two"
    // 3, its row 4.
    EXPECT_EQ(s.view()->getNumDisplayRows(), 5);
    EXPECT_EQ(s.view()->displayRowOf(two, 0), 4);
    jdataview_section_setopen(v.dv, one, 0);
    jdataview_section_setopen(v.dv, one, 0);
    EXPECT_EQ(s.count("numrowschanged"), 1) << "no notice when the state stays";
    // Closing the first section hides its two rows but keeps its header: header "one" 0, header
    // "two" 1, row 3 at 2. An index of -1 marks a header, and a hidden row has display row -1.
    EXPECT_EQ(s.view()->getNumDisplayRows(), 3);
    EXPECT_EQ(s.view()->displayRowAt(1).section, two);
    EXPECT_EQ(s.view()->displayRowAt(1).index, -1);
    EXPECT_EQ(s.view()->displayRowOf(one, 0), -1);
    // Lists the rows of closed sections too, unlike the display rows. The array ends with a null
    // pointer and is freed by the caller.
    void** all = jdataview_getallrows(v.dv);
    ASSERT_NE(all, nullptr);
    std::vector<long> rows;
    for (void** r = all; *r; ++r)
        rows.push_back(rowNumber(*r));
    sysmem_freeptr(all);
    EXPECT_EQ(rows, (std::vector<long>{1, 2, 3}));
}

TEST_F(DataViewView, SortingFromTheHeaderBothWays)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    t_jcolumn* c = jdataview_getnamedcolumn(v.dv, gensym("name"));
    v.addTextRows("name", {"pear", "apple", "fig"});
    Shown s(v.dv);
    auto& header = s.view()->getTable().getHeader();
    // The header tells the table of a click on its next pass; the test makes that pass.
    header.setSortColumnId(static_cast<int>(jcolumn_getid(c)), true);
    s.view()->getTable().tableSortOrderChanged(&header);
    // Ascending by text gives apple, fig, pear, which are rows 2, 3 and 1.
    EXPECT_EQ(v.order(), (std::vector<long>{2, 3, 1}));
    EXPECT_EQ(jdataview_getsortcolumn(v.dv), jcolumn_getid(c));
    // Sorting from the data view's side turns the header's arrow as well. Passing the header's
    // state back must keep the descending order: pear, fig, apple.
    jdataview_sortcolumn(v.dv, gensym("name"), 0);
    EXPECT_FALSE(header.isSortedForwards());
    s.view()->getTable().tableSortOrderChanged(&header);
    EXPECT_EQ(v.order(), (std::vector<long>{1, 3, 2}));
}

TEST_F(DataViewView, CheckBoxCellsEditThroughTheValueMessage)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    jcolumn_setcheckbox(jdataview_addcolumn(v.dv, gensym("on"), nullptr, 1), gensym("value"));
    v.addTextRows("name", {"a", "b"});
    // Row 2 starts checked, so the return key below has to send 0.
    state().number[{"on", 2}] = 1;
    // The count covers all such components in the process, so the test compares differences. Two
    // rows with one check box column give 2; the plain text column makes none.
    int before = DataTableComponent::numAlive();
    Shown s(v.dv);
    s.render();
    EXPECT_EQ(DataTableComponent::numAlive() - before, 2);
    auto* cell = dynamic_cast<CheckBoxCustomComponent*>(
        s.view()->getTable().getCellComponent(static_cast<int>(jdataview_colname2id(v.dv, gensym("on"))), 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->getButton().getToggleState());
    state().received.clear();
    cell->returnKeyPressed();
    EXPECT_EQ(state().received, (std::vector<std::string>{"value on 2 0", "selected on 2"}))
        << "the value first, then the click selects the row";
}

TEST_F(DataViewView, RowsAndHeadersAreDrawnWhereTheyBelong)
{
    DataView v;
    t_jcolumn* a = jdataview_addcolumn(v.dv, gensym("a"), nullptr, 1);
    t_jcolumn* b = jdataview_addcolumn(v.dv, gensym("b"), nullptr, 1);
    jcolumn_setlabel(a, gensym("First"));
    jcolumn_setlabel(b, gensym("Second"));
    jcolumn_setwidth(a, 100);
    jcolumn_setwidth(b, 100);
    v.addTextRows("a", {"apple", "", "cherry"});
    state().text[{"b", 2}] = "banana";
    // The columns fill 200 of the 260 pixels. The strip to their right shows the row's background
    // without text, which is why the colours are sampled at x 230.
    Shown s(v.dv, 260, 120);
    juce::Image img = s.render();
    savePng(img, "qor_dataview_rows.png");
    // Row 0 covers y 22 to 39 and row 1 y 40 to 57, so header + rowh + 9 = 49 is the middle of row
    // 1.
    const int header = 22, rowh = 18;
    EXPECT_GT(inkIn(img, {0, 0, 100, header}), 0) << "the first column's label";
    EXPECT_GT(inkIn(img, {100, 0, 100, header}), 0) << "the second column's label";
    EXPECT_GT(inkIn(img, {0, header, 100, rowh}), 0) << "apple in row 0, column a";
    EXPECT_EQ(inkIn(img, {101, header, 95, rowh}), 0) << "nothing in row 0, column b";
    EXPECT_EQ(inkIn(img, {0, header + rowh, 98, rowh}), 0) << "nothing in row 1, column a";
    EXPECT_GT(inkIn(img, {100, header + rowh, 100, rowh}), 0) << "banana in row 1, column b";
    EXPECT_GT(inkIn(img, {0, header + 2 * rowh, 100, rowh}), 0) << "cherry in row 2";
    EXPECT_EQ(img.getPixelAt(230, header + rowh + 9).getRed(), 242) << "odd rows use row colour 2";
    EXPECT_EQ(img.getPixelAt(230, header + 9).getRed(), 255) << "even rows use row colour 1";
    // The three rows end at 22 + 54 = 76, which leaves 44 empty pixels below them.
    EXPECT_EQ(inkIn(img, {0, header + 3 * rowh, 260, 120 - header - 3 * rowh}), 0) << "nothing below the rows";
}

TEST_F(DataViewView, AMillionRowsMakeComponentsOnlyForVisibleRows)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    jcolumn_setcheckbox(jdataview_addcolumn(v.dv, gensym("on"), nullptr, 1), gensym("value"));
    const long n = 1000000;
    std::vector<void*> rows(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        rows[static_cast<size_t>(i)] = row(i + 1);
    jdataview_addrows(v.dv, n, rows.data());
    int before = DataTableComponent::numAlive();
    Shown s(v.dv, 300, 200);
    s.render();
    // 178 / 18 is 9 in whole numbers, so the limit is 13 components for a million rows.
    int visible = (200 - 22) / 18 + 4;          // the rows in view and the few the list keeps beside them
    EXPECT_LE(DataTableComponent::numAlive() - before, visible);
    EXPECT_GT(DataTableComponent::numAlive() - before, 0);
    jdataview_showrow(v.dv, row(n));
    s.render();
    // After jumping to the end the limit still holds, so editors for the rows left behind must not
    // pile up.
    EXPECT_LE(DataTableComponent::numAlive() - before, visible);
    auto* last = dynamic_cast<CheckBoxCustomComponent*>(
        s.view()->getTable().getCellComponent(static_cast<int>(jdataview_colname2id(v.dv, gensym("on"))), n - 1));
    ASSERT_NE(last, nullptr) << "the last row is in view and has its editor";
    EXPECT_EQ(last->getRowRef(), row(n));
}

TEST_F(DataViewView, DisabledCellsStayDisabledWhenTheirRowsAreMadeAgain)
{
    DataView v;
    t_jcolumn* name = jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    // Set directly in the column, so that both columns have an editor whose enabled state can be
    // read.
    name->component = 2;   // an editable text cell
    jcolumn_setcheckbox(jdataview_addcolumn(v.dv, gensym("on"), nullptr, 1), gensym("value"));
    const long n = 200;
    std::vector<void*> rows(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        rows[static_cast<size_t>(i)] = row(i + 1);
    jdataview_addrows(v.dv, n, rows.data());
    Shown s(v.dv, 300, 200);
    s.render();

    jdataview_enablecell(v.dv, gensym("on"), row(1), 0);
    jdataview_enablecell(v.dv, gensym("name"), row(2), 0);
    jdataview_enablerow(v.dv, row(3), 0);
    jdataview_enablerow(v.dv, row(4), 0);
    jdataview_enablecell(v.dv, gensym("on"), row(4), 1);   // a cell after its row: the cell's own state
    jdataview_enablecell(v.dv, gensym("on"), row(5), 0);
    jdataview_enablerow(v.dv, row(5), 1);                  // a row after its cell: the row's state
    struct Want {
        long row;
        bool name, on;
    };
    // The later call wins. Row 4 was disabled and then had its "on" cell enabled, so only that
    // cell is enabled; row 5 had a cell disabled and then the whole row enabled, so both are.
    const Want wants[] = {{1, true, false}, {2, false, true}, {3, false, false},
                          {4, false, true}, {5, true, true},  {6, true, true}};
    const int nameId = static_cast<int>(jdataview_colname2id(v.dv, gensym("name")));
    const int onId = static_cast<int>(jdataview_colname2id(v.dv, gensym("on")));
    // A failed ASSERT inside the lambda ends only this check; the test itself carries on with the
    // next step.
    auto check = [&](const char* when) {
        for (const Want& w : wants) {
            juce::Component* a = s.view()->getTable().getCellComponent(nameId, static_cast<int>(w.row - 1));
            juce::Component* b = s.view()->getTable().getCellComponent(onId, static_cast<int>(w.row - 1));
            ASSERT_NE(a, nullptr) << when << " row " << w.row;
            ASSERT_NE(b, nullptr) << when << " row " << w.row;
            EXPECT_EQ(a->isEnabled(), w.name) << when << " row " << w.row << " name";
            EXPECT_EQ(b->isEnabled(), w.on) << when << " row " << w.row << " on";
        }
    };
    s.render();
    check("shown");

    // Scrolled away, the rows' editors stand for other rows: enabled ones.
    jdataview_showrow(v.dv, row(n));
    s.render();
    // Checks the last six rows, 195 to 200. None of them was disabled, so a disabled state showing
    // here would have come along with a reused editor.
    for (long r = n - 5; r <= n; ++r)
        for (int id : {nameId, onId}) {
            juce::Component* c = s.view()->getTable().getCellComponent(id, static_cast<int>(r - 1));
            ASSERT_NE(c, nullptr) << r;
            EXPECT_TRUE(c->isEnabled()) << "row " << r << " column " << id;
        }
    // Scrolled back, the rows are made again with their states.
    jdataview_showrow(v.dv, row(1));
    s.render();
    check("scrolled back");

    // A row that leaves the data view takes its state along.
    jdataview_deleterow(v.dv, row(3));
    // The same row reference comes back as a new row and must be enabled, although it was disabled
    // when it was deleted.
    jdataview_addrow(v.dv, row(3));
    jdataview_showrow(v.dv, row(3));
    s.render();
    // The row was added at the end, so its place is looked up instead of assuming its old index 2.
    const int at = static_cast<int>(jdataview_row2id(v.dv, row(3), nullptr));
    juce::Component* again = s.view()->getTable().getCellComponent(onId, at);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
}

} // namespace
